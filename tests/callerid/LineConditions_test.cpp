// Real lines: transmitters off nominal, twist, noise, a recording that starts late, and
// signals that start anywhere inside the 10 ms analysis frame at every rate. Each signal is
// made at 8000 Hz, resampled with a windowed-sinc filter and delayed by a fraction of a frame.

#include <cmath>
#include <future>
#include <gtest/gtest.h>
#include <random>

#include "callerid/DtmfDecoder.h"
#include "callerid/NorvelDecoder.h"
#include "tests/callerid/LineKit.h"
#include "tests/callerid/SignalKit.h"

namespace norvel_test {
namespace {

using norvel::TDecoderState;

constexpr int kRates[] = {8000, 16000, 40000};
// Where the signal starts inside the frame, in microseconds.
constexpr int kDelaysUs[] = {0, 2300, 4700, 6100, 8900};
const std::string kAllKeys = "1234567890*#ABCD";

TSamples Padded(const TSamples& signal) {
    TSamples call = Silence(kSpanRate, 200);
    Append(call, signal);
    Append(call, Silence(kSpanRate, 300));
    return call;
}

// The call resampled once, then started `delayUs` late.
TSamples Delayed(const TSamples& atRate, int rate, int delayUs) {
    TSamples out(static_cast<size_t>(std::llround(static_cast<double>(delayUs) * rate / 1e6)), 0);
    Append(out, atRate);
    return out;
}

TEST(LineConditions, DtmfTwistWithinTheKeypadLimits) {
    struct TCase {
        const char* Name;
        double RowLevel;
        double ColumnLevel;
    };
    const TCase cases[] = {
        {"normal twist 8 dB", -8.0, -16.0},
        {"reverse twist 4 dB", -12.0, -8.0},
    };
    for (const TCase& c : cases) {
        const TSamples call = Padded(DtmfKeys(kAllKeys, c.RowLevel, c.ColumnLevel, 1.0, 50, 50));
        for (const int rate : kRates) {
            const TSamples atRate = FromSpanRate(call, rate);
            for (const int delay : kDelaysUs) {
                EXPECT_EQ(DigitText(StatusOf(*Decode(rate, Delayed(atRate, rate, delay)))),
                          kAllKeys)
                    << c.Name << " at " << rate << " Hz, " << delay << " us";
            }
        }
    }
}

TEST(LineConditions, DtmfFrequencyTolerance) {
    struct TCase {
        double Percent;
        bool Taken;
    };
    // Both tones off, or one of them (row or column), low or high; short and long keys.
    const TCase cases[] = {{-1.5, true}, {1.5, true}, {-3.5, false}, {3.5, false}};
    struct TTiming {
        int OnMs;
        int OffMs;
    };
    const TTiming timings[] = {{50, 50}, {70, 73}};
    for (const TCase& c : cases) {
        const double off = 1.0 + c.Percent / 100.0;
        const std::pair<double, double> scales[] = {{off, off}, {off, 1.0}, {1.0, off}};
        for (const auto& [rowScale, columnScale] : scales) {
            for (const TTiming& timing : timings) {
                const TSamples call = Padded(DtmfKeys(kAllKeys, -10.0, -10.0, rowScale, columnScale,
                                                      timing.OnMs, timing.OffMs));
                for (const int rate : kRates) {
                    const TSamples atRate = FromSpanRate(call, rate);
                    for (const int delay : kDelaysUs) {
                        EXPECT_EQ(DigitText(StatusOf(*Decode(rate, Delayed(atRate, rate, delay)))),
                                  c.Taken ? kAllKeys : "")
                            << "row x" << rowScale << ", column x" << columnScale << ", "
                            << timing.OnMs << " ms at " << rate << " Hz, " << delay << " us";
                    }
                }
            }
        }
    }
}

TEST(LineConditions, DtmfKeysOfFortyMillisecondsNeverAndOfSixtyAlways) {
    // Ten keys "5" with 100 ms gaps, from loud to quiet, wherever they start in the frame:
    // the length of a key, not the frames it happens to touch, decides.
    struct TCase {
        int OnMs;
        bool Taken;
    };
    const TCase cases[] = {{40, false}, {60, true}};
    for (const TCase& c : cases) {
        for (const int level : {-4, -10, -20, -30}) {
            const TSamples call = Padded(DtmfDigits("5555555555", level, c.OnMs, 100));
            for (const int rate : kRates) {
                const TSamples atRate = FromSpanRate(call, rate);
                for (const int delay : kDelaysUs) {
                    EXPECT_EQ(DigitText(StatusOf(*Decode(rate, Delayed(atRate, rate, delay)))),
                              c.Taken ? "5555555555" : "")
                        << c.OnMs << " ms at " << level << " dBm0, " << rate << " Hz, " << delay
                        << " us";
                }
            }
        }
    }
}

TEST(LineConditions, DtmfFiftyOnFiftyOffOverThirtyFiveDecibels) {
    // Two sines per key that saturate as a converter would: two tones at 0 dBm0 clip. At the
    // quiet end the level floor of the frame rule leaves a 50 ms key few frames of its own.
    for (const double level : {0.0, -3.0, -12.0, -24.0, -35.0}) {
        const TSamples call = Padded(DtmfKeys(kAllKeys, level, level, 1.0, 50, 50));
        for (const int rate : kRates) {
            const TSamples atRate = FromSpanRate(call, rate);
            for (const int delay : kDelaysUs) {
                EXPECT_EQ(DigitText(StatusOf(*Decode(rate, Delayed(atRate, rate, delay)))),
                          kAllKeys)
                    << level << " dBm0 at " << rate << " Hz, " << delay << " us";
            }
        }
    }
}

TEST(LineConditions, DtmfFiftyOnFiftyOffInNoise) {
    // White noise 12 dB below the pair's power, seeded. A 50 ms digit fills the five frames a
    // digit needs only just: both tones of a key must see it in the frames at its edges, and
    // noise must not spread the levels of the frames inside it beyond what a digit may have.
    std::mt19937 random(2024);
    std::string digits;
    for (int i = 0; i < 40; ++i) {
        digits.push_back(kAllKeys[random() % kAllKeys.size()]);
    }
    const int level = -15;
    const double pairPower = level + 10.0 * std::log10(2.0);
    for (const int seed : {31, 32, 33}) {
        TSamples call = Padded(DtmfDigits(digits, level, 50, 50));
        MixInto(call, WhiteNoise(static_cast<int>(call.size() / 8),
                                 static_cast<float>(pairPower - 12.0), seed));
        for (const int rate : kRates) {
            const TSamples atRate = FromSpanRate(call, rate);
            for (const int delay : kDelaysUs) {
                EXPECT_EQ(DigitText(StatusOf(*Decode(rate, Delayed(atRate, rate, delay)))), digits)
                    << "noise " << seed << ", " << rate << " Hz, " << delay << " us";
            }
        }
    }
}

TEST(LineConditions, StrayFramesInTheGapDoNotJoinTwoDigits) {
    // Frames as noise leaves them between "1" (symbol 1) and "8" (symbol 10): stray symbols
    // alternate with empty frames. Each stray frame is a one-frame outlier, but the copies the
    // smoothing puts in their place must not carry the "1" on across the gap.
    struct TFrame {
        int Symbol;
        bool Dominant;
        float Level;
    };
    const TFrame frames[] = {{0, false, 0},    {1, true, 3190},  {1, true, 3348},  {1, true, 3274},
                             {1, true, 3168},  {1, true, 3200},  {4, false, 2029}, {0, false, 0},
                             {15, false, 727}, {0, false, 0},    {13, false, 760}, {10, true, 2313},
                             {10, true, 3388}, {10, true, 3332}, {10, true, 3372}, {10, true, 3288},
                             {9, false, 1856}, {0, false, 0},    {0, false, 0}};
    auto state = std::make_unique<norvel::TNorvelState>();
    for (const TFrame& frame : frames) {
        norvel::PushDtmfFrame(*state, norvel::THistoryEntry{static_cast<uint8_t>(frame.Symbol),
                                                            frame.Dominant, frame.Level});
    }
    EXPECT_EQ(DigitText(StatusOf(*state)), "18");
}

bool Takes(int rate, const TSamples& atRate, int delayUs, const TCallerIdFields& fields) {
    const auto state = Decode(rate, Delayed(atRate, rate, delayUs));
    const TCallerIdStatus status = StatusOf(*state);
    return state->State == TDecoderState::FskComplete && MessageField(status, 2) == fields.Number &&
           MessageField(status, 7) == fields.Name;
}

TEST(LineConditions, FskTransmittersOffNominalAndShortPreambles) {
    struct TCase {
        const char* Name;
        TFskLine Line;
    };
    // Bell 202 allows the tones 1% off and the bit rate 2%; a recording that starts late has
    // lost the seizure and the first 25 of the 180 mark bits.
    const TCase cases[] = {
        {"tones 1% low", {0.99, 1.0, 300, 180}},
        {"tones 0.5% high", {1.005, 1.0, 300, 180}},
        {"tones 1% high", {1.01, 1.0, 300, 180}},
        {"bit rate 2% low", {1.0, 0.98, 300, 180}},
        {"bit rate 2% high", {1.0, 1.02, 300, 180}},
        {"tones 1% high, bit rate 2% low", {1.01, 0.98, 300, 180}},
        {"155 mark bits after the seizure", {1.0, 1.0, 300, 155}},
        {"155 mark bits, no seizure", {1.0, 1.0, 0, 155}},
    };
    const std::vector<TCallerIdFields> messages = RandomCallerIdFields(5, 3);
    int place = 0;
    for (const TCase& c : cases) {
        for (const TCallerIdFields& fields : messages) {
            const TSamples call = Padded(FskBytesOn(MdmfMessage(fields), c.Line));
            for (const int rate : kRates) {
                const int delay = kDelaysUs[place++ % std::size(kDelaysUs)];
                EXPECT_TRUE(Takes(rate, FromSpanRate(call, rate), delay, fields))
                    << c.Name << ", " << fields.Number << " at " << rate << " Hz, " << delay
                    << " us";
            }
        }
    }
}

TEST(LineConditions, FskTwentyOfTwentyAtTwelveDecibels) {
    // White noise 12 dB below the burst's power, seeded per message as in the comparison with
    // spandsp (bench/callerid_compare), which takes the same twenty messages. Near this S/N
    // both receivers lose the odd message: of a hundred, two each at 12 dB.
    const std::vector<TCallerIdFields> messages = RandomCallerIdFields(20, 77);
    for (size_t m = 0; m < messages.size(); ++m) {
        TSamples call = Padded(FskBytesOn(MdmfMessage(messages[m]), TFskLine{}));
        AddNoiseAtSnr(call, 12.0, static_cast<int>(m * 1000 + 12 * 7 + 100));
        const int delay = kDelaysUs[m % std::size(kDelaysUs)];
        for (const int rate : kRates) {
            EXPECT_TRUE(Takes(rate, FromSpanRate(call, rate), delay, messages[m]))
                << "message " << m << " at " << rate << " Hz";
        }
    }
}

TEST(LineConditions, KeysOnTheCarrierColumnNeverStartFsk) {
    // 1209 Hz is 0.75% above the carrier: a key held on that column, with the column tone
    // louder than the row, must stay a key at every rate.
    for (const char key : std::string("147*")) {
        const TSamples call = Padded(DtmfKeys(std::string(1, key), -12.0, -8.0, 1.0, 1000, 100));
        for (const int rate : kRates) {
            const TSamples atRate = FromSpanRate(call, rate);
            auto state = std::make_unique<norvel::TNorvelState>();
            norvel::ResetDecoder(*state, rate);
            bool left = false;
            for (size_t i = 0; i < atRate.size(); i += 64) {
                norvel::ProcessSamples(*state, atRate.data() + i,
                                       std::min<size_t>(64, atRate.size() - i));
                left = left || state->State != TDecoderState::Idle;
            }
            EXPECT_FALSE(left) << key << " at " << rate;
            EXPECT_EQ(DigitText(StatusOf(*state)), std::string(1, key)) << key << " at " << rate;
        }
    }
}

TEST(LineConditions, MultiFrequencyOffNominalAndWeakTonesWhereverASymbolStarts) {
    struct TCase {
        const char* Name;
        double Scale;
        double Low;
        double High;
    };
    const TCase cases[] = {
        {"tones 1.5% low", 0.985, -10.0, -10.0},
        {"tones 1.5% high", 1.015, -10.0, -10.0},
        {"lower tone 6 dB weaker", 1.0, -16.0, -10.0},
        {"upper tone 6 dB weaker", 1.0, -10.0, -16.0},
    };
    const std::vector<TMfNumber> numbers = RandomMfNumbers(10, 5);
    for (const TCase& c : cases) {
        for (const int rate : kRates) {
            int taken[std::size(kDelaysUs)] = {};
            for (const TMfNumber& number : numbers) {
                const TSamples atRate = FromSpanRate(
                    MfCallOnLine(number.Category, number.Number, c.Scale, c.Low, c.High), rate);
                for (size_t d = 0; d < std::size(kDelaysUs); ++d) {
                    const auto state = Decode(rate, Delayed(atRate, rate, kDelaysUs[d]));
                    taken[d] += MessageGroup(StatusOf(*state)) == number.Expected ? 1 : 0;
                }
            }
            for (size_t d = 0; d < std::size(kDelaysUs); ++d) {
                EXPECT_GE(taken[d], 9)
                    << c.Name << " at " << rate << " Hz, " << kDelaysUs[d] << " us";
            }
        }
    }
}

// Keys through a line as the comparison with spandsp (bench/callerid_compare) sends them: 240
// keys of 70 ms at -10 dBm0 per tone in four calls of 60, the noise seeded per call.
struct TLineKeys {
    int Spandsp = 0;
    TKeyCount Norvel[3];
    uint32_t RefusedOnlyAsUnsteady[3] = {}; // keys whose level alone varied too much
};

TLineKeys KeysThrough(const TLineCondition& line, const TSamples& speech, int seed,
                      double stepDb = 0.0) {
    TLineKeys result;
    for (int first = 0; first < 240; first += 60) {
        const std::string expected = KeySequenceDigits(first, 60);
        const TSamples call =
            OnLine(KeySequence(first, 60, -10.0, 70, stepDb), line, speech, seed + first);
        result.Spandsp += KeysTaken(SpandspDtmfDigits(call), expected).Taken;
        std::vector<std::future<std::unique_ptr<norvel::TNorvelState>>> runs;
        for (const int rate : kRates) {
            runs.push_back(std::async(std::launch::async, [&call, rate] {
                return Decode(rate, FromSpanRate(call, rate));
            }));
        }
        for (size_t r = 0; r < runs.size(); ++r) {
            const auto state = runs[r].get();
            const TKeyCount count = KeysTaken(DigitText(StatusOf(*state)), expected);
            result.Norvel[r].Taken += count.Taken;
            result.Norvel[r].False += count.False;
            result.RefusedOnlyAsUnsteady[r] +=
                state->DtmfVerdicts
                    .RefusedOnlyBy[static_cast<size_t>(norvel::TDtmfCheck::LevelSteady)];
        }
    }
    return result;
}

TEST(LineConditions, KeysThroughEveryLineAtLeastAsSpandspTakesThem) {
    // G.711, the channel filter, an echo, noise, loss, a talker underneath and all of them
    // together. At every rate libnorvel takes at least the keys that spandsp's dtmf_rx takes
    // from the same audio and reports none that was not sent. The one shortfall allowed is a
    // key refused by the steady-level rule alone, which spandsp does not have: a talker whose
    // harmonics fall on both tones of a key lifts its level by more than a digit may vary.
    const TSamples speech = LineSpeech();
    int seed = 1;
    for (const TLineCondition& line : LineConditions()) {
        const TLineKeys keys = KeysThrough(line, speech, seed);
        seed += 1000;
        for (size_t r = 0; r < std::size(kRates); ++r) {
            EXPECT_GE(keys.Norvel[r].Taken + static_cast<int>(keys.RefusedOnlyAsUnsteady[r]),
                      keys.Spandsp)
                << line.Name << " at " << kRates[r] << " Hz";
            EXPECT_EQ(keys.Norvel[r].False, 0) << line.Name << " at " << kRates[r] << " Hz";
        }
    }
}

TEST(LineConditions, KeysWhoseLevelStepsByOneDecibelAreAllTaken) {
    // 1 dB (11%) lower from half-way through each key: within the 15% a digit may vary.
    const TLineKeys keys = KeysThrough(LineConditions().front(), {}, 1, 1.0);
    for (size_t r = 0; r < std::size(kRates); ++r) {
        EXPECT_EQ(keys.Norvel[r].Taken, 240) << kRates[r] << " Hz";
        EXPECT_EQ(keys.Norvel[r].False, 0) << kRates[r] << " Hz";
    }
}

TEST(LineConditions, FskThroughEveryLineAtLeastAsSpandspTakesIt) {
    const TSamples speech = LineSpeech();
    const std::vector<TCallerIdFields> messages = RandomCallerIdFields(20, 77);
    for (const TLineCondition& line : LineConditions()) {
        int spandsp = 0;
        int norvel[std::size(kRates)] = {};
        for (size_t m = 0; m < messages.size(); ++m) {
            const std::vector<uint8_t> bytes = MdmfMessage(messages[m]);
            const TSamples call = OnLine(Padded(FskBytesOn(bytes, TFskLine{})), line, speech,
                                         static_cast<int>(100 + m));
            spandsp += SpandspTakesMessage(call, bytes) ? 1 : 0;
            const int delay = kDelaysUs[m % std::size(kDelaysUs)];
            std::vector<std::future<bool>> runs;
            for (const int rate : kRates) {
                runs.push_back(std::async(std::launch::async, [&, rate] {
                    return Takes(rate, FromSpanRate(call, rate), delay, messages[m]);
                }));
            }
            for (size_t r = 0; r < runs.size(); ++r) {
                norvel[r] += runs[r].get() ? 1 : 0;
            }
        }
        for (size_t r = 0; r < std::size(kRates); ++r) {
            EXPECT_GE(norvel[r], spandsp) << line.Name << " at " << kRates[r] << " Hz";
        }
    }
}

TEST(LineConditions, ACallOfSpeechKeysAndCallerIdGivesTheKeysAndTheMessage) {
    // Half a minute of speech, a number dialled, the caller ID of a waiting call, more speech:
    // the number's digits and the message, nothing more.
    const TCallerIdFields fields = RandomCallerIdFields(1, 2026).front();
    const TSamples call = CallWithKeysAndCallerId(LineSpeech(), "0442071234567", fields);
    for (const int rate : kRates) {
        const TCallerIdStatus status = StatusOf(*Decode(rate, FromSpanRate(call, rate)));
        EXPECT_EQ(DigitText(status), "0442071234567") << rate << " Hz";
        EXPECT_EQ(MessageField(status, 2), fields.Number) << rate << " Hz";
        EXPECT_EQ(MessageField(status, 7), fields.Name) << rate << " Hz";
    }
}

} // namespace
} // namespace norvel_test
