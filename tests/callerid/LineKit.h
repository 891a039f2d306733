#pragma once

// What a telephone line does to signalling on its way to the recorder, at 8000 Hz: G.711
// companding, the 300-3400 Hz channel filter, an echo, noise, loss and a talker underneath.
// The tests and the comparison with spandsp (bench/callerid_compare) play the same lines.

#include <string>
#include <vector>

#include "tests/callerid/SignalKit.h"

namespace norvel_test {

enum class TCompanding { None, MuLaw, ALaw };

struct TLineCondition {
    std::string Name;
    TCompanding Codec = TCompanding::None;
    bool BandFilter = false;     // 300-3400 Hz, the channel's own band
    double EchoDb = 0.0;         // echo this much below the signal, 0 for none
    double EchoMs = 0.0;         // its delay
    double SnrDb = 99.0;         // white noise this much below the signal; 99 for none
    double LossDb = 0.0;         // attenuation on the way
    double SpeechBelowDb = 99.0; // a talker this much below the signal; 99 for none
};

// The conditions of the comparison: each alone, then all of them together.
std::vector<TLineCondition> LineConditions();

// The signal (made at 8000 Hz, level as sent) after the line: the talker is mixed in at the
// far end (before the echo and the filter), then loss, noise and the codec. `speech` is
// repeated as long as needed; `seed` seeds the noise.
TSamples OnLine(const TSamples& signal, const TLineCondition& line, const TSamples& speech,
                int seed);

// Keys "1234567890*#ABCD" over and over from key number `first`, `count` keys of `onMs` at
// `level` dBm0 per tone, gaps of 70 ms plus a part of a frame that changes from key to key (each
// key starts elsewhere in the 10 ms frame). With `stepDb`, each key's level falls by that much
// half-way through.
TSamples KeySequence(int first, int count, double level, int onMs, double stepDb = 0.0);
// The keys KeySequence sends.
std::string KeySequenceDigits(int first, int count);

// Keys of `expected` found in order in `got`, and how many `got` has besides.
struct TKeyCount {
    int Taken = 0;
    int False = 0;
};
TKeyCount KeysTaken(const std::string& got, const std::string& expected);

// A call as a recorder hears it: `speech`, then `keys` dialled (70 ms on, 70 ms off, -10 dBm0
// per tone), then the caller-ID message of `fields`, then more speech.
TSamples CallWithKeysAndCallerId(const TSamples& speech, const std::string& keys,
                                 const TCallerIdFields& fields);

// A second or more of espeak-ng speech in several voices, 8000 Hz, loud (-15 dBm0 active).
TSamples LineSpeech();

} // namespace norvel_test
