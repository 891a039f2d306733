#pragma once

// The talk-off corpus that bench/talkoff_corpus.sh makes: speech from several synthesizers and
// music from General MIDI, band-limited to the telephone band at 8000 Hz. Read from its
// manifest, played in every level and codec variant, and decoded at any rate with the moments
// at which something came out.

#include <functional>
#include <string>
#include <vector>

#include "callerid/private/NorvelState.h"
#include "tests/callerid/SignalKit.h"

namespace norvel_bench {

using norvel_test::TSamples;

// Which sources a piece counts with: those the guards were tuned on, those held out while they
// were tuned, and the final held-out set, made after the last change to the guards.
enum class TCorpusSplit { TunedOn, HeldOut, FinalHeldOut };
constexpr int kCorpusSplitCount = 3;
const char* TagOf(TCorpusSplit split);  // as in the manifest: "tune", "holdout", "final-holdout"
const char* NameOf(TCorpusSplit split); // "tuned on", "held out", "final held out"

struct TCorpusPiece {
    std::string Kind;   // speech-espeak, speech-festival, speech-flite, music-midi, ...
    std::string Source; // the voice or instrument
    TCorpusSplit Split = TCorpusSplit::TunedOn;
    std::string File; // path of the raw 8000 Hz samples
    double Seconds = 0.0;
};

// The pieces of the corpus in `folder`, made (or completed) first by the script when the
// manifest is missing or lacks a split. Throws when it cannot be made.
std::vector<TCorpusPiece> LoadCorpus(const std::string& folder, const std::string& script);
TSamples ReadPiece(const TCorpusPiece& piece);

// Level and codec variants: peak at -3, -10 or -20 dBFS, with or without a G.711 mu-law round
// trip after the scaling.
struct TVariant {
    double PeakDbfs = -3.0;
    bool MuLaw = false;
};
std::vector<TVariant> CorpusVariants();
std::string NameOf(const TVariant& variant);
// The piece (peak -1 dBFS as stored) in the variant, still at 8000 Hz.
TSamples InVariant(const TSamples& piece, const TVariant& variant);

// Raises 8000 Hz audio by a whole factor with the windowed-sinc kernel of the tests'
// resampler; the same samples, much faster.
TSamples UpsampleWhole(const TSamples& samples8k, int sampleRate);

// Something a decoder reported where there is no signalling, and when.
struct TFalseMoment {
    double Seconds = 0.0; // into the piece
    std::string What;     // "DTMF 1", "pulse 3", "FSK message", "MF number"
};
// libnorvel over the audio at `sampleRate` (already at that rate), every result with its time;
// what the DTMF checks refused is added to `verdicts`.
std::vector<TFalseMoment> NorvelMoments(const TSamples& audio, int sampleRate,
                                        norvel::TDtmfVerdicts& verdicts);
// Adds one decoder's counts to a sum.
void AddVerdicts(norvel::TDtmfVerdicts& sum, const norvel::TDtmfVerdicts& more);
// spandsp's DTMF receiver over 8000 Hz audio.
std::vector<TFalseMoment> SpandspMoments(const TSamples& audio8k);

// Writes `seconds` of 8000 Hz audio around `at` (starting on a 10 ms boundary of the piece, so
// that the decoder's frames fall where they fell) as a 16-bit mono WAV file.
void WriteClip(const std::string& path, const TSamples& audio8k, double at, double before,
               double after);

} // namespace norvel_bench
