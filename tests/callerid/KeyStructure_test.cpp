// How a key's own sound must be built: two pure tones that carry its energy, each alone in its
// group, at a keypad's twist, steady in frequency, and no part of one source's harmonic series.
// Each case is a 200 ms key "4" (770 + 1209 Hz) changed in one way, at every rate; the check
// meant for it must be among those that refuse it.

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "callerid/NorvelDecoder.h"
#include "tests/callerid/SignalKit.h"

namespace norvel_test {
namespace {

using norvel::TDtmfCheck;

constexpr double kPi = 3.14159265358979323846;

struct TPartial {
    double Frequency; // Hz at the start
    double Level;     // dBm0 (a sine of 0 dBm0 peaks 3.14 dB below full scale)
};

// Sines from `partials`, each gliding by `glide` (a share of its frequency) over the key, for
// `milliseconds` at 8000 Hz, between silences.
TSamples Sound(const std::vector<TPartial>& partials, int milliseconds, double glide = 0.0) {
    const int count = milliseconds * kSpanRate / 1000;
    std::vector<double> mix(static_cast<size_t>(count), 0.0);
    for (const TPartial& partial : partials) {
        const double peak = 32767.0 * std::pow(10.0, (partial.Level - 3.14) / 20.0);
        double phase = 0.3 * partial.Frequency;
        for (int n = 0; n < count; ++n) {
            const double frequency = partial.Frequency * (1.0 + glide * n / count);
            phase += 2.0 * kPi * frequency / kSpanRate;
            mix[static_cast<size_t>(n)] += peak * std::sin(phase);
        }
    }
    TSamples out = Silence(kSpanRate, 200);
    for (const double value : mix) {
        out.push_back(
            static_cast<int16_t>(std::lround(std::fmax(-32768.0, std::fmin(32767.0, value)))));
    }
    Append(out, Silence(kSpanRate, 300));
    return out;
}

struct TCase {
    const char* Name;
    TSamples Audio;
    bool Taken;
    TDtmfCheck RefusedBy; // when not taken: the check meant for it
};

std::vector<TCase> Cases() {
    const double row = 770.0, column = 1209.0;
    std::vector<TCase> cases;
    cases.push_back({"the key alone", Sound({{row, -10}, {column, -10}}, 200), true, {}});
    // A 110 Hz voice whose 7th and 11th harmonics fall on the tones, with the harmonics between
    // and beside them 12 dB below: the pair still carries 86% of the energy.
    std::vector<TPartial> voice;
    for (const int k : {6, 7, 8, 9, 10, 11, 12}) {
        voice.push_back({110.0 * k, k == 7 || k == 11 ? -10.0 : -22.0});
    }
    cases.push_back(
        {"two harmonics of one voice", Sound(voice, 200), false, TDtmfCheck::HarmonicSeries});
    cases.push_back({"another row tone 4 dB below",
                     Sound({{row, -10}, {column, -10}, {852.0, -14}}, 200), false,
                     TDtmfCheck::GroupMargin});
    cases.push_back({"a second harmonic 8 dB below its tone",
                     Sound({{row, -10}, {column, -10}, {2.0 * row, -18}}, 200), false,
                     TDtmfCheck::SecondHarmonic});
    cases.push_back({"the column tone 11 dB below the row tone",
                     Sound({{row, -6}, {column, -17}}, 200), false, TDtmfCheck::Twist});
    cases.push_back({"both tones gliding 5% together",
                     Sound({{row * 0.975, -10}, {column * 0.975, -10}}, 200, 0.05), false,
                     TDtmfCheck::NoGlide});
    return cases;
}

TEST(KeyStructure, EachWayASoundIsNotAKeysIsRefusedByItsCheck) {
    for (const TCase& c : Cases()) {
        for (const int rate : {8000, 16000, 40000}) {
            const auto state = Decode(rate, FromSpanRate(c.Audio, rate));
            EXPECT_EQ(DigitText(StatusOf(*state)), c.Taken ? "4" : "")
                << c.Name << " at " << rate << " Hz";
            if (!c.Taken) {
                EXPECT_NE(state->DtmfVerdicts.Failed & (1u << static_cast<unsigned>(c.RefusedBy)),
                          0u)
                    << c.Name << " at " << rate << " Hz";
            }
        }
    }
}

TEST(KeyStructure, ANoteAndItsOctaveIsNoKey) {
    // 836 and 1672 Hz: "C" (852 + 1633 Hz) with its tones 1.9% low and 2.4% high, and one
    // note's fundamental and second harmonic. Neither its frequencies nor its ratio are a key's.
    const TSamples audio = Sound({{836.0, -10}, {1672.0, -12}}, 200);
    for (const int rate : {8000, 16000, 40000}) {
        EXPECT_EQ(DigitText(StatusOf(*Decode(rate, FromSpanRate(audio, rate)))), "")
            << rate << " Hz";
    }
}

} // namespace
} // namespace norvel_test
