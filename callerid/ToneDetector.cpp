/*
 * Keeps a ring of recent samples with running sums of the signed samples and of their magnitudes,
 * and measures tones against it. Tone windows are built once per sample rate (each 16 periods
 * long, split into quarter-period bins) and grouped into filters of a tone and its two neighbours
 * 3% away. A filter is then read against the newest samples after each store. The correlations,
 * the least-squares pair fit and the spectrum probe read the raw samples directly, taking every
 * (rate / 8000)th of them. Samples must be stored before anything is measured, and every window
 * must stay shorter than the ring, because it reads the running sum just before its oldest sample.
 */
#include "callerid/ToneDetector.h"

#include <algorithm>
#include <cmath>
#include <complex>

namespace norvel {

namespace {

// At 8000 Hz a 1000 Hz window is 16 × 8 = 128 samples long.
constexpr int kPeriodsPerWindow = 16;
constexpr double kTwoPi = 6.283185307179586476925286766559;

// Running sums are only ever used as differences, so whatever the slot before the first sample
// holds cancels out; an index of -1 on an empty ring still masks to a valid slot.
uint32_t RingSlot(int64_t absoluteIndex) {
    return static_cast<uint32_t>(absoluteIndex & kSampleRingMask);
}

// Cosine and sine of start + n step for n = 0, 1, 2, ...
struct TRotator {
    double Cos;
    double Sin;
    double StepCos;
    double StepSin;

    TRotator(double start, double step)
        : Cos(std::cos(start)), Sin(std::sin(start)), StepCos(std::cos(step)),
          StepSin(std::sin(step)) {}
    void Advance() {
        const double nextCos = Cos * StepCos - Sin * StepSin;
        Sin = Sin * StepCos + Cos * StepSin;
        Cos = nextCos;
    }
};

// Sum of the samples at back-indices [from, to) (0 = newest), exact in 32-bit wrap-around.
uint32_t BackSum(const std::array<uint32_t, kSampleRingSize>& prefix, int64_t newest, uint32_t from,
                 uint32_t to) {
    // The sum at newest - from includes back-index from, and the sum at newest - to ends just
    // before back-index to - 1, so the difference covers from..to-1. Unsigned subtraction undoes
    // any wrap of the running sums. The slot at newest - to must not yet be overwritten, so to
    // stays below the ring size.
    return prefix[RingSlot(newest - from)] - prefix[RingSlot(newest - to)];
}

} // namespace

void ClearSampleRing(TSampleRing& ring) {
    ring = TSampleRing{};
}

// Prefix holds signed sums in uint32 wrap-around: -3 then 5 move it by 0xFFFFFFFD and then to 2
// above its earlier value. Readers cast differences back to int32.
void StoreSample(TSampleRing& ring, int16_t sample) {
    const uint32_t previous = RingSlot(ring.Count - 1);
    const uint32_t slot = RingSlot(ring.Count);
    const uint32_t magnitude = static_cast<uint32_t>(sample < 0 ? -int32_t{sample} : sample);
    ring.Samples[slot] = sample;
    ring.Prefix[slot] = ring.Prefix[previous] + static_cast<uint32_t>(int32_t{sample});
    ring.AbsPrefix[slot] = ring.AbsPrefix[previous] + magnitude;
    ++ring.Count;
}

// Writes the same values as calling StoreSample count times, with the running sums kept in locals.
// The decoder mixes both calls on one ring, so the two must stay in step.
void StoreSamples(TSampleRing& ring, const int16_t* samples, size_t count) {
    uint32_t prefix = ring.Prefix[RingSlot(ring.Count - 1)];
    uint32_t absPrefix = ring.AbsPrefix[RingSlot(ring.Count - 1)];
    int64_t next = ring.Count;
    for (size_t i = 0; i < count; ++i, ++next) {
        const int32_t sample = samples[i];
        const uint32_t slot = RingSlot(next);
        prefix += static_cast<uint32_t>(sample);
        absPrefix += static_cast<uint32_t>(sample < 0 ? -sample : sample);
        ring.Samples[slot] = static_cast<int16_t>(sample);
        ring.Prefix[slot] = prefix;
        ring.AbsPrefix[slot] = absPrefix;
    }
    ring.Count = next;
}

// A zero frequency or rate returns a window with only Frequency set and no length, which
// MeasureWindow treats as an empty measure.
TToneWindow MakeToneWindow(uint32_t frequency, int32_t sampleRate) {
    TToneWindow window;
    window.Frequency = frequency;
    if (frequency == 0 || sampleRate <= 0) {
        return window;
    }
    const uint64_t rate = static_cast<uint64_t>(sampleRate);
    // Back-indices must stay one short of the ring so that the running sum before the window
    // is still there.
    const uint64_t length =
        std::min<uint64_t>(kPeriodsPerWindow * rate / frequency, kSampleRingSize - 1);
    window.Length = static_cast<uint16_t>(length);
    if (length == 0) {
        return window;
    }
    // Sample i (0 = newest) lies in quarter floor(4 f i / R); quarter k ends at
    // ceil((k + 1) R / 4 f).
    const uint64_t quarterDivisor = 4ull * frequency;
    // Example: 1000 Hz at 8000 Hz gives length 128 and lastQuarter 4000 × 127 / 8000 = 63, so
    // there are 64 quarters. Quarter k ends at 2(k + 1), and each bin gets 16 quarters of 2
    // samples, 32 in all.
    const uint64_t lastQuarter = quarterDivisor * (length - 1) / rate;
    const uint64_t quarters = std::min<uint64_t>(lastQuarter + 1, kMaxQuarters);
    window.QuarterCount = static_cast<uint16_t>(quarters);
    uint64_t start = 0;
    for (uint64_t k = 0; k < quarters; ++k) {
        uint64_t end = ((k + 1) * rate + quarterDivisor - 1) / quarterDivisor;
        // When kMaxQuarters cuts the count, the last quarter runs on to the window's end, so no
        // sample is left out of the bins.
        if (k + 1 == quarters || end > length) {
            end = length;
        }
        window.QuarterEnd[k] = static_cast<uint16_t>(end);
        // Quarters of the same phase in successive periods pool into one of four bins.
        window.BinCount[k % 4] = static_cast<uint16_t>(window.BinCount[k % 4] + (end - start));
        start = end;
    }
    return window;
}

// The spread is integer: 1000 Hz gives 30, so the windows sit at 970, 1000 and 1030 Hz. A window
// shorter than centreSpan is delayed by half the difference. For a span of 200 and a length of
// 128, the delay is 36, so back-indices 36..163 share the span's centre at 99.5. Windows at least
// as long as centreSpan keep their Delay as constructed.
TToneFilter MakeToneFilter(uint32_t frequency, int32_t sampleRate, uint16_t centreSpan) {
    const uint32_t spread = frequency * 3 / 100;
    TToneFilter filter;
    filter.Windows[0] = MakeToneWindow(frequency - spread, sampleRate);
    filter.Windows[1] = MakeToneWindow(frequency, sampleRate);
    filter.Windows[2] = MakeToneWindow(frequency + spread, sampleRate);
    for (TToneWindow& window : filter.Windows) {
        if (centreSpan > window.Length) {
            window.Delay = static_cast<uint16_t>((centreSpan - window.Length) / 2);
        }
    }
    return filter;
}

TWindowMeasure MeasureWindow(const TSampleRing& ring, const TToneWindow& window) {
    TWindowMeasure measure;
    if (window.Length == 0) {
        return measure;
    }
    // Delay moves the window's newest sample back from the ring's newest.
    const int64_t newest = ring.Count - 1 - window.Delay;
    std::array<uint32_t, 4> binSums{};
    // Each boundary's running sum closes one quarter and opens the next: read it once.
    uint32_t upper = ring.Prefix[RingSlot(newest)];
    for (uint32_t k = 0; k < window.QuarterCount; ++k) {
        const uint32_t lower = ring.Prefix[RingSlot(newest - window.QuarterEnd[k])];
        binSums[k & 3] += upper - lower;
        upper = lower;
    }
    std::array<double, 4> averages{};
    for (int bin = 0; bin < 4; ++bin) {
        if (window.BinCount[bin] != 0) {
            // The int32 cast recovers the signed sum from the wrapped unsigned difference.
            averages[bin] =
                static_cast<double>(static_cast<int32_t>(binSums[bin])) / window.BinCount[bin];
        }
    }
    // Subtracting opposite quarters cancels any constant offset in the samples.
    measure.InPhase = averages[0] - averages[2];
    measure.Quadrature = averages[1] - averages[3];
    // For a pure tone of amplitude A this gives about 0.45A to 0.64A depending on its phase, while
    // Level, the mean magnitude, is about 0.64A. Level / Amplitude is therefore about 1.0 to 1.41
    // for a clean tone.
    measure.Amplitude = (std::fabs(measure.InPhase) + std::fabs(measure.Quadrature)) / 4.0;
    measure.Level =
        static_cast<double>(BackSum(ring.AbsPrefix, newest, 0, window.Length)) / window.Length;
    return measure;
}

// The huge ratio lets the level check pass for any positive amplitude, so only the neighbour test
// decides. A zero amplitude, as in silence, still gives an empty reading.
TToneReading DetectTone(const TSampleRing& ring, const TToneFilter& filter) {
    return DetectUsableTone(ring, filter, 1e300, kNeighbourShare);
}

TToneReading DetectUsableTone(const TSampleRing& ring, const TToneFilter& filter,
                              double usableRatio, double neighbourShare) {
    const TWindowMeasure centre = MeasureWindow(ring, filter.Windows[1]);
    // Written negated so that a NaN also yields the empty reading.
    if (!(centre.Level < usableRatio * centre.Amplitude)) {
        return TToneReading{};
    }
    const TWindowMeasure below = MeasureWindow(ring, filter.Windows[0]);
    const TWindowMeasure above = MeasureWindow(ring, filter.Windows[2]);
    TToneReading reading;
    // Both neighbours must be beaten. When the test fails, the reading stays as constructed and no
    // Ratio is set.
    if (centre.Amplitude > neighbourShare * below.Amplitude &&
        centre.Amplitude > neighbourShare * above.Amplitude) {
        reading.Amplitude = centre.Amplitude;
        reading.Level = centre.Level;
        reading.InPhase = centre.InPhase;
        reading.Quadrature = centre.Quadrature;
    }
    if (reading.Amplitude > 0.0 && reading.Level > 0.0) {
        reading.Ratio = reading.Level / reading.Amplitude;
    }
    return reading;
}

TToneCorrelation CorrelateTone(const TSampleRing& ring, uint32_t frequency, int32_t sampleRate,
                               uint16_t length, uint16_t delay, uint16_t stride) {
    TToneCorrelation result;
    if (sampleRate <= 0 || length == 0 || stride == 0) {
        return result;
    }
    // Any remainder of length / stride is dropped. The window ends (exclusive) delay samples
    // before the ring's end.
    const int64_t points = length / stride;
    if (points == 0) {
        return result;
    }
    result.Length = static_cast<uint16_t>(points);
    const int64_t end = ring.Count - delay;
    const int64_t first = end - points * stride;
    // Start angle from exact integer arithmetic, so long recordings lose no precision.
    const int64_t rate = sampleRate;
    // The start phase is f × first / R cycles, reduced modulo R in integers. Example: R 8000, f
    // 1000, first 12345 gives 4345 × 1000 mod 8000 = 1000, so π/4. The double modulo keeps a
    // negative first in range.
    const int64_t cycles = ((first % rate + rate) % rate) * frequency % rate;
    TRotator reference(kTwoPi * static_cast<double>(cycles) / static_cast<double>(rate),
                       kTwoPi * frequency * stride / static_cast<double>(rate));
    for (int64_t index = first; index < end; index += stride) {
        const double x = ring.Samples[RingSlot(index)];
        result.Real += x * reference.Cos;
        result.Imag -= x * reference.Sin;
        result.Energy += x * x;
        reference.Advance();
    }
    return result;
}

namespace {

// Two tones fitted together by least squares over every stride-th of the `length` samples
// before sample index `end`. Only an anchored fit needs its references to start at the
// reference phase of its first point; a fit whose magnitudes alone are used starts them at 0.
struct TPairSolution {
    double Points = 0.0;           // 0: no sample to fit
    bool Solved = false;           // false when the two tones are one
    std::complex<double> FirstSum; // y1 below
    std::complex<double> First;    // c1
    std::complex<double> Second;   // c2
};

TPairSolution SolveTonePair(const TSampleRing& ring, uint32_t first, uint32_t second,
                            int32_t sampleRate, int64_t end, uint16_t length, bool anchored) {
    TPairSolution solution;
    if (sampleRate <= 0) {
        return solution;
    }
    // At 16000 Hz every second sample is taken, at 40000 Hz every fifth; rates below 16000 use
    // every sample.
    const int32_t stride = std::max(1, sampleRate / 8000);
    const int32_t points = length / stride;
    if (points == 0) {
        return solution;
    }
    const int64_t start = end - static_cast<int64_t>(points) * stride;
    const int64_t rate = sampleRate;
    const auto startAngle = [&](uint32_t frequency) {
        if (!anchored) {
            return 0.0;
        }
        const int64_t cycles = ((start % rate + rate) % rate) * frequency % rate;
        return kTwoPi * static_cast<double>(cycles) / static_cast<double>(rate);
    };
    // y = sum of x[n] e^(-i w n) for each tone, n counted from the window's first point.
    const double radiansPerHz = kTwoPi * stride / static_cast<double>(sampleRate);
    TRotator firstTone(startAngle(first), radiansPerHz * first);
    TRotator secondTone(startAngle(second), radiansPerHz * second);
    double firstReal = 0.0, firstImag = 0.0, secondReal = 0.0, secondImag = 0.0;
    for (int64_t index = start; index < end; index += stride) {
        const double x = ring.Samples[RingSlot(index)];
        firstReal += x * firstTone.Cos;
        firstImag -= x * firstTone.Sin;
        secondReal += x * secondTone.Cos;
        secondImag -= x * secondTone.Sin;
        firstTone.Advance();
        secondTone.Advance();
    }
    // Fit c1 e^(i w1 n) + c2 e^(i w2 n): y1 = N c1 + g c2 and y2 = conj(g) c1 + N c2, with
    // g = sum of e^(i (w2 - w1) n), taken against the first point's references: there the
    // second tone's reference is the first's turned by the difference of their start angles.
    // The mirror images at -w1 and -w2 lie dozens of bins away and are left out.
    const std::complex<double> y1(firstReal, firstImag);
    const std::complex<double> y2(secondReal, secondImag);
    const double n = points;
    const double apart = radiansPerHz * (static_cast<double>(second) - first);
    const double halfSine = std::sin(apart / 2.0);
    // The Dirichlet sum gives |g|. Example: 697 and 1209 Hz at 8000 Hz over 400 points give apart
    // ≈ 0.402 rad and overlap ≈ -4.8. Then |g|² ≈ 23 against N² = 160000, so the two tones barely
    // couple.
    const double overlap = halfSine == 0.0 ? n : std::sin(n * apart / 2.0) / halfSine;
    const double turn = apart * (n - 1.0) / 2.0;
    const std::complex<double> g =
        std::polar(overlap, anchored ? turn + (startAngle(second) - startAngle(first)) : turn);
    solution.Points = n;
    solution.FirstSum = y1;
    // The determinant reaches 0 only when |g| = N, as for equal frequencies; the negated test also
    // catches NaN. Points and FirstSum are set either way, for PairAmplitude's single-tone case.
    const double determinant = n * n - std::norm(g);
    if (!(determinant > 0.0)) {
        return solution;
    }
    solution.Solved = true;
    solution.First = (n * y1 - g * y2) / determinant;
    solution.Second = (n * y2 - std::conj(g) * y1) / determinant;
    return solution;
}

} // namespace

// Runs through the newest sample and is unanchored, since only magnitudes are used. A tone A
// cos(ωn) gives |c| = A / 2 and returns A.
double PairAmplitude(const TSampleRing& ring, uint32_t first, uint32_t second, int32_t sampleRate,
                     uint16_t length) {
    const TPairSolution solution =
        SolveTonePair(ring, first, second, sampleRate, ring.Count, length, false);
    if (solution.Points == 0.0) {
        return 0.0;
    }
    if (!solution.Solved) {
        return 2.0 * std::abs(solution.FirstSum) / solution.Points; // the same frequency twice
    }
    // A real tone of amplitude A has |c| = A / 2.
    return 2.0 * (std::abs(solution.First) + std::abs(solution.Second));
}

// Anchored, so each coefficient's angle is the tone's phase against a reference that is 0 at
// absolute sample 0. An unsolved pair leaves the fit as constructed.
TPairFit FitTonePair(const TSampleRing& ring, uint32_t first, uint32_t second, int32_t sampleRate,
                     int64_t end, uint16_t length) {
    const TPairSolution solution =
        SolveTonePair(ring, first, second, sampleRate, end, length, true);
    TPairFit fit;
    if (solution.Solved) {
        fit.FirstRe = solution.First.real();
        fit.FirstIm = solution.First.imag();
        fit.SecondRe = solution.Second.real();
        fit.SecondIm = solution.Second.imag();
    }
    return fit;
}

// References start at phase 0 on the first point, and frequencies may be fractional. Y entries
// past the clamped count are left untouched.
TSpectrumProbe ProbeSpectrum(const TSampleRing& ring, const double* frequencies, int count,
                             int32_t sampleRate, int64_t end, uint16_t length) {
    TSpectrumProbe probe;
    count = std::clamp(count, 0, kMaxCorrelations);
    if (sampleRate <= 0) {
        return probe;
    }
    const int32_t stride = std::max(1, sampleRate / 8000);
    const int32_t points = length / stride;
    if (points == 0) {
        return probe;
    }
    const int64_t start = end - static_cast<int64_t>(points) * stride;
    const double radiansPerHz = kTwoPi * stride / static_cast<double>(sampleRate);
    std::array<double, kMaxCorrelations> cosines{}, sines{}, stepCos{}, stepSin{}, re{}, im{};
    for (int k = 0; k < count; ++k) {
        cosines[k] = 1.0;
        stepCos[k] = std::cos(radiansPerHz * frequencies[k]);
        stepSin[k] = std::sin(radiansPerHz * frequencies[k]);
    }
    double sum = 0.0, squares = 0.0;
    for (int64_t index = start; index < end; index += stride) {
        const double x = ring.Samples[RingSlot(index)];
        sum += x;
        squares += x * x;
        for (int k = 0; k < count; ++k) {
            re[k] += x * cosines[k];
            im[k] -= x * sines[k];
            const double nextCos = cosines[k] * stepCos[k] - sines[k] * stepSin[k];
            sines[k] = sines[k] * stepCos[k] + cosines[k] * stepSin[k];
            cosines[k] = nextCos;
        }
    }
    for (int k = 0; k < count; ++k) {
        probe.Y[k] = {re[k], im[k]};
    }
    probe.Points = points;
    // This is the energy about the mean; the clamp absorbs rounding that could make it slightly
    // negative.
    probe.Energy = std::max(0.0, squares - sum * sum / points);
    return probe;
}

// Averages the magnitudes of the newest span samples, capped one short of the ring size.
double MeanMagnitude(const TSampleRing& ring, uint16_t length) {
    const uint32_t span = std::min<uint32_t>(length, kSampleRingSize - 1);
    if (span == 0) {
        return 0.0;
    }
    return static_cast<double>(BackSum(ring.AbsPrefix, ring.Count - 1, 0, span)) / span;
}

// Because Imag sums minus the sine products, x = A cos(ωn + φ) gives about φ.
double PhaseOf(const TToneCorrelation& correlation) {
    return std::atan2(correlation.Imag, correlation.Real);
}

// Energy here is the raw sum of squares. A pure tone A cos gives |y|² = N²A²/4 and Energy = NA²/2,
// so the share is 1.
double PowerShareOf(const TToneCorrelation& correlation) {
    if (correlation.Energy <= 0.0 || correlation.Length == 0) {
        return 0.0;
    }
    const double squared =
        correlation.Real * correlation.Real + correlation.Imag * correlation.Imag;
    return 2.0 * squared / (correlation.Length * correlation.Energy);
}

} // namespace norvel
