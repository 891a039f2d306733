/*
 * Loads the talk-off corpus from the tab-separated manifest in its folder, and runs the script
 * that makes it when a split is missing. Each raw piece is read as little-endian 16-bit samples,
 * rescaled to one of six peak levels with an optional mu-law round trip, and upsampled by a whole
 * factor with a tabulated windowed-sinc kernel. The 8000 Hz audio then goes through libnorvel at
 * the chosen rate, and through spandsp's DTMF receiver, in 10 ms blocks. Each result is stamped
 * with the start time of the block that produced it, and WriteClip saves the audio around such a
 * moment as a WAV file aligned to those blocks.
 */
#include "bench/TalkOffCorpus.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <spandsp.h>
#include <sstream>
#include <stdexcept>

#include "callerid/NorvelDecoder.h"

namespace norvel_bench {

namespace {

constexpr int kCorpusRate = 8000;
// Every piece is stored with its peak at this level, so InVariant's gain is measured from it
// rather than from full scale.
constexpr double kStoredPeakDbfs = -1.0;
constexpr double kPi = 3.14159265358979323846;

// Columns are kind, source, split tag, file name and seconds, separated by tabs; blank lines and
// lines starting with '#' are skipped. A missing manifest yields an empty list. An unknown split
// tag counts as TunedOn, and an unreadable seconds field as 0 from atof.
std::vector<TCorpusPiece> ReadManifest(const std::filesystem::path& folder) {
    std::ifstream in(folder / "manifest.tsv");
    std::vector<TCorpusPiece> pieces;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') {
            continue;
        }
        std::istringstream fields(line);
        TCorpusPiece piece;
        std::string split, file, seconds;
        std::getline(fields, piece.Kind, '\t');
        std::getline(fields, piece.Source, '\t');
        std::getline(fields, split, '\t');
        std::getline(fields, file, '\t');
        std::getline(fields, seconds, '\t');
        piece.Split = split == TagOf(TCorpusSplit::HeldOut)        ? TCorpusSplit::HeldOut
                      : split == TagOf(TCorpusSplit::FinalHeldOut) ? TCorpusSplit::FinalHeldOut
                                                                   : TCorpusSplit::TunedOn;
        // The file name is taken relative to the corpus folder, so the manifest stays valid
        // wherever the folder is moved.
        piece.File = (folder / file).string();
        piece.Seconds = std::atof(seconds.c_str());
        pieces.push_back(piece);
    }
    return pieces;
}

int16_t Saturate(double value) {
    // Clamped before rounding so that out-of-range filter sums and gains saturate instead of
    // wrapping; for example 40000.0 becomes 32767.
    return static_cast<int16_t>(std::lround(std::clamp(value, -32768.0, 32767.0)));
}

// The tests' resampler's kernel (windowed sinc, cut-off at 0.9 of 4 kHz, 16 taps either side),
// evaluated directly at the few phases a whole factor needs.
double Kernel(double u) {
    constexpr double kCutoff = 0.9;
    constexpr int kHalfWidth = 16;
    // The kernel is symmetric, so only the distance from the output point matters; taps 16 or more
    // samples away weigh nothing.
    u = std::fabs(u);
    if (u >= kHalfWidth) {
        return 0.0;
    }
    const double x = kCutoff * u;
    const double sinc = x == 0.0 ? 1.0 : std::sin(kPi * x) / (kPi * x);
    // The sinc is stretched by the cut-off and scaled by it, then shaped by a Hann window over the
    // 16-sample half-width. At u = 0 the weight is 0.9 * 1 * 1 = 0.9.
    return kCutoff * sinc * (0.5 + 0.5 * std::cos(kPi * u / kHalfWidth));
}

// Writes the low `bytes` bytes of value, least significant first, as the RIFF header requires; for
// example 16 with bytes = 2 writes 0x10 0x00.
void WriteLe(std::ofstream& out, uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) {
        out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// A manifest written before the final held-out set was added lacks it; the script then renders
// only what is missing.
bool HasEverySplit(const std::vector<TCorpusPiece>& pieces) {
    // An empty list has no split and so returns false, which makes LoadCorpus run the script.
    for (const TCorpusSplit split :
         {TCorpusSplit::TunedOn, TCorpusSplit::HeldOut, TCorpusSplit::FinalHeldOut}) {
        if (std::none_of(pieces.begin(), pieces.end(),
                         [split](const TCorpusPiece& piece) { return piece.Split == split; })) {
            return false;
        }
    }
    return true;
}

} // namespace

const char* TagOf(TCorpusSplit split) {
    switch (split) {
    case TCorpusSplit::TunedOn:
        return "tune";
    case TCorpusSplit::HeldOut:
        return "holdout";
    case TCorpusSplit::FinalHeldOut:
        return "final-holdout";
    }
    // Reached only for a value outside the three enumerators.
    return "?";
}

const char* NameOf(TCorpusSplit split) {
    switch (split) {
    case TCorpusSplit::TunedOn:
        return "tuned on";
    case TCorpusSplit::HeldOut:
        return "held out";
    case TCorpusSplit::FinalHeldOut:
        return "final held out";
    }
    return "?";
}

std::vector<TCorpusPiece> LoadCorpus(const std::string& folder, const std::string& script) {
    std::vector<TCorpusPiece> pieces = ReadManifest(folder);
    if (!HasEverySplit(pieces)) {
        // Both paths are wrapped in single quotes so the shell treats paths with spaces as one
        // word. The script's standard output is sent to standard error so that it does not mix
        // with the tables printed on standard output.
        const std::string command = "'" + script + "' '" + folder + "' >&2";
        if (std::system(command.c_str()) != 0) {
            throw std::runtime_error("the talk-off corpus could not be made: " + command);
        }
        // The manifest is read again because the script rewrites it; a script that exits with 0
        // yet still leaves a split out is caught by the check below.
        pieces = ReadManifest(folder);
    }
    if (!HasEverySplit(pieces)) {
        throw std::runtime_error("the talk-off corpus in " + folder + " lacks a split");
    }
    return pieces;
}

TSamples ReadPiece(const TCorpusPiece& piece) {
    std::ifstream in(piece.File, std::ios::binary);
    TSamples samples;
    if (!in) {
        throw std::runtime_error("cannot read " + piece.File);
    }
    uint8_t pair[2];
    // The whole file is read at once; a trailing odd byte is dropped by the division below, and an
    // empty file gives no samples.
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    samples.resize(bytes.size() / 2);
    for (size_t i = 0; i < samples.size(); ++i) {
        pair[0] = static_cast<uint8_t>(bytes[2 * i]);
        pair[1] = static_cast<uint8_t>(bytes[2 * i + 1]);
        // Little-endian: bytes 0x34 0x12 give 0x1234, and a high byte of 0x80 or more gives a
        // negative sample through the int16_t cast.
        samples[i] = static_cast<int16_t>(pair[0] | (pair[1] << 8));
    }
    return samples;
}

std::vector<TVariant> CorpusVariants() {
    std::vector<TVariant> variants;
    // Six variants, each level first linear and then with mu-law, in the order -3, -10, -20 dBFS;
    // the indices of this list appear in clip file names.
    for (const double peak : {-3.0, -10.0, -20.0}) {
        for (const bool muLaw : {false, true}) {
            variants.push_back({peak, muLaw});
        }
    }
    return variants;
}

std::string NameOf(const TVariant& variant) {
    char text[32];
    // For example -10 with MuLaw gives "-10 dBFS mu-law"; the "%.0f" format rounds the peak to a
    // whole dB.
    std::snprintf(text, sizeof text, "%.0f dBFS%s", variant.PeakDbfs,
                  variant.MuLaw ? " mu-law" : "");
    return text;
}

TSamples InVariant(const TSamples& piece, const TVariant& variant) {
    // The gain moves the stored -1 dBFS peak to the variant's peak; for -20 dBFS it is
    // 10^(-19/20), about 0.112, and for -3 dBFS 10^(-2/20), about 0.794.
    const double gain = std::pow(10.0, (variant.PeakDbfs - kStoredPeakDbfs) / 20.0);
    TSamples out(piece.size());
    for (size_t i = 0; i < piece.size(); ++i) {
        const int16_t scaled = Saturate(piece[i] * gain);
        // The mu-law round trip uses spandsp's G.711 functions on the already scaled sample, so
        // quantization noise follows the variant's level.
        out[i] = variant.MuLaw ? ulaw_to_linear(linear_to_ulaw(scaled)) : scaled;
    }
    return out;
}

TSamples UpsampleWhole(const TSamples& samples8k, int sampleRate) {
    // Integer division: 16000 gives 2 and 40000 gives 5, while 8000 or any rate below 16000 gives
    // 1 or 0, and the samples are returned unchanged.
    const int factor = sampleRate / kCorpusRate;
    if (factor <= 1) {
        return samples8k;
    }
    constexpr int kHalfWidth = 16;
    // Output m = n * factor + p lies at t = n + p / factor; input k weighs Kernel(t - k) for
    // k from n - 15 to n + 16.
    std::vector<std::array<double, 2 * kHalfWidth>> taps(static_cast<size_t>(factor));
    for (int p = 0; p < factor; ++p) {
        for (int j = 0; j < 2 * kHalfWidth; ++j) {
            // j from 0 to 31 covers input offsets -15 to +16 around n, which is every input within
            // the kernel's half-width of t = n + p / factor.
            const int offset = j - kHalfWidth + 1; // k - n
            taps[static_cast<size_t>(p)][static_cast<size_t>(j)] =
                Kernel(static_cast<double>(p) / factor - offset);
        }
    }
    const int64_t size = static_cast<int64_t>(samples8k.size());
    TSamples out(samples8k.size() * static_cast<size_t>(factor));
    for (int64_t n = 0; n < size; ++n) {
        for (int p = 0; p < factor; ++p) {
            double sum = 0.0;
            const auto& weights = taps[static_cast<size_t>(p)];
            for (int j = 0; j < 2 * kHalfWidth; ++j) {
                const int64_t k = n + j - kHalfWidth + 1;
                // Inputs before the start or past the end are treated as zero, so the first and
                // last 16 samples are filtered against silence.
                if (k >= 0 && k < size) {
                    sum += samples8k[static_cast<size_t>(k)] * weights[static_cast<size_t>(j)];
                }
            }
            // Output n * factor + p is written for every n and p, so the result is exactly factor
            // times as long as the input.
            out[static_cast<size_t>(n * factor + p)] = Saturate(sum);
        }
    }
    return out;
}

void AddVerdicts(norvel::TDtmfVerdicts& sum, const norvel::TDtmfVerdicts& more) {
    sum.Judged += more.Judged;
    sum.Taken += more.Taken;
    // Counts are added element by element over every check; Judged and Taken are summed in the
    // same way.
    for (size_t i = 0; i < sum.RefusedOnlyBy.size(); ++i) {
        sum.RefusedOnlyBy[i] += more.RefusedOnlyBy[i];
    }
}

std::vector<TFalseMoment> NorvelMoments(const TSamples& audio, int sampleRate,
                                        norvel::TDtmfVerdicts& verdicts) {
    auto state = std::make_unique<norvel::TNorvelState>();
    // A rate the decoder does not accept is reported as an exception, so a bad rate stops the run
    // instead of yielding an empty result.
    if (norvel::ResetDecoder(*state, sampleRate) != 0) {
        throw std::invalid_argument("sample rate refused");
    }
    static const char kKeys[] = "0123456789ABCD*#";
    std::vector<TFalseMoment> moments;
    // Processing goes in 10 ms blocks, 80 samples at 8000 Hz and 400 at 40000 Hz, and each result
    // is timed at the start of the block in which it appeared; the last block may be shorter.
    const size_t block = static_cast<size_t>(sampleRate / 100);
    uint16_t toneDigits = 0;
    uint16_t pulseDigits = 0;
    bool message = false;
    for (size_t offset = 0; offset < audio.size(); offset += block) {
        norvel::ProcessSamples(*state, audio.data() + offset,
                               std::min(block, audio.size() - offset));
        const double at = static_cast<double>(offset) / sampleRate;
        // The two counters remember how many tone and pulse digits were already reported, so each
        // new digit is added once even though the decoder's lists only grow.
        for (; toneDigits < state->ToneDigitCount; ++toneDigits) {
            const uint8_t code = state->ToneDigits[toneDigits];
            // Codes 0 to 15 index the key table (for example 10 is 'A'); any other code is shown
            // as '?'.
            moments.push_back({at, std::string("DTMF ") + (code < 16 ? kKeys[code] : '?')});
        }
        for (; pulseDigits < state->Pulse.DigitCount; ++pulseDigits) {
            moments.push_back({at, "pulse " + std::to_string(state->Pulse.Digits[pulseDigits])});
        }
        const bool complete = state->State == norvel::TDecoderState::FskComplete ||
                              state->State == norvel::TDecoderState::MfComplete;
        // Only the step into a complete state counts, so a message that stays complete over many
        // blocks is reported once; `message` holds the previous block's state.
        if (complete && !message) {
            moments.push_back({at, state->State == norvel::TDecoderState::FskComplete
                                       ? "FSK message"
                                       : "MF number"});
        }
        message = complete;
    }
    // The verdicts are added once, after the whole piece, from the decoder's running totals.
    AddVerdicts(verdicts, state->DtmfVerdicts);
    return moments;
}

namespace {

// Passes the result list and the current block time to spandsp's digit callback through its user
// pointer.
struct TSpandspDigits {
    std::vector<TFalseMoment>* Moments = nullptr;
    double At = 0.0;
};

void OnSpandspDigits(void* user, const char* digits, int length) {
    auto* sink = static_cast<TSpandspDigits*>(user);
    for (int i = 0; i < length; ++i) {
        // Every digit in one callback gets the same time, the start of the block being processed.
        sink->Moments->push_back({sink->At, std::string("DTMF ") + digits[i]});
    }
}

} // namespace

std::vector<TFalseMoment> SpandspMoments(const TSamples& audio8k) {
    std::vector<TFalseMoment> moments;
    // The sink must outlive the receiver because spandsp keeps a pointer to it for its callbacks.
    TSpandspDigits sink{&moments, 0.0};
    dtmf_rx_state_t* receiver = dtmf_rx_init(nullptr, OnSpandspDigits, &sink);
    constexpr size_t kBlock = 80;
    for (size_t offset = 0; offset < audio8k.size(); offset += kBlock) {
        // At is set before each call, so digits reported during that call are stamped with the
        // start of its 80-sample, 10 ms block.
        sink.At = static_cast<double>(offset) / kCorpusRate;
        dtmf_rx(receiver, audio8k.data() + offset,
                static_cast<int>(std::min(kBlock, audio8k.size() - offset)));
    }
    dtmf_rx_free(receiver);
    return moments;
}

void WriteClip(const std::string& path, const TSamples& audio8k, double at, double before,
               double after) {
    constexpr int64_t kFrame = kCorpusRate / 100;
    const int64_t size = static_cast<int64_t>(audio8k.size());
    // The start is floored to a multiple of 80 samples, the start of a 10 ms frame. For example,
    // at = 5.0037 with before = 2 gives 24029, then 24000. A negative start is clamped to 0.
    int64_t first = static_cast<int64_t>((at - before) * kCorpusRate);
    first = std::clamp<int64_t>(first - first % kFrame, 0, size);
    // The end is clamped between the start and the end of the audio, so a moment near either edge
    // gives a shorter clip and never a negative length.
    const int64_t last =
        std::clamp<int64_t>(static_cast<int64_t>((at + after) * kCorpusRate), first, size);
    const uint32_t bytes = static_cast<uint32_t>(2 * (last - first));
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write("RIFF", 4);
    // The RIFF size is the 36 header bytes after this field plus the data bytes.
    WriteLe(out, 36 + bytes, 4);
    out.write("WAVEfmt ", 8);
    WriteLe(out, 16, 4);
    WriteLe(out, 1, 2); // PCM
    WriteLe(out, 1, 2); // mono
    WriteLe(out, kCorpusRate, 4);
    // Byte rate is 16000 for 16-bit mono at 8000 Hz, and the block align written next is 2 bytes
    // per frame.
    WriteLe(out, 2 * kCorpusRate, 4);
    WriteLe(out, 2, 2);
    WriteLe(out, 16, 2);
    out.write("data", 4);
    WriteLe(out, bytes, 4);
    for (int64_t i = first; i < last; ++i) {
        // Each sample is written as its 16-bit two's-complement pattern, low byte first.
        WriteLe(out, static_cast<uint16_t>(audio8k[static_cast<size_t>(i)]), 2);
    }
    // The stream's state is checked once at the end; it stays failed after any write error, so one
    // check covers the whole file.
    if (!out) {
        throw std::runtime_error("cannot write " + path);
    }
}

} // namespace norvel_bench
