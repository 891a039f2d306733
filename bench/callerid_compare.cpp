// libnorvel beside spandsp's receivers on the same generated audio, in one run: DTMF twist,
// frequency tolerance, noise and talk-off; FSK caller ID in noise, off nominal and with a
// short preamble; the multi-frequency code off nominal. libnorvel runs at 8000, 16000 and
// 40000 Hz (the audio resampled with a real filter and started at several places inside the
// 10 ms frame), spandsp at 8000 Hz, its own rate.

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <spandsp.h>
#include <string>
#include <thread>
#include <vector>

#include "bench/TalkOffCorpus.h"
#include "callerid/CallerIdStatus.h"
#include "tests/callerid/LineKit.h"
#include "tests/callerid/SignalKit.h"
#include "tests/callerid/SpeechCorpus.h"

namespace {

using namespace norvel_test;

// Every per-rate array below, such as TRow::Norvel, g_LineVerdicts and the tallies, is indexed in
// this order, so kRateCount must match the number of rates.
constexpr int kRates[] = {8000, 16000, 40000};
constexpr int kRateCount = 3;
// Where the signal starts inside the analysis frame, in microseconds.
constexpr int kDelaysUs[] = {0, 2300, 4700, 6100, 8900};
// The order of this string is the order the decoders must report, since results are compared to it
// as text.
const std::string kAllKeys = "1234567890*#ABCD";

// The call is placed at the decoder's rate with its start delayed by delayUs, decoded, and the
// reported digits are returned as text for exact comparison.
std::string NorvelDigits(int rate, const TSamples& call8k, int delayUs) {
    return DigitText(StatusOf(*Decode(rate, Placed(call8k, rate, delayUs))));
}

// The same, adding what the DTMF checks refused to `verdicts`.
std::string NorvelDigits(int rate, const TSamples& call8k, int delayUs,
                         norvel::TDtmfVerdicts& verdicts) {
    const auto state = Decode(rate, Placed(call8k, rate, delayUs));
    norvel_bench::AddVerdicts(verdicts, state->DtmfVerdicts);
    return DigitText(StatusOf(*state));
}

// What the DTMF checks refused, summed by rate: over the keys of the line table and over the
// talk-off corpus.
norvel::TDtmfVerdicts g_LineVerdicts[kRateCount];
// By the corpus's split: tuned-on, held-out and final held-out sources.
norvel::TDtmfVerdicts g_CorpusVerdicts[norvel_bench::kCorpusSplitCount][kRateCount];

void PrintVerdicts() {
    static const char* const kChecks[] = {
        "the pair carried the power in the frames inside the key (one weak frame of three let "
        "pass)",
        "level steady within 15 %",
        "at least 45 ms",
        "tones within 1.75 %",
        "tones turn steadily from block to block",
        "the pair carries 60 % of the key's energy",
        "each tone 8 dB above the rest of its group",
        "twist: column at most 9 dB below, 5 dB above the row",
        "second harmonics 13 dB below their tones",
        "no harmonic series around both tones",
        "no simple ratio that no key can have",
        "no glide the tones share, as a voice's harmonics do",
    };
    // Fails the build if the decoder gains or loses a check without a label here.
    static_assert(std::size(kChecks) == norvel::kDtmfCheckCount);
    std::printf("\n| check | runs of the line table it alone refused (keys but for a few) | "
                "runs of the talk-off corpus it alone refused, tuned-on sources | the same, "
                "held-out sources | the same, final held-out sources |\n|---|---|---|---|---|\n");
    // A negative check index prints the runs judged; any other index prints the runs that check
    // alone refused, each as 8 / 16 / 40 kHz.
    const auto figures = [](const norvel::TDtmfVerdicts* verdicts, int c) {
        char text[64];
        std::snprintf(text, sizeof text, "%u / %u / %u",
                      c < 0 ? verdicts[0].Judged : verdicts[0].RefusedOnlyBy[c],
                      c < 0 ? verdicts[1].Judged : verdicts[1].RefusedOnlyBy[c],
                      c < 0 ? verdicts[2].Judged : verdicts[2].RefusedOnlyBy[c]);
        return std::string(text);
    };
    // Row -1 is the count of runs judged, so each later row can be read as a share of it.
    for (int c = -1; c < norvel::kDtmfCheckCount; ++c) {
        std::printf(
            "| %s | %s | %s | %s | %s |\n", c < 0 ? "runs judged (8 / 16 / 40 kHz)" : kChecks[c],
            figures(g_LineVerdicts, c).c_str(), figures(g_CorpusVerdicts[0], c).c_str(),
            figures(g_CorpusVerdicts[1], c).c_str(), figures(g_CorpusVerdicts[2], c).c_str());
    }
    std::fflush(stdout);
}

TSamples Padded(const TSamples& signal) {
    // The signal is surrounded by silence so that decoders start and end idle.
    TSamples call = Silence(kSpanRate, 200);
    Append(call, signal);
    Append(call, Silence(kSpanRate, 200));
    return call;
}

// Figures of one row: libnorvel at each rate, spandsp at 8000 Hz.
struct TRow {
    std::string Norvel[kRateCount];
    std::string Spandsp;
};

void PrintRow(const char* name, const TRow& row) {
    // Spandsp fills the first figure column and libnorvel's three rates share the second, as in
    // the header printed by main.
    std::printf("| %s | %s | %s / %s / %s |\n", name, row.Spandsp.c_str(), row.Norvel[0].c_str(),
                row.Norvel[1].c_str(), row.Norvel[2].c_str());
    // Flushed after each row so the table grows as tests finish during long runs.
    std::fflush(stdout);
}

std::string Decibels(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f dB", value);
    return text;
}

std::string Count(int good, int total) {
    return std::to_string(good) + " of " + std::to_string(total);
}

// Largest value from `start` in `step`s for which `passes` holds at it and at every step before.
double LastPassing(double start, double step, double stop,
                   const std::function<bool(double)>& passes) {
    // If the first value already fails, the result is start - step: -0.5 dB for the twist search,
    // or 31 dB for the noise search starting at 30. The search stops at the first failure, even if
    // a later value would pass again.
    double last = start - step;
    // The comparison follows the sign of step, so the same search counts up for twist and down for
    // signal-to-noise.
    for (double value = start; step > 0 ? value <= stop : value >= stop; value += step) {
        if (!passes(value)) {
            break;
        }
        last = value;
    }
    return last;
}

// --- DTMF ---------------------------------------------------------------------------------

// All keys at `twist` dB (normal: the column tone weaker; reverse: the row tone weaker).
TSamples TwistedKeys(double twist, bool reverse) {
    const double strong = -8.0;
    // With twist 4 and reverse false, the row tone stays at -8 dBm0 and the column tone drops to
    // -12; reverse swaps which tone is weaker.
    return Padded(reverse ? DtmfKeys(kAllKeys, strong - twist, strong, 1.0, 50, 50)
                          : DtmfKeys(kAllKeys, strong, strong - twist, 1.0, 50, 50));
}

bool NorvelTakesAll(int rate, const TSamples& call, const std::string& expected) {
    // A twist or level passes only if every one of the five start delays gives the exact key
    // string.
    for (const int delay : kDelaysUs) {
        if (NorvelDigits(rate, call, delay) != expected) {
            return false;
        }
    }
    return true;
}

void DtmfTwist() {
    for (const bool reverse : {false, true}) {
        TRow row;
        for (int r = 0; r < kRateCount; ++r) {
            // Each candidate twist generates fresh audio, so up to 33 calls are decoded per rate,
            // at 0.5 dB steps from 0 to 16 dB.
            row.Norvel[r] = Decibels(LastPassing(0.0, 0.5, 16.0, [&](double twist) {
                return NorvelTakesAll(kRates[r], TwistedKeys(twist, reverse), kAllKeys);
            }));
        }
        row.Spandsp = Decibels(LastPassing(0.0, 0.5, 16.0, [&](double twist) {
            return SpandspDtmfDigits(TwistedKeys(twist, reverse)) == kAllKeys;
        }));
        PrintRow(reverse ? "DTMF reverse twist accepted (needed 4 dB)"
                         : "DTMF normal twist accepted (needed 8 dB)",
                 row);
    }
}

void DtmfFrequencyTolerance() {
    // Within and beyond a plausible tolerance, each sign in turn; one factor scales both tones of
    // every key.
    for (const double percent : {-1.5, 1.5, -3.5, 3.5}) {
        const TSamples call =
            Padded(DtmfKeys(kAllKeys, -10.0, -10.0, 1.0 + percent / 100.0, 50, 50));
        TRow row;
        for (int r = 0; r < kRateCount; ++r) {
            int taken = 0;
            for (const int delay : kDelaysUs) {
                // Counted by the length of the decoded text, so any reported digit counts, right
                // or not. Totals are 16 keys times 5 delays, 80, for libnorvel and 16 for spandsp.
                taken += static_cast<int>(NorvelDigits(kRates[r], call, delay).size());
            }
            row.Norvel[r] = Count(taken, static_cast<int>(kAllKeys.size() * std::size(kDelaysUs)));
        }
        row.Spandsp = Count(static_cast<int>(SpandspDtmfDigits(call).size()),
                            static_cast<int>(kAllKeys.size()));
        char name[96];
        std::snprintf(name, sizeof name, "DTMF keys taken, tones %+.1f %% off", percent);
        PrintRow(name, row);
    }
}

void DtmfNoise() {
    // Fixed seed, so the 100 random digits are the same on every run and for every decoder.
    std::mt19937 random(2024);
    std::string digits;
    for (int i = 0; i < 100; ++i) {
        digits.push_back(kAllKeys[random() % kAllKeys.size()]);
    }
    const int level = -15;
    const TSamples clean = Padded(DtmfDigits(digits, level, 50, 50));
    // Two tones at the same level carry 3 dB more power than one: -15 dBm0 per tone gives about
    // -12 dBm0 for the pair, the reference for the noise level.
    const double pairPower = level + 10.0 * std::log10(2.0);
    const auto noisy = [&](double snr) {
        TSamples call = clean;
        MixInto(call,
                WhiteNoise(static_cast<int>(call.size() / 8), static_cast<float>(pairPower - snr),
                           static_cast<int>(snr * 7 + 100)));
        return call;
    };
    TRow row;
    for (int r = 0; r < kRateCount; ++r) {
        // Searches from 30 dB down to -5 dB in 1 dB steps, keeping the lowest S/N before the first
        // failure.
        row.Norvel[r] = Decibels(LastPassing(30.0, -1.0, -5.0, [&](double snr) {
            return NorvelTakesAll(kRates[r], noisy(snr), digits);
        }));
    }
    row.Spandsp = Decibels(LastPassing(
        30.0, -1.0, -5.0, [&](double snr) { return SpandspDtmfDigits(noisy(snr)) == digits; }));
    PrintRow("DTMF 50 ms on / 50 ms off, lowest S/N with no error in 100 digits", row);
}

// Keys of one length: key "5" (770 + 1336 Hz) ten times with 100 ms gaps at each level per
// tone, every start in the frame. Prints the count taken and the count per level.
void DtmfKeyLength(int onMs) {
    const int levels[] = {-4, -10, -20, -30};
    TRow row;
    for (int r = 0; r < kRateCount; ++r) {
        int total = 0;
        std::string perLevel;
        for (const int level : levels) {
            const TSamples call = Padded(DtmfDigits("5555555555", level, onMs, 100));
            int taken = 0;
            for (const int delay : kDelaysUs) {
                taken += static_cast<int>(NorvelDigits(kRates[r], call, delay).size());
            }
            total += taken;
            if (!perLevel.empty())
                perLevel += '/';
            perLevel += std::to_string(taken);
        }
        // Four levels times 10 keys times 5 delays make 200; the part in brackets gives the count
        // per level in the order of `levels`.
        row.Norvel[r] = Count(total, 200) + " (" + perLevel + ")";
    }
    int spandsp = 0;
    for (const int level : levels) {
        spandsp += static_cast<int>(
            SpandspDtmfDigits(Padded(DtmfDigits("5555555555", level, onMs, 100))).size());
    }
    // Spandsp is run once per level with no delay, so its total is 40.
    row.Spandsp = Count(spandsp, 40);
    char name[128];
    std::snprintf(name, sizeof name,
                  "%d ms keys taken, 770+1336 Hz, -4/-10/-20/-30 dBm0, five starts, 10 keys each",
                  onMs);
    PrintRow(name, row);
}

// One tone of every key off by `percent` (row or column, low or high), -10 dBm0.
void DtmfOneToneOff(double percent, int onMs, int offMs) {
    TRow row;
    int spandsp = 0;
    int norvel[kRateCount] = {};
    // Row or column tone, each shifted down and up, make four calls of 16 keys, so the total is 64
    // per delay: 320 for libnorvel's five delays and 64 for spandsp.
    for (const bool rowOff : {true, false}) {
        for (const double sign : {-1.0, 1.0}) {
            const double scale = 1.0 + sign * percent / 100.0;
            const TSamples call = Padded(DtmfKeys(kAllKeys, -10.0, -10.0, rowOff ? scale : 1.0,
                                                  rowOff ? 1.0 : scale, onMs, offMs));
            spandsp += static_cast<int>(SpandspDtmfDigits(call).size());
            for (int r = 0; r < kRateCount; ++r) {
                for (const int delay : kDelaysUs) {
                    norvel[r] += static_cast<int>(NorvelDigits(kRates[r], call, delay).size());
                }
            }
        }
    }
    for (int r = 0; r < kRateCount; ++r) {
        row.Norvel[r] =
            Count(norvel[r], static_cast<int>(4 * kAllKeys.size() * std::size(kDelaysUs)));
    }
    row.Spandsp = Count(spandsp, static_cast<int>(4 * kAllKeys.size()));
    char name[128];
    std::snprintf(name, sizeof name,
                  "one tone %.1f %% off (row or column, low or high), -10 dBm0, %d ms keys with "
                  "%d ms gaps: keys taken",
                  percent, onMs, offMs);
    PrintRow(name, row);
}

// Widest span of levels per tone from `top` down, in whole dB, at every one of which all keys
// are taken.
std::string LevelSpan(int top, const std::function<bool(int)>& passes) {
    // `run` counts the passing levels after the first one in the current stretch, so it is that
    // stretch's width in dB; -1 means no stretch is open.
    int best = -1, bestTop = 0, runTop = 0, run = -1;
    for (int level = top; level >= -50; --level) {
        if (passes(level)) {
            if (run < 0) {
                runTop = level;
            }
            ++run;
            // Strictly greater, so of two equally wide stretches the higher one is kept.
            if (run > best) {
                best = run;
                bestTop = runTop;
            }
        } else {
            run = -1;
        }
    }
    // None of the levels from top down to -50 passed.
    if (best < 0) {
        return "none";
    }
    char text[64];
    // For example, passing at every level from 3 down to -40 prints "43 dB (3 to -40 dBm0)"; a
    // single passing level prints 0 dB.
    std::snprintf(text, sizeof text, "%d dB (%d to %d dBm0)", best, bestTop, bestTop - best);
    return text;
}

// Keys from spandsp's generator, which wraps round above -3 dBm0 per tone, and keys of two
// sines that saturate as a line's converter would, from 0 dBm0 per tone (the top of a keypad's
// range) down.
void DtmfLevelRange(int onMs, int offMs, bool saturating) {
    TRow row;
    const auto call = [&](int level) {
        return Padded(saturating ? DtmfKeys(kAllKeys, level, level, 1.0, onMs, offMs)
                                 : DtmfDigits(kAllKeys, level, onMs, offMs));
    };
    // Saturating sines start at 0 dBm0, as the comment above says; spandsp's generator is tried
    // from 3 dBm0, above the level where it wraps.
    const int top = saturating ? 0 : 3;
    for (int r = 0; r < kRateCount; ++r) {
        row.Norvel[r] = LevelSpan(
            top, [&](int level) { return NorvelTakesAll(kRates[r], call(level), kAllKeys); });
    }
    row.Spandsp =
        LevelSpan(top, [&](int level) { return SpandspDtmfDigits(call(level)) == kAllKeys; });
    char name[160];
    std::snprintf(name, sizeof name,
                  "%d/%d ms keys (%s), range of levels per tone with every key taken", onMs, offMs,
                  saturating ? "two sines, saturating, from 0 dBm0" : "spandsp's generator");
    PrintRow(name, row);
}

// Anything a decoder reports on speech is false.
struct TFalseResults {
    int Digits = 0;
    int Other = 0; // FSK, multi-frequency or a reception left running
};

TFalseResults NorvelOnSpeech(int rate, const std::vector<TSamples>& utterances) {
    TFalseResults results;
    for (const TSamples& utterance : utterances) {
        const auto state = Decode(rate, utterance);
        const TCallerIdStatus status = StatusOf(*state);
        results.Digits += static_cast<int>(DigitGroup(status).size());
        // An utterance adds one here if the status's third word is non-zero or the decoder is not
        // idle after the whole utterance.
        results.Other +=
            status.Words[2] != 0 || state->State != norvel::TDecoderState::Idle ? 1 : 0;
    }
    return results;
}

void TalkOffRow(const char* corpus, const std::vector<TUtterance>& utterances) {
    TRow row;
    double seconds = 0.0;
    for (int r = 0; r < kRateCount; ++r) {
        std::vector<TSamples> speech;
        for (const TUtterance& utterance : utterances) {
            // The speech is generated anew at each rate instead of resampled from 8000 Hz.
            speech.push_back(Speak(utterance, kRates[r]));
        }
        // Spandsp runs only at 8000 Hz, the first rate, and the seconds are summed only there so
        // that the speech's length is counted once.
        if (r == 0) {
            int spandsp = 0;
            for (const TSamples& s : speech) {
                seconds += static_cast<double>(s.size()) / kRates[r];
                spandsp += static_cast<int>(SpandspDtmfDigits(s).size());
            }
            row.Spandsp = std::to_string(spandsp);
        }
        const TFalseResults results = NorvelOnSpeech(kRates[r], speech);
        row.Norvel[r] =
            std::to_string(results.Digits) +
            (results.Other != 0 ? " (+" + std::to_string(results.Other) + " other)" : "");
    }
    char name[160];
    std::snprintf(name, sizeof name, "talk-off, %s: false digits in %.0f s of speech (%zu voices)",
                  corpus, seconds, utterances.size());
    PrintRow(name, row);
}

void DtmfTalkOff() {
    TalkOffRow("eight languages", TalkOffUtterances());
    TalkOffRow("wide corpus half A (tuned on)", WideSpeechUtterances(0));
    TalkOffRow("wide corpus half B (held out)", WideSpeechUtterances(1));
}

// --- The talk-off corpus -----------------------------------------------------------------

// What came out of one kind of sound (or one source), summed over its pieces and variants.
struct TCorpusTally {
    double Seconds = 0.0; // of audio decoded at each rate, all variants
    int Norvel[kRateCount] = {};
    int Spandsp = 0;
    // Used as a set of "kind/source" names; its size is the number of distinct sources.
    std::map<std::string, bool> Sources;
};

std::string PerHour(int count, double seconds) {
    char text[48];
    std::snprintf(text, sizeof text, "%d (%.1f/h)", count,
                  seconds > 0.0 ? count * 3600.0 / seconds : 0.0);
    return text;
}

void PrintTally(const std::string& name, const TCorpusTally& tally) {
    TRow row;
    for (int r = 0; r < kRateCount; ++r) {
        row.Norvel[r] = PerHour(tally.Norvel[r], tally.Seconds);
    }
    row.Spandsp = PerHour(tally.Spandsp, tally.Seconds);
    char text[256];
    // Seconds include all six variants, so dividing by the variant count gives the minutes of
    // distinct audio.
    std::snprintf(text, sizeof text, "talk-off corpus, %s: %zu sources, %.1f h (%.0f min distinct)",
                  name.c_str(), tally.Sources.size(), tally.Seconds / 3600.0,
                  tally.Seconds / 60.0 /
                      static_cast<double>(norvel_bench::CorpusVariants().size()));
    PrintRow(text, row);
}

// Every piece in every variant, libnorvel at 8, 16 and 40 kHz and spandsp's DTMF receiver at
// 8 kHz; false results an hour by kind of sound, the tuned-on, the held-out and the final
// held-out sources apart.
// With `list`, every false result is printed with its piece, variant, rate and time; with a
// `clips` folder, a few seconds around each are written there as 8 kHz WAV files.
void CorpusTalkOff(bool list, const std::string& clips) {
    using namespace norvel_bench;
    const std::vector<TCorpusPiece> pieces =
        LoadCorpus(NORVEL_TALKOFF_CORPUS, NORVEL_TALKOFF_SCRIPT);
    const std::vector<TVariant> variants = CorpusVariants();
    // Each piece adds to three keys: its kind with its split, "all" with its split, and plain
    // "all". Being a map, it prints them in name order.
    std::map<std::string, TCorpusTally> tallies; // by "<kind> <split>" and "all <split>"
    std::mutex lock;
    // Pieces are shared out through this counter: each post-increment hands one index to exactly
    // one worker, and a worker stops once the index passes the last piece.
    std::atomic<size_t> next{0};
    const auto work = [&]() {
        for (size_t p = next++; p < pieces.size(); p = next++) {
            const TCorpusPiece& piece = pieces[p];
            const TSamples stored = ReadPiece(piece);
            TCorpusTally tally;
            std::vector<std::string> lines;
            // Per-piece results are gathered locally without locking and merged only once the
            // piece is done.
            norvel::TDtmfVerdicts verdicts[kRateCount];
            for (size_t v = 0; v < variants.size(); ++v) {
                const TSamples audio8k = InVariant(stored, variants[v]);
                tally.Seconds += static_cast<double>(audio8k.size()) / kSpanRate;
                const auto note = [&](const char* who, const TFalseMoment& moment) {
                    char text[512];
                    std::snprintf(text, sizeof text, "%s\t%s\t%s\t%s\t%s\t%.2f\t%s", who,
                                  TagOf(piece.Split), piece.File.c_str(),
                                  NameOf(variants[v]).c_str(), piece.Source.c_str(), moment.Seconds,
                                  moment.What.c_str());
                    lines.push_back(text);
                    if (!clips.empty()) {
                        char name[64];
                        // The name holds the piece index, the variant index, the time in
                        // hundredths of a second and the decoder, so clips from different pieces
                        // and decoders do not overwrite each other.
                        std::snprintf(name, sizeof name, "/clip-%zu-%zu-%.0f-%s.wav", p, v,
                                      moment.Seconds * 100, who);
                        // Two seconds before the moment and one after; WriteClip starts the clip
                        // on a 10 ms boundary.
                        WriteClip(clips + name, audio8k, moment.Seconds, 2.0, 1.0);
                    }
                };
                for (const TFalseMoment& moment : SpandspMoments(audio8k)) {
                    ++tally.Spandsp;
                    note("spandsp", moment);
                }
                for (int r = 0; r < kRateCount; ++r) {
                    // Each rate is made from the same 8000 Hz variant, so all three rates and
                    // spandsp hear the same level and codec.
                    const TSamples audio = UpsampleWhole(audio8k, kRates[r]);
                    for (const TFalseMoment& moment :
                         NorvelMoments(audio, kRates[r], verdicts[r])) {
                        ++tally.Norvel[r];
                        note(r == 0 ? "norvel8" : r == 1 ? "norvel16" : "norvel40", moment);
                    }
                }
            }
            // The lock covers the shared verdicts, the tallies and the printing of this piece's
            // lines, so lines from different pieces do not interleave.
            const std::lock_guard<std::mutex> guard(lock);
            for (int r = 0; r < kRateCount; ++r) {
                // The split's enum value indexes the first dimension: TunedOn 0, HeldOut 1,
                // FinalHeldOut 2.
                norvel_bench::AddVerdicts(g_CorpusVerdicts[static_cast<int>(piece.Split)][r],
                                          verdicts[r]);
            }
            for (const std::string& key :
                 {piece.Kind + " " + NameOf(piece.Split), std::string("all ") + NameOf(piece.Split),
                  std::string("all")}) {
                TCorpusTally& sum = tallies[key];
                sum.Seconds += tally.Seconds;
                sum.Spandsp += tally.Spandsp;
                for (int r = 0; r < kRateCount; ++r) {
                    sum.Norvel[r] += tally.Norvel[r];
                }
                sum.Sources[piece.Kind + "/" + piece.Source] = true;
            }
            if (list) {
                for (const std::string& line : lines) {
                    std::fprintf(stderr, "%s\n", line.c_str());
                }
            }
        }
    };
    std::vector<std::thread> workers;
    // Between 1 and 4 threads; hardware_concurrency may return 0, which the max turns into 1.
    const unsigned threads = std::max(1u, std::min(4u, std::thread::hardware_concurrency()));
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back(work);
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    for (const auto& [name, tally] : tallies) {
        PrintTally(name, tally);
    }
}

// --- FSK ----------------------------------------------------------------------------------

struct TMessage {
    TCallerIdFields Fields;
    std::vector<uint8_t> Bytes;
};

std::vector<TMessage> Messages(int count, uint32_t seed) {
    std::vector<TMessage> messages;
    for (const TCallerIdFields& fields : RandomCallerIdFields(count, seed)) {
        messages.push_back({fields, MdmfMessage(fields)});
    }
    return messages;
}

bool NorvelTakes(int rate, const TSamples& call8k, int delayUs, const TCallerIdFields& fields) {
    // The message is taken only if the date and time, the number and the name all come back
    // exactly as sent.
    const TCallerIdStatus status = StatusOf(*Decode(rate, Placed(call8k, rate, delayUs)));
    return MessageField(status, 1) == fields.DateTime && MessageField(status, 2) == fields.Number &&
           MessageField(status, 7) == fields.Name;
}

// Counts the messages taken; each message goes out at one of the frame delays in turn.
TRow FskCounts(const std::vector<TMessage>& messages, const TFskLine& line, double snr) {
    int norvel[kRateCount] = {};
    int spandsp = 0;
    for (size_t m = 0; m < messages.size(); ++m) {
        TSamples call = Padded(FskBytesOn(messages[m].Bytes, line));
        // An S/N of 90 dB or more means no noise is added; FskOffNominal passes 99 for clean
        // calls.
        if (snr < 90.0) {
            // The noise seed depends on both the message and the S/N, so every call gets its own
            // noise, the same for all decoders.
            AddNoiseAtSnr(call, snr, static_cast<int>(m * 1000 + snr * 7 + 100));
        }
        // Message m starts at delay m modulo 5, so 20 messages use each delay four times.
        const int delay = kDelaysUs[m % std::size(kDelaysUs)];
        for (int r = 0; r < kRateCount; ++r) {
            norvel[r] += NorvelTakes(kRates[r], call, delay, messages[m].Fields) ? 1 : 0;
        }
        spandsp += SpandspTakesMessage(call, messages[m].Bytes) ? 1 : 0;
    }
    TRow row;
    const int total = static_cast<int>(messages.size());
    for (int r = 0; r < kRateCount; ++r) {
        row.Norvel[r] = Count(norvel[r], total);
    }
    row.Spandsp = Count(spandsp, total);
    return row;
}

void FskNoise() {
    const std::vector<TMessage> messages = Messages(20, 77);
    // Lowest S/N from which up all 20 messages are taken, for each receiver separately.
    double lowest[kRateCount + 1];
    for (double& l : lowest) {
        l = 31.0;
    }
    bool failed[kRateCount + 1] = {};
    for (double snr = 30.0; snr >= 0.0; snr -= 1.0) {
        const TRow row = FskCounts(messages, TFskLine{}, snr);
        const std::string all = Count(20, 20);
        for (int r = 0; r <= kRateCount; ++r) {
            const std::string& figure = r < kRateCount ? row.Norvel[r] : row.Spandsp;
            // Once a receiver fails, its flag stays set, so a later full pass at a lower S/N does
            // not count.
            if (!failed[r] && figure == all) {
                lowest[r] = snr;
            } else {
                failed[r] = true;
            }
        }
        // The search ends early once every receiver has failed, instead of running down to 0 dB.
        if (std::all_of(std::begin(failed), std::end(failed), [](bool f) { return f; })) {
            break;
        }
    }
    TRow row;
    for (int r = 0; r < kRateCount; ++r) {
        row.Norvel[r] = Decibels(lowest[r]);
    }
    row.Spandsp = Decibels(lowest[kRateCount]);
    PrintRow("FSK caller ID (Bell 202, multiple-data format), lowest S/N with 20 of 20", row);
}

void FskOffNominal() {
    const std::vector<TMessage> messages = Messages(10, 91);
    struct TCase {
        const char* Name;
        TFskLine Line;
    };
    // Each line gives the tone scale, the bit-rate scale, then what the case names call the
    // seizure (300 or 0) and the count of mark bits.
    const TCase cases[] = {
        {"FSK tones 1 % low", {0.99, 1.0, 300, 180}},
        {"FSK tones 0.5 % low", {0.995, 1.0, 300, 180}},
        {"FSK tones 0.5 % high", {1.005, 1.0, 300, 180}},
        {"FSK tones 1 % high", {1.01, 1.0, 300, 180}},
        {"FSK bit rate 2 % low", {1.0, 0.98, 300, 180}},
        {"FSK bit rate 2 % high", {1.0, 1.02, 300, 180}},
        {"FSK tones 1 % high, bit rate 2 % low", {1.01, 0.98, 300, 180}},
        {"FSK 155 mark bits after the seizure", {1.0, 1.0, 300, 155}},
        {"FSK 140 mark bits after the seizure", {1.0, 1.0, 300, 140}},
        {"FSK 155 mark bits, no seizure", {1.0, 1.0, 0, 155}},
        {"FSK 140 mark bits, no seizure", {1.0, 1.0, 0, 140}},
    };
    for (const TCase& c : cases) {
        PrintRow(c.Name, FskCounts(messages, c.Line, 99.0));
    }
}

// --- Line conditions ---------------------------------------------------------------------

std::string KeyFigure(const TKeyCount& count) {
    // For example 58 taken with 2 false prints "58 (+2 false)"; no false keys prints just the
    // count.
    return std::to_string(count.Taken) +
           (count.False > 0 ? " (+" + std::to_string(count.False) + " false)" : "");
}

// 240 keys of 70 ms at -10 dBm0 per tone through a line, in four calls of 60 keys (a receiver
// keeps fewer than 240 digits).
constexpr int kLineKeys = 240;
constexpr int kLineCallKeys = 60;
void LineKeyRow(const std::string& name, const TLineCondition& line, const TSamples& speech,
                double stepDb, int seed) {
    TKeyCount norvel[kRateCount], spandsp;
    // Four calls, starting at keys 0, 60, 120 and 180; each call's seed is offset by its first
    // key, so the noise differs between calls.
    for (int first = 0; first < kLineKeys; first += kLineCallKeys) {
        const std::string expected = KeySequenceDigits(first, kLineCallKeys);
        const TSamples call = OnLine(KeySequence(first, kLineCallKeys, -10.0, 70, stepDb), line,
                                     speech, seed + first);
        const TKeyCount s = KeysTaken(SpandspDtmfDigits(call), expected);
        spandsp.Taken += s.Taken;
        spandsp.False += s.False;
        for (int r = 0; r < kRateCount; ++r) {
            const TKeyCount n =
                KeysTaken(NorvelDigits(kRates[r], call, 0, g_LineVerdicts[r]), expected);
            norvel[r].Taken += n.Taken;
            norvel[r].False += n.False;
        }
    }
    TRow row;
    row.Spandsp = KeyFigure(spandsp);
    for (int r = 0; r < kRateCount; ++r) {
        row.Norvel[r] = KeyFigure(norvel[r]);
    }
    PrintRow(("240 keys of 70 ms, -10 dBm0, " + name + ": keys taken").c_str(), row);
}

// A minute of a call: speech, a number dialled, the caller ID of the next call, more speech.
void CallRow(const TSamples& speech) {
    const std::string keys = "0442071234567";
    const TCallerIdFields fields = RandomCallerIdFields(1, 2026).front();
    const TSamples call = CallWithKeysAndCallerId(speech, keys, fields);
    const auto figure = [&](const std::string& digits, bool message) {
        return KeyFigure(KeysTaken(digits, keys)) + " keys" +
               (message ? " and the message" : ", no message");
    };
    TRow row;
    row.Spandsp = figure(SpandspDtmfDigits(call), SpandspTakesMessage(call, MdmfMessage(fields)));
    for (int r = 0; r < kRateCount; ++r) {
        // The call is brought to the rate without a frame delay, unlike the per-delay tests.
        const TCallerIdStatus status = StatusOf(*Decode(kRates[r], FromSpanRate(call, kRates[r])));
        // The message counts as taken when number and name match; the date and time are not
        // compared here.
        row.Norvel[r] = figure(DigitText(status), MessageField(status, 2) == fields.Number &&
                                                      MessageField(status, 7) == fields.Name);
    }
    char name[160];
    std::snprintf(name, sizeof name,
                  "a %.0f s call: speech, 13 keys of 70 ms at -10 dBm0, FSK caller ID, speech",
                  static_cast<double>(call.size()) / kSpanRate);
    PrintRow(name, row);
}

// The keys through each line, then the FSK messages of the noise row through the same lines.
void LineTable() {
    const TSamples speech = LineSpeech();
    CallRow(speech);
    // Each line condition gets seeds 1000 apart, and the extra row after the loop continues from
    // the last one.
    int seed = 1;
    for (const TLineCondition& line : LineConditions()) {
        LineKeyRow(line.Name, line, speech, 0.0, seed);
        seed += 1000;
    }
    // The first line condition again, with the level stepping down 1 dB within each key.
    LineKeyRow("level 1 dB lower from half-way through each key", LineConditions()[0], speech, 1.0,
               seed);
    // Same count and seed as FskNoise, so these are the same 20 messages.
    const std::vector<TMessage> messages = Messages(20, 77);
    for (const TLineCondition& line : LineConditions()) {
        int norvel[kRateCount] = {};
        int spandsp = 0;
        for (size_t m = 0; m < messages.size(); ++m) {
            const TSamples call = OnLine(Padded(FskBytesOn(messages[m].Bytes, TFskLine{})), line,
                                         speech, static_cast<int>(100 + m));
            const int delay = kDelaysUs[m % std::size(kDelaysUs)];
            for (int r = 0; r < kRateCount; ++r) {
                norvel[r] += NorvelTakes(kRates[r], call, delay, messages[m].Fields) ? 1 : 0;
            }
            spandsp += SpandspTakesMessage(call, messages[m].Bytes) ? 1 : 0;
        }
        TRow row;
        for (int r = 0; r < kRateCount; ++r) {
            row.Norvel[r] = Count(norvel[r], 20);
        }
        row.Spandsp = Count(spandsp, 20);
        PrintRow(("FSK caller ID, " + line.Name + ": messages taken").c_str(), row);
    }
}

// --- Multi-frequency ------------------------------------------------------------------------

void MultiFrequency() {
    const std::vector<TMfNumber> numbers = RandomMfNumbers(10, 5);
    struct TCase {
        const char* Name;
        double Scale;
        double Low;
        double High;
    };
    const TCase cases[] = {
        {"MF tones 1.5 % low", 0.985, -10.0, -10.0},
        {"MF tones 1.5 % high", 1.015, -10.0, -10.0},
        {"MF tones 2 % low", 0.98, -10.0, -10.0},
        {"MF tones 2 % high", 1.02, -10.0, -10.0},
        {"MF lower tone 6 dB weaker", 1.0, -16.0, -10.0},
        {"MF upper tone 6 dB weaker", 1.0, -10.0, -16.0},
        {"MF lower tone 9 dB weaker", 1.0, -19.0, -10.0},
    };
    for (const TCase& c : cases) {
        TRow row;
        for (int r = 0; r < kRateCount; ++r) {
            // Starts at the number count, so the figure is the fewest numbers taken at any one of
            // the five delays.
            int worst = 10;
            for (const int delay : kDelaysUs) {
                int taken = 0;
                for (const TMfNumber& number : numbers) {
                    const TSamples call =
                        MfCallOnLine(number.Category, number.Number, c.Scale, c.Low, c.High);
                    const TCallerIdStatus status =
                        StatusOf(*Decode(kRates[r], Placed(call, kRates[r], delay)));
                    taken += MessageGroup(status) == number.Expected ? 1 : 0;
                }
                worst = std::min(worst, taken);
            }
            row.Norvel[r] = "worst " + Count(worst, 10);
        }
        // Spandsp has no multi-frequency receiver here, so its column shows a dash.
        row.Spandsp = '-';
        PrintRow(c.Name, row);
    }
}

} // namespace

// Arguments: any of "keys", "levels", "dtmf", "talkoff", "corpus", "lines", "fsk", "mf"; nothing
// for all. "corpus-list" also prints every false result of the corpus (on standard error), and
// "corpus-clips FOLDER" writes a clip of each.
int main(int argc, char** argv) {
    const auto wanted = [&](const char* part) {
        // With no arguments every part runs.
        if (argc < 2) {
            return true;
        }
        for (int i = 1; i < argc; ++i) {
            if (std::string(argv[i]) == part) {
                return true;
            }
        }
        return false;
    };
    std::printf("| test | libspandsp (8 kHz) | libnorvel 8 / 16 / 40 kHz |\n|---|---|---|\n");
    if (wanted("keys")) {
        for (const int onMs : {40, 45, 50, 60}) {
            DtmfKeyLength(onMs);
        }
        for (const double percent : {1.5, 3.5}) {
            DtmfOneToneOff(percent, 50, 50);
            DtmfOneToneOff(percent, 70, 73);
        }
    }
    if (wanted("levels")) {
        for (const bool saturating : {false, true}) {
            DtmfLevelRange(50, 50, saturating);
            DtmfLevelRange(70, 73, saturating);
        }
    }
    if (wanted("dtmf")) {
        DtmfTwist();
        DtmfFrequencyTolerance();
        DtmfNoise();
    }
    if (wanted("talkoff")) {
        DtmfTalkOff();
    }
    if (wanted("lines")) {
        LineTable();
    }
    if (wanted("corpus") || wanted("corpus-list") || wanted("corpus-clips")) {
        std::string clips;
        // Takes the argument following "corpus-clips" as the folder; if the word appears more than
        // once, the last one wins.
        for (int i = 1; i + 1 < argc; ++i) {
            if (std::string(argv[i]) == "corpus-clips") {
                clips = argv[i + 1];
            }
        }
        // Writing clips also turns on the listing, so each clip file can be matched to its line on
        // standard error.
        CorpusTalkOff(wanted("corpus-list") || !clips.empty(), clips);
    }
    // The verdict table has columns for both the line table and the corpus, so it is printed only
    // when both have run; with no arguments both have.
    if (wanted("lines") && (wanted("corpus") || wanted("corpus-list") || wanted("corpus-clips"))) {
        PrintVerdicts();
    }
    if (wanted("fsk")) {
        FskNoise();
        FskOffNominal();
    }
    if (wanted("mf")) {
        MultiFrequency();
    }
    return 0;
}
