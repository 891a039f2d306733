/*
 * Tests the engine's downloads of recordings and drive files from a simulated recorder, or from
 * its image file, into PC files. Each fixture fills a TFakeDevice's flash page by page, connects a
 * TRecorder over the fake transport or an image file, and scans it with Refresh and
 * WaitForOperation before any download runs. The tests then call DownloadRecordToWave,
 * DownloadRecordToRaw or DownloadDriveFileTo. They check the files left in the folder, the
 * returned TDownloadResult, and whether any write or erase reached the flash. Cancels come from
 * the progress callback, with BeforeCommand holding flash reads in step with its polls, and
 * failures are injected with FailCommand.
 */
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <stdexcept>
#include <thread>

#include "FixtureDevice.h"
#include "FixtureFlash.h"
#include "audio/CustomFile.h"
#include "audio/Watermark.h"
#include "audio/WaveAddInfo.h"
#include "audio/Wavefunc.h"
#include "engine/RecClasses.h"
#include "engine/RecClassesUtils.h"
#include "engine/RecDownload.h"
#include "i18n/VexaLang.h"
#include "i18n/VexaLangReasons.h"
#include "platform/CodePage.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/ByteStreamReader.h"
#include "tests/support/TempDir.h"

namespace {

using namespace fixture;
using testsupport::TTempDir;
using TKind = TOperationOutcome::TKind;
namespace fs = std::filesystem;

// The download's check-word register, bit by bit: reflected 0xEDB88320 from 0x3268A97E.
std::uint32_t BitCrc32(const std::uint8_t* data, std::size_t size) {
    // The register starts from the seed named above, not from all ones, so the result differs from
    // an ordinary CRC-32 of the same bytes.
    std::uint32_t reg = 0x3268A97E;
    for (std::size_t i = 0; i < size; ++i) {
        // Each byte enters at the low end, and the inner loop shifts it out least significant bit
        // first, xoring in the polynomial whenever a 1 bit falls off.
        reg ^= data[i];
        for (int b = 0; b < 8; ++b)
            reg = (reg & 1) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
    }
    // No final inversion here: the tests apply ~(... ^ 0x55555555) themselves when they compare
    // against the stored check word.
    return reg;
}

// What ReadWave gathers from one wave file: the format, the whole data chunk with any mark records
// in it, and the add-info block with a flag for whether the file has one.
struct TWaveContent {
    TWaveFormat Format;
    Bytes Data;
    Bytes AddInfo;
    bool HasAddInfo = false;
};

// Checks use EXPECT rather than ASSERT so the helper can still return a value; a file that fails
// to open is reported with its path and the test goes on.
TWaveContent ReadWave(const std::string& path) {
    TWaveContent content;
    TWaveFile wave;
    wave.SetFileName(path);
    EXPECT_TRUE(wave.Open()) << path;
    content.Format = wave.GetFormat();
    // The data chunk is read in one call, and the count Read returns is compared with GetDataSize
    // so a short read shows as a failure.
    content.Data.resize(wave.GetDataSize());
    EXPECT_EQ(wave.Read(content.Data.data(), static_cast<std::int32_t>(content.Data.size())),
              static_cast<std::int32_t>(content.Data.size()));
    content.HasAddInfo = wave.HasAddInfo();
    content.AddInfo = wave.GetAddInfo();
    wave.Close();
    return content;
}

// Runs MarkCheck over the data through a ByteStreamReader against a 64-byte trailer; every test
// expects 0 for a wave whose marks are in order.
std::int32_t CheckMarks(const Bytes& data, const std::uint8_t* trailer) {
    return MarkCheck(testsupport::ByteStreamReader(data), trailer, nullptr);
}

// The names are sorted so comparisons with expected vectors do not depend on the order in which
// the directory is iterated.
std::vector<std::string> FilesIn(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(dir))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A missing file gives an empty vector, because the failed stream yields an empty iterator range.
Bytes FileBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), {});
}

std::string Text(const Bytes& bytes) {
    return std::string(bytes.begin(), bytes.end());
}

// Returns n / 2 for any range n (10 gives 5), so the marks a download places are the same on every
// run.
TMarkRandom FixedRandom() {
    return [](std::uint32_t n) { return n / 2; };
}

// Two recordings of plain 8 kHz sound on a simulated device: 1 of four blocks holding a slow
// tone, 2 of two blocks with a break (two voice parts). 1024-byte pages, 8 per block.
struct DownloadFixture : ::testing::Test {
    // Dir receives the downloads, and ImageDir keeps the image file out of it, so
    // FilesIn(Dir.Path) lists only what a download left behind.
    TTempDir Dir;
    TTempDir ImageDir;
    std::string ImagePath = ImageDir.File("memory.ovk");
    static constexpr std::uint32_t PageSize = 1024;
    // LayoutSecondsPerBlock below is given the same geometry tuple, so the block duration matches
    // this fake flash.
    TFakeDevice Device{{PageSize, 8, 16, 1}};
    TFakeUi Ui;
    std::unique_ptr<TRecorder> Recorder;
    // The seconds of 8 kHz audio that one block of this layout holds; it is used as each block's
    // span when recordings are placed.
    double BlockSeconds = LayoutSecondsPerBlock({PageSize, 8, 16, 1}, 0, 0, 8000);

    void SetUp() override {
        Device.FirmwareVersion = 0x0105;
        // The blocks are not contiguous (3, then 5 to 7), so a read must follow the recording's
        // block list rather than count upward.
        Device.Flash.PutContinuousRecording(1, 1000, {3, 5, 6, 7}, BlockSeconds);
        // n counts samples across all four blocks, so the tone runs on from page to page without a
        // jump.
        std::int16_t n = 0;
        for (std::uint32_t block : {3u, 5u, 6u, 7u})
            for (std::uint32_t p = 0; p < 8; ++p) {
                std::uint8_t* page = Device.Flash.Page(block, p);
                // Samples start at byte 64 on a block's first page and at 0 on the others, and
                // stop before the last two bytes of each page. With a period of 80 samples at 8000
                // per second, the tone is 100 Hz.
                for (std::uint32_t i = p == 0 ? 64 : 0; i + 1 < PageSize - 2; i += 2, ++n)
                    Put16(page + i, static_cast<std::uint16_t>(
                                        std::lround(8000 * std::sin(n * 2 * M_PI / 80.0))));
            }
        // The second header on block 10 (Index 2, Time 3004) and the break record on block 9 split
        // recording 2, which the voice-part test relies on when it expects VoiceParts->Count() to
        // be 2.
        Device.Flash.PutContinuousRecording(2, 3000, {9, 10}, BlockSeconds);
        THeaderSpec second;
        second.Number = 2;
        second.Index = 2;
        second.Time = 3004;
        Device.Flash.PutHeader(10, second);
        Device.Flash.PutPageInfo(9, 3, 0x55FF);
        Device.Flash.PutBreakRecord(9, 4, 3002);
        // The recorder is built only after the flash is filled, so its scan sees these contents.
        // Refresh runs as an operation, and WaitForOperation must return before the outcome is
        // read.
        Recorder = std::make_unique<TRecorder>(ConnUsb20SpiAdapter, Ui, Device.Transport());
        ASSERT_TRUE(Recorder->IsConnected());
        Recorder->Refresh();
        Recorder->WaitForOperation();
        ASSERT_EQ(Recorder->GetOutcome().Kind, TKind::Succeeded);
    }
    // The same flash as a recorder image file, connected as an image (kind 1).
    void UseImage() {
        // Marking through this recorder changes the image file, not Device.Flash; ImageStatus
        // reads the result back from the file.
        Device.Flash.WriteImageFile(ImagePath);
        Recorder = std::make_unique<TRecorder>(ConnImageFile, Ui);
        Recorder->SetImageFileName(ImagePath);
        ASSERT_TRUE(Recorder->IsConnected());
        Recorder->Refresh();
        Recorder->WaitForOperation();
        ASSERT_EQ(Recorder->GetOutcome().Kind, TKind::Succeeded);
    }
    // The voted status of a block's header in the image file.
    std::uint8_t ImageStatus(std::uint32_t block) {
        const Bytes image = FileBytes(ImagePath);
        std::uint8_t voted[20];
        // The image has one page before block 0, then 8 pages per block, so block 3's header
        // starts at 1024 + 3 x 8 x 1024 = 25600. VoteTripleCopy turns what is stored there into 20
        // voted header bytes.
        VoteTripleCopy(&image[PageSize + block * 8 * PageSize], voted, 20);
        return TBlockHeader::FromBytes(voted).Status();
    }
    TSoundFileInfo& Recording(std::uint16_t number) {
        // The pointer from ByNumber is dereferenced without a check, so only numbers present in
        // the last scan may be asked for.
        return *Recorder->GetSoundFileList()->ByNumber(number);
    }
    TWaveDownloadOptions Options(const std::string& name) {
        // Only the file name and FixedRandom are set. The first test marks with these options, so
        // MarkDownloaded is on unless a test turns it off.
        TWaveDownloadOptions options;
        options.FileName = Dir.File(name);
        options.Random = FixedRandom();
        return options;
    }
    // The PCM a read gives, through a plain memory sink.
    Bytes ReadPcm(std::uint16_t number) {
        struct TSink : TCustomFile {
            std::int32_t Read(void*, std::int32_t) override { return 0; }
            std::int32_t Write(const void* d, std::int32_t n) override {
                Data.insert(Data.end(), static_cast<const std::uint8_t*>(d),
                            static_cast<const std::uint8_t*>(d) + n);
                return n;
            }
            Bytes Data;
        } sink;
        // The recorder reads the whole recording (from 0 to Duration) into this memory sink; this
        // is the reference PCM a download must match.
        Recorder->OutputSink = &sink;
        Recorder->ReadSoundFile(number, 0, Recording(number).Duration);
        Recorder->WaitForOperation();
        // The sink is a local object, so it is unhooked before the function returns and later
        // downloads cannot write into it.
        Recorder->OutputSink = nullptr;
        return sink.Data;
    }
};

TEST_F(DownloadFixture, ARecordingBecomesAMarkedWaveWithCheckWordAndIsMarkedDownloaded) {
    // Connecting to the image lets ImageStatus see the header that the marking rewrites.
    UseImage();
    // The PCM is read before the download, so the comparison below uses the audio as the recorder
    // gives it.
    const Bytes pcm = ReadPcm(1);
    const TRecordToDownload record = MakeRecordToDownload(Recording(1));
    ASSERT_EQ(record.Status, StatusNotDownloaded);
    const TWaveDownloadOptions options = Options("1.wav");
    std::vector<std::uint8_t> progress;
    const TDownloadResult result =
        DownloadRecordToWave(*Recorder, record, options, [&](std::uint8_t percent) {
            progress.push_back(percent);
            return false;
        });
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    // DataBytes counts the audio only, not the two mark records the wave adds around it.
    EXPECT_EQ(result.DataBytes, pcm.size());
    ASSERT_EQ(result.Files, std::vector<std::string>{options.FileName});

    const TWaveContent wave = ReadWave(options.FileName);
    EXPECT_EQ(wave.Format, Recording(1).WaveFormat);
    ASSERT_EQ(wave.Data.size(), pcm.size() + 128); // a mark record before and after the audio
    ASSERT_TRUE(wave.HasAddInfo);
    // The add-info block is 170 bytes, and ParseWaveAddInfo is given exactly that length.
    ASSERT_EQ(wave.AddInfo.size(), 170u);
    const TWaveAddInfo info = ParseWaveAddInfo(wave.AddInfo.data(), 170);
    EXPECT_EQ(info.Version, 5);
    EXPECT_EQ(info.SerialNumber, Utf8ToUtf16(Recorder->GetSerialNumber()));
    EXPECT_FALSE(info.SerialNumber.empty());
    // The model name is kept to its first 20 UTF-16 units.
    EXPECT_EQ(info.ModelName, Utf8ToUtf16(Recorder->GetModelName()).substr(0, 20));
    EXPECT_EQ(info.RecordTime, UnixTimeToSystemTime(1000));
    EXPECT_EQ(info.SourceCompression, SourceNone);
    // The check word covers the whole data chunk, mark records included.
    EXPECT_EQ(info.CheckWord, ~(BitCrc32(wave.Data.data(), wave.Data.size()) ^ 0x55555555u));
    // The trailing 64 bytes are the closing mark record; they must equal the add-info's MarkRecord
    // and pass MarkCheck.
    const std::uint8_t* trailer = wave.Data.data() + wave.Data.size() - 64;
    EXPECT_EQ(std::memcmp(info.MarkRecord.data(), trailer, 64), 0);
    EXPECT_EQ(CheckMarks(wave.Data, trailer), 0);
    // The audio is the recording's, give or take the mark's bits and tones.
    double signal = 0, noise = 0;
    // Each wave sample is read 64 bytes later than its PCM counterpart, past the leading mark
    // record.
    for (std::size_t i = 0; i + 1 < pcm.size(); i += 2) {
        const double a = static_cast<std::int16_t>(Get16(&pcm[i]));
        const double b = static_cast<std::int16_t>(Get16(&wave.Data[64 + i]));
        signal += a * a;
        noise += (a - b) * (a - b);
    }
    // Above 30 dB, the difference carries less than a thousandth of the signal's energy, since 10
    // x log10(1000) = 30.
    EXPECT_GT(10 * std::log10(signal / noise), 30.0);

    EXPECT_EQ(result.Outcome.Kind, TKind::Succeeded) << result.Outcome.Message;
    EXPECT_TRUE(result.Marked);
    // On the recorder: the first block's header now says downloaded.
    EXPECT_EQ(ImageStatus(3), StatusDownloaded);
    EXPECT_EQ(ImageStatus(5), StatusNotDownloaded);
}

// Records that are never marked: the recorder's flash is left exactly as it was.
TEST_F(DownloadFixture, VoicePartsUploadsAndDownloadsWithoutMarkingLeaveTheRecorderAlone) {
    struct Case {
        const char* name;
        TRecordToDownload record;
        bool mark;
        bool addInfo;
    };
    // Both are recording 1's record with only the status overwritten, so the status alone must
    // stop the marking.
    TRecordToDownload uploaded = MakeRecordToDownload(Recording(1));
    uploaded.Status = StatusUploaded;
    TRecordToDownload downloaded = MakeRecordToDownload(Recording(1));
    downloaded.Status = StatusDownloaded;
    ASSERT_EQ(Recording(2).VoiceParts->Count(), 2);
    // Get(1) is the second voice part of recording 2, and its record names 2 as its parent.
    const TRecordToDownload part = MakeRecordToDownload(*Recording(2).VoiceParts->Get(1));
    ASSERT_TRUE(part.IsVoicePart());
    ASSERT_EQ(part.ParentNumber, 2);
    // The first three cases ask for marking and still must not be marked. Only the uploaded record
    // yields a wave without add-info.
    const Case cases[] = {
        {"voicePart", part, true, true},
        {"uploaded", uploaded, true, false},
        {"downloaded", downloaded, true, true},
        {"notAsked", MakeRecordToDownload(Recording(1)), false, true},
    };
    // A snapshot of the whole flash, compared after all four cases have run.
    const Bytes flash = Device.Flash.Data();
    for (const Case& c : cases) {
        TWaveDownloadOptions options = Options(std::string(c.name) + ".wav");
        options.MarkDownloaded = c.mark;
        // The command log is cleared so the write and erase counts belong to this case only.
        Device.ClearLog();
        const TDownloadResult result = DownloadRecordToWave(*Recorder, c.record, options);
        EXPECT_EQ(result.Outcome.Kind, TKind::Succeeded) << c.name << result.Outcome.Message;
        EXPECT_FALSE(result.Marked) << c.name;
        EXPECT_EQ(Device.CountOf(CmdFlashWrite) + Device.CountOf(CmdEraseBlock), 0) << c.name;
        ASSERT_EQ(result.Files.size(), 1u) << c.name;
        const TWaveContent wave = ReadWave(result.Files[0]);
        EXPECT_EQ(wave.HasAddInfo, c.addInfo) << c.name;
        EXPECT_EQ(CheckMarks(wave.Data, wave.Data.data() + wave.Data.size() - 64), 0) << c.name;
    }
    EXPECT_EQ(Device.Flash.Data(), flash);
}

// The read waits at each flash read until the UI has polled as often, so the cancel falls
// in the middle of the read whatever the machine's speed.
TEST_F(DownloadFixture, ACancelRemovesEveryPartItWroteAndMarksNothing) {
    // These files sit under names the download will use, and one is unrelated to it; all must
    // survive the cancel.
    std::ofstream(Dir.File("unrelated.txt")) << "stays";
    std::ofstream(Dir.File("1.wav")) << "the user's old file";
    std::ofstream(Dir.File("1_0001.wav")) << "the user's old second part";
    std::atomic<int> polls{0};
    std::atomic<int> reads{0};
    // Before the nth flash read, BeforeCommand waits until the callback has been polled n times,
    // or 100 times. Reads and polls thus advance in step, and the cancelling third poll comes
    // while reads remain.
    Device.BeforeCommand = [&](std::uint8_t command) {
        if (command != CmdFlashRead)
            return;
        const int n = ++reads;
        testsupport::WaitUntil([&] { return polls.load() >= n || polls.load() >= 100; });
    };
    TWaveDownloadOptions options = Options("1.wav");
    options.SplitSize = 4096; // a part per block or so
    const TDownloadResult result =
        DownloadRecordToWave(*Recorder, MakeRecordToDownload(Recording(1)), options,
                             [&](std::uint8_t) { return ++polls >= 3; });
    EXPECT_EQ(result.Outcome.Kind, TKind::Cancelled);
    EXPECT_FALSE(result.Marked);
    EXPECT_TRUE(result.Files.empty());
    EXPECT_EQ(result.Reason, TDownloadReason::Cancelled);
    // Every part it wrote is gone, and the user's files of the same names are as they were:
    // a download replaces them only once it has succeeded whole.
    EXPECT_EQ(FilesIn(Dir.Path),
              (std::vector<std::string>{"1.wav", "1_0001.wav", "unrelated.txt"}));
    EXPECT_EQ(Text(FileBytes(Dir.File("1.wav"))), "the user's old file");
    EXPECT_EQ(Text(FileBytes(Dir.File("1_0001.wav"))), "the user's old second part");
    // No flash write took place, because the cancel came before any marking.
    EXPECT_EQ(Device.CountOf(CmdFlashWrite), 0);
}

TEST_F(DownloadFixture, AFailedReadOrAnUncreatableFileLeavesNothing) {
    // A flash read is made to fail with RecErrTimeout. The outcome carries that command and code
    // as ExchangeFailed, and no file is left.
    Device.FailCommand(CmdFlashRead, 2, RecErrTimeout);
    TDownloadResult result =
        DownloadRecordToWave(*Recorder, MakeRecordToDownload(Recording(1)), Options("1.wav"));
    EXPECT_EQ(result.Outcome.Kind, TKind::ExchangeFailed);
    EXPECT_EQ(result.Outcome.Command, CmdFlashRead);
    EXPECT_EQ(result.Outcome.ErrorCode, RecErrTimeout);
    EXPECT_FALSE(result.Marked);
    EXPECT_TRUE(FilesIn(Dir.Path).empty());

    // The subfolder does not exist, so the file cannot be created. FailedFile holds the full path,
    // and Errno holds ENOENT.
    TWaveDownloadOptions options = Options("missing/1.wav");
    result = DownloadRecordToWave(*Recorder, MakeRecordToDownload(Recording(1)), options);
    // The reason is the file's, not the read's: the caller can name the file and the cause.
    EXPECT_EQ(result.Reason, TDownloadReason::CantCreate);
    EXPECT_EQ(result.FailedFile, Dir.File("missing/1.wav"));
    EXPECT_EQ(result.Errno, ENOENT);
    EXPECT_FALSE(result.Marked);
    EXPECT_TRUE(FilesIn(Dir.Path).empty());

    options = Options("2.wav");
    options.SplitSize = 100; // smaller than any part can be
    result = DownloadRecordToWave(*Recorder, MakeRecordToDownload(Recording(2)), options);
    // This is a plain Failed outcome, not an exchange failure, and no part is left.
    EXPECT_EQ(result.Outcome.Kind, TKind::Failed);
    EXPECT_TRUE(FilesIn(Dir.Path).empty());
}

TEST_F(DownloadFixture, ASplitDownloadLeavesNumberedPartsEachWhole) {
    TWaveDownloadOptions options = Options("1.wav");
    options.MarkDownloaded = false;
    // With at most 8192 bytes per file, the four-block recording splits; the second part takes the
    // suffix _0001 before the extension.
    options.SplitSize = 8192;
    const TDownloadResult result =
        DownloadRecordToWave(*Recorder, MakeRecordToDownload(Recording(1)), options);
    ASSERT_EQ(result.Outcome.Kind, TKind::Succeeded);
    ASSERT_GE(result.Files.size(), 2u);
    EXPECT_EQ(result.Files[1], Dir.File("1_0001.wav"));
    std::uint64_t audio = 0;
    for (const std::string& name : result.Files) {
        // The limit applies to the whole file, headers included.
        EXPECT_LE(fs::file_size(name), 8192u) << name;
        const TWaveContent wave = ReadWave(name);
        const TWaveAddInfo info = ParseWaveAddInfo(wave.AddInfo.data(), 170);
        // Each part is a whole wave, with its own check word and its own trailing mark record.
        EXPECT_EQ(info.CheckWord, ~(BitCrc32(wave.Data.data(), wave.Data.size()) ^ 0x55555555u));
        EXPECT_EQ(CheckMarks(wave.Data, wave.Data.data() + wave.Data.size() - 64), 0) << name;
        // Each part carries two 64-byte mark records, so after subtracting 128 per part, the audio
        // sums to DataBytes.
        audio += wave.Data.size() - 128;
    }
    EXPECT_EQ(audio, result.DataBytes);
}

TEST_F(DownloadFixture, ARecordingWithoutAudioLeavesNoFileButCountsAsDownloaded) {
    // A compression the decoder does not know gives no PCM at all.
    THeaderSpec odd;
    odd.Number = 4;
    odd.Time = 7000;
    odd.Type = 3;
    // The header goes on block 12, whose pages are then given page info over the full range 0 to
    // 8.
    Device.Flash.PutHeader(12, odd);
    Device.Flash.PutPageInfoRange(12, 0, 8, 0x5555);
    // Connecting to the image only now lets the scan include recording 4.
    UseImage();
    const TDownloadResult result =
        DownloadRecordToWave(*Recorder, MakeRecordToDownload(Recording(4)), Options("4.wav"));
    EXPECT_TRUE(result.Files.empty());
    EXPECT_EQ(result.DataBytes, 0u);
    EXPECT_TRUE(FilesIn(Dir.Path).empty());
    EXPECT_EQ(result.Outcome.Kind, TKind::Succeeded) << result.Outcome.Message;
    // It is marked even though no file exists: block 12's header in the image now says downloaded.
    EXPECT_TRUE(result.Marked);
    EXPECT_EQ(ImageStatus(12), StatusDownloaded);
}

// --- The raw export through the same download ------------------------------------------------

// The raw file in place with its length in its header; the recorder is never marked, and is
// left without a sink.
TEST_F(DownloadFixture, ARawDownloadHoldsItsLengthAndMarksNothing) {
    // The snapshot is taken after ReadPcm, and the raw export must leave it unchanged.
    const Bytes pcm = ReadPcm(1);
    const Bytes flash = Device.Flash.Data();
    Device.ClearLog();
    const std::string name = Dir.File("1.raw");
    std::vector<std::uint8_t> progress;
    const TDownloadResult result = DownloadRecordToRaw(
        *Recorder, MakeRecordToDownload(Recording(1)), name, [&](std::uint8_t percent) {
            progress.push_back(percent);
            return false;
        });
    // On failure, both OutputMessage and the outcome's message are printed.
    ASSERT_TRUE(result.Succeeded()) << result.OutputMessage << result.Outcome.Message;
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
    EXPECT_EQ(result.Outcome.Kind, TKind::Succeeded);
    EXPECT_EQ(result.Files, std::vector<std::string>{name});
    EXPECT_EQ(result.DataBytes, pcm.size());
    EXPECT_FALSE(result.Marked);
    const Bytes raw = FileBytes(name);
    ASSERT_GT(raw.size(), 128u);
    // The first four bytes hold the whole file's length, and the rest of the 128-byte header is
    // zero.
    EXPECT_EQ(Get32(raw.data()), raw.size());
    EXPECT_TRUE(
        std::all_of(raw.begin() + 4, raw.begin() + 128, [](std::uint8_t b) { return b == 0; }));
    // 11150 samples a second of the 8000 the recording holds, give or take the filter's edge.
    const double expected = (pcm.size() / 2) * 11150.0 / 8000.0;
    // For example, 1000 PCM samples would give about 1000 x 11150 / 8000 = 1393.75 raw samples,
    // within 1%.
    EXPECT_NEAR((raw.size() - 128) / 2.0, expected, expected * 0.01);
    EXPECT_EQ(Device.CountOf(CmdFlashWrite) + Device.CountOf(CmdEraseBlock), 0);
    EXPECT_EQ(Device.Flash.Data(), flash);
    EXPECT_EQ(FilesIn(Dir.Path), std::vector<std::string>{"1.raw"});
    // The download clears the recorder's sink once it is done.
    EXPECT_EQ(Recorder->OutputSink, nullptr);
}

// A cancelled or failed raw download removes what it wrote and leaves the user's file of the
// same name as it was; one whose file cannot be made says so in the export's words.
TEST_F(DownloadFixture, ARawDownloadThatDoesNotSucceedLeavesTheUsersFileAlone) {
    const std::string name = Dir.File("1.raw");
    // The old content must survive every case below, and no temporary file may remain beside it.
    std::ofstream(name) << "the user's old file";
    const TRecordToDownload record = MakeRecordToDownload(Recording(1));

    std::atomic<int> polls{0};
    std::atomic<int> reads{0};
    // The same lockstep as in the wave cancel test: the nth read waits for the nth poll.
    Device.BeforeCommand = [&](std::uint8_t command) {
        if (command != CmdFlashRead)
            return;
        const int n = ++reads;
        testsupport::WaitUntil([&] { return polls.load() >= n || polls.load() >= 100; });
    };
    TDownloadResult result =
        DownloadRecordToRaw(*Recorder, record, name, [&](std::uint8_t) { return ++polls >= 3; });
    EXPECT_EQ(result.Reason, TDownloadReason::Cancelled);
    EXPECT_EQ(result.Outcome.Kind, TKind::Cancelled);
    EXPECT_TRUE(result.Files.empty());
    EXPECT_EQ(Text(FileBytes(name)), "the user's old file");
    EXPECT_EQ(FilesIn(Dir.Path), std::vector<std::string>{"1.raw"});
    EXPECT_EQ(Recorder->OutputSink, nullptr);

    // BeforeCommand is removed so the failing read runs without waiting.
    Device.BeforeCommand = nullptr;
    Device.FailCommand(CmdFlashRead, 2, RecErrTimeout);
    result = DownloadRecordToRaw(*Recorder, record, name);
    EXPECT_EQ(result.Reason, TDownloadReason::RecorderFailed);
    EXPECT_EQ(result.Outcome.Kind, TKind::ExchangeFailed);
    EXPECT_EQ(result.Outcome.Command, CmdFlashRead);
    EXPECT_EQ(result.Outcome.ErrorCode, RecErrTimeout);
    // For a recorder failure, OutputMessage stays empty; it is filled only when the file side
    // fails.
    EXPECT_TRUE(result.OutputMessage.empty());
    EXPECT_EQ(Text(FileBytes(name)), "the user's old file");
    EXPECT_EQ(FilesIn(Dir.Path), std::vector<std::string>{"1.raw"});
    EXPECT_EQ(Recorder->OutputSink, nullptr);

    const std::string missing = Dir.File("missing/1.raw");
    result = DownloadRecordToRaw(*Recorder, record, missing);
    EXPECT_FALSE(result.Succeeded());
    EXPECT_EQ(result.FailedFile, missing);
    // The message is the language constant, a space, the file's name without its folder, a
    // newline, and the system's text for ENOENT.
    EXPECT_EQ(result.OutputMessage,
              GetLangConstant("CantCreateStr") + " 1.raw\n" + SystemReasonText(ENOENT));
    EXPECT_EQ(FilesIn(Dir.Path), std::vector<std::string>{"1.raw"});
}

// A recorder whose read throws as it starts: the sink was there for the read, and the
// exception is the download's outcome, whichever output it was for.
class TRefusingRecorder : public TRecorder {
public:
    using TRecorder::TRecorder;
    // The override records the sink as it stands when the read starts, then calls Refuse. Refuse
    // must be set before any download, since calling an empty std::function throws.
    void ReadSoundFile(std::uint16_t, std::uint32_t, std::uint32_t) override {
        SinkAtStart = OutputSink;
        Refuse();
    }
    std::function<void()> Refuse;
    TCustomFile* SinkAtStart = nullptr;
};

TEST_F(DownloadFixture, AReadThatCannotStartIsTheOutcomeOfEitherOutput) {
    const TRecordToDownload record = MakeRecordToDownload(Recording(1));
    // The fixture's recorder is released before a second recorder connects to the same transport.
    // The record was made from the fixture's scan.
    Recorder.reset();
    TRefusingRecorder recorder(ConnUsb20SpiAdapter, Ui, Device.Transport());
    ASSERT_TRUE(recorder.IsConnected());
    struct TCase {
        const char* Name;
        bool Raw;
        std::function<void()> Refuse;
        TKind Kind;
        int Command;
        int ErrorCode;
        std::string Message;
    };
    // A TERecXchange carries its command and code into an ExchangeFailed outcome. Any other
    // exception becomes Failed, with command and code 0 and its message text.
    const auto exchange = [] { throw TERecXchange("Exchange error", CmdFlashRead, RecErrTimeout); };
    const auto other = [] { throw std::runtime_error("busy"); };
    const TCase cases[] = {
        {"wave, exchange", false, exchange, TKind::ExchangeFailed, CmdFlashRead, RecErrTimeout,
         "Exchange error"},
        {"wave, other", false, other, TKind::Failed, 0, 0, "busy"},
        {"raw, exchange", true, exchange, TKind::ExchangeFailed, CmdFlashRead, RecErrTimeout,
         "Exchange error"},
        {"raw, other", true, other, TKind::Failed, 0, 0, "busy"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        recorder.Refuse = c.Refuse;
        recorder.SinkAtStart = nullptr;
        const TDownloadResult result =
            c.Raw ? DownloadRecordToRaw(recorder, record, Dir.File("1.raw"))
                  : DownloadRecordToWave(recorder, record, Options("1.wav"));
        EXPECT_EQ(result.Reason, TDownloadReason::RecorderFailed);
        EXPECT_EQ(result.Outcome,
                  (TOperationOutcome{c.Kind, "ReadSFThread", c.Command, c.ErrorCode, c.Message}));
        EXPECT_FALSE(result.Marked);
        // The sink was set before the read and cleared afterwards, even though the read threw.
        EXPECT_NE(recorder.SinkAtStart, nullptr);
        EXPECT_EQ(recorder.OutputSink, nullptr);
        EXPECT_TRUE(FilesIn(Dir.Path).empty());
    }
}

// --- Drive files ---------------------------------------------------------------------------

TEST(DriveFileNames, BecomeRelativePcPathsThatStayInsideTheirFolder) {
    struct Case {
        const char* name;
        std::string driveName;
        std::string path;
    };
    const Case cases[] = {
        {"plain", "report.txt", "report.txt"},
        {"folders", "Docs\\2024\\report.txt", "Docs/2024/report.txt"},
        {"leadingAndDoubled", "\\Docs\\\\a.txt\\", "Docs/a.txt"},
        {"parentParts", "..\\..\\etc\\passwd", "etc/passwd"},
        {"dotParts", ".\\a\\.\\b", "a/b"},
        {"slashInAPart", "a/../../b", "a_.._.._b"},
        {"controlCharacters",
         std::string("a\x01\x1f\x7f"
                     "b"),
         "a___b"},
        {"nothingLeft", "..\\.\\", "_"},
        {"empty", "", "_"},
        {"utf8Kept", "M\xC3\xBCller.doc", "M\xC3\xBCller.doc"},
    };
    // Backslashes split the name into parts that are joined with /. Empty, . and .. parts are
    // dropped, and a / or a control character inside a part becomes _. For example,
    // ..\..\etc\passwd keeps only etc and passwd.
    for (const Case& c : cases)
        EXPECT_EQ(SanitiseDriveFileName(c.driveName), c.path) << c.name;
    const std::string longName(300, 'x');
    // A name of 300 bytes is cut to 255.
    EXPECT_EQ(SanitiseDriveFileName(longName).size(), 255u);
    // A cut never splits a character: 127 two-byte letters and one more do not fit 255 bytes.
    std::string umlauts;
    for (int i = 0; i < 128; ++i)
        umlauts += "\xC3\xBC";
    // 128 letters of two bytes each make 256 bytes. Cutting at 255 would split the last letter, so
    // the cut lands at 254.
    EXPECT_EQ(SanitiseDriveFileName(umlauts).size(), 254u);
    EXPECT_EQ(DriveFilePcPath("/home/u/Downloads", "..\\x.txt"), "/home/u/Downloads/x.txt");
    // The folder is joined to the sanitised name, and a trailing slash on the folder is not
    // doubled.
    EXPECT_EQ(DriveFilePcPath("/home/u/", "a\\b"), "/home/u/a/b");
}

struct DriveDownload : ::testing::Test {
    TTempDir Dir;
    TFakeDevice Device{{512, 8, 16, 1}};
    TFakeUi Ui;
    std::unique_ptr<TRecorder> Recorder;
    Bytes Content;

    void SetUp() override {
        Device.FirmwareVersion = 0x0A05; // stored without correction: pages 1.. hold the data
        Content.resize(5000);
        // A fixed seed makes the 5000 content bytes the same on every run.
        std::mt19937 random(3);
        for (std::uint8_t& b : Content)
            b = static_cast<std::uint8_t>(random());
        // Blocks 4 and 5 each get a header for drive file 1, with DriveIndex 1 and 2 and Flags
        // 0x80 on the first only.
        for (std::uint32_t k = 0; k < 2; ++k) {
            THeaderSpec h;
            h.Drive = true;
            h.Number = 1;
            h.Time = 4000;
            h.DriveSize = static_cast<std::uint32_t>(Content.size());
            h.DriveIndex = static_cast<std::uint16_t>(k + 1);
            h.Flags = k == 0 ? 0x80 : 0;
            Device.Flash.PutHeader(4 + k, h);
            for (std::uint32_t p = 1; p < 8; ++p) {
                // Pages 1 to 7 hold 7 x 512 = 3584 bytes per block. For block 5, page 3 starts at
                // (7 + 2) x 512 = 4608, so it holds the last 392 bytes and later pages stay empty.
                const std::size_t at = (k * 7 + p - 1) * 512;
                if (at < Content.size())
                    std::memcpy(Device.Flash.Page(4 + k, p), &Content[at],
                                std::min<std::size_t>(512, Content.size() - at));
            }
        }
        // The stored name contains a .. part, and the sanitising must drop it.
        Device.Flash.PutDriveName(4, u"Docs\\..\\report.bin");
        Recorder = std::make_unique<TRecorder>(ConnUsb20SpiAdapter, Ui, Device.Transport());
        ASSERT_TRUE(Recorder->IsConnected());
        Recorder->Refresh();
        Recorder->WaitForOperation();
        // The two blocks form one drive file.
        ASSERT_EQ(Recorder->GetDriveFileList()->Count(), 1);
    }
};

TEST_F(DriveDownload, AFileArrivesWholeUnderItsSanitisedName) {
    const TDriveFileInfo& file = *Recorder->GetDriveFileList()->Get(0);
    EXPECT_EQ(file.Name, "Docs\\..\\report.bin"); // the engine keeps the name as read
    // The Docs folder is made by the test because the download does not make it.
    fs::create_directories(Dir.Path / "Docs");
    const std::string path = DriveFilePcPath(Dir.Path.string(), file.Name);
    EXPECT_EQ(path, Dir.File("Docs/report.bin"));
    // Index 0 is the only file in the drive list.
    const TDownloadResult result = DownloadDriveFileTo(*Recorder, 0, path);
    ASSERT_EQ(result.Outcome.Kind, TKind::Succeeded) << result.Outcome.Message;
    EXPECT_EQ(result.Files, std::vector<std::string>{path});
    EXPECT_EQ(result.DataBytes, Content.size());
    EXPECT_EQ(FileBytes(path), Content);
    EXPECT_EQ(FilesIn(Dir.Path / "Docs"), std::vector<std::string>{"report.bin"});
}

TEST_F(DriveDownload, ACancelledOrFailedDownloadKeepsTheOldFileAndLeavesNoTemporary) {
    const std::string path = Dir.File("report.bin");
    std::ofstream(path) << "old";
    std::atomic<bool> polled{false};
    // Every flash read waits until the callback has run once. The callback cancels on that first
    // poll, so the cancel comes before any read completes.
    Device.BeforeCommand = [&](std::uint8_t command) {
        if (command == CmdFlashRead)
            testsupport::WaitUntil([&] { return polled.load(); });
    };
    TDownloadResult result = DownloadDriveFileTo(*Recorder, 0, path, [&](std::uint8_t) {
        polled = true;
        return true;
    });
    EXPECT_EQ(result.Outcome.Kind, TKind::Cancelled);
    EXPECT_TRUE(result.Files.empty());
    EXPECT_EQ(FileBytes(path), Bytes({'o', 'l', 'd'}));
    EXPECT_EQ(FilesIn(Dir.Path), std::vector<std::string>{"report.bin"});

    Device.BeforeCommand = nullptr;
    // A flash read is made to fail with RecErrChecksum, and the old file must stay intact again.
    Device.FailCommand(CmdFlashRead, 2, RecErrChecksum);
    result = DownloadDriveFileTo(*Recorder, 0, path);
    EXPECT_EQ(result.Outcome.Kind, TKind::ExchangeFailed);
    EXPECT_EQ(FileBytes(path), Bytes({'o', 'l', 'd'}));
    EXPECT_EQ(FilesIn(Dir.Path), std::vector<std::string>{"report.bin"});

    // Missing folders give CantCreate with ENOENT and the full path as FailedFile.
    result = DownloadDriveFileTo(*Recorder, 0, Dir.File("no/such/folder/report.bin"));
    EXPECT_EQ(result.Reason, TDownloadReason::CantCreate);
    EXPECT_EQ(result.FailedFile, Dir.File("no/such/folder/report.bin"));
    EXPECT_EQ(result.Errno, ENOENT);
    // Index 7 is beyond the one-file list, which gives RecorderFailed with a Failed outcome and no
    // file.
    result = DownloadDriveFileTo(*Recorder, 7, Dir.File("other.bin"));
    EXPECT_EQ(result.Reason, TDownloadReason::RecorderFailed);
    EXPECT_EQ(result.Outcome.Kind, TKind::Failed);
    EXPECT_EQ(FilesIn(Dir.Path), std::vector<std::string>{"report.bin"});
}

// A PC file stored in an image file's drive area with the error-correcting code, one of its
// 249-byte slots then damaged beyond correction on the image: the download keeps every byte
// that can be read, at its place and cut to the file's size, in place of the old PC file,
// and tells the user where the damage is. A move must not erase it: the outcome is no
// success.
TEST(DriveDownloadOfImage, OneUncorrectableSlotKeepsTheFileAndSaysWhere) {
    constexpr std::uint16_t PageSize = 2112;
    constexpr std::uint16_t PagesPerBlock = 64;
    TTempDir dir;
    TFakeUi ui;
    const std::string image = dir.File("memory.ovk");
    // An empty image file with 2112-byte pages and 64 pages per block is written, then connected
    // as an image.
    TFlashImage({PageSize, PagesPerBlock, 8, 1}).WriteImageFile(image);
    TRecorder recorder(ConnImageFile, ui);
    recorder.SetImageFileName(image);
    ASSERT_TRUE(recorder.IsConnected());
    const auto scan = [&] {
        recorder.Refresh();
        recorder.WaitForOperation();
        ASSERT_EQ(recorder.GetOutcome().Kind, TKind::Succeeded);
    };
    scan();

    // The random content is made the same on every run by a fixed seed.
    Bytes content(7972);
    std::mt19937 random(5);
    for (std::uint8_t& b : content)
        b = static_cast<std::uint8_t>(random());
    const std::string source = dir.File("source.bin");
    std::ofstream(source, std::ios::binary)
        .write(reinterpret_cast<const char*>(content.data()),
               static_cast<std::streamsize>(content.size()));
    TPosixFile sourceFile;
    ASSERT_TRUE(sourceFile.Open(source, TPosixFile::TMode::ReadOnly));
    // The file is written through the recorder into the image. It appears in the drive list only
    // after the rescan below.
    recorder.WriteDriveFile("report.bin", &sourceFile, TSystemTime{2024, 1, 1, 1, 0, 0, 0, 0});
    recorder.WaitForOperation();
    ASSERT_EQ(recorder.GetOutcome().Kind, TKind::Succeeded) << recorder.GetOutcome().Message;
    sourceFile.Close();
    scan();
    ASSERT_EQ(recorder.GetDriveFileList()->Count(), 1);
    // This is the first block of the stored file, where the damage is placed.
    const std::uint32_t block = recorder.GetDriveFileList()->Get(0)->Blocks.Get(0).Block;

    // Slot 1 of page 2 of the file's block: four bytes changed, more than the code corrects.
    {
        TPosixFile flash;
        ASSERT_TRUE(flash.Open(image, TPosixFile::TMode::ReadWrite));
        const std::uint64_t slot =
            PageSize + (std::uint64_t{block} * PagesPerBlock + 2) * PageSize + 256;
        // Four bytes of the slot are flipped by xor with 0x5A, in place in the image file.
        for (std::uint64_t at : {10, 60, 110, 250}) {
            std::uint8_t byte = 0;
            ASSERT_TRUE(flash.ReadExact(slot + at, &byte, 1));
            byte ^= 0x5A;
            ASSERT_TRUE(flash.WriteExact(slot + at, &byte, 1));
        }
    }

    const std::string target = dir.File("report.bin");
    std::ofstream(target) << "an older copy";
    const TDownloadResult result = DownloadDriveFileTo(recorder, 0, target);
    // The outcome is Damaged and not a success, yet the target is still listed as written.
    EXPECT_EQ(result.Outcome.Kind, TKind::Damaged);
    EXPECT_FALSE(result.Succeeded());
    EXPECT_EQ(result.Files, std::vector<std::string>{target});
    EXPECT_EQ(result.Outcome.Message,
              "ECC UNCORRECTABLE ERROR: the file report.bin was saved, but it holds bytes that "
              "could not be corrected, in page 2 of block 0.");
    const Bytes saved = FileBytes(target);
    // The saved file is cut to exactly the stored file size.
    ASSERT_EQ(saved.size(), content.size());
    // Page 1 of the block holds the file's first 8 x 249 bytes, so slot 1 of page 2 holds
    // those from 9 x 249 on: every other byte is the file's.
    const std::size_t damaged = 9 * 249;
    std::size_t same = 0;
    for (std::size_t i = 0; i < content.size(); ++i)
        if (i < damaged || i >= damaged + 249)
            same += saved[i] == content[i] ? 1 : 0;
    // Every byte outside the one damaged 249-byte range matches: 7972 - 249 = 7723.
    EXPECT_EQ(same, content.size() - 249) << "7,723 of 7,972 bytes read back";
    EXPECT_EQ(FilesIn(dir.Path),
              (std::vector<std::string>{"memory.ovk", "report.bin", "source.bin"}));
}

} // namespace
