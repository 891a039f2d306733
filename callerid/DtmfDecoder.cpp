#include "callerid/DtmfDecoder.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <complex>

#include "callerid/SymbolHistory.h"
#include "callerid/ToneDetector.h"

namespace norvel {

namespace {

double PowerDb(double numerator, double denominator) {
    return 10.0 * std::log10(std::max(numerator, 1e-30) / std::max(denominator, 1e-30));
}

// The frames inside a digit may vary in level by less than this share of the highest.
constexpr double kDtmfMaxSpread = 0.15;
// Speech can put two harmonics on a row and a column frequency, but seldom for long and
// seldom alone. In the frames inside a digit the pair must carry most of the window's power,
// and the tones' powers must differ by no more than a keypad's twist: the column tone up to
// 12 dB weaker (normal twist, 8 dB needed) or up to 6 dB stronger (reverse, 4 dB needed);
// each tone's share leaks up to 2 dB of its partner through its own 16-period window.
constexpr double kDtmfPairShare = 0.6;
// kDtmfUsableRatio: the quarter-period amplitude of a sine swings from 0.45 to 0.64 of its
// peak with the phase, so a tone 8 dB below its partner can read a ratio of 4.6.
constexpr double kDtmfNormalTwist = 12.0; // dB
constexpr double kDtmfReverseTwist = 6.0; // dB
// A talker under a key may swamp one frame of it: one weak frame is let pass among this many
// inside the key, whose whole stretch must still carry the pair (kDtmfKeyShare).
constexpr uint32_t kDtmfWeakAllowedFrom = 3;

// A key must last this long. Keys of 40 ms are never digits and keys of 50 ms always are;
// the blocks measure a key's length to within a few milliseconds at any level and start.
constexpr double kDtmfMinKeyMs = 45.0;
// A tone off by more than this share of its frequency is no key's: 1.5% must be taken, and
// the blocks measure a key's frequencies to within 0.1% at 12 dB S/N. Music keeps to its
// equal-tempered scale, whose notes lie 1.7% to 3.3% from several DTMF tones (G5 from 770 Hz,
// G#5 from 852 Hz, D6 and D#6 from 1209 Hz, G#6 from 1633 Hz): two notes of a chord near a
// row and a column tone are refused by their frequencies alone.
constexpr double kDtmfMaxOffset = 0.0175;
// Blocks measured before a key is first seen with its pair dominating: its start lies at most
// two frames and one window span earlier.
constexpr int kDtmfBackfillBlocks = 10;
// Frames a track goes on after its key was last seen: the run ends within a few frames.
constexpr uint32_t kDtmfTrackFrames = 6;
// Shares of the key's steady amplitude: a block at or above the first is inside the key (and
// gives its phase), one below the second lies outside it. The frames whose levels are compared
// lie within the blocks at or above the third: other sound at the tones' frequencies can lift
// the block a key leaves to half its level, seldom to three quarters.
constexpr double kDtmfInsideShare = 0.5;
constexpr double kDtmfEdgeShare = 0.2;
constexpr double kDtmfInteriorShare = 0.75;
// A key's tones turn by the same angle from block to block; speech that lands a harmonic on
// each of them glides. |sum of the turns| / sum of their sizes, for either tone: 50 ms keys
// keep above 0.97 at 12 dB S/N and above this at 5 dB, and above 0.85 with a talker 10 dB
// below them.
constexpr double kDtmfMinCoherence = 0.85;
constexpr double kTwoPi = 6.283185307179586476925286766559;

// What a key's own stretch must show, measured at the tones' measured frequencies once the run
// has closed (TKeyStructure). Each is a property of how a keypad builds its signal that speech
// and music lack, not a threshold fitted to a corpus:
// - The two tones carry the key's energy. A keypad sends nothing else, so only the line adds
//   to it: noise at 12 dB S/N leaves the pair 94%, a talker 6 dB below the keys about 80% and
//   less where the talker is loud. Voiced sound spreads over all its harmonics.
constexpr double kDtmfKeyShare = 0.6;
// - Each tone stands at least 8 dB above the other tones of its group: a keypad sends one tone
//   of each group; a chord, or a vowel with harmonics near several DTMF frequencies, does not.
constexpr double kDtmfGroupMargin = 8.0;
// - Twist within what a keypad sends and a line adds: 8 dB normal (the column weaker) and 4 dB
//   reverse are needed, measured here to within a fraction of a decibel. A voice's spectrum
//   falls with frequency, so its harmonic near a column tone is mostly much weaker than its
//   harmonic near a row tone.
constexpr double kDtmfKeyNormalTwist = 9.0;
constexpr double kDtmfKeyReverseTwist = 5.0;
// - A keypad's tones are pure: their second harmonics lie at least 20 dB below them. A voice's
//   or an instrument's tone comes with its overtones; 13 dB leaves room for a line's
//   distortion and a talker under the key.
constexpr double kDtmfMaxSecondHarmonic = -13.0;
// - No harmonic series around both tones. DTMF frequencies are chosen so that no small
//   fundamental has two of them as harmonics, but one off by a percent or two does: the row
//   tone as its m-th harmonic (m up to 8, the fundamental from 80 Hz) and the column tone
//   within 1.2% of its n-th. For a voice or an instrument such a fundamental is real, and most
//   of what the pair leaves lies at its other harmonics between and beside the tones (half
//   and more, in every case the corpus showed). Under a key, what is left is a talker or noise
//   at frequencies of their own: those harmonics took less than a fifth of it even with a
//   talker 6 dB below the key. What is left is taken as at least a hundredth of the stretch,
//   so that a clean key's noise floor weighs nothing.
constexpr double kDtmfLowestFundamental = 80.0;
constexpr int kDtmfMaxSeriesRow = 8;
constexpr int kDtmfMaxFundamentals = 8;
constexpr double kDtmfSeriesMatch = 0.012;
constexpr double kDtmfBandLow = 300.0;
constexpr double kDtmfBandHigh = 3400.0;
constexpr double kDtmfMaxHarmonicity = 0.35;
constexpr double kDtmfLeftFloor = 0.01;
// - Tones in a simple ratio that no key can have: a note and its octave (2:1), a fifth (3:2),
//   two harmonics of one voice (4:3, 5:3...). Each key's frequency ratio lies apart from such
//   ratios, and with both tones within the 1.5% a key must keep, its ratio moves by at most
//   3.05%: a ratio n:m (m up to 4) that lies more than this from the key's own, measured within
//   the second share, comes from one source, not from a keypad.
// - Tones that hold their frequencies. A keypad's oscillators do; a voice glides, and all its
//   harmonics glide with it in proportion. A talker 6 dB under a key drags both tones'
//   measured frequencies by up to 3.5% over the key, but seldom together: a common glide of
//   more than 4% that the tones share (what tells them apart less than a quarter of it) is a
//   voice's.
constexpr double kDtmfMaxGlide = 0.04;
constexpr double kDtmfGlideShared = 4.0;
constexpr int kDtmfMaxRatioDenominator = 4;
constexpr double kDtmfRatioApart = 0.036;
constexpr double kDtmfRatioMatch = 0.005;

// DTMF: mask bit i = tone i; codes 10-13 are A-D, 14 "*", 15 "#". Symbol = row + 1.
constexpr TMaskCode kDtmfTable[16] = {
    {0x11, 1}, {0x21, 2}, {0x41, 3}, {0x81, 10}, {0x12, 4},  {0x22, 5}, {0x42, 6},  {0x82, 11},
    {0x14, 7}, {0x24, 8}, {0x44, 9}, {0x84, 12}, {0x18, 14}, {0x28, 0}, {0x48, 15}, {0x88, 13},
};

int RowToneOf(uint8_t symbol) {
    return std::countr_zero(static_cast<unsigned>(kDtmfTable[symbol - 1].Mask & 0x0F));
}

int ColumnToneOf(uint8_t symbol) {
    return std::countr_zero(static_cast<unsigned>(kDtmfTable[symbol - 1].Mask & 0xF0));
}

int64_t TrackBlockLength(const TNorvelState& state) {
    return std::max<int64_t>(1, (state.SampleRate + 100) / 200);
}

TDtmfTrack* FindTrack(TNorvelState& state, uint8_t symbol) {
    for (TDtmfTrack& track : state.DtmfTracks) {
        if (track.Symbol == symbol) {
            return &track;
        }
    }
    return nullptr;
}

void StartTrack(TNorvelState& state, uint8_t symbol) {
    TDtmfTrack* chosen = &state.DtmfTracks[0];
    for (TDtmfTrack& track : state.DtmfTracks) {
        if (track.Symbol == 0) {
            chosen = &track;
            break;
        }
        if (track.LastSeen < chosen->LastSeen) {
            chosen = &track;
        }
    }
    const int64_t block = TrackBlockLength(state);
    const int64_t oldest = std::max<int64_t>(0, state.Ring.Count - (kSampleRingSize - 1));
    chosen->Symbol = symbol;
    chosen->LastSeen = state.DtmfFrames;
    chosen->Count = 0;
    chosen->Newest = 0;
    chosen->End = std::max(oldest, state.Ring.Count - kDtmfBackfillBlocks * block);
}

void ExtendTrack(const TNorvelState& state, TDtmfTrack& track) {
    const int64_t block = TrackBlockLength(state);
    const uint32_t row = kToneFrequencies[RowToneOf(track.Symbol)];
    const uint32_t column = kToneFrequencies[ColumnToneOf(track.Symbol)];
    while (track.End + block <= state.Ring.Count) {
        track.End += block;
        const TPairFit fit = FitTonePair(state.Ring, row, column, state.SampleRate, track.End,
                                         static_cast<uint16_t>(block));
        track.Newest = static_cast<uint16_t>((track.Newest + 1) % kDtmfTrackBlocks);
        track.Blocks[track.Newest] =
            TDtmfBlock{static_cast<float>(fit.FirstRe), static_cast<float>(fit.FirstIm),
                       static_cast<float>(fit.SecondRe), static_cast<float>(fit.SecondIm)};
        track.Count = static_cast<uint16_t>(std::min<int>(track.Count + 1, kDtmfTrackBlocks));
    }
}

// Every analysed frame: follow the frame's key, and keep measuring the keys seen lately.
void TrackDtmfFrame(TNorvelState& state, const THistoryEntry& entry) {
    ++state.DtmfFrames;
    if (entry.Symbol != 0) {
        TDtmfTrack* track = FindTrack(state, entry.Symbol);
        if (track != nullptr) {
            track->LastSeen = state.DtmfFrames;
        } else if (entry.PairDominant) {
            // A run without a frame in which the pair dominates is no digit: most stray
            // symbols need no track.
            StartTrack(state, entry.Symbol);
        }
    }
    for (TDtmfTrack& track : state.DtmfTracks) {
        if (track.Symbol != 0) {
            if (state.DtmfFrames - track.LastSeen > kDtmfTrackFrames) {
                track.Symbol = 0;
            } else {
                ExtendTrack(state, track);
            }
        }
    }
}

struct TKeyMeasure {
    double LengthMs = 0.0;
    double RowOffset = 0.0; // share of the tone's frequency
    double ColumnOffset = 0.0;
    bool Phased = false;    // two blocks in a row inside the key gave the offsets
    double Coherence = 1.0; // |sum of turns| / sum of |turns|, the lesser of the two tones
    // Change of the tones' frequencies over the key as shares of them: the part they share and
    // half the part that tells them apart, each from a straight line through the block steps.
    double Glide = 0.0;
    double GlideApart = 0.0;
    int64_t Start = 0; // from the first to past the last block the key fills at least half
    int64_t End = 0;
};

std::complex<double> RowOf(const TDtmfBlock& block) {
    return {block.RowRe, block.RowIm};
}

std::complex<double> ColumnOf(const TDtmfBlock& block) {
    return {block.ColumnRe, block.ColumnIm};
}

double PairOf(const TDtmfBlock& block) {
    return 2.0 * (std::abs(RowOf(block)) + std::abs(ColumnOf(block)));
}

// The key's length and frequency offsets from the blocks of its run: from one window span
// before its first frame to one frame after its last.
TKeyMeasure MeasureKey(const TNorvelState& state, const TDtmfTrack& track, const TDtmfRun& run) {
    TKeyMeasure measure;
    const int64_t block = TrackBlockLength(state);
    const int64_t from = run.FirstEnd - DtmfWindowSpan(state) - block;
    const int64_t to = run.LastEnd + state.SampleRate / 100 + block;
    // Blocks oldest first, within the run's reach.
    std::array<const TDtmfBlock*, kDtmfTrackBlocks> blocks{};
    std::array<int64_t, kDtmfTrackBlocks> ends{};
    int count = 0;
    bool reachesOldest = false;
    for (int k = track.Count - 1; k >= 0; --k) {
        const int64_t end = track.End - k * block;
        if (end - block < from || end > to) {
            continue;
        }
        reachesOldest = reachesOldest || k == track.Count - 1;
        ends[static_cast<size_t>(count)] = end;
        blocks[static_cast<size_t>(count++)] = &track.Blocks[static_cast<size_t>(
            (track.Newest - k + kDtmfTrackBlocks) % kDtmfTrackBlocks)];
    }
    if (count == 0) {
        return measure;
    }
    int peakIndex = 0;
    for (int i = 1; i < count; ++i) {
        if (PairOf(*blocks[i]) > PairOf(*blocks[peakIndex])) {
            peakIndex = i;
        }
    }
    const double peak = PairOf(*blocks[peakIndex]);
    std::array<double, kDtmfTrackBlocks> strong{};
    int strongCount = 0;
    for (int i = 0; i < count; ++i) {
        if (PairOf(*blocks[i]) >= kDtmfInsideShare * peak) {
            strong[static_cast<size_t>(strongCount++)] = PairOf(*blocks[i]);
        }
    }
    std::nth_element(strong.begin(), strong.begin() + strongCount / 2,
                     strong.begin() + strongCount);
    const double steady = strong[static_cast<size_t>(strongCount / 2)];
    if (!(steady > 0.0)) {
        return measure;
    }
    int first = peakIndex;
    while (first > 0 && PairOf(*blocks[first - 1]) >= kDtmfEdgeShare * steady) {
        --first;
    }
    int last = peakIndex;
    while (last + 1 < count && PairOf(*blocks[last + 1]) >= kDtmfEdgeShare * steady) {
        ++last;
    }
    double filled = 0.0;
    std::complex<double> rowTurn, columnTurn;
    double rowTurnSum = 0.0, columnTurnSum = 0.0;
    // The two tones' frequencies, step by step, as straight lines through the key: their mean
    // and their difference.
    const double rowHz = kToneFrequencies[RowToneOf(track.Symbol)];
    const double columnHz = kToneFrequencies[ColumnToneOf(track.Symbol)];
    double steps = 0.0, sumX = 0.0, sumY = 0.0, sumXX = 0.0, sumXY = 0.0, sumD = 0.0, sumXD = 0.0;
    for (int i = first; i <= last; ++i) {
        filled += std::min(1.0, PairOf(*blocks[i]) / steady);
        if (i > first && PairOf(*blocks[i]) >= kDtmfInsideShare * steady &&
            PairOf(*blocks[i - 1]) >= kDtmfInsideShare * steady) {
            const std::complex<double> rowStep =
                RowOf(*blocks[i]) * std::conj(RowOf(*blocks[i - 1]));
            const std::complex<double> columnStep =
                ColumnOf(*blocks[i]) * std::conj(ColumnOf(*blocks[i - 1]));
            rowTurn += rowStep;
            columnTurn += columnStep;
            rowTurnSum += std::abs(rowStep);
            columnTurnSum += std::abs(columnStep);
            measure.Phased = true;
            const double common =
                (std::arg(rowStep) / rowHz + std::arg(columnStep) / columnHz) / 2.0;
            steps += 1.0;
            sumX += i;
            sumY += common;
            sumXX += static_cast<double>(i) * i;
            sumXY += i * common;
            const double apart =
                (std::arg(rowStep) / rowHz - std::arg(columnStep) / columnHz) / 2.0;
            sumD += apart;
            sumXD += i * apart;
        }
    }
    const double spread = steps * sumXX - sumX * sumX;
    if (steps >= 3.0 && spread > 0.0) {
        const double slope = (steps * sumXY - sumX * sumY) / spread; // radians/Hz a block
        measure.Glide = slope * steps * static_cast<double>(state.SampleRate) /
                        (kTwoPi * static_cast<double>(block));
        const double slopeApart = (steps * sumXD - sumX * sumD) / spread;
        measure.GlideApart = slopeApart * steps * static_cast<double>(state.SampleRate) /
                             (kTwoPi * static_cast<double>(block));
    }
    if (measure.Phased) {
        measure.Coherence =
            std::min(std::abs(rowTurn) / rowTurnSum, std::abs(columnTurn) / columnTurnSum);
    }
    measure.LengthMs = filled * 1000.0 * static_cast<double>(block) / state.SampleRate;
    // The blocks the key fills at least half: other sound that reaches the tones' frequencies
    // lifts a block the key fills in part, but hardly one it has left.
    int inner = first;
    while (inner < last && PairOf(*blocks[inner]) < kDtmfInteriorShare * steady) {
        ++inner;
    }
    int innerLast = last;
    while (innerLast > inner && PairOf(*blocks[innerLast]) < kDtmfInteriorShare * steady) {
        --innerLast;
    }
    measure.Start = ends[static_cast<size_t>(inner)] - block;
    measure.End = ends[static_cast<size_t>(innerLast)];
    if (first == 0 && reachesOldest && track.Count == kDtmfTrackBlocks) {
        measure.LengthMs = std::max(measure.LengthMs, 1000.0); // longer than the track holds
    }
    const double perBlock =
        static_cast<double>(state.SampleRate) / (kTwoPi * static_cast<double>(block));
    const uint8_t symbol = track.Symbol;
    measure.RowOffset = std::arg(rowTurn) * perBlock / kToneFrequencies[RowToneOf(symbol)];
    measure.ColumnOffset = std::arg(columnTurn) * perBlock / kToneFrequencies[ColumnToneOf(symbol)];
    return measure;
}

void AppendToneDigit(TNorvelState& state, uint8_t code) {
    if (state.ToneDigitCount < kToneDigitCapacity) {
        state.ToneDigits[state.ToneDigitCount++] = code;
    }
}

// Whether the pair carries the power within the twist limits, and the pair's level for the
// spread check: both tones' amplitudes fitted together over the longest DTMF window, which
// shares its centre with all the others. The row tone window's mean magnitude swings by up to
// 9% with the beat of the two tones alone, and noise at 12 dB S/N moves it by as much again:
// together more than the spread allowed. The fitted amplitudes hold within a few percent there.
// Each tone's share of the power is taken over its own 16-period window, whose band is wide
// enough for a tone 1.5% off.
THistoryEntry MeasureFramePair(const TNorvelState& state, uint8_t symbol, int row, int column) {
    const auto share = [&state](int tone) {
        const TToneWindow& window = state.Filters[tone].Windows[1];
        return PowerShareOf(CorrelateTone(state.Ring, kToneFrequencies[tone], state.SampleRate,
                                          window.Length, window.Delay));
    };
    const float level = static_cast<float>(PairAmplitude(state.Ring, kToneFrequencies[row],
                                                         kToneFrequencies[column], state.SampleRate,
                                                         DtmfWindowSpan(state)));
    const double rowShare = share(row);
    const double columnShare = share(column);
    if (rowShare <= 0.0 || columnShare <= 0.0) {
        return THistoryEntry{symbol, false, level};
    }
    const double twist = 10.0 * std::log10(rowShare / columnShare);
    const bool dominant = rowShare + columnShare >= kDtmfPairShare && twist <= kDtmfNormalTwist &&
                          twist >= -kDtmfReverseTwist;
    return THistoryEntry{symbol, dominant, level};
}

// Every frame without a symbol closes the run: only what says what the run holds is cleared,
// not the frames it kept, which are read only as far as its length.
void ClearRun(TDtmfRun& run, bool armed) {
    run.Armed = armed;
    run.FirstEnd = 0;
    run.LastEnd = 0;
    run.Symbol = 0;
    run.Length = 0;
    run.PairDominant = false;
    run.Passed = 0;
    run.PassedMin = 0.0f;
    run.PassedMax = 0.0f;
    run.PassedWeak = 0;
}

TDtmfRunFrame RunFrameOf(const THistoryEntry& entry) {
    return {entry.End, entry.Level, entry.PairDominant};
}

void AddDtmfFrame(TDtmfRun& run, const THistoryEntry& entry) {
    if (run.Length == 0) {
        run.FirstEnd = entry.End;
    }
    run.LastEnd = entry.End;
    run.PairDominant = run.PairDominant || entry.PairDominant;
    const TDtmfRunFrame frame = RunFrameOf(entry);
    if (run.Length < kDtmfRunHead) {
        run.Head[run.Length] = frame;
    } else {
        TDtmfRunFrame& slot = run.Tail[(run.Length - kDtmfRunHead) % kDtmfRunTail];
        if (run.Length >= kDtmfRunHead + kDtmfRunTail) {
            // Far from both ends of the key: inside it.
            run.PassedMin = run.Passed == 0 ? slot.Level : std::fmin(run.PassedMin, slot.Level);
            run.PassedMax = run.Passed == 0 ? slot.Level : std::fmax(run.PassedMax, slot.Level);
            run.PassedWeak += slot.Dominant ? 0 : 1;
            ++run.Passed;
        }
        slot = frame;
    }
    if (run.Length < UINT32_MAX) {
        ++run.Length;
    }
}

// The frames of the run that are still kept, oldest first.
template <typename TVisit> void ForEachKeptFrame(const TDtmfRun& run, TVisit visit) {
    const uint32_t head = std::min<uint32_t>(run.Length, kDtmfRunHead);
    for (uint32_t i = 0; i < head; ++i) {
        visit(run.Head[i]);
    }
    if (run.Length > kDtmfRunHead) {
        const uint32_t tail = std::min<uint32_t>(run.Length - kDtmfRunHead, kDtmfRunTail);
        for (uint32_t i = run.Length - tail; i < run.Length; ++i) {
            visit(run.Tail[(i - kDtmfRunHead) % kDtmfRunTail]);
        }
    }
}

// What the frames inside the key say: their levels, and how many of them the pair did not
// carry.
struct TInterior {
    uint32_t Frames = 0;
    float Min = 0.0f;
    float Max = 0.0f;
    uint32_t Weak = 0; // frames whose pair did not carry the power
};

void Include(TInterior& interior, const TDtmfRunFrame& frame) {
    interior.Min = interior.Frames == 0 ? frame.Level : std::fmin(interior.Min, frame.Level);
    interior.Max = interior.Frames == 0 ? frame.Level : std::fmax(interior.Max, frame.Level);
    interior.Weak += frame.Dominant ? 0 : 1;
    ++interior.Frames;
}

TInterior PassedInterior(const TDtmfRun& run) {
    TInterior interior;
    if (run.Passed > 0) {
        interior = {run.Passed, run.PassedMin, run.PassedMax, run.PassedWeak};
    }
    return interior;
}

// The frames whose windows lie wholly between `keyStart` and `keyEnd`.
TInterior InteriorWithin(const TDtmfRun& run, int64_t keyStart, int64_t keyEnd, int64_t span) {
    TInterior interior = PassedInterior(run);
    ForEachKeptFrame(run, [&](const TDtmfRunFrame& frame) {
        if (frame.End - span >= keyStart && frame.End <= keyEnd) {
            Include(interior, frame);
        }
    });
    return interior;
}

// Frames fed without audio have no measured edges: a window filling with the tone shows as a
// steep rise at the start of the run, one emptying as a steep fall at its end.
constexpr float kDtmfEdgeStep = 0.06f;
TInterior InteriorBySlope(const TDtmfRun& run) {
    std::array<TDtmfRunFrame, kDtmfRunHead + kDtmfRunTail> frames{};
    size_t count = 0;
    ForEachKeptFrame(run, [&](const TDtmfRunFrame& frame) { frames[count++] = frame; });
    size_t first = 0;
    while (first + 1 < count &&
           frames[first + 1].Level > frames[first].Level * (1 + kDtmfEdgeStep)) {
        ++first;
    }
    size_t last = count == 0 ? 0 : count - 1;
    while (last > first && frames[last - 1].Level > frames[last].Level * (1 + kDtmfEdgeStep)) {
        --last;
    }
    TInterior interior = PassedInterior(run);
    for (size_t i = first; i <= last && i < count; ++i) {
        Include(interior, frames[i]);
    }
    return interior;
}

// A frame counts as inside the key when its window keeps a block's length from the blocks the
// key fills at least half: a block at an edge may be more than half filled, or lifted over
// half by other sound at the tones' frequencies (5 ms blocks see a wide band). A short key may
// have no such frame; then the edges are taken as measured.
TInterior InteriorOf(const TDtmfRun& run, int64_t keyStart, int64_t keyEnd, int64_t span,
                     int64_t margin) {
    const TInterior inner = InteriorWithin(run, keyStart + margin, keyEnd - margin, span);
    return inner.Frames > 0 ? inner : InteriorWithin(run, keyStart, keyEnd, span);
}

// One weak frame among three or more inside the key is let pass: a talker under the key may
// swamp a frame, and the key's whole stretch must still carry the pair (below).
bool PairHeld(const TInterior& interior) {
    return interior.Weak <= (interior.Frames >= kDtmfWeakAllowedFrom ? 1u : 0u);
}

bool LevelSteady(const TInterior& interior) {
    if (interior.Frames == 0 || interior.Max <= 0.0f) {
        return true;
    }
    return (interior.Max - interior.Min) / interior.Max < kDtmfMaxSpread;
}

// The key's own stretch, a block's length in from its measured edges and at most the newest
// 100 ms of it that the ring still holds, measured at the tones' measured frequencies.
TKeyStructure MeasureKeyStretch(const TNorvelState& state, const TDtmfRun& run,
                                const TKeyMeasure& key) {
    const int64_t margin = TrackBlockLength(state);
    const int64_t span = DtmfWindowSpan(state);
    const int64_t oldest = state.Ring.Count - (kSampleRingSize - 1);
    const int64_t end = std::min(key.End - margin, state.Ring.Count);
    int64_t start = std::max({key.Start + margin, oldest, end - state.SampleRate / 10});
    if (end - start < span) {
        // A short key: the span that ends where it does.
        start = std::max(oldest, std::min(start, end - span));
    }
    const int row = RowToneOf(run.Symbol);
    const int column = ColumnToneOf(run.Symbol);
    return MeasureKeyStructure(state, row, column, kToneFrequencies[row] * (1.0 + key.RowOffset),
                               kToneFrequencies[column] * (1.0 + key.ColumnOffset), end,
                               static_cast<uint16_t>(std::max<int64_t>(0, end - start)));
}

// Whether the measured tones stand in a simple ratio n:m that lies too far from the key's
// nominal ratio for any key within tolerance to reach.
bool InSimpleRatioNoKeyHas(double rowHz, double columnHz, int row, int column) {
    const double nominal = static_cast<double>(kToneFrequencies[column]) / kToneFrequencies[row];
    const double measured = columnHz / rowHz;
    for (int m = 1; m <= kDtmfMaxRatioDenominator; ++m) {
        const int n = static_cast<int>(std::lround(measured * m));
        if (n <= m) {
            continue;
        }
        const double ratio = static_cast<double>(n) / m;
        if (std::fabs(measured / ratio - 1.0) <= kDtmfRatioMatch &&
            std::fabs(ratio / nominal - 1.0) > kDtmfRatioApart) {
            return true;
        }
    }
    return false;
}

using TCheckMask = uint16_t;

TCheckMask Fails(TDtmfCheck check, bool passed) {
    return passed ? 0 : static_cast<TCheckMask>(1u << static_cast<unsigned>(check));
}

// Every check a measured run fails, as a mask of TDtmfCheck bits.
// The key's own stretch is measured only when it can decide: when at most one of the checks
// before it failed (a run that fails two is refused whatever the stretch shows, and no single
// check can be said to have refused it).
TCheckMask JudgeKey(const TNorvelState& state, const TDtmfRun& run, const TDtmfTrack& track) {
    const TKeyMeasure key = MeasureKey(state, track, run);
    const TInterior interior =
        InteriorOf(run, key.Start, key.End, DtmfWindowSpan(state), TrackBlockLength(state));
    const int row = RowToneOf(run.Symbol);
    const int column = ColumnToneOf(run.Symbol);
    const double rowHz = kToneFrequencies[row] * (1.0 + key.RowOffset);
    const double columnHz = kToneFrequencies[column] * (1.0 + key.ColumnOffset);
    TCheckMask failed =
        Fails(TDtmfCheck::PairHeld, PairHeld(interior)) |
        Fails(TDtmfCheck::LevelSteady, LevelSteady(interior)) |
        Fails(TDtmfCheck::Length, key.LengthMs >= kDtmfMinKeyMs) |
        Fails(TDtmfCheck::Frequency, key.Phased && std::fabs(key.RowOffset) <= kDtmfMaxOffset &&
                                         std::fabs(key.ColumnOffset) <= kDtmfMaxOffset) |
        Fails(TDtmfCheck::Coherence, key.Coherence >= kDtmfMinCoherence) |
        Fails(TDtmfCheck::SimpleRatio, !InSimpleRatioNoKeyHas(rowHz, columnHz, row, column)) |
        Fails(TDtmfCheck::NoGlide,
              !(std::fabs(key.Glide) > kDtmfMaxGlide &&
                std::fabs(key.Glide) > kDtmfGlideShared * std::fabs(key.GlideApart)));
    if (std::popcount(static_cast<unsigned>(failed)) > 1) {
        return failed;
    }
    const TKeyStructure stretch = MeasureKeyStretch(state, run, key);
    return failed | Fails(TDtmfCheck::PairShare, stretch.PairShare >= kDtmfKeyShare) |
           Fails(TDtmfCheck::GroupMargin, stretch.RowMargin >= kDtmfGroupMargin &&
                                              stretch.ColumnMargin >= kDtmfGroupMargin) |
           Fails(TDtmfCheck::Twist,
                 stretch.Twist <= kDtmfKeyNormalTwist && stretch.Twist >= -kDtmfKeyReverseTwist) |
           Fails(TDtmfCheck::SecondHarmonic, stretch.RowHarmonic <= kDtmfMaxSecondHarmonic &&
                                                 stretch.ColumnHarmonic <= kDtmfMaxSecondHarmonic) |
           Fails(TDtmfCheck::HarmonicSeries, stretch.Harmonicity < kDtmfMaxHarmonicity);
}

void CountVerdict(TDtmfVerdicts& verdicts, TCheckMask failed) {
    ++verdicts.Judged;
    verdicts.Failed |= failed;
    if (failed == 0) {
        ++verdicts.Taken;
    } else if (std::has_single_bit(static_cast<unsigned>(failed))) {
        ++verdicts
              .RefusedOnlyBy[static_cast<size_t>(std::countr_zero(static_cast<unsigned>(failed)))];
    }
}

void CloseDtmfRun(TNorvelState& state) {
    const TDtmfRun& run = state.DtmfRun;
    if (run.Symbol != 0 && run.Length >= kDtmfMinFrames && run.PairDominant) {
        TCheckMask failed = 0;
        if (state.SampleRate == 0) {
            // Frames fed without audio (the extraction's own checks): nothing to measure.
            const TInterior interior = InteriorBySlope(run);
            failed = Fails(TDtmfCheck::PairHeld, PairHeld(interior)) |
                     Fails(TDtmfCheck::LevelSteady, LevelSteady(interior));
        } else if (const TDtmfTrack* track = FindTrack(state, run.Symbol)) {
            failed = JudgeKey(state, run, *track);
        } else {
            failed = Fails(TDtmfCheck::Length, false); // never measured: no dominant frame
        }
        CountVerdict(state.DtmfVerdicts, failed);
        if (failed == 0) {
            AppendToneDigit(state, DtmfSymbolCode(run.Symbol));
        }
    }
    ClearRun(state.DtmfRun, true); // the closing gap may open the next digit
}

void StartDtmfRun(TDtmfRun& run, const THistoryEntry& entry) {
    ClearRun(run, true);
    run.Symbol = entry.Symbol;
    AddDtmfFrame(run, entry);
}

// A frame whose pair does not carry the power (a window half over a tone's edge, or noise
// picking a neighbour tone) is weak evidence: against a running digit of another key it
// counts as a gap, and a run of such frames gives way to a key that does dominate.
void FeedDtmfFrame(TNorvelState& state, const THistoryEntry& entry) {
    TDtmfRun& run = state.DtmfRun;
    if (entry.Symbol == 0) {
        CloseDtmfRun(state);
        return;
    }
    if (run.Symbol == entry.Symbol) {
        AddDtmfFrame(run, entry);
        return;
    }
    if (run.Symbol == 0) {
        if (run.Armed) {
            StartDtmfRun(run, entry);
        }
        return;
    }
    if (!entry.PairDominant) {
        CloseDtmfRun(state);
        return;
    }
    if (!run.PairDominant) {
        StartDtmfRun(run, entry);
        return;
    }
    // Two keys back to back without a gap: wait for the next gap.
    ClearRun(run, false);
}

} // namespace

// The windows are 16 periods long: 10 to 24 ms. Ending together at the newest sample, a key's
// row tone window would still be filling while its column tone window already empties, so at
// each edge of a key one tone sees little of it, and a 50 ms key in noise could keep fewer
// than the five frames a digit needs. With one centre both tones fill and empty in the same
// frames.
void SetUpDtmfFilters(TNorvelState& state) {
    // The lowest row tone's lower neighbour has the longest window.
    const uint16_t span =
        MakeToneFilter(kToneFrequencies[kDtmfRowFirst], state.SampleRate).Windows[0].Length;
    for (int tone = kDtmfRowFirst; tone < kDtmfColumnFirst + 4; ++tone) {
        state.Filters[tone] = MakeToneFilter(kToneFrequencies[tone], state.SampleRate, span);
    }
}

uint16_t DtmfWindowSpan(const TNorvelState& state) {
    return state.Filters[kDtmfRowFirst].Windows[0].Length;
}

THistoryEntry ClassifyDtmfFrame(const TNorvelState& state) {
    // Keep the row and the column tone with the lowest level-to-amplitude ratio.
    int row = kDtmfRowFirst;
    int column = kDtmfColumnFirst;
    for (int tone = kDtmfRowFirst + 1; tone < kDtmfRowFirst + 4; ++tone) {
        if (state.Readings[tone].Ratio < state.Readings[row].Ratio) {
            row = tone;
        }
    }
    for (int tone = kDtmfColumnFirst + 1; tone < kDtmfColumnFirst + 4; ++tone) {
        if (state.Readings[tone].Ratio < state.Readings[column].Ratio) {
            column = tone;
        }
    }
    const TToneReading& rowReading = state.Readings[row];
    const TToneReading& columnReading = state.Readings[column];
    const TToneReading& strongest =
        columnReading.Amplitude > rowReading.Amplitude ? columnReading : rowReading;
    const double amplitude = strongest.Amplitude;
    const double toneLevel = strongest.Level;
    if (!(toneLevel < 3.0 * amplitude && toneLevel > kMinToneLevel &&
          (rowReading.Amplitude + columnReading.Amplitude) / toneLevel >= 0.7)) {
        return {};
    }
    uint8_t mask = 0;
    if (rowReading.Ratio < kDtmfUsableRatio) {
        mask |= static_cast<uint8_t>(1u << row);
    }
    if (columnReading.Ratio < kDtmfUsableRatio) {
        mask |= static_cast<uint8_t>(1u << column);
    }
    const uint8_t symbol = SymbolOfMask(kDtmfTable, mask);
    if (symbol == 0) {
        return {};
    }
    return MeasureFramePair(state, symbol, row, column);
}

void PushDtmfFrame(TNorvelState& state, const THistoryEntry& frame) {
    THistoryEntry entry = frame;
    if (state.SampleRate != 0) {
        entry.End = state.Ring.Count;
        TrackDtmfFrame(state, entry);
    }
    PushHistory(state.DtmfHistory, entry);
    THistoryEntry settled;
    while (TakeSettledEntry(state.DtmfHistory, settled)) {
        FeedDtmfFrame(state, settled);
    }
}

TKeyStructure MeasureKeyStructure(const TNorvelState& state, int row, int column, double rowHz,
                                  double columnHz, int64_t end, uint16_t length) {
    // Probed frequencies: the pair, the other six DTMF tones, the pair's second harmonics and
    // the harmonic series of each fundamental found below.
    std::array<double, kMaxCorrelations> frequencies{};
    int count = 0;
    frequencies[count++] = rowHz;
    frequencies[count++] = columnHz;
    std::array<int, 8> others{};
    int otherCount = 0;
    for (int tone = kDtmfRowFirst; tone < kDtmfColumnFirst + 4; ++tone) {
        if (tone != row && tone != column) {
            others[otherCount++] = tone;
            frequencies[count++] = kToneFrequencies[tone];
        }
    }
    frequencies[count++] = 2.0 * rowHz;
    frequencies[count++] = 2.0 * columnHz;
    const int fixedCount = count;
    // One fundamental under both tones: the row tone its m-th harmonic, the column tone its
    // n-th (kDtmfMaxHarmonicity).
    struct TSeries {
        double Fundamental;
        int First; // index of its first probe
        int Count;
    };
    std::array<TSeries, kDtmfMaxFundamentals> series{};
    int seriesCount = 0;
    for (int m = 1; m <= kDtmfMaxSeriesRow && seriesCount < kDtmfMaxFundamentals; ++m) {
        const double fundamental = rowHz / m;
        const int n = static_cast<int>(std::lround(columnHz / fundamental));
        if (fundamental < kDtmfLowestFundamental || n <= m ||
            std::fabs(n * fundamental - columnHz) > kDtmfSeriesMatch * columnHz) {
            continue;
        }
        TSeries candidate{fundamental, count, 0};
        // The harmonics between the tones and one on either side, in the channel's band.
        for (int k = m - 1; k <= n + 1 && count < kMaxCorrelations; ++k) {
            const double f = k * fundamental;
            if (k == m || k == n || f < kDtmfBandLow || f > kDtmfBandHigh) {
                continue;
            }
            frequencies[count++] = f;
            ++candidate.Count;
        }
        if (candidate.Count > 0) {
            series[seriesCount++] = candidate;
        }
    }
    const TSpectrumProbe probe =
        ProbeSpectrum(state.Ring, frequencies.data(), count, state.SampleRate, end, length);
    TKeyStructure structure;
    if (probe.Points == 0.0 || probe.Energy <= 0.0) {
        return structure;
    }
    const double n = probe.Points;
    const double radiansPerHz =
        kTwoPi * std::max(1, state.SampleRate / 8000) / static_cast<double>(state.SampleRate);
    // What a unit tone at `from` Hz (phase 0 at the first point) gives when probed at `to` Hz.
    const auto leak = [n, radiansPerHz](double from, double to) {
        const double apart = radiansPerHz * (from - to);
        const double half = std::sin(apart / 2.0);
        const double overlap = std::fabs(half) < 1e-12 ? n : std::sin(n * apart / 2.0) / half;
        return std::polar(overlap, apart * (n - 1.0) / 2.0);
    };
    // The two tones fitted together: y1 = n c1 + g c2 and y2 = conj(g) c1 + n c2.
    const std::complex<double> g = leak(columnHz, rowHz);
    const std::complex<double> y1 = probe.Y[0];
    const std::complex<double> y2 = probe.Y[1];
    const double determinant = n * n - std::norm(g);
    if (!(determinant > 0.0)) {
        return structure;
    }
    const std::complex<double> c1 = (n * y1 - g * y2) / determinant;
    const std::complex<double> c2 = (n * y2 - std::conj(g) * y1) / determinant;
    // A real tone of peak amplitude A has |c| = A / 2 and carries n A^2 / 2 of the energy.
    structure.Level = 2.0 * (std::abs(c1) + std::abs(c2));
    structure.Twist = PowerDb(std::norm(c1), std::norm(c2));
    structure.PairShare = 2.0 * n * (std::norm(c1) + std::norm(c2)) / probe.Energy;
    // Power left at a probed frequency once the fitted pair and its mirror images are taken
    // out, so that a tone's own leakage never reads as another tone or a harmonic.
    const auto residual = [&](int index) {
        const double f = frequencies[static_cast<size_t>(index)];
        const std::complex<double> pair = c1 * leak(rowHz, f) + c2 * leak(columnHz, f) +
                                          std::conj(c1) * leak(-rowHz, f) +
                                          std::conj(c2) * leak(-columnHz, f);
        return std::norm(probe.Y[static_cast<size_t>(index)] - pair);
    };
    const double rowPower = std::norm(c1) * n * n;
    const double columnPower = std::norm(c2) * n * n;
    double otherRow = 0.0, otherColumn = 0.0;
    for (int i = 0; i < otherCount; ++i) {
        const double power = residual(2 + i);
        if (others[i] < kDtmfColumnFirst) {
            otherRow = std::max(otherRow, power);
        } else {
            otherColumn = std::max(otherColumn, power);
        }
    }
    structure.RowMargin = PowerDb(rowPower, otherRow);
    structure.ColumnMargin = PowerDb(columnPower, otherColumn);
    structure.RowHarmonic = PowerDb(residual(fixedCount - 2), rowPower);
    structure.ColumnHarmonic = PowerDb(residual(fixedCount - 1), columnPower);
    // Of what the pair leaves, the share at the other harmonics of a fundamental under both
    // tones: a sinusoid at a probed frequency carries 2 |y|^2 / n of the energy. What is left is
    // taken as at least a hundredth of the whole, so that a clean key's noise floor reads low.
    const double pairEnergy = 2.0 * n * (std::norm(c1) + std::norm(c2));
    const double left = std::max(probe.Energy - pairEnergy, kDtmfLeftFloor * probe.Energy);
    for (int s = 0; s < seriesCount; ++s) {
        double harmonics = 0.0;
        for (int i = 0; i < series[s].Count; ++i) {
            harmonics += 2.0 * residual(series[s].First + i) / n;
        }
        if (harmonics / left > structure.Harmonicity) {
            structure.Harmonicity = harmonics / left;
            structure.Fundamental = series[s].Fundamental;
        }
    }
    return structure;
}

uint8_t DtmfSymbolCode(uint8_t symbol) {
    return symbol >= 1 && symbol <= 16 ? kDtmfTable[symbol - 1].Code : 0;
}

} // namespace norvel
