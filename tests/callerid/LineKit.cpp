/*
 * Models a telephone line for 8000 Hz test signals and builds the key sequences, calls and speech
 * that the caller-ID tests play over it. OnLine takes the signal to doubles, mixes in a talker
 * scaled against the signal's active power, adds one delayed echo, runs the band filter, applies
 * the loss, adds noise scaled to the power after the loss, then saturates and optionally
 * round-trips through G.711. LineConditions lists the named conditions. KeySequence and
 * KeySequenceDigits both index kKeyCycle, so the keys sent and the keys expected agree. KeysTaken
 * scores a decode with a longest-common-subsequence table.
 */
#include "tests/callerid/LineKit.h"

#include <algorithm>
#include <cmath>
#include <spandsp.h>

#include "tests/callerid/SpeechCorpus.h"

namespace norvel_test {

namespace {

constexpr double kPi = 3.14159265358979323846;
// Order in which keys are sent; key number k is taken modulo its 16 characters, so k = 17 sends
// '2' again.
const std::string kKeyCycle = "1234567890*#ABCD";

// Clamps to the int16 range, then rounds to nearest, so 40000.3 gives 32767 and -2.5 gives -3.
int16_t Saturate(double value) {
    return static_cast<int16_t>(std::lround(std::clamp(value, -32768.0, 32767.0)));
}

// Second-order Butterworth section (RBJ cookbook), direct form I.
struct TBiquad {
    // Coefficients already divided by a0; A1 and A2 are subtracted in Run, so they carry the sign
    // of the denominator.
    double B0, B1, B2, A1, A2;
    // Input history (X) and output history (Y) start at zero, so each section starts at rest.
    double X1 = 0, X2 = 0, Y1 = 0, Y2 = 0;

    // High- and low-pass share a0, both feedback terms and b2 == b0; only b0 and b1 differ. At 300
    // Hz and 8000 Hz, w is about 0.236 rad.
    static TBiquad Make(double frequency, bool highPass, double q) {
        const double w = 2.0 * kPi * frequency / kSpanRate;
        const double alpha = std::sin(w) / (2.0 * q);
        const double c = std::cos(w);
        const double a0 = 1.0 + alpha;
        const double b1 = highPass ? -(1.0 + c) : 1.0 - c;
        const double b0 = highPass ? (1.0 + c) / 2.0 : (1.0 - c) / 2.0;
        return {b0 / a0, b1 / a0, b0 / a0, -2.0 * c / a0, (1.0 - alpha) / a0};
    }
    // Direct form I: y is computed from the old histories first, and only then are both histories
    // shifted.
    double Run(double x) {
        const double y = B0 * x + B1 * X1 + B2 * X2 - A1 * Y1 - A2 * Y2;
        X2 = X1;
        X1 = x;
        Y2 = Y1;
        Y1 = y;
        return y;
    }
};

// Fourth-order Butterworth high-pass at 300 Hz and low-pass at 3400 Hz: the channel's band
// with the group delay of a real filter at its edges.
std::vector<double> BandLimited(const std::vector<double>& signal) {
    // These are 1/(2 cos(pi/8)) and 1/(2 cos(3 pi/8)), the Q values of the two pole pairs.
    const double q1 = 0.54119610, q2 = 1.3065630; // the two sections of a 4th-order Butterworth
    // The sections run in array order, each with its own state; they are built anew on every call,
    // so no filter state carries from one signal to the next.
    TBiquad sections[] = {TBiquad::Make(300.0, true, q1), TBiquad::Make(300.0, true, q2),
                          TBiquad::Make(3400.0, false, q1), TBiquad::Make(3400.0, false, q2)};
    std::vector<double> out(signal.size());
    for (size_t i = 0; i < signal.size(); ++i) {
        double x = signal[i];
        for (TBiquad& section : sections) {
            x = section.Run(x);
        }
        out[i] = x;
    }
    return out;
}

// Mean square over samples of magnitude 1 or more only, so silent stretches do not dilute the
// power; {0, 2, -2, 0.5} gives (4 + 4) / 2 = 4. With no active samples it returns 0.
double PowerOfActive(const std::vector<double>& signal) {
    double sum = 0.0;
    size_t active = 0;
    for (const double s : signal) {
        if (std::fabs(s) >= 1.0) {
            sum += s * s;
            ++active;
        }
    }
    return active == 0 ? 0.0 : sum / static_cast<double>(active);
}

} // namespace

// Fourteen conditions: five single ones, three noise levels, two losses, three talker levels, then
// the combined one.
std::vector<TLineCondition> LineConditions() {
    std::vector<TLineCondition> lines;
    lines.push_back({"clean"});
    lines.push_back({"G.711 mu-law", TCompanding::MuLaw});
    lines.push_back({"G.711 A-law", TCompanding::ALaw});
    lines.push_back({"300-3400 Hz filter", TCompanding::None, true});
    lines.push_back({"echo -12 dB, 5 ms", TCompanding::None, false, 12.0, 5.0});
    for (const double snr : {20.0, 15.0, 12.0}) {
        TLineCondition line;
        // The cast truncates, so the names show whole decibels.
        line.Name = "noise " + std::to_string(static_cast<int>(snr)) + " dB S/N";
        line.SnrDb = snr;
        lines.push_back(line);
    }
    for (const double loss : {12.0, 20.0}) {
        TLineCondition line;
        line.Name = std::to_string(static_cast<int>(loss)) + " dB loss";
        line.LossDb = loss;
        lines.push_back(line);
    }
    for (const double below : {15.0, 10.0, 6.0}) {
        TLineCondition line;
        line.Name = "speech " + std::to_string(static_cast<int>(below)) + " dB below";
        line.SpeechBelowDb = below;
        lines.push_back(line);
    }
    // Positional fields in declaration order: codec, filter, echo 12 dB at 5 ms, S/N 20 dB, loss
    // 12 dB, talker 15 dB below.
    lines.push_back({"all together: mu-law, filter, echo, 12 dB loss, noise 20 dB, speech 15 dB",
                     TCompanding::MuLaw, true, 12.0, 5.0, 20.0, 12.0, 15.0});
    return lines;
}

TSamples OnLine(const TSamples& signal, const TLineCondition& line, const TSamples& speech,
                int seed) {
    std::vector<double> x(signal.begin(), signal.end());
    // Measured before any impairment; this one figure is the reference for both the talker and the
    // noise.
    const double signalPower = PowerOfActive(x);
    // Any value under 90 turns the talker on; the default of 99 leaves it off.
    if (line.SpeechBelowDb < 90.0 && !speech.empty()) {
        std::vector<double> talker(x.size());
        for (size_t i = 0; i < x.size(); ++i) {
            talker[i] = speech[i % speech.size()];
        }
        // Makes the talker's active power signalPower times 10^(-below/10), so 15 dB below gives a
        // power ratio of about 0.0316. The 1e-9 floor keeps a silent talker from dividing by zero.
        const double gain = std::sqrt(signalPower / std::max(PowerOfActive(talker), 1e-9) *
                                      std::pow(10.0, -line.SpeechBelowDb / 10.0));
        for (size_t i = 0; i < x.size(); ++i) {
            x[i] += gain * talker[i];
        }
    }
    if (line.EchoDb > 0.0) {
        // 5 ms at 8000 Hz is 40 samples of delay. A 12 dB echo gives an amplitude of about 0.251.
        const size_t delay = static_cast<size_t>(std::lround(line.EchoMs * kSpanRate / 1000.0));
        const double gain = std::pow(10.0, -line.EchoDb / 20.0);
        // The echo is read from the unmodified x, so only a single reflection is added and there
        // is no feedback. The first `delay` samples stay unchanged.
        std::vector<double> echoed = x;
        for (size_t i = delay; i < x.size(); ++i) {
            echoed[i] += gain * x[i - delay];
        }
        x = echoed;
    }
    if (line.BandFilter) {
        x = BandLimited(x);
    }
    // 0 dB gives a gain of exactly 1; 12 dB gives about 0.251.
    const double loss = std::pow(10.0, -line.LossDb / 20.0);
    for (double& s : x) {
        s *= loss;
    }
    if (line.SnrDb < 90.0) {
        // White noise against the signal's power as sent (after the loss).
        const double noisePower = signalPower * loss * loss * std::pow(10.0, -line.SnrDb / 10.0);
        // spandsp's generator at 0 dBm0 gives a known power; scale from a measured block.
        awgn_state_t* source = awgn_init_dbm0(nullptr, seed, -20.0f);
        std::vector<double> noise(x.size());
        double sum = 0.0;
        for (double& n : noise) {
            n = awgn(source);
            sum += n * n;
        }
        awgn_free(source);
        // Scales the noise so that its mean square over this block equals noisePower exactly.
        const double gain =
            std::sqrt(noisePower / std::max(sum / static_cast<double>(x.size()), 1e-9));
        for (size_t i = 0; i < x.size(); ++i) {
            x[i] += gain * noise[i];
        }
    }
    TSamples out(x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        // Saturates before the codec, because the G.711 functions take int16 samples.
        const int16_t s = Saturate(x[i]);
        switch (line.Codec) {
        case TCompanding::MuLaw:
            // Encoding and then decoding leaves only the codec's quantisation on the sample.
            out[i] = ulaw_to_linear(linear_to_ulaw(s));
            break;
        case TCompanding::ALaw:
            out[i] = alaw_to_linear(linear_to_alaw(s));
            break;
        default:
            out[i] = s;
        }
    }
    return out;
}

// The output is 200 ms of lead silence, the keys with their gaps, then 300 ms of trailing silence.
TSamples KeySequence(int first, int count, double level, int onMs, double stepDb) {
    static const std::string kPad = "123A456B789C*0#D";
    static const double kRows[] = {697, 770, 852, 941};
    static const double kColumns[] = {1209, 1336, 1477, 1633};
    TSamples out = Silence(kSpanRate, 200);
    // Same dBm0 mapping as PeakOfDbm0 in SignalKit; -10 dBm0 gives a peak of about 7220 for each
    // tone.
    const double peak = 32767.0 * std::pow(10.0, (level - 3.14) / 20.0);
    // 40 ms gives 320 samples.
    const int onSamples = onMs * kSpanRate / 1000;
    for (int k = first; k < first + count; ++k) {
        // The key's position in kPad gives its row (index / 4) and column (index % 4); '0' is at
        // index 13, so row 3 (941 Hz) and column 1 (1336 Hz).
        const size_t index = kPad.find(kKeyCycle[static_cast<size_t>(k) % kKeyCycle.size()]);
        const double row = kRows[index / 4];
        const double column = kColumns[index % 4];
        // Each key starts at a phase of its own.
        const double phase = 0.7 * k;
        const size_t start = out.size();
        out.resize(start + static_cast<size_t>(onSamples));
        for (int n = 0; n < onSamples; ++n) {
            // The second half drops by stepDb; with stepDb = 0 the gain stays 1.0 throughout.
            const double gain = n < onSamples / 2 ? 1.0 : std::pow(10.0, -stepDb / 20.0);
            const double t = static_cast<double>(n) / kSpanRate;
            out[start + static_cast<size_t>(n)] =
                Saturate(gain * peak *
                         (std::sin(2.0 * kPi * row * t + phase) +
                          std::sin(2.0 * kPi * column * t + 2.0 * phase)));
        }
        // 70 ms and 0 to 9.5 ms more: the next key starts elsewhere in the frame.
        Append(out, TSamples(static_cast<size_t>(560 + (k * 29) % 77), 0));
    }
    Append(out, Silence(kSpanRate, 300));
    return out;
}

// Same indexing as KeySequence, so the two stay in step for the same first and count.
std::string KeySequenceDigits(int first, int count) {
    std::string digits;
    for (int k = first; k < first + count; ++k) {
        digits.push_back(kKeyCycle[static_cast<size_t>(k) % kKeyCycle.size()]);
    }
    return digits;
}

// common[i][j] is the length of the longest common subsequence of the first i keys of got and the
// first j of expected. With got "1224" and expected "1234" it is 3, so Taken = 3 and False = 1.
// Missed keys are expected.size() minus Taken.
TKeyCount KeysTaken(const std::string& got, const std::string& expected) {
    std::vector<std::vector<int>> common(got.size() + 1, std::vector<int>(expected.size() + 1));
    for (size_t i = 1; i <= got.size(); ++i) {
        for (size_t j = 1; j <= expected.size(); ++j) {
            common[i][j] = got[i - 1] == expected[j - 1]
                               ? common[i - 1][j - 1] + 1
                               : std::max(common[i - 1][j], common[i][j - 1]);
        }
    }
    const int taken = common[got.size()][expected.size()];
    return {taken, static_cast<int>(got.size()) - taken};
}

TSamples CallWithKeysAndCallerId(const TSamples& speech, const std::string& keys,
                                 const TCallerIdFields& fields) {
    TSamples call;
    // Up to 30 s of speech before the signalling; if speech is shorter, all of it goes here and
    // nothing is left for after.
    const size_t half = std::min(speech.size(), static_cast<size_t>(30 * kSpanRate));
    Append(call, TSamples(speech.begin(), speech.begin() + static_cast<std::ptrdiff_t>(half)));
    Append(call, Silence(kSpanRate, 700));
    // Both tones at -10 dBm0, with no frequency offset, 70 ms on and 70 ms off.
    Append(call, DtmfKeys(keys, -10.0, -10.0, 1.0, 70, 70));
    Append(call, Silence(kSpanRate, 1500));
    Append(call, FskCallerId(fields));
    Append(call, Silence(kSpanRate, 500));
    // Up to 20 s more, continuing from where the first part stopped.
    const size_t rest = std::min(speech.size() - half, static_cast<size_t>(20 * kSpanRate));
    Append(call, TSamples(speech.begin() + static_cast<std::ptrdiff_t>(half),
                          speech.begin() + static_cast<std::ptrdiff_t>(half + rest)));
    return call;
}

TSamples LineSpeech() {
    TSamples speech;
    const std::vector<TUtterance> utterances = TalkOffUtterances();
    // Takes every third utterance, starting with the first, and concatenates them. An empty corpus
    // gives empty speech.
    for (size_t i = 0; i < utterances.size(); i += 3) {
        Append(speech, Speak(utterances[i], kSpanRate));
    }
    return speech;
}

} // namespace norvel_test
