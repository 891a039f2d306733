// The download benchmark, as the main job is measured:
//
//   quorvex_bench download IMAGE OUTDIR   every recording of the image, whole, through the WAV
//                                         sink (watermark, mark record, add-info, check word)
//                                         into OUTDIR/<number>.wav; the image is not changed
//   quorvex_bench scan IMAGE              counts of recordings, voice parts and drive files
//   quorvex_bench make-image IMAGE [MB]   a recorder image of about MB megabytes (default 256)
//                                         full of recordings in every codec, made as the
//                                         recorder lays them out, with synthetic sound
//
// Exit status 0 only when everything succeeded.

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <span>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "audio/Codecsfunc.h"
#include "bench/BenchImage.h"
#include "engine/RecClassesBlocks.h"
#include "engine/RecClassesLists.h"
#include "engine/RecDownload.h"
#include "engine/Recinterface.h"
#include "link/ImageFile.h"
#include "link/RecXchange.h"
#include "platform/ByteOrder.h"
#include "platform/PosixFile.h"

namespace {

using TClock = std::chrono::steady_clock;

// Uses the steady clock, so a change of the wall clock during a run cannot distort the measured
// times.
double SecondsSince(TClock::time_point start) {
    return std::chrono::duration<double>(TClock::now() - start).count();
}

// Turns an outcome kind into the words printed after a failed scan or download; a value outside
// the listed kinds falls through to "?".
const char* KindText(TOperationOutcome::TKind kind) {
    switch (kind) {
    case TOperationOutcome::TKind::None:
        return "no outcome";
    case TOperationOutcome::TKind::Succeeded:
        return "succeeded";
    case TOperationOutcome::TKind::Cancelled:
        return "cancelled";
    case TOperationOutcome::TKind::ExchangeFailed:
        return "exchange failed";
    case TOperationOutcome::TKind::Failed:
        return "failed";
    case TOperationOutcome::TKind::Damaged:
        return "damaged";
    }
    return "?";
}

// Why a download did not succeed, as the download itself tells it: the PC side's file and
// error, or the recorder's outcome.
std::string DownloadReasonText(const TDownloadResult& result) {
    // Used only for the PC-side reasons (create or write), where FailedFile and Errno describe the
    // failure; strerror turns the saved errno into text.
    const auto file = [&](const char* what) {
        return std::string(what) + " " + result.FailedFile + ": " + std::strerror(result.Errno);
    };
    // Used for the recorder-side reasons, giving the outcome kind, its message and the command and
    // error code it carries.
    const auto outcome = [&](const char* what) {
        return std::string(what) + ": " + KindText(result.Outcome.Kind) + ": " +
               result.Outcome.Message + " (command " + std::to_string(result.Outcome.Command) +
               ", code " + std::to_string(result.Outcome.ErrorCode) + ")";
    };
    switch (result.Reason) {
    case TDownloadReason::Succeeded:
        return "succeeded";
    case TDownloadReason::Cancelled:
        return "cancelled";
    case TDownloadReason::RecorderFailed:
        return outcome("the recorder's read failed");
    case TDownloadReason::CantCreate:
        return file("cannot create");
    case TDownloadReason::CantWrite:
        return file("cannot write");
    case TDownloadReason::Declined:
        return "the existing files were kept";
    case TDownloadReason::MarkFailed:
        return outcome("marking failed");
    case TDownloadReason::Damaged:
        return outcome("damaged");
    }
    return "?";
}

// --- Opening and scanning an image ---------------------------------------------------------

struct TRecorderDeleter {
    // Lets the unique_ptr release the recorder through DestroyRecorder, the counterpart of
    // CreateRecorder, instead of plain delete.
    void operator()(TCustomRecorder* recorder) const { DestroyRecorder(recorder); }
};
using TRecorderPtr = std::unique_ptr<TCustomRecorder, TRecorderDeleter>;

// Polls in 1 ms steps until the recorder reports StateIdle; there is no time limit, so a recorder
// that never returns to idle keeps the program here.
void WaitUntilIdle(TCustomRecorder& recorder) {
    while (recorder.GetState() != StateIdle)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

// The image opened as the image connection kind and scanned; null (with a message) when not.
TRecorderPtr OpenAndScan(const std::string& image, double& scanSeconds) {
    TRecorderPtr recorder(CreateRecorder(ConnImageFile));
    if (!recorder) {
        std::fprintf(stderr, "cannot create the recorder object\n");
        return nullptr;
    }
    // The image name must be set before IsConnected is asked; a file that does not open as an
    // image ends the scan with a message and null.
    recorder->SetImageFileName(image);
    if (!recorder->IsConnected()) {
        std::fprintf(stderr, "%s: not a recorder image that opens\n", image.c_str());
        return nullptr;
    }
    // Timing starts after the image is opened, so the scan time covers only Refresh and the wait
    // until idle.
    const TClock::time_point start = TClock::now();
    // TERecXchange is caught first so that its command and error code are printed; any other
    // standard exception only gives its text.
    try {
        recorder->Refresh();
    } catch (const TERecXchange& error) {
        std::fprintf(stderr, "scan of %s could not start: %s (command %d, code %d)\n",
                     image.c_str(), error.what(), error.Command(), error.ErrorCode());
        return nullptr;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "scan of %s could not start: %s\n", image.c_str(), error.what());
        return nullptr;
    }
    WaitUntilIdle(*recorder);
    scanSeconds = SecondsSince(start);
    // The outcome is read only after the wait, so it belongs to the finished scan; anything but
    // Succeeded discards the recorder.
    const TOperationOutcome outcome = recorder->GetOutcome();
    if (outcome.Kind != TOperationOutcome::TKind::Succeeded) {
        std::fprintf(stderr, "scan of %s %s: %s\n", image.c_str(), KindText(outcome.Kind),
                     outcome.Message.c_str());
        return nullptr;
    }
    return recorder;
}

int RunScan(const std::string& image) {
    double seconds = 0;
    TRecorderPtr recorder = OpenAndScan(image, seconds);
    if (!recorder)
        return 1;
    const TSoundFileList& sounds = *recorder->GetSoundFileList();
    int parts = 0;
    // A recording whose VoiceParts is null adds no voice parts, so the total counts only
    // recordings that have a list.
    for (int i = 0; i < sounds.Count(); ++i)
        parts += sounds.Get(i)->VoiceParts != nullptr ? sounds.Get(i)->VoiceParts->Count() : 0;
    std::printf("%d recordings, %d voice parts, %d drive files, scanned in %.3f s\n",
                sounds.Count(), parts, recorder->GetDriveFileList()->Count(), seconds);
    return 0;
}

// --- Downloading every recording -------------------------------------------------------------

std::uint64_t FileSizes(const std::vector<std::string>& files) {
    // Adds up the sizes of the written files; a file whose size cannot be read counts as 0 instead
    // of stopping the total.
    std::uint64_t total = 0;
    for (const std::string& name : files) {
        std::error_code error;
        const std::uintmax_t size = std::filesystem::file_size(name, error);
        total += error ? 0 : size;
    }
    return total;
}

int RunDownload(const std::string& image, const std::string& outDir) {
    std::error_code error;
    // The error is ignored on purpose: the is_directory check below decides, and it also passes
    // when the folder already existed.
    std::filesystem::create_directories(outDir, error);
    if (!std::filesystem::is_directory(outDir)) {
        std::fprintf(stderr, "%s: no folder to write into\n", outDir.c_str());
        return 1;
    }
    double scanSeconds = 0;
    TRecorderPtr recorder = OpenAndScan(image, scanSeconds);
    if (!recorder)
        return 1;
    std::fprintf(stderr, "scanned %s in %.3f s\n", image.c_str(), scanSeconds);

    const TSoundFileList& sounds = *recorder->GetSoundFileList();
    int downloaded = 0;
    bool failed = false;
    std::uint64_t audioBytes = 0;
    std::uint64_t waveBytes = 0;
    const TClock::time_point start = TClock::now();
    // Every recording is tried even after a failure; the failed flag only changes the exit status
    // at the end.
    for (int i = 0; i < sounds.Count(); ++i) {
        const TSoundFileInfo& info = *sounds.Get(i);
        TWaveDownloadOptions options;
        // Recording number 7, for example, is written to OUTDIR/7.wav.
        options.FileName = outDir + "/" + std::to_string(info.Number) + ".wav";
        options.MarkDownloaded = false; // the image stays as it was
        const TClock::time_point one = TClock::now();
        const TDownloadResult result =
            DownloadRecordToWave(*recorder, MakeRecordToDownload(info), options);
        const double seconds = SecondsSince(one);
        // A failed recording adds nothing to the totals and does not count as downloaded.
        if (!result.Succeeded()) {
            failed = true;
            std::printf("recording %u: %s\n", info.Number, DownloadReasonText(result).c_str());
            continue;
        }
        // One download can produce several files (Files.size() is printed), so the bytes on disk
        // are summed over all of them, apart from DataBytes.
        const std::uint64_t fileBytes = FileSizes(result.Files);
        ++downloaded;
        audioBytes += result.DataBytes;
        waveBytes += fileBytes;
        std::printf("recording %u: %llu bytes of audio, %zu file(s) of %llu bytes in %.3f s\n",
                    info.Number, static_cast<unsigned long long>(result.DataBytes),
                    result.Files.size(), static_cast<unsigned long long>(fileBytes), seconds);
    }
    // This covers only the download loop; the scan time was printed before it.
    const double seconds = SecondsSince(start);
    // MB here means 1e6 bytes; the check for zero seconds keeps an empty image from dividing by
    // zero.
    std::fprintf(stderr, "WAV output %llu bytes: %.1f MB/s\n",
                 static_cast<unsigned long long>(waveBytes),
                 seconds > 0 ? waveBytes / seconds / 1e6 : 0.0);
    std::printf("downloaded %d recordings, %llu bytes of audio in %.3f s\n", downloaded,
                static_cast<unsigned long long>(audioBytes), seconds);
    return failed ? 1 : 0;
}

// --- A large image ---------------------------------------------------------------------------

constexpr std::uint16_t ImagePageSize = 2112;
constexpr std::uint16_t ImagePagesPerBlock = 64;
// 2112 * 64 = 135168 bytes per block; each recording in a made image takes 32 such blocks.
constexpr std::uint32_t ImageBlockSize = std::uint32_t{ImagePageSize} * ImagePagesPerBlock;
constexpr std::uint32_t BlocksPerRecording = 32;
constexpr std::uint32_t SampleRate = 8000;

struct TImageCodec {
    std::uint8_t Type;
    std::uint8_t Param;
};
// Recordings take these four codecs in turn by number: recording 1 the first, 4 the last, 5 the
// first again.
constexpr TImageCodec ImageCodecs[] = {{0, 0}, {1, 2}, {2, 2}, {2, 1}};

// Speech-like sound: a few harmonics under a slowly moving pitch and a syllable envelope,
// with a little noise. Made once for about two minutes and then repeated.
class TSyntheticVoice {
public:
    // 1 << 20 samples at 8000 Hz is about 131 s. The pitch swings between 100 and 180 Hz at 0.7
    // Hz, and the envelope between 0.1 and 1.0 at 3.1 Hz.
    TSyntheticVoice() : Samples(std::size_t{1} << 20) {
        double phase = 0;
        std::uint32_t noise = 1;
        for (std::size_t i = 0; i < Samples.size(); ++i) {
            const double t = static_cast<double>(i) / SampleRate;
            phase += 2 * M_PI * (140 + 40 * std::sin(2 * M_PI * 0.7 * t)) / SampleRate;
            const double envelope = 0.55 + 0.45 * std::sin(2 * M_PI * 3.1 * t);
            double v = 0;
            // Five harmonics at amplitude 1/h sum to at most about 2.28, so 7000 * 2.28 plus the
            // hiss stays near 16500, within the int16 range.
            for (int h = 1; h <= 5; ++h)
                v += std::sin(h * phase) / h;
            // A linear congruential step that wraps modulo 2^32 because it is unsigned; bits 16 to
            // 25 give a hiss from -512 to 511.
            noise = noise * 1103515245u + 12345u;
            const double hiss = static_cast<double>((noise >> 16) & 0x3FF) - 512;
            Samples[i] = static_cast<std::int16_t>(std::lround(7000 * envelope * v + hiss));
        }
    }
    // Returns the stored samples in order and wraps to the first one after the last, so a large
    // image repeats the same sound.
    std::int16_t Next() {
        const std::int16_t s = Samples[At];
        At = (At + 1) % Samples.size();
        return s;
    }

private:
    std::vector<std::int16_t> Samples;
    std::size_t At = 0;
};

double SecondsPerImageBlock(const TImageCodec& codec) {
    const double plain = ImageBlockSize - 64 - 2.0 * ImagePagesPerBlock;
    const double adpcm = ImageBlockSize - 64 - 4.0 * ImagePagesPerBlock + 2;
    const double pcm = codec.Type == 0   ? plain
                       : codec.Type == 1 ? plain * 2
                                         : adpcm * (codec.Param == 1 ? 8 : 4);
    return pcm / (SampleRate * 2.0);
}

// Fills one page's sound bytes [offset, PageSize - 2) in the codec from the voice.
void EncodeImagePage(std::uint8_t* page, std::uint32_t offset, const TImageCodec& codec,
                     TSyntheticVoice& voice, std::vector<std::int16_t>& samples) {
    // The sound area runs from offset up to the page-info trailer at the page end, so the first
    // page's header is not written over.
    const std::span<std::uint8_t> area(page + offset, ImagePageSize - PageInfoSize - offset);
    if (codec.Type == CompressNone) {
        // Two bytes per sample; an odd last byte stays at the 0xFF the block was filled with.
        for (std::size_t i = 0; i + 1 < area.size(); i += 2)
            PutI16(&area[i], voice.Next());
        return;
    }
    if (codec.Type == CompressULaw) {
        // One sample per byte of area is taken from the voice before CompandEncodePage encodes
        // them into the area.
        samples.resize(area.size());
        for (std::int16_t& s : samples)
            s = voice.Next();
        CompandEncodePage(samples, codec.Param, CompandSamplesPerBlock(SampleRate), area);
        return;
    }
    // ADPCM: the page starts with its first sample in plain form, then the codes.
    const bool twoBit = codec.Param == AdpcmParam2Bit;
    // The first two bytes hold samples.front() in plain form, and the codes follow. A code byte
    // holds 4 samples in 2-bit mode and 2 samples otherwise, which sets how many samples are
    // drawn.
    const std::span<std::uint8_t> codes = area.subspan(2);
    samples.resize(codes.size() * (twoBit ? 4 : 2));
    for (std::int16_t& s : samples)
        s = voice.Next();
    PutI16(area.data(), samples.front());
    // A new TAdpcmState for each page, so every page is encoded from the default state instead of
    // continuing the previous page.
    TAdpcmState state;
    if (twoBit)
        Adpcm2EncodeRun(samples, state, codes);
    else
        ImaAdpcmEncode4Run(samples, state, codes);
}

int RunMakeImage(const std::string& path, std::uint64_t megabytes) {
    // For the default 256 MB: 268435456 / 135168 = 1985 blocks. The minimum of 2 keeps block 0
    // plus at least one recording block, even when the size reads as 0.
    const std::uint64_t blocks = std::max<std::uint64_t>(2, (megabytes << 20) / ImageBlockSize);
    // Images of more than 0xFFFF blocks are refused.
    if (blocks > 0xFFFF) {
        std::fprintf(stderr, "at most %u MB\n", 0xFFFFu * ImageBlockSize >> 20);
        return 1;
    }
    TPosixFile file;
    if (!file.Open(path, TPosixFile::TMode::CreateTruncate)) {
        std::fprintf(stderr, "cannot create %s\n", path.c_str());
        return 1;
    }
    // The file begins with one page holding the header and 0xFF after it; block b then starts at
    // 2112 + b * 135168.
    const TImageHeader header = MakeBenchImageHeader(ImagePageSize, ImagePagesPerBlock);
    std::vector<std::uint8_t> firstPage(ImagePageSize, 0xFF);
    std::copy(header.begin(), header.end(), firstPage.begin());
    bool ok = file.WriteExact(0, firstPage.data(), firstPage.size());

    // Block 0 is the recorder's own and carries the image's magic.
    std::vector<std::uint8_t> block(ImageBlockSize, 0xFF);
    std::copy(ImageMagic.begin(), ImageMagic.end(), block.begin());
    ok = ok && file.WriteExact(ImagePageSize, block.data(), block.size());

    TSyntheticVoice voice;
    std::vector<std::int16_t> samples;
    std::uint32_t recordings = 0;
    // The ok in the condition stops the loop at the first failed write.
    for (std::uint64_t b = 1; b < blocks && ok; ++b) {
        // Block 1 is block 0 of recording 1, block 32 is block 31 of recording 1, and block 33
        // starts recording 2.
        const std::uint32_t k = static_cast<std::uint32_t>((b - 1) % BlocksPerRecording);
        const auto number = static_cast<std::uint16_t>((b - 1) / BlocksPerRecording + 1);
        const TImageCodec& codec = ImageCodecs[(number - 1) % std::size(ImageCodecs)];
        // Each recording's start value lies 100000 above the previous one. Block k adds k whole
        // block durations, truncated.
        const std::uint32_t start = 1700000000u + number * 100000u;
        // The block is refilled with 0xFF so that bytes from the previous block never carry over.
        std::fill(block.begin(), block.end(), 0xFF);
        PutBenchBlockHeader(block.data(), number,
                            start + static_cast<std::uint32_t>(k * SecondsPerImageBlock(codec)),
                            static_cast<std::uint16_t>(k + 1), codec.Type, codec.Param);
        for (std::uint32_t p = 0; p < ImagePagesPerBlock; ++p) {
            std::uint8_t* page = &block[std::size_t{p} * ImagePageSize];
            // Only the first page leaves room for the block header; the other pages are sound from
            // their first byte.
            const std::uint32_t offset = p == 0 ? static_cast<std::uint32_t>(HeaderAreaSize) : 0;
            EncodeImagePage(page, offset, codec, voice, samples);
            PutU16(page + ImagePageSize - PageInfoSize, ContinuousPageInfo);
        }
        ok = file.WriteExact(ImagePageSize + b * std::uint64_t{ImageBlockSize}, block.data(),
                             block.size());
        // Holds the number of the last recording written. 1985 blocks give 1984 recording blocks,
        // which is exactly 62 recordings of 32 blocks.
        recordings = number;
    }
    // Sync runs only after every write succeeded; a failure in either one gives the same message
    // and status 1.
    if (!ok || !file.Sync()) {
        std::fprintf(stderr, "writing %s failed\n", path.c_str());
        return 1;
    }
    std::printf("%s: %llu blocks of %u bytes, %u recordings\n", path.c_str(),
                static_cast<unsigned long long>(blocks), ImageBlockSize, recordings);
    return 0;
}

// Status 2 separates a wrong command line from a failed run, which gives 1.
int Usage() {
    std::fprintf(stderr, "usage: quorvex_bench download IMAGE OUTDIR\n"
                         "       quorvex_bench scan IMAGE\n"
                         "       quorvex_bench make-image IMAGE [MEGABYTES]\n");
    return 2;
}

} // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "download")
        return RunDownload(args[1], args[2]);
    if (args.size() == 2 && args[0] == "scan")
        return RunScan(args[1]);
    if ((args.size() == 2 || args.size() == 3) && args[0] == "make-image") {
        // strtoull gives 0 for text that is not a number, which RunMakeImage turns into the
        // 2-block minimum.
        const std::uint64_t megabytes =
            args.size() == 3 ? std::strtoull(args[2].c_str(), nullptr, 10) : 256;
        return RunMakeImage(args[1], megabytes);
    }
    return Usage();
}
