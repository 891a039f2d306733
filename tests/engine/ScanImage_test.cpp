/*
 * Tests the recorder's scan of flash image files. Each test builds a TFlashImage in memory with
 * the fixture helpers, writes it to a temporary file, connects a TRecorder to it and checks the
 * results: the sound-recording list, drive-file list, free blocks, settings and reads. The
 * ScanOfImage fixture owns the temporary directory, a fake UI and the recorder. Its Scan helper
 * always runs the same order: write the image, create the recorder, set the file name and silence
 * option, Refresh, then WaitForOperation before anything is read. Reads go to a sink placed in
 * OutputSink for one operation: TBoundedSink caps what it accepts, while TCountingSink only
 * counts.
 */
#include <array>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "FixtureDevice.h"
#include "FixtureFlash.h"
#include "audio/CustomFile.h"
#include "engine/RecClasses.h"
#include "engine/RecClassesUtils.h"
#include "link/ImageFile.h"
#include "tests/support/TempDir.h"

namespace {

using namespace fixture;
using testsupport::TTempDir;

// 16 blocks of 16 pages of 2112 bytes: a block of plain 8 kHz sound lasts 2.106 s.
TFlashShape Shape(std::uint32_t blocks = 16, std::uint16_t firstRec = 1) {
    // Fields are, in order, page size, pages per block, block count and first recording block.
    // With the defaults, blocks 1 to 15 are scanned, since a block below the first recording block
    // is skipped (see the erased-memory test).
    return {2112, 16, blocks, firstRec};
}
// 33696 = 16 × 2112 − 64 − 16 × 2: a block's bytes less its 64-byte header and a 2-byte word on
// every page. Divided by 16000 bytes a second (8000 samples of 16 bits), that gives 2.106 s.
constexpr double PlainBlockSeconds = 33696.0 / 16000.0;
// One page's share is 2.106 / 16 = 0.131625 s. Tests multiply it to get page times: page 16 of a
// recording starting at 1000 lies at 1002.106.
constexpr double PlainPageSeconds = PlainBlockSeconds / 16;

// Takes a read's bytes up to a limit, then refuses: a read that would write without end
// fails instead of filling the memory.
class TBoundedSink : public TCustomFile {
public:
    // 8 << 20 = 8,388,608 bytes: room for the short reads that use this sink, far below what a
    // runaway pause would write.
    static constexpr std::size_t Limit = 8u << 20;
    // Never supplies data: the recorder only writes to this sink.
    std::int32_t Read(void*, std::int32_t) override { return 0; }
    std::int32_t Write(const void*, std::int32_t count) override {
        // A negative count, or one that would cross the limit, is refused whole, and Bytes keeps
        // only what was accepted before. Returning 0 instead of count reports that nothing was
        // written.
        if (count < 0 || Bytes + static_cast<std::size_t>(count) > Limit)
            return 0;
        Bytes += static_cast<std::size_t>(count);
        return count;
    }
    // Total accepted so far; ReadBounded returns it.
    std::size_t Bytes = 0;
};

// Recorder is replaced by every Scan and destroyed with the fixture; Ui is shared by every
// recorder the fixture makes.
struct ScanOfImage : ::testing::Test {
    TTempDir Dir;
    TFakeUi Ui;
    std::unique_ptr<TRecorder> Recorder;
    // Members are built in declaration order, so Dir exists before this asks it for a file name.
    // Moving Path above Dir would call File on an unbuilt directory.
    std::string Path = Dir.File("memory.ovk");

    // Writes the image, connects to it as an image file and scans it.
    TRecorder& Scan(const TFlashImage& flash, bool skipSilence = false,
                    const Bytes* settings = nullptr) {
        // The same path is rewritten on every call, so a test that scans twice sees only the last
        // image.
        flash.WriteImageFile(Path, settings);
        // A fresh recorder for each scan, so no list or state carries over from an earlier Scan.
        Recorder = std::make_unique<TRecorder>(ConnImageFile, Ui);
        Recorder->SetImageFileName(Path);
        // Set before Refresh: the skipSilence break case shows that this option changes the page
        // times the scan builds.
        Recorder->SetSkipSilence(skipSilence);
        EXPECT_TRUE(Recorder->IsConnected());
        // Refresh starts the scan and WaitForOperation blocks until it ends; state and outcome are
        // only meaningful after both.
        Recorder->Refresh();
        Recorder->WaitForOperation();
        EXPECT_EQ(Recorder->GetState(), StateIdle);
        // EXPECT rather than ASSERT: a failed scan is reported with its message, but the recorder
        // is still returned for further checks.
        EXPECT_EQ(Recorder->GetOutcome().Kind, TOperationOutcome::TKind::Succeeded)
            << Recorder->GetOutcome().Message;
        // The reference stays valid until the next Scan replaces Recorder.
        return *Recorder;
    }
    TSoundFileInfo* Recording(std::uint16_t number) {
        // Null when no recording has that number; tests ASSERT_NE on it before dereferencing.
        return Recorder->GetSoundFileList()->ByNumber(number);
    }
    // Reads the recording from its start for the duration into a bounded sink; the bytes the
    // read wrote, the read having succeeded.
    std::size_t ReadBounded(std::uint16_t number, std::uint32_t duration) {
        TBoundedSink sink;
        // Set for this one read only. The pointer is cleared below before the local sink goes out
        // of scope, so the recorder never keeps a pointer to a destroyed object.
        Recorder->OutputSink = &sink;
        // From second 0 of the recording for duration seconds.
        Recorder->ReadSoundFile(number, 0, duration);
        Recorder->WaitForOperation();
        Recorder->OutputSink = nullptr;
        EXPECT_EQ(Recorder->GetOutcome().Kind, TOperationOutcome::TKind::Succeeded)
            << Recorder->GetOutcome().Message;
        return sink.Bytes;
    }
    TDriveFileInfo* DriveFile(std::uint16_t number) {
        TDriveFileList* list = Recorder->GetDriveFileList();
        // Negative when no drive file has the number, which is mapped to null.
        const int index = list->FindByNumber(number);
        return index < 0 ? nullptr : list->Get(index);
    }
};

// The header of a later block of a recording, at its own time.
THeaderSpec LaterBlock(std::uint16_t number, std::uint16_t index, std::uint32_t time) {
    // Only number, index and time differ from a default THeaderSpec. Putting this over a block's
    // header moves that block's start time away from the continuous one.
    THeaderSpec h;
    h.Number = number;
    h.Index = index;
    h.Time = time;
    return h;
}

std::vector<std::uint32_t> BlocksOf(const TSoundFileInfo& r) {
    // Blocks in the order the recording lists them, which the scan sets by header time, not by
    // block number.
    std::vector<std::uint32_t> blocks;
    for (const TBlockEntry& e : r.Blocks.Entries())
        blocks.push_back(e.Block);
    return blocks;
}

TEST_F(ScanOfImage, AnErasedMemoryIsAllFree) {
    // Recording blocks start at 2, so blocks 2 to 15 are the 14 scanned, and all of them come out
    // free.
    TFlashImage flash(Shape(16, 2));
    THeaderSpec belowFirst;
    belowFirst.Number = 3;
    flash.PutHeader(1, belowFirst); // the recorder's own block: never scanned
    TRecorder& r = Scan(flash);
    EXPECT_EQ(r.GetSoundFileList()->Count(), 0);
    EXPECT_EQ(r.GetDriveFileList()->Count(), 0);
    ASSERT_EQ(r.FreeBlocks().Count(), 14);
    EXPECT_EQ(r.FreeBlocks().Get(0).Block, 2);
    // Each free block offers its 33792 bytes less the 64-byte header: 14 × 33728 = 472,192.
    EXPECT_EQ(r.GetFreeMemory(), 14 * (33792 - 64));
    // Total memory counts all 16 blocks at full size, including blocks 0 and 1 below the first
    // recording block.
    EXPECT_EQ(r.GetTotalMemory(), 16 * 33792);
    EXPECT_EQ(r.GetFreeDriveMemory(), r.GetFreeMemory());
    // A scan alone leaves the image unmodified.
    EXPECT_FALSE(r.IsModified());
    // Progress ends at 100 once the scan is waited for.
    EXPECT_EQ(r.GetProgress(), 100);
}

// A recorder's image of 65,536 blocks of 64 pages (8.9 GB, sparse here) connects in both
// image kinds, keeps its size, and its last block is scanned where it lies.
TEST_F(ScanOfImage, TheLargestImageConnectsInBothKinds) {
    // 65,536 blocks × 64 pages × 2112 bytes = 8,858,370,048 bytes, beyond 32 bits.
    constexpr std::uint32_t Blocks = 65'536;
    const TFlashShape shape{2112, 64, 2, 1};
    // 64-bit, so the products with Blocks below are computed in 64 bits; in 32 bits they would
    // wrap.
    const std::uint64_t blockBytes = std::uint64_t{2112} * 64;
    // One 2112-byte header page comes before the blocks.
    const std::uint64_t size = 2112 + Blocks * blockBytes;
    THeaderSpec last;
    last.Number = 7;
    last.Time = 123456;
    const Bytes header = last.ToBytes();
    // Both kinds open an image file; the demo kind also does, as TheDemoKindOpensAnImageOfItsOwn
    // shows.
    for (const std::uint32_t kind : {ConnImageFile, ConnDemo}) {
        SCOPED_TRACE(kind);
        // Each kind starts from a fresh file, so the second pass never sees what the first one
        // left.
        std::filesystem::remove(Path);
        TFlashImage(shape).WriteImageFile(Path);
        // The small image is grown to full size without writing its contents. The check below
        // expects the recorder to report all 65,536 blocks.
        std::filesystem::resize_file(Path, size);
        {
            std::fstream file(Path, std::ios::in | std::ios::out | std::ios::binary);
            // Offset of the last block, 2112 + 65,535 × 135,168. The header's three 20-byte copies
            // are written back to back there.
            file.seekp(static_cast<std::streamoff>(2112 + (Blocks - 1) * blockBytes));
            for (int copy = 0; copy < 3; ++copy)
                file.write(reinterpret_cast<const char*>(header.data()), 20);
        }
        Recorder = std::make_unique<TRecorder>(kind, Ui);
        Recorder->SetImageFileName(Path);
        ASSERT_TRUE(Recorder->IsConnected());
        // The geometry is known right after connecting, before any scan.
        EXPECT_EQ(Recorder->Geometry().TotalBlocks(), Blocks);
        Recorder->Refresh();
        Recorder->WaitForOperation();
        ASSERT_EQ(Recorder->GetOutcome().Kind, TOperationOutcome::TKind::Succeeded)
            << Recorder->GetOutcome().Message;
        EXPECT_EQ(Recorder->GetTotalMemory(), static_cast<std::int64_t>(Blocks * blockBytes));
        const TSoundFileInfo* recording = Recording(7);
        ASSERT_NE(recording, nullptr);
        // Block numbers count from 0, so 65,535 is the last block: the recording is found where it
        // lies.
        EXPECT_EQ(recording->Blocks.Get(0).Block, Blocks - 1);
        // Destroying the recorder closes the image before the size is checked. Connecting,
        // scanning and closing must leave the file's length as it was.
        Recorder.reset();
        EXPECT_EQ(std::filesystem::file_size(Path), size);
    }
}

// An image file that may not be written (a backup on read-only media; here a file of mode
// 0444 opened by a user without the right to override it) opens read-only: the lists and
// downloads work, every write is refused with a message that names the permission, and the
// file stays as it was.
TEST_F(ScanOfImage, AReadOnlyImageIsListedAndReadButNeverWritten) {
    TFlashImage flash(Shape());
    flash.PutContinuousRecording(1, 1000, {2, 3}, PlainBlockSeconds);
    // Both blocks get sound: page 0 after its 64-byte header, later pages from byte 0, each page
    // filled with its own index.
    for (const std::uint32_t block : {2u, 3u})
        for (std::uint32_t page = 0; page < 16; ++page)
            flash.FillSound(block, page, page == 0 ? 64 : 0, static_cast<std::uint8_t>(page));
    flash.WriteImageFile(Path);
    // The bytes before the test, compared at the end to show nothing was written.
    std::ifstream in(Path, std::ios::binary);
    const Bytes before{std::istreambuf_iterator<char>(in), {}};
    // Mode 0444: only a user allowed to override modes may write the file.
    ASSERT_EQ(::chmod(Path.c_str(), 0444), 0);
    // The directory must be readable and searchable by the unprivileged user the child becomes.
    ASSERT_EQ(::chmod(Dir.Path.c_str(), 0755), 0);

    // The child reports the names of failed checks through this pipe, because gtest expectations
    // made in a forked child would not reach the parent's results.
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    // Forking keeps the privilege drop below out of the test process itself.
    const pid_t child = ::fork();
    if (child == 0) {
        // Root may write any file: the checks run as a user who may not.
        if (::geteuid() == 0 &&
            (::setresgid(65534, 65534, 65534) != 0 || ::setresuid(65534, 65534, 65534) != 0))
            _exit(3);
        // Names of failed checks, each followed by "; "; empty means every check passed.
        std::string failures;
        auto check = [&](bool ok, const char* what) {
            if (!ok)
                failures += std::string(what) + "; ";
        };
        // A refusal must carry this exact wording; any other failure message counts as a failed
        // check.
        auto refused = [&](const std::string& message) {
            return message.find("is open read-only: there is no permission to write it") !=
                   std::string::npos;
        };
        {
            TFakeUi ui;
            TRecorder recorder(ConnImageFile, ui);
            recorder.SetImageFileName(Path);
            check(recorder.IsConnected(), "connects");
            // The read-only state is known right after connecting, before any scan.
            check(ImageFileIsReadOnly(), "read-only");
            recorder.Refresh();
            recorder.WaitForOperation();
            check(recorder.GetOutcome().Kind == TOperationOutcome::TKind::Succeeded, "scan");
            const TSoundFileInfo* r = recorder.GetSoundFileList()->ByNumber(1);
            check(r != nullptr && r->Blocks.Count() == 2, "listed");
            TBoundedSink sink;
            recorder.OutputSink = &sink;
            // Two seconds from the start; the recording holds 2 × 2.106 s.
            recorder.ReadSoundFile(1, 0, 2);
            recorder.WaitForOperation();
            recorder.OutputSink = nullptr;
            check(recorder.GetOutcome().Kind == TOperationOutcome::TKind::Succeeded &&
                      sink.Bytes > 0,
                  "download");
            // Marking a recording throws TERecXchange at once, so reaching the next line means the
            // mark was not refused.
            try {
                recorder.ChangeSoundFileStatus(1, StatusDownloaded);
                check(false, "mark refused");
            } catch (const TERecXchange& e) {
                check(refused(e.MessageUtf8()), "mark message");
            }
            // Erase and format run as operations and report their refusal in the outcome rather
            // than by throwing, so each one is waited for.
            for (const auto& start : std::vector<std::function<void()>>{
                     [&] { recorder.EraseSoundFile(1); }, [&] { recorder.FormatMemory(); }}) {
                start();
                recorder.WaitForOperation();
                check(recorder.GetOutcome().Kind != TOperationOutcome::TKind::Succeeded &&
                          refused(recorder.GetOutcome().Message),
                      "erase or format refused");
            }
            // These three settings writes throw at once, like the status mark.
            for (const auto& store : std::vector<std::function<void()>>{
                     [&] { recorder.StoreSettings(); }, [&] { recorder.SetDefault(); },
                     [&] { recorder.SetDefaultAndErase(); }}) {
                try {
                    store();
                    check(false, "settings refused");
                } catch (const TERecXchange& e) {
                    check(refused(e.MessageUtf8()), "settings message");
                }
            }
        }
        const ssize_t written = ::write(report[1], failures.data(), failures.size());
        // _exit, not exit or return: the forked copy of the test process must not run gtest's
        // teardown or flush stdio buffers it shares with the parent. A short pipe write gives exit
        // code 4.
        _exit(written == static_cast<ssize_t>(failures.size()) ? 0 : 4);
    }
    ::close(report[1]);
    std::string failures;
    char buffer[256];
    // Reads until end of file, since one pipe read may return less than the child wrote.
    for (ssize_t n; (n = ::read(report[0], buffer, sizeof buffer)) > 0;)
        failures.append(buffer, static_cast<std::size_t>(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Exit code 0 only when the drop worked and the report was written whole; otherwise the raw
    // status is printed.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(failures, "");
    std::ifstream after(Path, std::ios::binary);
    // The file must be byte for byte the same after all the refused writes.
    EXPECT_TRUE(Bytes(std::istreambuf_iterator<char>(after), {}) == before);
    ::chmod(Path.c_str(), 0644);
}

TEST_F(ScanOfImage, BlocksStoredOutOfOrderAreSortedByTime) {
    TFlashImage flash(Shape());
    // Blocks 6, 2 and 4 carry increasing times, so block 6 comes first in the list though its
    // number is the highest.
    flash.PutContinuousRecording(5, 1000, {6, 2, 4}, PlainBlockSeconds);
    flash.PutContinuousRecording(7, 2000, {3, 5}, PlainBlockSeconds);
    // Times compared as unsigned: 0x10 comes before 0x90000000.
    THeaderSpec late;
    late.Number = 9;
    late.Index = 2;
    late.Time = 0x90000000;
    flash.PutHeader(8, late);
    flash.PutPageInfoRange(8, 0, 16, 0x5555);
    THeaderSpec early = late;
    early.Index = 1;
    early.Time = 0x10;
    flash.PutHeader(9, early);
    flash.PutPageInfoRange(9, 0, 16, 0x5555);
    // Equal times: the block index decides.
    THeaderSpec tieSecond;
    tieSecond.Number = 11;
    tieSecond.Index = 2;
    tieSecond.Time = 3000;
    flash.PutHeader(10, tieSecond);
    THeaderSpec tieFirst = tieSecond;
    tieFirst.Index = 1;
    flash.PutHeader(11, tieFirst);

    Scan(flash);
    // Four recordings: 5, 7, 9 and 11.
    ASSERT_EQ(Recorder->GetSoundFileList()->Count(), 4);
    TSoundFileInfo* five = Recording(5);
    ASSERT_NE(five, nullptr);
    EXPECT_EQ(BlocksOf(*five), (std::vector<std::uint32_t>{6, 2, 4}));
    EXPECT_EQ(five->Name, "5");
    ASSERT_EQ(five->Pages.Count(), 48);
    // Page numbers are global, block × 16 + page: block 6's page 0 is 96, and block 4's last page
    // is 79.
    EXPECT_EQ(five->Pages.Get(0).Page, 6u * 16);
    EXPECT_EQ(five->Pages.Get(16).Page, 2u * 16);
    EXPECT_EQ(five->Pages.Get(47).Page, 4u * 16 + 15);
    // Page 16 opens block 2 at 1000 + 16 × 0.131625 = 1002.106, continuing straight on from block
    // 6.
    EXPECT_NEAR(five->Pages.Get(16).Time, 1000 + 16 * PlainPageSeconds, 1e-9);
    // Only the last of the 48 pages carries the end mark.
    EXPECT_EQ(five->Pages.Get(47).Break, 1);
    EXPECT_EQ(five->Pages.Get(46).Break, 0);
    // 48 × 0.131625 = 6.318 s, truncated to 6.
    EXPECT_EQ(five->Duration, static_cast<std::uint32_t>(48 * PlainPageSeconds));
    // Size counts whole blocks: 3 × 33792 = 101,376.
    EXPECT_EQ(five->Size, 3 * 33792);
    // Without a break inside, no voice parts are made.
    EXPECT_EQ(five->VoiceParts->Count(), 0);
    EXPECT_EQ(five->Start, UnixTimeToSystemTime(1000));
    EXPECT_EQ(BlocksOf(*Recording(7)), (std::vector<std::uint32_t>{3, 5}));
    EXPECT_EQ(BlocksOf(*Recording(9)), (std::vector<std::uint32_t>{9, 8}));
    EXPECT_EQ(BlocksOf(*Recording(11)), (std::vector<std::uint32_t>{11, 10}));
    // The 15 scanned blocks less the 3 + 2 + 2 + 2 used ones leave 6 free.
    EXPECT_EQ(Recorder->FreeBlocks().Count(), 15 - 9);
}

// One recording of two blocks; the first breaks after page 5 and resumes at page 6.
struct BreakCase {
    // Becomes the instantiated test's name suffix.
    const char* name;
    std::uint32_t resumeRecord; // the break record on page 6
    // Passed to SetSkipSilence before the scan.
    bool skipSilence;
    double expectedResume; // time of page 6
};

// Combines the ScanOfImage helpers with a BreakCase parameter.
class InnerBreak : public ScanOfImage, public ::testing::WithParamInterface<BreakCase> {};

TEST_P(InnerBreak, GivesTwoVoicePartsAndTheResumeTime) {
    const BreakCase& c = GetParam();
    TFlashImage flash(Shape());
    flash.PutContinuousRecording(4, 1000, {2, 3}, PlainBlockSeconds);
    THeaderSpec second;
    second.Number = 4;
    second.Index = 2;
    second.Time = 1102;
    // Block 3 is moved to 1102, about 100 s after its continuous time; the cases either fill this
    // gap or are bounded by it.
    flash.PutHeader(3, second);
    flash.PutPageInfo(2, 5, 0x55FF);
    // 0xFFFFFFFF in a case means no record is written on page 6 at all.
    if (c.resumeRecord != 0xFFFFFFFF)
        flash.PutBreakRecord(2, 6, c.resumeRecord);

    Scan(flash, c.skipSilence);
    TSoundFileInfo* r = Recording(4);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->Pages.Count(), 32);
    EXPECT_EQ(r->Pages.Get(5).Break, 1);
    // Page 5 still runs on from the block start: 1000 + 5 × 0.131625 = 1000.658125.
    EXPECT_NEAR(r->Pages.Get(5).Time, 1000 + 5 * PlainPageSeconds, 1e-9);
    EXPECT_NEAR(r->Pages.Get(6).Time, c.expectedResume, 1e-9);
    // Page 6's sound starts at 12, after the 12 bytes (three 4-byte copies) of the resume time.
    EXPECT_EQ(r->Pages.Get(6).DataOffset, 12u);
    EXPECT_EQ(r->Pages.Get(7).DataOffset, 0u);
    EXPECT_EQ(r->Pages.Get(16).DataOffset, 64u); // the next block's first page

    // The break splits the recording into parts of pages 0–5 and 6–31.
    ASSERT_EQ(r->VoiceParts->Count(), 2);
    TSoundFileInfo* first = r->VoiceParts->Get(0);
    TSoundFileInfo* second_ = r->VoiceParts->Get(1);
    EXPECT_EQ(first->Name, "4.1");
    EXPECT_EQ(second_->Name, "4.2");
    // Part numbers count from 1 within their recording.
    EXPECT_EQ(first->Number, 1);
    EXPECT_EQ(second_->Parent, r);
    EXPECT_EQ(first->Pages.Count(), 6);
    EXPECT_EQ(second_->Pages.Count(), 26);
    // The part's pages are the parent's own entries, not copies: their addresses match.
    EXPECT_EQ(&second_->Pages.Get(0), &r->Pages.Get(6));
    // 6 pages × 2112 = 12,672 bytes. Parts count pages, while the recording counts whole blocks.
    EXPECT_EQ(first->Size, 6 * 2112);
    // 6 × 0.131625 = 0.79 s truncates to 0; 26 pages give 3.42 s, so 3.
    EXPECT_EQ(first->Duration, static_cast<std::uint32_t>(6 * PlainPageSeconds));
    EXPECT_EQ(second_->Duration, static_cast<std::uint32_t>(26 * PlainPageSeconds));
    EXPECT_EQ(second_->Start, UnixTimeToSystemTime(static_cast<std::uint32_t>(c.expectedResume)));
    // The parent's duration runs from its start to the second part's end, the pause included. For
    // "resume": 1100 + 3.42 − 1000 = 103.42, so 103.
    EXPECT_EQ(r->Duration,
              static_cast<std::uint32_t>(c.expectedResume + 26 * PlainPageSeconds - 1000));
    // Parts take the parent's mode text.
    EXPECT_EQ(second_->ModeText, r->ModeText);
}

// A resume time between page 5 (1000.66) and the next block (1102) is taken. Skipping silence
// ignores it, so page 6 follows at 1000.79. An unwritten record, one before the break, or one past
// the next block all fall back to 1102.
INSTANTIATE_TEST_SUITE_P(
    Scan, InnerBreak,
    ::testing::Values(BreakCase{"resume", 1100, false, 1100.0},
                      BreakCase{"skipSilence", 1100, true, 1000 + 6 * PlainPageSeconds},
                      BreakCase{"unwritten", 0xFFFFFFFF, false, 1102.0},
                      BreakCase{"beforeTheBreak", 900, false, 1102.0},
                      BreakCase{"pastTheNextBlock", 5000, false, 1102.0}),
    [](const ::testing::TestParamInfo<BreakCase>& info) { return std::string(info.param.name); });

// Gaps the scan takes from flash: a pause a recorder records is kept, one longer than a day
// (a clock set anew, a stale block) is no pause: the sound goes on without it, the break
// still parts the voice.
// A pause the next block bounds is kept up to a month (a recorder left over a weekend); one
// that nothing after it bounds up to a day; beyond, the times are a clock's, not a pause.
TEST_F(ScanOfImage, APauseIsKeptAsLongAsTheNextBlockBoundsIt) {
    constexpr std::uint32_t Start = 1'000'000'000;
    constexpr std::uint32_t Day = 86400;
    // 630,720,000 s, leap days ignored; Start plus this still fits in 32 bits.
    constexpr std::uint32_t TwentyYears = 20u * 365 * Day;
    const struct {
        const char* name;
        // Header time of the recording's second block, block 3.
        std::uint32_t nextBlockTime;
        std::uint32_t resumeRecord; // on page 3 of the first block, after its break on page 2
        double expectedResume;      // time of the first block's page 3
    } cases[] = {
        {"three hours to the next block", Start + 3 * 3600, 0xFFFFFFFF, Start + 3 * 3600},
        {"three hours in the block", Start + 4 * 3600, Start + 3 * 3600, Start + 3 * 3600},
        {"25 hours to the next block", Start + 25 * 3600, 0xFFFFFFFF, Start + 25 * 3600},
        {"two days to the next block", Start + 2 * Day, 0xFFFFFFFF, Start + 2 * Day},
        {"three days in the block", Start + 3 * Day + 60, Start + 3 * Day, Start + 3 * Day},
        {"a month to the next block", Start + 31 * Day, 0xFFFFFFFF, Start + 31 * Day},
        {"a month and a day to the next block", Start + 32 * Day, 0xFFFFFFFF,
         Start + 3 * PlainPageSeconds},
        {"next block twenty years on", Start + TwentyYears, 0xFFFFFFFF,
         Start + 3 * PlainPageSeconds},
        {"resume twenty years on", Start + TwentyYears + 100, Start + TwentyYears,
         Start + 3 * PlainPageSeconds},
        {"next block at the end of time", 0xFFFFFF00, 0xFFFFFFFF, Start + 3 * PlainPageSeconds},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFlashImage flash(Shape());
        flash.PutContinuousRecording(4, Start, {2, 3}, PlainBlockSeconds);
        // Block 3's header gets the case's time in place of the continuous one.
        flash.PutHeader(3, LaterBlock(4, 2, c.nextBlockTime));
        // The break sits on page 2, so page 3 is where the sound resumes.
        flash.PutPageInfo(2, 2, 0x55FF);
        if (c.resumeRecord != 0xFFFFFFFF)
            flash.PutBreakRecord(2, 3, c.resumeRecord);
        Scan(flash);
        const TSoundFileInfo* r = Recording(4);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->Pages.Count(), 32);
        // Near 10^9 a double's step is about 1.2e-7 s, so a 1e-9 tolerance would be too tight
        // here.
        EXPECT_NEAR(r->Pages.Get(3).Time, c.expectedResume, 1e-6);
        EXPECT_EQ(r->VoiceParts->Count(), 2);
        // All 32 pages of sound: 32 × 0.131625 = 4.212 s.
        const double sound = 32 * PlainPageSeconds;
        // Pause plus sound. For three hours: 10800 − 0.394875 + 4.212 = 10803.8, so 10803. When no
        // pause is kept, the pause term is 0.
        EXPECT_EQ(r->Duration, static_cast<std::uint32_t>(c.expectedResume - Start -
                                                          3 * PlainPageSeconds + sound));
    }
}

// Counts what a read writes and keeps none of it: a pause of days is gigabytes of silence.
class TCountingSink : public TCustomFile {
public:
    std::int32_t Read(void*, std::int32_t) override { return 0; }
    std::int32_t Write(const void*, std::int32_t count) override {
        // Every write is taken whole; 64 bits hold the gigabytes that a pause of days produces.
        Bytes += static_cast<std::uint64_t>(count);
        return count;
    }
    std::uint64_t Bytes = 0;
};

// In the recording's last block nothing after a pause bounds it but its own resume time. One
// whose three copies agree and follow the page is kept as long as a pause between blocks (a
// recorder left over a weekend): listed, parting the voice and read as silence. One that only
// the vote of its copies gives is held to a day.
TEST_F(ScanOfImage, APauseInTheLastBlockIsKeptAsBetweenBlocks) {
    constexpr std::uint32_t Start = 1'000'000'000;
    constexpr std::uint32_t Day = 86400;
    // Page 3's time when the break adds no pause: Start + 3 × 0.131625 = Start + 0.394875.
    const double noPause = Start + 3 * PlainPageSeconds;
    const struct {
        const char* name;
        std::array<std::uint32_t, 3> copies; // the break record on page 3
        double expectedResume;               // time of page 3
    } cases[] = {
        {"three hours", {Start + 3 * 3600, Start + 3 * 3600, Start + 3 * 3600}, Start + 3 * 3600},
        {"a day", {Start + Day, Start + Day, Start + Day}, Start + Day},
        {"25 hours", {Start + 25 * 3600, Start + 25 * 3600, Start + 25 * 3600}, Start + 25 * 3600},
        {"a weekend",
         {Start + 2 * Day + 7, Start + 2 * Day + 7, Start + 2 * Day + 7},
         Start + 2 * Day + 7},
        {"a month", {Start + 31 * Day, Start + 31 * Day, Start + 31 * Day}, Start + 31 * Day},
        {"a month and a day", {Start + 32 * Day, Start + 32 * Day, Start + 32 * Day}, noPause},
        {"before the page", {Start - 60, Start - 60, Start - 60}, noPause},
        {"unwritten", {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}, noPause},
        // Copies 1 and 2 differ in every byte: the vote takes copy 3, which no copy vouches for.
        {"voted, three hours", {0x11111111, 0x22222222, Start + 3 * 3600}, Start + 3 * 3600},
        {"voted, a weekend", {0x11111111, 0x22222222, Start + 2 * Day}, noPause},
        {"copies 1 and 2 agree, 3 differs",
         {Start + 2 * Day, Start + 2 * Day, Start + 2 * Day + 1},
         noPause},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TFlashImage flash(Shape());
        // A single block, so nothing after the break bounds the pause but the record itself.
        flash.PutContinuousRecording(4, Start, {2}, PlainBlockSeconds);
        flash.PutPageInfo(2, 2, 0x55FF);
        for (int copy = 0; copy < 3; ++copy)
            Put32(flash.Page(2, 3) + 4 * copy, c.copies[copy]);
        Scan(flash);
        const TSoundFileInfo* r = Recording(4);
        ASSERT_NE(r, nullptr);
        ASSERT_EQ(r->Pages.Count(), 16);
        EXPECT_NEAR(r->Pages.Get(3).Time, c.expectedResume, 1e-6);
        // Zero for the noPause cases.
        const double pause = c.expectedResume - noPause;
        // The block's sound is 16 pages = 2.106 s. For three hours: 10800 − 0.394875 + 2.106 =
        // 10801.7, so 10801.
        EXPECT_EQ(r->Duration, static_cast<std::uint32_t>(pause + 16 * PlainPageSeconds));
        // The break parts the voice whether or not the pause is kept.
        ASSERT_EQ(r->VoiceParts->Count(), 2);
        EXPECT_EQ(r->VoiceParts->Get(1)->Start,
                  UnixTimeToSystemTime(static_cast<std::uint32_t>(c.expectedResume)));
    }
}

// The download of a recording paused over a weekend in its last block holds the pause as
// silence: two days of it between its two voice parts.
TEST_F(ScanOfImage, APauseInTheLastBlockIsReadAsSilence) {
    constexpr std::uint32_t Start = 1'000'000'000;
    // Two days, 172,800 s.
    constexpr std::uint32_t Weekend = 2 * 86400;
    TFlashImage flash(Shape());
    flash.PutContinuousRecording(4, Start, {2}, PlainBlockSeconds);
    flash.PutPageInfo(2, 2, 0x55FF);
    flash.PutBreakRecord(2, 3, Start + Weekend);
    Scan(flash);
    const TSoundFileInfo* r = Recording(4);
    ASSERT_NE(r, nullptr);
    // A counting sink, since two days of silence at 16000 bytes a second far exceed TBoundedSink's
    // 8 MiB.
    TCountingSink sink;
    Recorder->OutputSink = &sink;
    // The whole recording, pause included.
    Recorder->ReadSoundFile(4, 0, r->Duration);
    Recorder->WaitForOperation();
    Recorder->OutputSink = nullptr;
    ASSERT_EQ(Recorder->GetOutcome().Kind, TOperationOutcome::TKind::Succeeded)
        << Recorder->GetOutcome().Message;
    constexpr std::uint64_t BytesPerSecond = 16000;
    // (172,800 − 0.394875) × 16000 = 2,764,793,682 bytes: the silence between page 3's continuous
    // time and its resume time.
    const auto pauseBytes =
        static_cast<std::uint64_t>((Weekend - 3 * PlainPageSeconds) * BytesPerSecond);
    EXPECT_GE(sink.Bytes, pauseBytes);
    // The upper bound adds twice the block's bytes (16 × 2112 × 2 = 67,584) and two seconds of
    // slack (32,000).
    EXPECT_LE(sink.Bytes, pauseBytes + 16 * 2112 * 2 + 2 * BytesPerSecond);
}

// Found by fuzzing: an image of 6.9 KB whose recording breaks in its first block and goes on
// in a block dated at the end of the recorder's time listed 136 years and read them as
// silence. Now the pause is none: a few pages of sound, listed and read as such.
TEST_F(ScanOfImage, ASmallImageWithABlockAtTheEndOfTimeListsAndReadsItsSoundOnly) {
    // Pages of 512 bytes, 3 to a block, 4 blocks.
    const TFlashShape shape{512, 3, 4, 1};
    TFlashImage flash(shape);
    // The block length for this shape with type 0, parameter 0 at 8000 Hz, from the same helper
    // the codec test uses.
    const double blockSeconds = LayoutSecondsPerBlock(shape, 0, 0, 8000);
    flash.PutContinuousRecording(1, 0x10, {1, 2}, blockSeconds);
    // Block 2 is dated near the top of the 32-bit range, far past any pause the scan keeps.
    flash.PutHeader(2, LaterBlock(1, 2, 0xFFFFFF00));
    flash.PutPageInfo(1, 1, 0x55FF);
    flash.WriteImageFile(Path);
    // Confirms the image is as small as the one the comment above describes.
    ASSERT_LT(std::filesystem::file_size(Path), 7000u);

    Scan(flash);
    const TSoundFileInfo* r = Recording(1);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->Pages.Count(), 6);
    // Only the 6 pages' sound, 2 × blockSeconds, truncated.
    EXPECT_EQ(r->Duration, static_cast<std::uint32_t>(2 * blockSeconds));
    // At most the sound of 6 pages, 510 bytes each after their 2-byte word: 3060 bytes, with no
    // silence.
    EXPECT_LE(ReadBounded(1, r->Duration), std::size_t{6 * (512 - 2)});
}

// The reader's own bound: a page list whose times jump (as no scan makes them) is read with a
// pause no longer than the recording.
TEST_F(ScanOfImage, TheReadersPauseStaysWithinTheRecordingsLength) {
    TFlashImage flash(Shape());
    flash.PutContinuousRecording(4, 1000, {2, 3}, PlainBlockSeconds);
    // Not joining the first block: its page words are read.
    flash.PutHeader(3, LaterBlock(4, 2, 1102));
    flash.PutPageInfo(2, 2, 0x55FF);
    // 1001 lies between page 2 (1000.26) and the next block (1102), so the scan keeps it.
    flash.PutBreakRecord(2, 3, 1001);
    Scan(flash);
    TSoundFileInfo* r = Recording(4);
    ASSERT_NE(r, nullptr);
    ASSERT_EQ(r->Pages.Count(), 32);
    // Taken before the times are changed: the read is asked for the scan's own duration.
    const std::uint32_t duration = r->Duration;
    for (int i = 3; i < r->Pages.Count(); ++i)
        r->Pages.GetOwned(i).Time += 20.0 * 365 * 86400;
    // Bound: every page's sound bytes plus silence no longer than the duration at 16000 bytes a
    // second.
    EXPECT_LE(ReadBounded(4, duration),
              std::size_t{32} * (2112 - 2) + std::size_t{duration} * 16000);
}

TEST_F(ScanOfImage, ABreakInTheLastBlockWithoutResumeTimeGoesOnWithoutAGap) {
    TFlashImage flash(Shape());
    flash.PutContinuousRecording(4, 1000, {2}, PlainBlockSeconds);
    flash.PutPageInfo(2, 5, 0x55FF);
    // An unwritten record in the last block: nothing bounds a pause, so no gap is added.
    flash.PutBreakRecord(2, 6, 0xFFFFFFFF);
    Scan(flash);
    TSoundFileInfo* r = Recording(4);
    ASSERT_EQ(r->Pages.Count(), 16);
    // 1000 + 6 × 0.131625 = 1000.78975: page 6 follows page 5 directly.
    EXPECT_NEAR(r->Pages.Get(6).Time, 1000 + 6 * PlainPageSeconds, 1e-9);
    // Still two parts: the break divides the voice even without a pause.
    EXPECT_EQ(r->VoiceParts->Count(), 2);
}

TEST_F(ScanOfImage, APartlyFilledLastBlockEndsWithItsFirstUnwrittenPage) {
    TFlashImage flash(Shape());
    flash.PutContinuousRecording(2, 1000, {4, 5}, PlainBlockSeconds);
    // Pages 5 to 15 of block 5 are left unwritten.
    flash.PutPageInfoRange(5, 5, 16, 0xFFFF);
    Scan(flash);
    TSoundFileInfo* r = Recording(2);
    // All 16 pages of block 4, plus pages 0–5 of block 5, the first unwritten page included as the
    // end.
    ASSERT_EQ(r->Pages.Count(), 16 + 6);
    // Page 21 is block 5's page 5: 5 × 16 + 5 = 85.
    EXPECT_EQ(r->Pages.Get(21).Page, 5u * 16 + 5);
    EXPECT_EQ(r->Pages.Get(21).Break, 1);
    // An end mark on the last page makes no parts.
    EXPECT_EQ(r->VoiceParts->Count(), 0);
    // 22 × 0.131625 = 2.896 s, so 2.
    EXPECT_EQ(r->Duration, static_cast<std::uint32_t>(22 * PlainPageSeconds));
    // Size still counts both whole blocks.
    EXPECT_EQ(r->Size, 2 * 33792);
}

TEST_F(ScanOfImage, ABlockWhoseFirstPageEndsTheSoundStillCounts) {
    // The block before ends on a break page: the next block's page 0 is still taken.
    TFlashImage flash(Shape());
    flash.PutContinuousRecording(2, 1000, {4, 5}, PlainBlockSeconds);
    THeaderSpec later;
    later.Number = 2;
    later.Index = 2;
    later.Time = 1300;
    // Block 5 starts at 1300, not at its continuous time.
    flash.PutHeader(5, later);
    flash.PutPageInfo(4, 15, 0x55FF);
    flash.PutPageInfo(5, 0, 0x55FF);
    // The rest of block 5 is unwritten, so only its page 0 counts.
    flash.PutPageInfoRange(5, 1, 16, 0xFFFF);
    Scan(flash);
    TSoundFileInfo* r = Recording(2);
    // All 16 pages of block 4, plus block 5's page 0.
    ASSERT_EQ(r->Pages.Count(), 17);
    EXPECT_EQ(r->Pages.Get(16).Page, 5u * 16);
    EXPECT_NEAR(r->Pages.Get(16).Time, 1300.0, 1e-9); // the next block's time after a break
    EXPECT_EQ(r->VoiceParts->Count(), 2);
}

TEST_F(ScanOfImage, ContinuityToleranceIsFivePercentButAtLeastOneSecond) {
    struct Case {
        std::uint16_t pageSize;
        std::uint32_t nextAfterStart; // seconds from the block's time to the next block's
        bool continuous;
    };
    // uLaw at 4000 Hz: pages of 2006 bytes give 8.0 s blocks (tolerance 1.0 s), pages of
    // 2503 bytes with 64 pages give 40.0 s blocks (tolerance 2.0 s).
    const Case cases[] = {{2006, 9, true},  {2006, 7, true},  {2006, 10, false}, {2006, 6, false},
                          {2503, 42, true}, {2503, 38, true}, {2503, 43, false}, {2503, 37, false}};
    for (const Case& c : cases) {
        // 2006-byte pages come 16 to a block, 2503-byte pages 64.
        const std::uint16_t pages = c.pageSize == 2006 ? 16 : 64;
        // 16 × 2006 − 64 − 16 × 2 = 32,000 bytes of one-byte uLaw samples at 4000 Hz = 8.0 s.
        // Likewise, 64 × 2503 − 64 − 64 × 2 = 160,000 bytes = 40.0 s.
        TFlashImage flash({c.pageSize, pages, 4, 1});
        THeaderSpec h;
        h.Number = 1;
        h.Type = 1;
        h.Param = 0;
        // Rate 4 gives 4000 Hz, as in the codec cases.
        h.Rate = 4;
        h.Time = 1000;
        flash.PutHeader(1, h);
        h.Index = 2;
        // For 8 s blocks, a second block at 7 or 9 s is within 1 s, and at 6 or 10 s it is not.
        // For 40 s blocks, 38 or 42 s is within 2 s, and 37 or 43 s is not. The bound is
        // inclusive.
        h.Time = 1000 + c.nextAfterStart;
        flash.PutHeader(2, h);
        flash.PutPageInfoRange(2, 0, pages, 0x5555);
        // Only a block read as broken finds these words: it then ends after page 0.
        flash.PutPageInfoRange(1, 0, pages, 0x55FF);
        Scan(flash);
        TSoundFileInfo* r = Recording(1);
        ASSERT_NE(r, nullptr);
        EXPECT_NEAR(r->SecondsPerBlock, c.pageSize == 2006 ? 8.0 : 40.0, 1e-6);
        // Continuous: both blocks whole. Otherwise block 1 stops after its page 0, and block 2's
        // pages follow.
        EXPECT_EQ(r->Pages.Count(), c.continuous ? 2 * pages : 1 + pages)
            << c.pageSize << " next after " << c.nextAfterStart;
    }
}

TEST_F(ScanOfImage, OneDamagedHeaderCopyIsOutvoted) {
    struct Case {
        const char* name;
        // Each damaged copy XORs byte 2 with 0x11, 0x22 or 0x33 by its index, so no two damaged
        // copies agree.
        std::vector<int> damagedCopies; // each damaged differently at byte 2
        bool badCrc;
        bool found;
    };
    const Case cases[] = {{"first", {0}, false, true},
                          {"second", {1}, false, true},
                          {"third", {2}, false, true},
                          {"first and third", {0, 2}, false, false},
                          {"all three", {0, 1, 2}, false, false},
                          {"bad crc", {}, true, false}};
    for (const Case& c : cases) {
        TFlashImage flash(Shape());
        THeaderSpec h;
        h.Number = 6;
        h.Time = 1000;
        flash.PutHeader(3, h);
        // The valid 20-byte header, as PutHeader wrote it into all three copies.
        Bytes good = h.ToBytes();
        for (int copy : c.damagedCopies) {
            Bytes bad = good;
            bad[2] ^= static_cast<std::uint8_t>(0x11 * (copy + 1));
            flash.PutHeaderCopy(3, copy, bad);
        }
        if (c.badCrc) {
            // Flips a bit of byte 19 and writes the result to all three copies. They agree with
            // each other, yet the case expects the header rejected.
            good[19] ^= 0x40;
            for (int copy = 0; copy < 3; ++copy)
                flash.PutHeaderCopy(3, copy, good);
        }
        Scan(flash);
        // One bad copy is outvoted by two good ones; two differently damaged copies leave no
        // majority.
        EXPECT_EQ(Recording(6) != nullptr, c.found) << c.name;
        // A block with an invalid header belongs to no list.
        EXPECT_EQ(Recorder->FreeBlocks().Count(), 14) << c.name;
        // Block 3 must not appear among the free blocks either.
        bool listedFree = false;
        for (const TBlockEntry& e : Recorder->FreeBlocks().Entries())
            listedFree = listedFree || e.Block == 3;
        EXPECT_FALSE(listedFree) << c.name;
    }
}

TEST_F(ScanOfImage, EachCodecGivesItsFormatAndModeText) {
    struct Case {
        std::uint8_t type, param, rate;
        std::uint32_t hz;
        std::uint8_t source;
        const char* mode;
        std::uint32_t firstOffset, laterOffset;
    };
    // Fields: header type, parameter and rate, then the expected sample rate, compression and mode
    // text, and the sound offsets of a block's first and later pages.
    const Case cases[] = {
        {0, 0, 3, 8000, SourceNone, "8000 Hz; No compress; ", 64, 0},
        {1, 2, 1, 20000, SourceULaw, "20000 Hz; uLaw; ", 64, 0},
        {2, 2, 3, 8000, SourceAdpcm4, "8000 Hz; ADPCM 4 bit; ", 66, 2},
        {2, 1, 4, 4000, SourceAdpcm2, "4000 Hz; ADPCM 2 bit; ", 66, 2},
        {0, 0, 5, 16000, SourceNone, "16000 Hz; No compress; ", 64, 0},
    };
    for (const Case& c : cases) {
        TFlashImage flash(Shape());
        THeaderSpec h;
        h.Type = c.type;
        h.Param = c.param;
        h.Rate = c.rate;
        h.Time = 1000;
        // The block length for this codec and shape, used both to lay out the recording and as the
        // expected SecondsPerBlock.
        const double seconds = LayoutSecondsPerBlock(flash.Shape(), c.type, c.param, c.hz);
        flash.PutContinuousRecording(1, 1000, {1, 2}, seconds, h);
        Scan(flash);
        TSoundFileInfo* r = Recording(1);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->ModeText, c.mode);
        EXPECT_EQ(r->SourceCompression, c.source) << c.mode;
        EXPECT_NEAR(r->SecondsPerBlock, seconds, 1e-4) << c.mode;
        EXPECT_NEAR(r->SecondsPerPage, seconds / 16, 1e-9) << c.mode;
        EXPECT_EQ(r->WaveFormat.SamplesPerSec, c.hz);
        EXPECT_EQ(r->WaveFormat.Channels, 1);
        EXPECT_EQ(r->WaveFormat.BitsPerSample, 16);
        // ADPCM pages start 2 bytes further in than the others: at 66 after the header, and at 2
        // on later pages.
        EXPECT_EQ(r->Pages.Get(0).DataOffset, c.firstOffset) << c.mode;
        EXPECT_EQ(r->Pages.Get(1).DataOffset, c.laterOffset) << c.mode;
        // Two blocks of 16 pages for every codec.
        EXPECT_EQ(r->Pages.Count(), 32) << c.mode;
    }
}

TEST_F(ScanOfImage, StatusCyclicAndVasMarks) {
    struct Case {
        std::uint8_t byte11, cyclic, status;
        const char* mode;
    };
    // Fields: the header's status byte, the cyclic flag, then the expected status and mode text.
    const Case cases[] = {
        {0x41, 1, StatusDownloaded, "8000 Hz; No compress;  Circular; VAS; "},
        {0x81, 0, StatusUploaded, "8000 Hz; No compress; "},
        {0xC0, 0, StatusNotDownloaded, "8000 Hz; No compress; "},
        {0x01, 0, StatusNotDownloaded, "8000 Hz; No compress; VAS; "},
    };
    for (const Case& c : cases) {
        TFlashImage flash(Shape());
        THeaderSpec h;
        h.Status = c.byte11;
        h.Cyclic = c.cyclic;
        // A single block carrying the case's status and cyclic fields.
        flash.PutContinuousRecording(1, 1000, {1}, PlainBlockSeconds, h);
        Scan(flash);
        TSoundFileInfo* r = Recording(1);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->Status, c.status) << int(c.byte11);
        EXPECT_EQ(r->ModeText, c.mode) << int(c.byte11);
    }
}

Bytes CallData(std::uint16_t length, bool call, bool outgoing, std::vector<std::uint8_t> digits,
               std::uint8_t count) {
    // 26 bytes: length at 0, call flag at 2, direction at 4, digit count at 5, and up to 20 digits
    // from byte 6.
    Bytes d(26, 0);
    Put16(&d[0], length);
    d[2] = call ? 1 : 0;
    d[4] = outgoing ? 1 : 0;
    d[5] = count;
    // Stops at 20 digits, so the writes end at byte 25 inside the buffer, whatever the count says.
    for (std::size_t i = 0; i < digits.size() && i < 20; ++i)
        d[6 + i] = digits[i];
    return d;
}

TEST_F(ScanOfImage, CallInformationOfTheFirstBlock) {
    struct Case {
        const char* name;
        Bytes data;
        std::string callText;
        std::uint32_t firstOffset;
    };
    const std::vector<std::uint8_t> twentyFive(25, 7);
    // When the data fits, firstOffset is 64 + 26 = 90; a length of 5000 runs to the page end, 2112
    // − 2 = 2110. Digit 10 prints as 0, so {3, 10, 5} reads 305, and of 25 digits only 20 are
    // kept.
    const Case cases[] = {
        {"outgoing", CallData(26, true, true, {3, 10, 5}, 3), "Out \xE2\x84\x96 305", 90},
        {"incoming", CallData(26, true, false, {1, 2}, 2), "In \xE2\x84\x96 12", 90},
        {"no call", CallData(26, false, false, {}, 0), "", 90},
        {"too many digits", CallData(26, true, true, twentyFive, 25),
         "Out \xE2\x84\x96 " + std::string(20, '7'), 90},
        {"length past the page", CallData(5000, true, true, {9}, 1), "Out \xE2\x84\x96 9", 2110},
    };
    for (const Case& c : cases) {
        TFlashImage flash(Shape());
        THeaderSpec h;
        h.Flags = 0x80;
        flash.PutContinuousRecording(1, 1000, {1, 2}, PlainBlockSeconds, h);
        flash.PutFirstBlockData(1, c.data);
        Scan(flash);
        TSoundFileInfo* r = Recording(1);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->CallText, c.callText) << c.name;
        const std::string mode = "8000 Hz; No compress; ";
        // Call text, when present, leads the mode text with "; " between them.
        EXPECT_EQ(r->ModeText, c.callText.empty() ? mode : c.callText + "; " + mode) << c.name;
        EXPECT_EQ(r->Pages.Get(0).DataOffset, c.firstOffset) << c.name;
        EXPECT_EQ(r->Pages.Get(16).DataOffset, 64u) << c.name; // later blocks carry no data
    }
}

TEST_F(ScanOfImage, DriveFilesInFolders) {
    // 24 blocks, of which 1 to 23 are scanned.
    TFlashImage flash(Shape(24));
    auto driveBlock = [&](std::uint32_t block, std::uint16_t number, std::uint16_t index,
                          std::uint32_t size, std::uint8_t folder, const std::u16string& name) {
        // Time is 5000 + number, so each file's date is distinct. The folder flag goes into the
        // Cyclic field.
        THeaderSpec h;
        h.Drive = true;
        h.Number = number;
        h.Time = 5000 + number;
        h.DriveIndex = index;
        h.DriveSize = size;
        h.Cyclic = folder;
        flash.PutHeader(block, h);
        flash.PutDriveName(block, name);
    };
    // File 3's blocks are stored out of order, with wrong names on its later blocks; the expected
    // name is the one on the block with index 1.
    driveBlock(9, 3, 2, 70000, 0, u"wrong");
    driveBlock(4, 3, 3, 70000, 0, u"wrong too");
    driveBlock(7, 3, 1, 70000, 0, u"Docs\\Report.txt");
    // Folder entry: number 1, size 0.
    driveBlock(10, 1, 1, 0, 1, u"Docs");
    // File 4 has indices 1 and 3; index 2 is absent.
    driveBlock(11, 4, 1, 100, 0, u"gap.bin");
    driveBlock(12, 4, 3, 100, 0, u"gap.bin");
    driveBlock(13, 5, 1, 100000, 0, u"big.bin"); // one block holds 15 x 8 x 249 bytes
    driveBlock(14, 6, 1, 10, 0, u"");
    flash.PutDriveName(14, std::u16string(2000, u'x'), false); // runs to the page's end
    driveBlock(15, 7, 1, 10, 0, u"a\U0001F600\xD800z");

    Scan(flash);
    // Files 1, 3, 4, 5, 6 and 7: one entry per number, however many blocks it has.
    ASSERT_EQ(Recorder->GetDriveFileList()->Count(), 6);
    TDriveFileInfo* report = DriveFile(3);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report->Name, "Docs\\Report.txt");
    EXPECT_EQ(report->Size, 70000);
    EXPECT_EQ(report->Date, UnixTimeToSystemTime(5003));
    EXPECT_EQ(report->Folder, 0);
    EXPECT_EQ(report->Incomplete, 0);
    // Blocks in drive-index order: 7, 9, 4.
    ASSERT_EQ(report->Blocks.Count(), 3);
    EXPECT_EQ(report->Blocks.Get(0).Block, 7);
    EXPECT_EQ(report->Blocks.Get(1).Block, 9);
    EXPECT_EQ(report->Blocks.Get(2).Block, 4);
    EXPECT_EQ(report->FirstHeader.DriveBlockIndex(), 1);

    TDriveFileInfo* folder = DriveFile(1);
    EXPECT_EQ(folder->Name, "Docs");
    EXPECT_EQ(folder->Folder, 1);
    EXPECT_EQ(folder->Size, 0);
    EXPECT_EQ(Recorder->GetDriveFileList()->IndexOfName("Docs"),
              Recorder->GetDriveFileList()->FindByNumber(1));

    EXPECT_EQ(DriveFile(4)->Incomplete, 1); // block 2 of the file is missing
    // The declared 100,000 bytes are cut to the 29,880 its one block holds, and the file is marked
    // incomplete.
    EXPECT_EQ(DriveFile(5)->Size, 15 * 8 * 249);
    EXPECT_EQ(DriveFile(5)->Incomplete, 1);
    // (2112 − 2 − 64) / 2 = 1023 characters: the name fills the page after the header up to the
    // page word, two bytes a character.
    EXPECT_EQ(DriveFile(6)->Name, std::string((2112 - 2 - 64) / 2, 'x'));
    // The surrogate pair becomes one four-byte character; the unpaired surrogate is replaced by a
    // three-byte character, and the z after it is kept.
    EXPECT_EQ(DriveFile(7)->Name, "a\xF0\x9F\x98\x80\xEF\xBF\xBDz");
    EXPECT_EQ(Recorder->GetSoundFileList()->Count(), 0);
    // The 23 scanned blocks less the 9 drive blocks.
    EXPECT_EQ(Recorder->FreeBlocks().Count(), 23 - 9);
}

Bytes SettingsBytes() {
    // 356 bytes, 0xFF where nothing is set. Eight profiles of 37 bytes fill bytes 0–295, the
    // common fields follow, and 13 tag/value pairs fill bytes 330–355.
    Bytes s(356, 0xFF);
    for (int i = 0; i < 8; ++i) {
        std::uint8_t* p = &s[37 * i];
        std::fill(p, p + 37, std::uint8_t{0});
        p[1] = 50; // stale numbers
        p[10] = 3;
        // Stored as the byte 246; the test expects it read back as −10.
        p[29] = static_cast<std::uint8_t>(-10);
    }
    s[37 * 1 + 10] = 6; // no such rate
    s[37 * 2 + 11] = 3; // no such compression
    s[296] = 5;
    s[297] = 1;
    s[298] = 0; // access level
    Put16(&s[299], 10);
    Put16(&s[301], 2000);
    Put16(&s[303], 2500);
    Put16(&s[305], 3000);
    s[307] = 1;
    s[308] = 9; // current profile
    const char pw[] = "zzz";
    // Copies the terminating zero too: 4 bytes.
    std::copy(pw, pw + 4, &s[309]);
    const std::uint8_t tags[13] = {0x7C, 0x7E, 0x7F, 0xA1, 0xA2, 0xA3, 0xA4,
                                   0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA};
    for (int i = 0; i < 13; ++i) {
        s[330 + 2 * i] = tags[i];
        // Values 1 to 13 in tag order, so tag 0xA5, the eighth, holds 8.
        s[331 + 2 * i] = static_cast<std::uint8_t>(i + 1);
    }
    return s;
}

// Reads at most count bytes; a shorter file leaves the rest zero.
Bytes ReadFileBytes(const std::string& path, std::size_t count) {
    std::ifstream in(path, std::ios::binary);
    Bytes b(count);
    in.read(reinterpret_cast<char*>(b.data()), static_cast<std::streamsize>(count));
    return b;
}

TEST_F(ScanOfImage, SettingsAreReadNormalisedAndStoredBackWithAValidHeader) {
    const Bytes settings = SettingsBytes();
    TFlashImage flash(Shape());
    Scan(flash, false, &settings);
    const TRecSettings& s = Recorder->Settings();
    // Out-of-range values come back normalised: profile 9 becomes 0, access level 0 becomes 1,
    // rate 6 becomes 4, compression 3 becomes 0, and a stale number becomes the profile's position
    // + 1.
    EXPECT_EQ(s.CurrentProfile, 0);
    EXPECT_EQ(s.AccessLevel, 1);
    EXPECT_EQ(s.Profiles[1].SampleRate, 4);
    EXPECT_EQ(s.Profiles[2].Compress, 0);
    EXPECT_EQ(s.Profiles[7].Number, 8);
    EXPECT_EQ(s.Profiles[0].VasLevel, -10); // an image holds the level as it is
    EXPECT_EQ(s.SearchStep, 5);
    EXPECT_EQ(s.BatteryThresholds[3], 3000);
    ASSERT_NE(s.FindLineParam(0xA5), nullptr);
    EXPECT_EQ(s.FindLineParam(0xA5)->Value, 8);
    EXPECT_EQ(s.Password, NoPasswordBlock); // never taken from the image
    EXPECT_EQ(Ui.Restores, 1);

    // The image's own password still unlocks the settings, though Settings() does not show it.
    ASSERT_TRUE(Recorder->CheckPassword("zzz"));
    TRecSettings& edit = Recorder->Settings();
    edit.CurrentProfile = 3;
    edit.Profiles[1].VasLevel = -30;
    // Edited, yet written back as 2, profile 1's position + 1: the store does not keep a typed
    // number.
    edit.Profiles[1].Number = 40;
    edit.LineParams[0].Value = 0x0C;
    edit.Password = *MakePasswordField("new");
    Recorder->StoreSettings();

    // The file's first 730 bytes: the settings start at file byte 308, and the header's CRC sits
    // at 728.
    const Bytes header = ReadFileBytes(Path, 730);
    EXPECT_EQ(Get16(&header[728]), ImageHeaderLayoutCrc(header.data()));
    // Current profile: settings byte 308, at file byte 616.
    EXPECT_EQ(header[308 + 308], 3);
    // Profile 1's VAS level at 308 + 37 + 29.
    EXPECT_EQ(header[308 + 37 + 29], static_cast<std::uint8_t>(-30));
    EXPECT_EQ(header[308 + 37 + 1], 2);
    EXPECT_EQ(header[308 + 330 + 1], 0x0C); // the line parameters go back too
    // The password at settings byte 309, zero-terminated.
    EXPECT_EQ(std::string(&header[617], &header[620]), "new");
    EXPECT_EQ(header[620], 0);
    EXPECT_EQ(Recorder->Settings().Profiles[1].VasLevel, -30);

    // The new password is the image's now; a fresh object reads everything back.
    EXPECT_FALSE(Recorder->CheckPassword("zzz"));
    EXPECT_TRUE(Recorder->CheckPassword("new"));
    TFakeUi otherUi;
    // A new recorder on the same file shows the values reached the file, not only the object.
    TRecorder again(ConnImageFile, otherUi);
    again.SetImageFileName(Path);
    ASSERT_TRUE(again.IsConnected());
    again.ReadSettings();
    EXPECT_EQ(again.Settings().LineParams[0].Value, 0x0C);
    EXPECT_EQ(again.Settings().CurrentProfile, 3);
}

TEST_F(ScanOfImage, TheDemoKindOpensAnImageOfItsOwn) {
    TFlashImage flash(Shape());
    flash.PutContinuousRecording(3, 1000, {2}, PlainBlockSeconds);
    flash.WriteImageFile(Path);
    // Given an existing valid image, the demo kind opens it as it is and finds its recording.
    TRecorder demo(ConnDemo, Ui);
    demo.SetImageFileName(Path);
    ASSERT_TRUE(demo.IsConnected());
    demo.Refresh();
    demo.WaitForOperation();
    EXPECT_NE(demo.GetSoundFileList()->ByNumber(3), nullptr);
}

// The emulation's image with a good header but its data area gone connects again: it is
// made anew as a missing one is.
TEST_F(ScanOfImage, TheDemoKindRepairsAnImageWhoseDataAreaIsDamaged) {
    TFlashImage flash(Shape());
    flash.PutContinuousRecording(3, 1000, {2}, PlainBlockSeconds);
    flash.WriteImageFile(Path);
    std::filesystem::resize_file(Path, 2112 + 100); // the header stays, the blocks are gone
    {
        TRecorder image(ConnImageFile, Ui);
        image.SetImageFileName(Path);
        // The image kind refuses the truncated file.
        EXPECT_FALSE(image.IsConnected());
    }
    TRecorder demo(ConnDemo, Ui);
    demo.SetImageFileName(Path);
    ASSERT_TRUE(demo.IsConnected());
    demo.Refresh();
    demo.WaitForOperation();
    EXPECT_EQ(demo.GetOutcome().Kind, TOperationOutcome::TKind::Succeeded);
    EXPECT_EQ(demo.GetSoundFileList()->Count(), 0);
    // 63 free blocks: the image made anew does not have the 16-block shape written here.
    EXPECT_EQ(demo.FreeBlocks().Count(), 63);
}

TEST_F(ScanOfImage, BadImagesAreRefusedCleanly) {
    TFlashImage flash(Shape());
    flash.WriteImageFile(Path);
    const Bytes good = ReadFileBytes(Path, std::filesystem::file_size(Path));
    // Applies a change, then recomputes the header CRC over it, so only the changed field makes
    // the image bad.
    auto withHeader = [&](auto change) {
        Bytes b = good;
        change(b);
        Put16(&b[728], ImageHeaderLayoutCrc(b.data()));
        return b;
    };
    // A fixed seed keeps the garbage the same on every run.
    std::mt19937 random(7);
    Bytes garbage(70000);
    for (auto& byte : garbage)
        byte = static_cast<std::uint8_t>(random());
    struct Case {
        const char* name;
        Bytes file;
    };
    const Case cases[] = {
        {"zero page size", withHeader([](Bytes& b) { Put16(&b[300], 0); })},
        {"zero pages per block", withHeader([](Bytes& b) { Put16(&b[302], 0); })},
        {"tiny pages", withHeader([](Bytes& b) { Put16(&b[300], 100); })},
        {"first block past the end", withHeader([](Bytes& b) { Put16(&b[298], 500); })},
        {"blocks past the end", withHeader([](Bytes& b) { Put16(&b[302], 4000); })},
        {"bad header crc",
         [&] {
             Bytes b = good;
             b[300] ^= 1;
             return b;
         }()},
        {"no magic",
         [&] {
             Bytes b = good;
             // Zeroes the first byte of the data area, just after the 2112-byte header page.
             b[2112] = 0;
             return b;
         }()},
        {"header only", Bytes(good.begin(), good.begin() + 730)},
        {"garbage", garbage},
        {"empty", Bytes()},
    };
    for (const Case& c : cases) {
        {
            std::ofstream out(Path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(c.file.data()),
                      static_cast<std::streamsize>(c.file.size()));
        }
        TRecorder recorder(ConnImageFile, Ui);
        recorder.SetImageFileName(Path);
        EXPECT_FALSE(recorder.IsConnected()) << c.name;
        // Refresh on a recorder that is not connected throws at once and starts no operation, so
        // the state stays idle.
        EXPECT_THROW(recorder.Refresh(), TERecXchange) << c.name;
        EXPECT_EQ(recorder.GetState(), StateIdle) << c.name;
    }
}

TEST_F(ScanOfImage, GarbageBlocksScanWithoutHarm) {
    // 64 blocks, of which 1 to 63 are scanned.
    TFlashImage flash(Shape(64));
    std::mt19937 random(11);
    // Everything from block 1 onward is random; block 0's 2112 × 16 bytes keep the image's own
    // contents.
    for (std::size_t i = std::size_t{2112} * 16; i < flash.Data().size(); ++i)
        flash.Data()[i] = static_cast<std::uint8_t>(random());
    // A few valid headers over random pages, with random first-block data.
    for (std::uint32_t b : {5u, 9u, 20u}) {
        THeaderSpec h;
        h.Number = static_cast<std::uint16_t>(b);
        h.Flags = 0x80;
        // Types 2, 0 and 2 for blocks 5, 9 and 20.
        h.Type = static_cast<std::uint8_t>(b % 3);
        h.Time = 1000;
        flash.PutHeader(b, h);
    }
    THeaderSpec drive;
    drive.Drive = true;
    drive.Number = 2;
    // A size no block can hold, so the file is expected to be incomplete.
    drive.DriveSize = 0xFFFFFFFF;
    flash.PutHeader(30, drive);
    Scan(flash);
    // Exactly the three sound headers and the one drive header: the random blocks add no list
    // entries.
    EXPECT_EQ(Recorder->GetSoundFileList()->Count(), 3);
    EXPECT_EQ(Recorder->GetDriveFileList()->Count(), 1);
    EXPECT_EQ(DriveFile(2)->Incomplete, 1);
}

TEST_F(ScanOfImage, AnImageThatShrinksAfterConnectEndsTheScanWithAnOutcome) {
    TFlashImage flash(Shape());
    flash.PutContinuousRecording(1, 1000, {12, 13}, PlainBlockSeconds);
    flash.WriteImageFile(Path);
    TRecorder recorder(ConnImageFile, Ui);
    recorder.SetImageFileName(Path);
    ASSERT_TRUE(recorder.IsConnected());
    // Cut to the header and 4 blocks after connecting, so blocks 12 and 13 lie past the end when
    // the scan reaches them.
    std::filesystem::resize_file(Path, 2112 + 4 * 33792);
    recorder.Refresh();
    recorder.WaitForOperation();
    EXPECT_EQ(recorder.GetState(), StateIdle);
    const TOperationOutcome outcome = recorder.GetOutcome();
    // The scan ends as a failed exchange, naming the flash read and an I/O error, rather than
    // hanging or throwing.
    EXPECT_EQ(outcome.Kind, TOperationOutcome::TKind::ExchangeFailed);
    EXPECT_EQ(outcome.Command, CmdFlashRead);
    EXPECT_EQ(outcome.ErrorCode, RecErrIo);
    // No partial list is kept.
    EXPECT_EQ(recorder.GetSoundFileList()->Count(), 0);
}

} // namespace
