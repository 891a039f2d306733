#pragma once

// DTMF: the frame classifier over the tone readings and the extraction of digits from the
// frame history (runs of one key between gaps, with a steady level).

#include <cstdint>

#include "callerid/private/NorvelState.h"

namespace norvel {

// A DTMF tone counts into a key only when the window's mean magnitude is below this many
// times its amplitude.
constexpr double kDtmfUsableRatio = 5.5;
// A DTMF tone is present when its amplitude exceeds this share of each neighbour's 3% away.
// A tone 1.5% off, or one whose window the tone fills only in part (the frames at a digit's
// edges, which noise would otherwise drop), stays above it; one 3.5% off falls below.
constexpr double kDtmfNeighbourShare = 0.6;

// Windows of the DTMF tones and their neighbours for the state's sample rate, all sharing the
// centre of the longest.
void SetUpDtmfFilters(TNorvelState& state);
// Length of the longest DTMF window, whose centre all DTMF windows share.
uint16_t DtmfWindowSpan(const TNorvelState& state);

// Symbol 0 when the frame carries no key; otherwise the code table's row + 1, the pair's level
// and whether the tone pair carries most of the frame's power.
THistoryEntry ClassifyDtmfFrame(const TNorvelState& state);

// How a stretch of sound is built around a row tone and a column tone (indices into the tone
// set, sounding at `rowHz` and `columnHz`): the `length` samples before sample index `end`,
// every (rate / 8000)th of them. The pair is fitted together by least squares; what else is
// measured is what is left once the pair is taken out.
struct TKeyStructure {
    double Level = 0.0;     // sum of the two tones' peak amplitudes
    double Twist = 0.0;     // dB, row tone over column tone
    double PairShare = 0.0; // of the stretch's energy (about its mean) that the pair carries
    double RowMargin = 0.0; // dB, the row tone over the strongest other row tone
    double ColumnMargin = 0.0;
    double RowHarmonic = -100.0; // dB, the row tone's second harmonic against the row tone
    double ColumnHarmonic = -100.0;
    // Of the energy the pair leaves, the share at the other harmonics of a fundamental that
    // has both tones among its harmonics (the largest over such fundamentals, 0 when none).
    double Harmonicity = 0.0;
    double Fundamental = 0.0; // Hz, that fundamental
};
TKeyStructure MeasureKeyStructure(const TNorvelState& state, int row, int column, double rowHz,
                                  double columnHz, int64_t end, uint16_t length);

// One frame into the history and on to the extraction; digits go to the tone-digit list.
void PushDtmfFrame(TNorvelState& state, const THistoryEntry& entry);

// Digit code of a symbol (1..16): 0-9, 10-13 the keys A-D, 14 "*", 15 "#".
uint8_t DtmfSymbolCode(uint8_t symbol);

} // namespace norvel
