/*
 * Tests erasing recordings and drive files, formatting, and changing a recording's status, first
 * against a fake device and then against image files. EraseTest builds a fixed flash layout and
 * scans it. Each test then starts an operation, waits for its outcome, and compares the flash byte
 * for byte with a snapshot. StatusChangeTest checks rewrites of recording 1's first header block:
 * the exact command sequence, the retries after spoiled or failed writes, and the block journal
 * that writes an erased block back at the next connection. ImageJournal and KilledStatusChange
 * repeat the cut-off cases on image files, the latter by killing a forked child at each step.
 * Static state passes context into the plain-function transports: TSpoilingFlash::Current and
 * KilledStatusChange's Kill, Armed and Seen.
 */
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "FixtureDevice.h"
#include "FixtureFlash.h"
#include "engine/RecClasses.h"
#include "engine/RecClassesJournal.h"
#include "i18n/VexaLang.h"
#include "i18n/VexaLangFile.h"
#include "link/ImageFile.h"
#include "tests/support/BoundedWait.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TempDir.h"
#include "tests/support/TestData.h"

namespace {

using namespace fixture;
using testsupport::TTempDir;

// 16 blocks of 8 pages of 512 bytes; with the transfer divisor 2 a physical block (what
// command 16 erases) is the first or second half of a block.
constexpr std::uint16_t PageSize = 512;
// A physical block is 8 / 2 = 4 pages, so block b covers physical blocks 2b and 2b + 1.
constexpr std::uint16_t PagesPerBlock = 8;
constexpr std::uint16_t Divisor = 2;
constexpr std::uint32_t PhysicalPages = PagesPerBlock / Divisor;
// 512 * 8 = 4096 bytes per block; block b starts at byte b * 4096 of the flash data.
constexpr std::uint32_t BlockBytes = PageSize * PagesPerBlock;

// Page size, pages per block, block count and the first block of the recording area, which
// defaults to 1 so that block 0 stays the recorder's own.
TFlashShape Shape(std::uint16_t firstRecBlock = 1) {
    return {PageSize, PagesPerBlock, 16, firstRecBlock};
}

// In front of the fake device: answers command 16 from the device's flash, and can spoil
// the page writes and physical erases that pass through. Every command is logged in order.
class TSpoilingFlash {
public:
    // A spoil mode only acts while SpoiledWrites is above zero, so None with a count of zero is
    // the pass-through state.
    enum class TSpoil { None, DropPage, CorruptPage };

    // The transport hands out plain function pointers with no context, so the single live instance
    // is reached through the static Current. Only one instance may exist at a time, and the
    // destructor clears Current so that Probe then reports the device unreachable.
    explicit TSpoilingFlash(TFakeDevice& device) : Device(device) { Current = this; }
    ~TSpoilingFlash() { Current = nullptr; }
    TSpoilingFlash(const TSpoilingFlash&) = delete;
    TSpoilingFlash& operator=(const TSpoilingFlash&) = delete;

    // Both entries are the static functions below, which reach this object only through Current.
    TTransport Transport() { return {&Exchange, &Probe}; }

    // The next `writes` page writes leave page `page` of the write erased (Drop) or with
    // one byte flipped (Corrupt).
    void SpoilWrites(TSpoil spoil, std::uint32_t page, int writes) {
        // A call with writes 0 switches spoiling off again, as tests do after a case.
        Spoil = spoil;
        SpoiledPage = page;
        SpoiledWrites = writes;
    }

    // The next `writes` page writes fail as an exchange with the error code.
    void FailWrites(int writes, int errorCode) {
        // Failures are checked before spoils in Handle, so while both are set a failed write does
        // not use up a spoil.
        FailedWrites = writes;
        FailCode = errorCode;
    }

    // Every command code seen, in order, including writes that were failed or spoiled and physical
    // erases that never reach the device; tests clear it to measure one operation.
    std::vector<std::uint8_t> Commands;
    // Physical block numbers in the order command 16 asked for them; SetByte11 does not clear
    // this, so tests clear it themselves.
    std::vector<std::uint32_t> PhysicalErases;

    int CountOf(std::uint8_t command) const {
        return static_cast<int>(std::count(Commands.begin(), Commands.end(), command));
    }

private:
    // The timeout argument is ignored; the call is forwarded to the instance registered in
    // Current.
    static void Exchange(std::uint8_t command, const void* out, std::uint32_t outSize, void* in,
                         std::uint32_t inSize, std::uint32_t) {
        Current->Handle(command, out, outSize, in, inSize);
    }
    static bool Probe() { return Current != nullptr && Current->Device.Reachable; }

    // The order of checks matters: log first, then answer physical erases locally, then fail
    // writes, then spoil writes, and forward everything else to the device unchanged.
    void Handle(std::uint8_t command, const void* out, std::uint32_t outSize, void* in,
                std::uint32_t inSize) {
        Commands.push_back(command);
        if (command == CmdEraseBlockPhy)
            return ErasePhysical(static_cast<const std::uint8_t*>(out), outSize, in, inSize);
        // The throw happens before the device sees the write, so a failed write leaves the flash
        // exactly as the erase left it.
        if (command == CmdFlashWrite && FailedWrites > 0) {
            --FailedWrites;
            throw TERecXchange("Exchange error", command, FailCode);
        }
        if (command == CmdFlashWrite && SpoiledWrites > 0)
            return SpoiledWrite(out, outSize, in, inSize);
        Device.Exchange(command, out, outSize, in, inSize);
    }

    // Erases PhysicalPages pages starting at page phy * 4, so physical block 10 clears pages 40 to
    // 43, the first half of block 5. The 4-byte block number is echoed back as the reply.
    void ErasePhysical(const std::uint8_t* out, std::uint32_t outSize, void* in,
                       std::uint32_t inSize) {
        // Any other request or reply size is refused with an exchange error before the flash is
        // touched.
        if (outSize != 4 || inSize != 4)
            throw TERecXchange("Invalid In Data Size", CmdEraseBlockPhy, 8);
        const std::uint32_t phy = Get32(out);
        PhysicalErases.push_back(phy);
        // This goes straight into the device's flash, which is why these erases never show up in
        // the device's own Sent log or in ErasedBlocks.
        std::memset(Device.Flash.PageAt(phy * PhysicalPages), 0xFF, PhysicalPages * PageSize);
        std::memcpy(in, out, 4);
    }

    // Spoils one page of a single write and then forwards it. The page index is relative to the
    // write, so SpoiledPage * 512 must lie inside request.TotalCount.
    void SpoiledWrite(const void* out, std::uint32_t outSize, void* in, std::uint32_t inSize) {
        --SpoiledWrites;
        TFlashWriteRequest request;
        std::memcpy(&request, out, sizeof request);
        // The data is copied into a local buffer so that the caller's buffer, which the recorder
        // may reuse for a retry, keeps the intended bytes.
        Bytes data(request.Data, request.Data + request.TotalCount);
        std::uint8_t* page = &data[std::size_t{SpoiledPage} * PageSize];
        if (Spoil == TSpoil::DropPage)
            std::memset(page, 0xFF, PageSize);
        else
            page[100] ^= 0x10;
        // The copied request keeps every field but the data pointer, and outSize is passed through
        // unchanged.
        request.Data = data.data();
        Device.Exchange(CmdFlashWrite, &request, outSize, in, inSize);
    }

    // Set by the constructor and cleared by the destructor; the static Exchange and Probe
    // dereference it.
    static inline TSpoilingFlash* Current = nullptr;
    TFakeDevice& Device;
    TSpoil Spoil = TSpoil::None;
    std::uint32_t SpoiledPage = 0;
    int SpoiledWrites = 0;
    int FailedWrites = 0;
    int FailCode = 0;
};

// The per-block duration used when laying out the fixture's continuous recordings, derived from
// the same shape the device uses.
double BlockSeconds() {
    return LayoutSecondsPerBlock(Shape(), 0, 0, 8000);
}

// Gives every sound byte of the block a value of its own per page, so that a block that is
// erased, rewritten or left alone can be told apart byte for byte.
// The first page is filled from `firstPageFrom` on.
void FillBlock(TFlashImage& flash, std::uint32_t block, std::uint8_t seed,
               std::uint32_t firstPageFrom = HeaderAreaSize) {
    // Each page gets seed + page, wrapping at 256: block 2 has seed 32, so its pages hold 32 to
    // 39. Page 0 is filled from firstPageFrom on, so the header area in front of it stays as
    // written.
    for (std::uint32_t page = 0; page < PagesPerBlock; ++page)
        flash.FillSound(block, page, page == 0 ? firstPageFrom : 0,
                        static_cast<std::uint8_t>(seed + page));
}

// The content used by most tests:
//   recording 1: blocks 2, 5, 7 (in time order 5, 2, 7)   recording 2: blocks 3, 4
//   drive file 2 "notes.txt": blocks 9, 10                  block 0: the recorder's own
struct EraseTest : ::testing::Test {
    // Members are destroyed in reverse order, so the Recorder goes first, before Flash clears
    // Current and before the Device it talks through.
    TFakeDevice Device{Shape()};
    TSpoilingFlash Flash{Device};
    TFakeUi Ui;
    std::unique_ptr<TRecorder> Recorder;

    void SetUp() override {
        // The sixth argument is the first block of the recording area;
        // FormatErasesTheRecordingAreaOnly sets it to 3 and then sees blocks 3 to 15 erased.
        SetFlashParams(Device, 1, PagesPerBlock, 16, PageSize, 1, Divisor);
        TFlashImage& f = Device.Flash;
        // Block 0 gets a pattern that is not 0xFF, so any erase of the recorder's own block would
        // show in ExpectOnlyErased.
        std::fill_n(f.Page(0, 0), BlockBytes, 0x3C);
        THeaderSpec first;
        first.Flags = 0x80;
        first.Status = 0x15; // not downloaded, VAS bits set
        // Recording 1's blocks are listed in time order, not block order; erases are expected to
        // be sent in this same order 5, 2, 7.
        const std::vector<std::uint32_t> order = {5, 2, 7};
        f.PutContinuousRecording(1, 100000, order, BlockSeconds(), first);
        f.PutContinuousRecording(2, 200000, {3, 4}, BlockSeconds());
        // Headers are written first, and FillBlock starts page 0 at HeaderAreaSize, so the filling
        // leaves them intact.
        for (std::uint32_t b : {2, 3, 4, 5, 7})
            FillBlock(f, b, static_cast<std::uint8_t>(b * 16));
        f.PutFirstBlockData(5, Bytes(26, 0));
        PutDriveBlock(9, 1, true);
        PutDriveBlock(10, 2, false);
        // The recorder talks only through the spoiling transport, so every command it sends passes
        // through Flash.Handle.
        Recorder = std::make_unique<TRecorder>(ConnUsb20SpiAdapter, Ui, Flash.Transport());
        Scan();
        // The scan's reads are dropped, so each test counts only the commands of its own
        // operation.
        Flash.Commands.clear();
    }

    // Both blocks belong to drive file 2, with index giving their position in the file. Only the
    // first carries flag 0x80 and the name, and its filling starts at byte 200 of page 0 so the
    // header and name survive.
    void PutDriveBlock(std::uint32_t block, std::uint16_t index, bool first) {
        THeaderSpec h;
        h.Drive = true;
        h.Number = 2;
        h.Time = 300000;
        h.DriveIndex = index;
        h.DriveSize = 4000;
        h.Flags = first ? 0x80 : 0;
        Device.Flash.PutHeader(block, h);
        FillBlock(Device.Flash, block, static_cast<std::uint8_t>(block * 16), 200);
        if (first)
            Device.Flash.PutDriveName(block, u"notes.txt");
    }

    // ASSERT_* in a void helper only returns from the helper; the calling test continues after a
    // failure.
    void Scan() {
        ASSERT_TRUE(Recorder->IsConnected());
        Recorder->Refresh();
        Recorder->WaitForOperation();
        ASSERT_EQ(Recorder->GetOutcome().Kind, TOperationOutcome::TKind::Succeeded);
    }

    // Operations run on a worker; WaitForOperation blocks until it ends, and the recorder must be
    // back to idle before the outcome is read.
    TOperationOutcome Wait() {
        Recorder->WaitForOperation();
        EXPECT_EQ(Recorder->GetState(), StateIdle);
        return Recorder->GetOutcome();
    }

    TSoundFileInfo* Recording(std::uint16_t number) {
        return Recorder->GetSoundFileList()->ByNumber(number);
    }

    // Checks all 4096 bytes of the block, not only the header, so a partly erased block counts as
    // not erased.
    bool IsErased(std::uint32_t block) {
        const std::uint8_t* p = Device.Flash.Page(block, 0);
        return std::all_of(p, p + BlockBytes, [](std::uint8_t b) { return b == 0xFF; });
    }

    // Blocks not in `erased` are byte for byte what they were; those in it are all 0xFF.
    void ExpectOnlyErased(const Bytes& before, const std::vector<std::uint32_t>& erased,
                          const std::string& name) {
        // before is a snapshot of the whole flash, so block b is compared against its bytes b *
        // 4096 to (b + 1) * 4096.
        for (std::uint32_t b = 0; b < 16; ++b) {
            const bool shouldBeErased = std::find(erased.begin(), erased.end(), b) != erased.end();
            if (shouldBeErased)
                EXPECT_TRUE(IsErased(b)) << name << ": block " << b;
            else
                EXPECT_TRUE(std::equal(before.begin() + b * BlockBytes,
                                       before.begin() + (b + 1) * BlockBytes,
                                       Device.Flash.Page(b, 0)))
                    << name << ": block " << b << " changed";
        }
    }

    // Reads the device's own command log, so only whole-block erases (CmdEraseBlock) are listed,
    // in the order sent.
    std::vector<std::uint32_t> ErasedBlocks() const {
        std::vector<std::uint32_t> blocks;
        for (const TSentCommand& s : Device.Sent)
            if (s.Command == CmdEraseBlock)
                blocks.push_back(Get32(s.Out.data()));
        return blocks;
    }
};

TEST_F(EraseTest, ErasingFreesExactlyTheFilesBlocks) {
    struct Case {
        const char* name;
        std::function<void(TRecorder&)> start;
        std::vector<std::uint32_t> erased; // in the order sent
        int recordings, driveFiles;
    };
    const Case cases[] = {
        {"recording of three blocks", [](TRecorder& r) { r.EraseSoundFile(1); }, {5, 2, 7}, 1, 1},
        {"recording of two blocks", [](TRecorder& r) { r.EraseSoundFile(2); }, {3, 4}, 1, 1},
        {"drive file",
         [](TRecorder& r) { r.EraseDriveFile(r.GetDriveFileList()->IndexOfName("notes.txt")); },
         {9, 10},
         2,
         0},
    };
    // Each case starts again from this snapshot, because the previous case's erase changed the
    // flash and the lists.
    const Bytes pristine = Device.Flash.Data();
    for (const Case& c : cases) {
        // Data() gives access to the flash bytes themselves, so assigning to it puts the whole
        // image back before the rescan.
        Device.Flash.Data() = pristine;
        Scan();
        // Taken after the rescan, so the final check is exact: three blocks for recording 1 give
        // freeBefore + 3.
        const int freeBefore = Recorder->FreeBlocks().Count();
        Device.ClearLog();
        c.start(*Recorder);
        const TOperationOutcome outcome = Wait();
        EXPECT_EQ(outcome.Kind, TOperationOutcome::TKind::Succeeded) << c.name << outcome.Message;
        EXPECT_EQ(outcome.Operation, "EraseThread") << c.name;
        EXPECT_EQ(Recorder->GetProgress(), 100) << c.name;
        EXPECT_TRUE(Recorder->IsModified()) << c.name;
        // Recording 1 is expected as 5, 2, 7, its time order, which shows the erase walks the list
        // rather than sorting blocks.
        EXPECT_EQ(ErasedBlocks(), c.erased) << c.name;
        ExpectOnlyErased(pristine, c.erased, c.name);

        // A fresh scan proves the lists come from the flash itself, not from what the erase
        // updated in memory.
        Scan();
        EXPECT_EQ(Recorder->GetSoundFileList()->Count(), c.recordings) << c.name;
        EXPECT_EQ(Recorder->GetDriveFileList()->Count(), c.driveFiles) << c.name;
        EXPECT_EQ(Recorder->FreeBlocks().Count(), freeBefore + static_cast<int>(c.erased.size()))
            << c.name;
    }
}

TEST_F(EraseTest, ABlockThatChangedSinceTheScanIsLeftAlone) {
    // Block 2 now holds another recording than the scan found there.
    THeaderSpec other;
    // The scan saw block 2 as recording 1's second block; a header of recording 9 now stands
    // there, so the erase must skip it.
    other.Number = 9;
    other.Time = 4242;
    Device.Flash.PutHeader(2, other);
    const Bytes before = Device.Flash.Data();
    Recorder->EraseSoundFile(1);
    const TOperationOutcome outcome = Wait();
    EXPECT_EQ(outcome.Kind, TOperationOutcome::TKind::Failed);
    EXPECT_NE(outcome.Message.find("not erased"), std::string::npos) << outcome.Message;
    // The other two blocks of recording 1 are still erased, in time order without 2, and the
    // outcome is Failed rather than Succeeded.
    EXPECT_EQ(ErasedBlocks(), (std::vector<std::uint32_t>{5, 7}));
    ExpectOnlyErased(before, {5, 7}, "changed block");
    // Modified is set because the flash did change, even though the operation failed.
    EXPECT_TRUE(Recorder->IsModified());
}

// What the erase and the status change tell the user is in the current language.
TEST_F(EraseTest, RefusalsAreInTheCurrentLanguage) {
    // Loads the German language file from the repository's i18n folder next to the test data and
    // switches to language 1031. The last line switches back to 1033, so later tests see the
    // default language again.
    TVexaLanguageManager& manager = *LangManager();
    manager.SetFileReader(std::make_shared<TVexaLangFileParser>());
    ASSERT_TRUE(manager.AddLanguageFile(
        (testsupport::TestDataFolder() / ".." / ".." / "i18n" / "lang" / "Quorvex_deu.lng")
            .lexically_normal()
            .string()));
    manager.SetCurrentLanguageID(1031);
    Recorder->EraseSoundFile(77);
    EXPECT_EQ(Wait().Message, "Auf dem Rekorder gibt es keine Aufnahme 77: aktualisieren Sie die "
                              "Listen");
    // Pointing the cached list entry at block 0 makes the erase refuse before sending anything,
    // which yields the out-of-area message.
    Recording(2)->Blocks.Get(1).Block = 0;
    Recorder->EraseSoundFile(2);
    EXPECT_EQ(Wait().Message, "Block 0 liegt außerhalb des Aufnahmebereichs: nichts wurde "
                              "gelöscht");
    // The rescan throws away the tampered list entry before the status change is tried.
    Scan();
    THeaderSpec moved;
    moved.Number = 1;
    moved.Time = 100001;
    moved.Flags = 0x80;
    // A header differing from the scanned one only in its time makes the status change refuse with
    // the header-mismatch message.
    Device.Flash.PutHeader(5, moved);
    try {
        Recorder->ChangeSoundFileStatus(1, StatusDownloaded);
        ADD_FAILURE() << "no exception";
    } catch (const TERecXchange& e) {
        EXPECT_EQ(e.MessageUtf8(), "Status der Aufnahme 1 nicht geändert: ihr erster Block "
                                   "enthält einen anderen Kopf als zuletzt gelesen");
    }
    manager.SetCurrentLanguageID(1033);
}

TEST_F(EraseTest, NothingOutsideTheRecordingAreaIsEverErased) {
    // A list entry pointing at the recorder's own block refuses the whole erase.
    Recording(2)->Blocks.Get(1).Block = 0;
    const Bytes before = Device.Flash.Data();
    Recorder->EraseSoundFile(2);
    EXPECT_EQ(Wait().Kind, TOperationOutcome::TKind::Failed);
    // The refusal comes before the first erase, so not even recording 2's valid block 3 is erased.
    EXPECT_TRUE(ErasedBlocks().empty());
    EXPECT_EQ(Device.Flash.Data(), before);
}

TEST_F(EraseTest, UnknownFilesEndAsFailedWithoutAnyCommand) {
    struct Case {
        const char* name;
        std::function<void(TRecorder&)> start;
    };
    const Case cases[] = {
        {"recording number", [](TRecorder& r) { r.EraseSoundFile(77); }},
        {"negative drive index", [](TRecorder& r) { r.EraseDriveFile(-1); }},
        {"drive index past the list", [](TRecorder& r) { r.EraseDriveFile(1); }},
    };
    // Each case must be refused before any exchange: Flash.Commands stays empty and the outcome
    // still names EraseThread.
    for (const Case& c : cases) {
        c.start(*Recorder);
        const TOperationOutcome outcome = Wait();
        EXPECT_EQ(outcome.Kind, TOperationOutcome::TKind::Failed) << c.name;
        EXPECT_EQ(outcome.Operation, "EraseThread") << c.name;
        EXPECT_FALSE(outcome.Message.empty()) << c.name;
        EXPECT_TRUE(Flash.Commands.empty()) << c.name;
    }
}

TEST_F(EraseTest, FormatErasesTheRecordingAreaOnly) {
    // The recording area now starts at block 3, and a new recorder is built so that it reads the
    // changed parameters at connection.
    SetFlashParams(Device, 1, PagesPerBlock, 16, PageSize, 3, Divisor);
    Recorder = std::make_unique<TRecorder>(ConnUsb20SpiAdapter, Ui, Flash.Transport());
    ASSERT_TRUE(Recorder->IsConnected());
    const Bytes before = Device.Flash.Data();
    Device.ClearLog();
    Recorder->FormatMemory();
    const TOperationOutcome outcome = Wait();
    EXPECT_EQ(outcome.Kind, TOperationOutcome::TKind::Succeeded) << outcome.Message;
    EXPECT_EQ(outcome.Operation, "FormatThread");
    // Blocks 3 to 15 in ascending order are expected; blocks 0 to 2 must be byte for byte
    // unchanged.
    std::vector<std::uint32_t> area;
    for (std::uint32_t b = 3; b < 16; ++b)
        area.push_back(b);
    EXPECT_EQ(ErasedBlocks(), area);
    ExpectOnlyErased(before, area, "format");
    // 15 * 100 / 16 is 93 in integer arithmetic.
    EXPECT_EQ(Recorder->GetProgress(), 15 * 100 / 16); // one step short of 100
    EXPECT_TRUE(Recorder->IsModified());
}

TEST_F(EraseTest, ACancelStopsAfterTheBlockBeingErased) {
    struct Case {
        const char* name;
        std::function<void(TRecorder&)> start;
        std::uint32_t onlyErased;
    };
    // The first erase command sent is block 5 for recording 1 and block 1 for a format, whose area
    // starts at block 1 in this fixture.
    const Case cases[] = {
        {"erase", [](TRecorder& r) { r.EraseSoundFile(1); }, 5},
        {"format", [](TRecorder& r) { r.FormatMemory(); }, 1},
    };
    const Bytes pristine = Device.Flash.Data();
    for (const Case& c : cases) {
        Device.Flash.Data() = pristine;
        Device.ClearLog();
        // The hook runs just before each CmdEraseBlock reaches the device, so the first erase is
        // cancelled while it is being sent. That erase still completes, and none after it is sent.
        Device.BeforeCommand = [this](std::uint8_t command) {
            if (command == CmdEraseBlock)
                Recorder->Cancel();
        };
        c.start(*Recorder);
        const TOperationOutcome outcome = Wait();
        // The hook is cleared before the next case so that it does not cancel that case's erases.
        Device.BeforeCommand = nullptr;
        EXPECT_EQ(outcome.Kind, TOperationOutcome::TKind::Cancelled) << c.name;
        EXPECT_EQ(ErasedBlocks(), (std::vector<std::uint32_t>{c.onlyErased})) << c.name;
        ExpectOnlyErased(pristine, {c.onlyErased}, c.name);
        EXPECT_TRUE(Recorder->IsModified()) << c.name;
    }
}

TEST_F(EraseTest, AFailedEraseCommandEndsTheOperationWithItsCode) {
    struct Case {
        const char* name;
        std::function<void(TRecorder&)> start;
        std::uint32_t erasedBeforeFailure;
    };
    const Case cases[] = {
        {"erase", [](TRecorder& r) { r.EraseSoundFile(1); }, 5},
        {"format", [](TRecorder& r) { r.FormatMemory(); }, 1},
    };
    const Bytes pristine = Device.Flash.Data();
    for (const Case& c : cases) {
        Device.Flash.Data() = pristine;
        Device.ClearLog();
        // Judging by the expectations, the first erase goes through and the second fails with
        // RecErrTimeout, so exactly one block has been erased when the operation stops.
        Device.FailCommand(CmdEraseBlock, 2, RecErrTimeout);
        c.start(*Recorder);
        const TOperationOutcome outcome = Wait();
        EXPECT_EQ(outcome.Kind, TOperationOutcome::TKind::ExchangeFailed) << c.name;
        EXPECT_EQ(outcome.Command, CmdEraseBlock) << c.name;
        EXPECT_EQ(outcome.ErrorCode, RecErrTimeout) << c.name;
        // The failing second erase did not reach the flash, so only the first block is 0xFF.
        ExpectOnlyErased(pristine, {c.erasedBeforeFailure}, c.name);
        EXPECT_TRUE(Recorder->IsModified()) << c.name;
    }
}

TEST_F(EraseTest, EveryDeviceActionIsRefusedWhileAnEraseOrFormatRuns) {
    struct Case {
        const char* name;
        std::function<void(TRecorder&)> start;
        std::uint32_t state;
    };
    const Case cases[] = {
        {"erase", [](TRecorder& r) { r.EraseDriveFile(0); }, StateErasing},
        {"format", [](TRecorder& r) { r.FormatMemory(); }, StateFormatting},
    };
    for (const Case& c : cases) {
        // Atomics because the hook runs on the recorder's worker thread while the test thread
        // reads and sets them.
        std::atomic<bool> inErase{false};
        std::atomic<bool> release{false};
        // The worker is held inside its first erase until release is set, which keeps the recorder
        // in its busy state for as long as the test needs.
        Device.BeforeCommand = [&](std::uint8_t command) {
            if (command != CmdEraseBlock)
                return;
            inErase = true;
            // WaitUntil is bounded, so a test that never sets release cannot hang the worker
            // forever.
            testsupport::WaitUntil([&] { return release.load(); });
        };
        c.start(*Recorder);
        EXPECT_TRUE(testsupport::WaitUntil([&] { return inErase.load(); })) << c.name;
        EXPECT_EQ(Recorder->GetState(), c.state) << c.name;
        // Every refused call must send nothing; the command count taken here must not grow.
        const std::size_t sent = Flash.Commands.size();
        EXPECT_THROW(Recorder->EraseSoundFile(2), ERecorderBusy) << c.name;
        EXPECT_THROW(Recorder->EraseDriveFile(0), ERecorderBusy) << c.name;
        EXPECT_THROW(Recorder->FormatMemory(), ERecorderBusy) << c.name;
        EXPECT_THROW(Recorder->ChangeSoundFileStatus(1, StatusDownloaded), ERecorderBusy) << c.name;
        EXPECT_THROW(Recorder->Refresh(), ERecorderBusy) << c.name;
        EXPECT_EQ(Flash.Commands.size(), sent) << c.name;
        // Letting the worker go lets the operation finish normally, and the rescan below leaves
        // the lists ready for the next case.
        release = true;
        Wait();
        Device.BeforeCommand = nullptr;
        EXPECT_EQ(Recorder->GetOutcome().Kind, TOperationOutcome::TKind::Succeeded) << c.name;
        Scan();
    }
}

// --- Status change ---------------------------------------------------------------------

struct StatusChangeTest : EraseTest {
    // The first block of recording 1 is block 5: page 40, physical block 10.
    static constexpr std::uint32_t FirstPage = 5 * PagesPerBlock;

    // The header recording 1's first block must carry with byte 11 as given.
    static Bytes ExpectedHeader(std::uint8_t byte11) {
        // The same fields the fixture gave recording 1 in SetUp, so only byte 11 can differ from
        // what the scan read.
        THeaderSpec h;
        h.Number = 1;
        h.Time = 100000;
        h.Flags = 0x80;
        h.Status = byte11;
        return h.ToBytes();
    }

    // Rewrites all three header copies of block 5 and rescans, so the cached header and status
    // match the flash before the change is tried.
    void SetByte11(std::uint8_t byte11) {
        const Bytes h = ExpectedHeader(byte11);
        for (int copy = 0; copy < 3; ++copy)
            Device.Flash.PutHeaderCopy(5, copy, h);
        Scan();
        Flash.Commands.clear();
    }

    // Every byte of the flash but the three header copies is what it was before.
    void ExpectHeaderRewrittenOnly(const Bytes& before, std::uint8_t byte11,
                                   const std::string& name) {
        // The three header copies lie 20 bytes apart at the start of page 40, that is at 40 * 512,
        // 40 * 512 + 20 and 40 * 512 + 40.
        const Bytes header = ExpectedHeader(byte11);
        Bytes expected = before;
        for (int copy = 0; copy < 3; ++copy)
            std::copy(header.begin(), header.end(),
                      expected.begin() + FirstPage * PageSize + copy * 20);
        EXPECT_TRUE(Device.Flash.Data() == expected) << name;
    }
};

TEST_F(StatusChangeTest, SetsTheTwoStatusBitsAndKeepsEverythingElse) {
    struct Case {
        std::uint8_t byte11, status, newByte11;
    };
    // Only the top two bits of byte 11 change: 0x15 becomes 0x55 for downloaded and 0x95 for
    // uploaded. 0xD5, with both bits set, goes to 0x55, so both bits are rewritten while the low
    // six stay.
    const Case cases[] = {
        {0x15, StatusDownloaded, 0x55},    {0x15, StatusUploaded, 0x95},
        {0x55, StatusNotDownloaded, 0x15}, {0x95, StatusNotDownloaded, 0x15},
        {0xD5, StatusDownloaded, 0x55},    {0x95, StatusDownloaded, 0x55},
    };
    for (const Case& c : cases) {
        const std::string name =
            "byte 11 " + std::to_string(c.byte11) + " to status " + std::to_string(c.status);
        SetByte11(c.byte11);
        const Bytes before = Device.Flash.Data();
        Recorder->ChangeSoundFileStatus(1, c.status);
        ExpectHeaderRewrittenOnly(before, c.newByte11, name);
        // One status change is one block read, one physical erase, one write and one read-back for
        // the verify.
        EXPECT_EQ(Flash.Commands, (std::vector<std::uint8_t>{CmdFlashRead, CmdEraseBlockPhy,
                                                             CmdFlashWrite, CmdFlashRead}))
            << name;
        // 5 * 2 = 10 is the physical block holding page 40, the three header copies; the second
        // half of block 5 is never erased.
        EXPECT_EQ(Flash.PhysicalErases, (std::vector<std::uint32_t>{5 * Divisor})) << name;
        // PhysicalErases is not cleared by SetByte11, so it is emptied here for the next case.
        Flash.PhysicalErases.clear();
        const TSoundFileInfo* r = Recording(1);
        EXPECT_EQ(r->Status, c.status) << name;
        EXPECT_EQ(r->FirstHeader.Raw()[11], c.newByte11) << name;
        EXPECT_TRUE(r->FirstHeader.IsValid()) << name;
        // The first entry of the block list must share the updated header, or a later operation
        // would compare against the old one.
        EXPECT_EQ(r->Blocks.Get(0).Header, r->FirstHeader) << name;

        // Cached and stored agree: the same status again costs nothing, and a scan agrees.
        Flash.Commands.clear();
        Recorder->ChangeSoundFileStatus(1, c.status);
        EXPECT_TRUE(Flash.Commands.empty()) << name;
        Scan();
        EXPECT_EQ(Recording(1)->Status, c.status) << name;
        EXPECT_EQ(Recording(1)->FirstHeader.Raw()[11], c.newByte11) << name;
    }
}

TEST_F(StatusChangeTest, TheStatusItAlreadyHasIssuesNoCommand) {
    // Each value maps to one of the statuses, and asking for the cached status must send nothing
    // at all, not even a read.
    for (std::uint8_t byte11 : {0x15, 0x55, 0x95, 0xD5}) {
        SetByte11(byte11);
        Recorder->ChangeSoundFileStatus(1, Recording(1)->Status);
        EXPECT_TRUE(Flash.Commands.empty()) << int(byte11);
    }
}

TEST_F(StatusChangeTest, AVerifyThatFailsOnceIsRewrittenFromMemory) {
    struct Case {
        const char* name;
        TSpoilingFlash::TSpoil spoil;
        std::uint32_t page;
    };
    // A spoiled page after the first one is found too: every page written is read back.
    const Case cases[] = {
        {"dropped first page", TSpoilingFlash::TSpoil::DropPage, 0},
        {"dropped last page", TSpoilingFlash::TSpoil::DropPage, PhysicalPages - 1},
        {"corrupted middle page", TSpoilingFlash::TSpoil::CorruptPage, 2},
    };
    for (const Case& c : cases) {
        SetByte11(0x15);
        const Bytes before = Device.Flash.Data();
        // Only the first write is spoiled, so the retry writes correct data and its verify passes.
        Flash.SpoilWrites(c.spoil, c.page, 1);
        Recorder->ChangeSoundFileStatus(1, StatusDownloaded);
        // The block is read only once, before the first erase; the retry rewrites from the bytes
        // held in memory, not from a fresh read.
        EXPECT_EQ(Flash.CountOf(CmdFlashRead), 1 + 2) << c.name; // block once, two verifies
        EXPECT_EQ(Flash.CountOf(CmdEraseBlockPhy), 2) << c.name;
        EXPECT_EQ(Flash.CountOf(CmdFlashWrite), 2) << c.name;
        ExpectHeaderRewrittenOnly(before, 0x55, c.name);
        EXPECT_EQ(Recording(1)->Status, StatusDownloaded) << c.name;
    }
}

TEST_F(StatusChangeTest, AWriteThatKeepsFailingLeavesTheCachedHeaderAndFailsWithACode) {
    struct Case {
        const char* name;
        std::function<void()> spoil;
        int command, code;
    };
    const Case cases[] = {
        {"verify fails", [this] { Flash.SpoilWrites(TSpoilingFlash::TSpoil::DropPage, 1, 99); },
         CmdFlashWrite, RecErrIo},
        {"write exchange fails", [this] { Flash.FailWrites(99, RecErrTimeout); }, CmdFlashWrite,
         RecErrTimeout},
    };
    for (const Case& c : cases) {
        SetByte11(0x15);
        const TBlockHeader cached = Recording(1)->FirstHeader;
        ASSERT_FALSE(Recorder->IsModified()) << c.name;
        c.spoil();
        try {
            Recorder->ChangeSoundFileStatus(1, StatusDownloaded);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const TERecXchange& e) {
            EXPECT_EQ(e.Command(), c.command) << c.name;
            EXPECT_EQ(e.ErrorCode(), c.code) << c.name;
        }
        // Both spoilers are switched off again so that the next case starts from normal writes.
        Flash.SpoilWrites(TSpoilingFlash::TSpoil::None, 0, 0);
        Flash.FailWrites(0, 0);
        EXPECT_EQ(Flash.CountOf(CmdEraseBlockPhy), 5) << c.name;
        EXPECT_EQ(Flash.CountOf(CmdFlashWrite), 5) << c.name;
        EXPECT_EQ(Recording(1)->Status, StatusNotDownloaded) << c.name;
        // The cached header is left as it was before the attempt, so the lists still show the old
        // status.
        EXPECT_EQ(Recording(1)->FirstHeader, cached) << c.name;
        EXPECT_TRUE(Recorder->IsModified()) << c.name; // the flash may differ from the lists
    }
}

// A rewrite that keeps failing after the erase leaves the block erased or half written on the
// recorder; its copy on disk brings it back, byte for byte, at the next connection.
TEST_F(StatusChangeTest, ABlockLeftErasedIsWrittenBackAtTheNextConnection) {
    struct Case {
        const char* name;
        std::function<void()> spoil;
        int command, code;
    };
    const Case cases[] = {
        {"five failed writes", [this] { Flash.FailWrites(5, RecErrTimeout); }, CmdFlashWrite,
         RecErrTimeout},
        {"five writes that lose a page",
         [this] { Flash.SpoilWrites(TSpoilingFlash::TSpoil::DropPage, 2, 5); }, CmdFlashWrite,
         RecErrIo},
    };
    for (const Case& c : cases) {
        SetByte11(0x15);
        const Bytes before = Device.Flash.Data();
        // The key under which this recorder's block copies are stored; it is read before the
        // failure so that the journal can be found afterwards.
        const std::string key = Recorder->StatusJournalKey();
        c.spoil();
        try {
            Recorder->ChangeSoundFileStatus(1, StatusDownloaded);
            ADD_FAILURE() << c.name << ": no exception";
        } catch (const TERecXchange& e) {
            EXPECT_EQ(e.Command(), c.command) << c.name;
            EXPECT_EQ(e.ErrorCode(), c.code) << c.name;
            EXPECT_NE(e.MessageUtf8().find("A copy of the block is kept on this computer and is "
                                           "written back at the next connection"),
                      std::string::npos)
                << e.MessageUtf8();
        }
        // The flash now differs from the snapshot, because the first block was erased or written
        // with a page lost.
        EXPECT_NE(Device.Flash.Data(), before) << c.name;
        ASSERT_EQ(BlockJournalsOf(key).size(), 1u) << c.name;

        // The old recorder is destroyed first; the new one connects through the same Flash, and
        // its scan finds the journal and writes the block back.
        Recorder.reset();
        Ui.Messages.clear();
        Recorder = std::make_unique<TRecorder>(ConnUsb20SpiAdapter, Ui, Flash.Transport());
        Scan();
        EXPECT_TRUE(Device.Flash.Data() == before) << c.name;
        EXPECT_TRUE(BlockJournalsOf(key).empty()) << c.name;
        // Exactly one message tells the user that the block was written back.
        ASSERT_EQ(Ui.Messages.size(), 1u) << c.name;
        EXPECT_EQ(Ui.Messages[0], "The status change of recording 1 was cut off after its first "
                                  "block had been erased. The block has been written back from "
                                  "the copy kept on this computer.");
        EXPECT_EQ(Recording(1)->Status, StatusNotDownloaded) << c.name;
        // After the write-back the recording lists all three blocks again, with its old status.
        EXPECT_EQ(Recording(1)->Blocks.Count(), 3) << c.name;

        // A second connection finds nothing more to do.
        Ui.Messages.clear();
        Scan();
        EXPECT_TRUE(Ui.Messages.empty()) << c.name;
    }
}

// A copy is never written over a block that another file has taken since (the user is told
// once, and the copy stays), nor is a block erased when no copy could be kept.
TEST_F(StatusChangeTest, TheCopyNeverOverwritesAnotherFileAndNoCopyMeansNoErase) {
    SetByte11(0x15);
    const std::string key = Recorder->StatusJournalKey();
    // Five failures leave block 5 erased with its copy kept, as in the test above.
    Flash.FailWrites(5, RecErrTimeout);
    EXPECT_THROW(Recorder->ChangeSoundFileStatus(1, StatusDownloaded), TERecXchange);
    THeaderSpec other;
    other.Number = 9;
    other.Time = 700000;
    // Block 5 now holds recording 9's header, so writing the copy back would overwrite another
    // file.
    Device.Flash.PutHeader(5, other);
    const Bytes taken = Device.Flash.Data();
    Ui.Messages.clear();
    // Two scans in a row: the user must be told only once, and the copy must stay on disk both
    // times.
    Scan();
    Scan();
    EXPECT_TRUE(Device.Flash.Data() == taken);
    ASSERT_EQ(BlockJournalsOf(key).size(), 1u);
    const std::vector<std::string> told = {
        FormatLangConstant("StatusBlockTakenStr", 1, BlockJournalsOf(key).at(0))};
    EXPECT_EQ(Ui.Messages, told);
    // The copy is removed by hand so that it does not remain for the second half of the test.
    RemoveBlockJournal(BlockJournalsOf(key).at(0));

    // The data folder is a file: no copy can be kept.
    TTempDir dir;
    const std::string notAFolder = dir.File("data");
    // Creates a plain file at the path given as the data folder, so no copy can be written there.
    std::ofstream(notAFolder) << "x";
    SetByte11(0x15);
    const Bytes before = Device.Flash.Data();
    // The current folder is saved here and set back after the attempt, so later tests write their
    // copies to the usual place.
    const std::string folder = RecorderDataFolder();
    SetRecorderDataFolder(notAFolder);
    try {
        Recorder->ChangeSoundFileStatus(1, StatusDownloaded);
        ADD_FAILURE() << "no exception";
    } catch (const TERecXchange& e) {
        EXPECT_NE(e.MessageUtf8().find("no copy of its first block could be kept"),
                  std::string::npos)
            << e.MessageUtf8();
    }
    SetRecorderDataFolder(folder);
    // No copy means the erase is never sent, so the flash and the status stay exactly as they
    // were.
    EXPECT_EQ(Flash.CountOf(CmdEraseBlockPhy), 0);
    EXPECT_TRUE(Device.Flash.Data() == before);
    EXPECT_EQ(Recording(1)->Status, StatusNotDownloaded);
}

TEST_F(StatusChangeTest, AFailedWriteExchangeIsRetriedFromMemoryNotFromTheErasedFlash) {
    SetByte11(0x15);
    const Bytes before = Device.Flash.Data();
    // The physical block is erased, then the write fails: only memory still holds it.
    Flash.FailWrites(1, RecErrChecksum);
    Recorder->ChangeSoundFileStatus(1, StatusDownloaded);
    EXPECT_EQ(Flash.CountOf(CmdEraseBlockPhy), 2);
    // One read of the block and one verify of the successful second write; the failed write gets
    // no verify.
    EXPECT_EQ(Flash.CountOf(CmdFlashRead), 1 + 1);
    ExpectHeaderRewrittenOnly(before, 0x55, "write failed once");
    EXPECT_EQ(Recording(1)->Status, StatusDownloaded);
}

TEST_F(StatusChangeTest, AFailedFirstReadReachesTheCallerUnchanged) {
    SetByte11(0x15);
    // The read fails before anything else happens, and the error reaches the caller with its own
    // command and code.
    Device.FailCommand(CmdFlashRead, 1, RecErrTimeout);
    try {
        Recorder->ChangeSoundFileStatus(1, StatusDownloaded);
        ADD_FAILURE() << "no exception";
    } catch (const TERecXchange& e) {
        EXPECT_EQ(e.Command(), CmdFlashRead);
        EXPECT_EQ(e.ErrorCode(), RecErrTimeout);
    }
    EXPECT_EQ(Flash.CountOf(CmdEraseBlockPhy), 0);
    EXPECT_EQ(Recording(1)->Status, StatusNotDownloaded);
}

// The block's header changed since the scan, so neither an erase nor a write may be sent.
TEST_F(StatusChangeTest, AHeaderThatDiffersFromTheScannedOneIsNeverRewritten) {
    SetByte11(0x15);
    THeaderSpec moved;
    moved.Number = 1;
    moved.Time = 100001;
    moved.Flags = 0x80;
    Device.Flash.PutHeader(5, moved);
    const Bytes before = Device.Flash.Data();
    try {
        Recorder->ChangeSoundFileStatus(1, StatusDownloaded);
        ADD_FAILURE() << "no exception";
    } catch (const TERecXchange& e) {
        EXPECT_NE(e.ErrorCode(), 0);
    }
    // The mismatch is met on reads alone: five reads of the block and no erase or write.
    EXPECT_EQ(Flash.CountOf(CmdFlashRead), 5);
    EXPECT_EQ(Flash.CountOf(CmdEraseBlockPhy), 0);
    EXPECT_EQ(Flash.CountOf(CmdFlashWrite), 0);
    EXPECT_EQ(Device.Flash.Data(), before);
    EXPECT_EQ(Recording(1)->Status, StatusNotDownloaded);
}

TEST_F(StatusChangeTest, RefusesStatusesAndRecordingsThatDoNotExist) {
    // 0x12 and 0x00 are not statuses the recorder accepts, and recording 77 does not exist; each
    // is refused before any command.
    EXPECT_THROW(Recorder->ChangeSoundFileStatus(1, 0x12), std::invalid_argument);
    EXPECT_THROW(Recorder->ChangeSoundFileStatus(1, 0x00), std::invalid_argument);
    EXPECT_THROW(Recorder->ChangeSoundFileStatus(77, StatusDownloaded), std::invalid_argument);
    EXPECT_TRUE(Flash.Commands.empty());
}

// The image file answers commands 4 and 16 with code of its own, apart from this fixture.
struct OnImage : ::testing::Test {
    // Shape values shared with TwoRecordingsFlash, so blockStart and the free block counts below
    // follow from them.
    static constexpr std::uint16_t ImagePageSize = TwoRecordingsPageSize;
    static constexpr std::uint16_t ImagePages = TwoRecordingsPages;

    TTempDir Dir;
    std::string Path = Dir.File("memory.ovk");
    TFlashImage Flash{{ImagePageSize, ImagePages, 8, 1}};
    TFakeUi Ui;
    std::unique_ptr<TRecorder> Recorder;

    // Recording 3: blocks 4 and 2, breaking after page 5 of block 4 and resuming at page 6
    // (two voice parts). Recording 6: block 6.
    void SetUp() override {
        // The member's initial shape is replaced by the two-recording layout; block 2 then becomes
        // recording 3's second block, at index 2, with a later time.
        Flash = TwoRecordingsFlash();
        THeaderSpec later;
        later.Number = 3;
        later.Index = 2;
        later.Time = 5100;
        Flash.PutHeader(2, later);
        // The page info at page 5 of block 4 and the break record at page 6 set up the two voice
        // parts listed for recording 3.
        Flash.PutPageInfo(4, 5, 0x55FF);
        Flash.PutBreakRecord(4, 6, 5090);
        Flash.WriteImageFile(Path);
        // No transport is given, so the recorder uses the image file's own exchange.
        Recorder = std::make_unique<TRecorder>(ConnImageFile, Ui);
        Recorder->SetImageFileName(Path);
        ASSERT_TRUE(Recorder->IsConnected());
        Scan();
    }
    void Scan() {
        Recorder->Refresh();
        Recorder->WaitForOperation();
        ASSERT_EQ(Recorder->GetOutcome().Kind, TOperationOutcome::TKind::Succeeded);
    }
    void Run(const std::function<void()>& start) {
        start();
        Recorder->WaitForOperation();
        EXPECT_EQ(Recorder->GetOutcome().Kind, TOperationOutcome::TKind::Succeeded)
            << Recorder->GetOutcome().Message;
    }
    // Reads the whole image file, so that comparisons cover the file header as well as the blocks.
    Bytes ReadFile() const {
        std::ifstream in(Path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }
};

TEST_F(OnImage, StatusChangeRewritesTheFileAndTheVoicePartsFollow) {
    const Bytes before = ReadFile();
    TSoundFileInfo* r = Recorder->GetSoundFileList()->ByNumber(3);
    ASSERT_EQ(r->VoiceParts->Count(), 2);
    Recorder->ChangeSoundFileStatus(3, StatusUploaded);

    THeaderSpec h;
    h.Number = 3;
    h.Time = 5000;
    h.Flags = 0x80;
    // 0x81 is the stored byte 0x01 with bit 0x80 set for uploaded.
    h.Status = 0x81;
    const Bytes header = h.ToBytes();
    Bytes expected = before;
    // The image stores every block from block 0 after one page of header and filler.
    const std::size_t blockStart = ImagePageSize + std::size_t{4} * ImagePages * ImagePageSize;
    for (int copy = 0; copy < 3; ++copy)
        std::copy(header.begin(), header.end(), expected.begin() + blockStart + copy * 20);
    EXPECT_TRUE(ReadFile() == expected);
    // Both voice parts must show the new status and share the recording's first header, without
    // waiting for a rescan.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(r->VoiceParts->Get(i)->Status, StatusUploaded);
        EXPECT_EQ(r->VoiceParts->Get(i)->FirstHeader, r->FirstHeader);
    }

    Scan();
    r = Recorder->GetSoundFileList()->ByNumber(3);
    EXPECT_EQ(r->Status, StatusUploaded);
    EXPECT_EQ(r->VoiceParts->Get(1)->Status, StatusUploaded);
}

TEST_F(OnImage, EraseThenFormatLeaveWhatAScanExpects) {
    const Bytes before = ReadFile();
    Run([this] { Recorder->EraseSoundFile(3); });
    Scan();
    ASSERT_EQ(Recorder->GetSoundFileList()->Count(), 1);
    EXPECT_NE(Recorder->GetSoundFileList()->ByNumber(6), nullptr);
    // The shape has 8 blocks and the area starts at block 1, so 7 are usable; with recording 6 in
    // block 6, 6 are free.
    EXPECT_EQ(Recorder->FreeBlocks().Count(), 6);
    const Bytes erased = ReadFile();
    const std::size_t block = std::size_t{ImagePages} * ImagePageSize;
    // Block 6 starts after one page of header and six blocks; recording 6 there must come through
    // the erase untouched.
    const std::size_t sixStart = ImagePageSize + 6 * block;
    EXPECT_TRUE(std::equal(before.begin() + sixStart, before.begin() + sixStart + block,
                           erased.begin() + sixStart));

    Run([this] { Recorder->FormatMemory(); });
    Scan();
    EXPECT_EQ(Recorder->GetSoundFileList()->Count(), 0);
    // After the format all 7 blocks of the recording area are free.
    EXPECT_EQ(Recorder->FreeBlocks().Count(), 7);
}

// Status changes cut off on an image file, which is then copied, moved or changed elsewhere.
// The copy of the block is matched by the recording it belongs to, not by where the image
// lies. Recording 3: blocks 4 (its first) and 2; recording 6: block 6.
struct ImageJournal : ::testing::Test {
    static constexpr std::uint16_t ImagePageSize = TwoRecordingsPageSize;
    static constexpr std::uint16_t ImagePages = TwoRecordingsPages;
    static constexpr std::size_t BlockBytes = std::size_t{ImagePageSize} * ImagePages;
    // Every image written by TwoRecordingsFlash carries this serial, so copies of any of them are
    // found under it.
    static constexpr const char* Serial = "123456789"; // every image's

    TTempDir Dir;
    std::string Original = Dir.File("memory.ovk");
    std::string Elsewhere = Dir.File("elsewhere.ovk");
    TFakeUi Ui;
    std::string Before; // the original image before any change

    // Copies are stored outside the temporary folder and would outlive a test, so they are
    // forgotten both before and after. Some tests call SetUp and TearDown again within a loop to
    // start each pass afresh.
    void SetUp() override {
        ForgetAllCopies();
        TFlashImage flash = TwoRecordingsFlash();
        flash.WriteImageFile(Original);
        Before = testsupport::ReadFileBytes(Original);
    }
    void TearDown() override { ForgetAllCopies(); }

    static void ForgetAllCopies() {
        for (const std::string& path : BlockJournalsOfSerial(Serial))
            RemoveBlockJournal(path);
    }
    // One page of image header, then blocks of 4 * ImagePages pages each, counted from block 0.
    static std::size_t BlockStart(std::uint32_t block) {
        return ImagePageSize + block * BlockBytes;
    }
    // Writes fail with RecErrTimeout while every other command goes to the image's own exchange,
    // so the erase succeeds and the rewrite never does.
    static void FailingWrites(std::uint8_t command, const void* out, std::uint32_t outSize,
                              void* in, std::uint32_t inSize, std::uint32_t timeout) {
        if (command == CmdFlashWrite)
            throw TERecXchange("Exchange error", command, RecErrTimeout);
        ImageExchangeCmd(command, out, outSize, in, inSize, timeout);
    }

    // Marks recording 3 downloaded while every write fails: its first block is left erased
    // and its copy kept, as a change cut off after its erase leaves them.
    void CutOffStatusChange(const std::string& path) {
        TRecorder recorder(ConnImageFile, Ui, {FailingWrites, OpenImageFile});
        recorder.SetImageFileName(path);
        ASSERT_TRUE(recorder.IsConnected());
        recorder.Refresh();
        recorder.WaitForOperation();
        EXPECT_THROW(recorder.ChangeSoundFileStatus(3, StatusDownloaded), TERecXchange);
        const std::string erased = testsupport::ReadFileBytes(path);
        ASSERT_EQ(erased.substr(BlockStart(4), BlockBytes), std::string(BlockBytes, '\xFF'));
        ASSERT_EQ(BlockJournalsOfSerial(Serial).size(), 1u);
        Ui.Messages.clear();
    }
    // A recorder connected to the image, its content read.
    std::unique_ptr<TRecorder> Connect(const std::string& path) {
        auto recorder = std::make_unique<TRecorder>(ConnImageFile, Ui);
        recorder->SetImageFileName(path);
        EXPECT_TRUE(recorder->IsConnected());
        recorder->Refresh();
        recorder->WaitForOperation();
        EXPECT_EQ(recorder->GetOutcome().Kind, TOperationOutcome::TKind::Succeeded);
        return recorder;
    }
    // Erases a block straight in the file, as another program would, without any recorder command.
    static void EraseBlockOfFile(const std::string& path, std::uint32_t block) {
        std::string bytes = testsupport::ReadFileBytes(path);
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(BlockStart(block)), BlockBytes,
                    '\xFF');
        ASSERT_TRUE(testsupport::WriteFileBytes(path, bytes));
    }
    // The message expected when recording 3's block has been written back.
    std::string Restored() const { return FormatLangConstant("StatusBlockRestoredStr", 3); }
};

// The image copied or moved after the cut-off change: the copy of the block goes back into
// it, and recording 3 lists and reads whole again. A copy made on an image that is still
// there goes back into that image too, when it is connected.
TEST_F(ImageJournal, ACopiedOrMovedImageGetsItsBlockBack) {
    for (const bool move : {false, true}) {
        SCOPED_TRACE(move ? "moved" : "copied");
        SetUp();
        CutOffStatusChange(Original);
        // copy_file fails if the target exists, so the previous pass's file is removed first.
        std::filesystem::remove(Elsewhere);
        if (move)
            std::filesystem::rename(Original, Elsewhere);
        else
            std::filesystem::copy_file(Original, Elsewhere);

        auto recorder = Connect(Elsewhere);
        // After the write-back the copy or moved image is byte for byte the image before the
        // cut-off change.
        EXPECT_TRUE(testsupport::ReadFileBytes(Elsewhere) == Before);
        EXPECT_EQ(Ui.Messages, std::vector<std::string>{Restored()});
        const TSoundFileInfo* r = recorder->GetSoundFileList()->ByNumber(3);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->Blocks.Count(), 2);
        EXPECT_EQ(r->Status, StatusNotDownloaded);
        Ui.Messages.clear();
        recorder->Refresh();
        recorder->WaitForOperation();
        EXPECT_TRUE(Ui.Messages.empty());
        recorder.reset();

        // After a move the image with the copy is the only one, so the copy is dropped; after a
        // copy it stays for the image at Original.
        if (move) {
            EXPECT_TRUE(BlockJournalsOfSerial(Serial).empty());
            continue;
        }
        // Kept for the original, which gets its block back in turn.
        ASSERT_EQ(BlockJournalsOfSerial(Serial).size(), 1u);
        Connect(Original);
        EXPECT_TRUE(testsupport::ReadFileBytes(Original) == Before);
        EXPECT_EQ(Ui.Messages.size(), 1u);
        EXPECT_TRUE(BlockJournalsOfSerial(Serial).empty());
        Ui.Messages.clear();
        // Elsewhere already got its block back, so connecting to it again says nothing.
        Connect(Elsewhere);
        EXPECT_TRUE(Ui.Messages.empty());
    }
}

// The rest of recording 3 erased since (on the recorder, or in the image by another
// program): the copy would come back as a recording of one block that the user never had.
// It stays, the block stays erased, and the user is told once, on the memory it was made on.
// Another memory whose recording is gone hears nothing of it.
TEST_F(ImageJournal, NoCopyGoesBackWhereTheRestOfItsRecordingIsGone) {
    CutOffStatusChange(Original);
    // Block 2, recording 3's other block, is erased too, so nothing of recording 3 remains besides
    // the copy.
    EraseBlockOfFile(Original, 2);
    const std::string erased = testsupport::ReadFileBytes(Original);
    std::filesystem::copy_file(Original, Elsewhere);

    auto recorder = Connect(Original);
    recorder->Refresh();
    recorder->WaitForOperation();
    // The copy is not written back, the file stays as erased, and the copy stays on disk.
    EXPECT_TRUE(testsupport::ReadFileBytes(Original) == erased);
    ASSERT_EQ(BlockJournalsOfSerial(Serial).size(), 1u);
    const std::string copy = BlockJournalsOfSerial(Serial).at(0);
    // The orphan message names recording 3 and the path of the copy.
    EXPECT_EQ(Ui.Messages,
              std::vector<std::string>{FormatLangConstant("StatusBlockOrphanStr", 3, copy)});
    // With both blocks erased recording 3 is gone from the list, while recording 6 is still there.
    EXPECT_EQ(recorder->GetSoundFileList()->ByNumber(3), nullptr);
    EXPECT_NE(recorder->GetSoundFileList()->ByNumber(6), nullptr);
    recorder.reset();

    Ui.Messages.clear();
    // Elsewhere carries the same serial but was not the memory the copy was made on, so nothing is
    // said there.
    Connect(Elsewhere);
    EXPECT_TRUE(testsupport::ReadFileBytes(Elsewhere) == erased);
    EXPECT_TRUE(Ui.Messages.empty());
    EXPECT_EQ(BlockJournalsOfSerial(Serial).size(), 1u);
}

// An image of other recordings, whose block 4 happens to be free: nothing of the copy is
// written into it, and nothing is said.
TEST_F(ImageJournal, AnotherImageIsLeftAlone) {
    CutOffStatusChange(Original);
    TFlashImage other{{ImagePageSize, ImagePages, 8, 1}};
    // Recording 3 lives in block 5 of this image, so block 4 is free, yet the copy still must not
    // be written into it.
    other.PutContinuousRecording(3, 7000, {5}, LayoutSecondsPerBlock(other.Shape(), 0, 0, 8000));
    other.WriteImageFile(Elsewhere);
    const std::string before = testsupport::ReadFileBytes(Elsewhere);
    Connect(Elsewhere);
    EXPECT_TRUE(testsupport::ReadFileBytes(Elsewhere) == before);
    EXPECT_TRUE(Ui.Messages.empty());
    EXPECT_EQ(BlockJournalsOfSerial(Serial).size(), 1u);
}

// A copy written before copies listed the recording's other blocks is still honoured: it goes
// back where a block of its recording is there, and stays where none is.
TEST_F(ImageJournal, ACopyWithoutTheListOfOtherBlocksIsStillHonoured) {
    for (const bool restGone : {false, true}) {
        SCOPED_TRACE(restGone ? "rest gone" : "rest there");
        SetUp();
        CutOffStatusChange(Original);
        const std::string path = BlockJournalsOfSerial(Serial).at(0);
        std::optional<TBlockJournal> journal = ReadBlockJournal(path);
        ASSERT_TRUE(journal);
        // A freshly kept copy lists recording 3's one other block, block 2; the list is then
        // stripped and the copy written again without it.
        ASSERT_TRUE(journal->OtherBlocksKnown);
        EXPECT_EQ(journal->OtherBlocks.size(), 1u);
        journal->OtherBlocksKnown = false;
        journal->OtherBlocks.clear();
        std::string whyNot;
        ASSERT_TRUE(WriteBlockJournal(*journal, whyNot)) << whyNot;
        // The rewritten copy reads back as one without the list.
        ASSERT_FALSE(ReadBlockJournal(path)->OtherBlocksKnown);
        if (restGone)
            EraseBlockOfFile(Original, 2);
        const std::string before = testsupport::ReadFileBytes(Original);

        Connect(Original);
        if (restGone) {
            EXPECT_TRUE(testsupport::ReadFileBytes(Original) == before);
            EXPECT_EQ(Ui.Messages, std::vector<std::string>{
                                       FormatLangConstant("StatusBlockOrphanStr", 3, path)});
            EXPECT_EQ(BlockJournalsOfSerial(Serial).size(), 1u);
        } else {
            EXPECT_TRUE(testsupport::ReadFileBytes(Original) == Before);
            EXPECT_EQ(Ui.Messages, std::vector<std::string>{Restored()});
            EXPECT_TRUE(BlockJournalsOfSerial(Serial).empty());
        }
        TearDown();
    }
}

// A copy reads back as written, with the list of the recording's other blocks or without it
// (as copies were written before the list); a copy cut short, changed or of an unknown
// version reads as none.
TEST(BlockJournal, BothLayoutsReadBackAndDamageReadsAsNone) {
    // Two other blocks, a 1024-byte payload and two differing headers make every field of the
    // layout carry data through the round trip.
    TBlockJournal journal;
    // The key is the serial, a vertical bar, then the image path, as JournalKeySerial and
    // JournalKeyImage split it below.
    journal.RecorderKey = "123456789|/somewhere/memory.ovk";
    journal.Block = 4;
    journal.PhysicalBlock = 8;
    journal.FirstPage = 64;
    journal.Pages = 2;
    journal.PageSize = 512;
    THeaderSpec old;
    old.Number = 3;
    old.Time = 5000;
    journal.OldHeader = TBlockHeader::FromBytes(old.ToBytes().data());
    old.Status = 0x40;
    journal.NewHeader = TBlockHeader::FromBytes(old.ToBytes().data());
    journal.Bytes.assign(1024, 0x5A);
    THeaderSpec other;
    other.Number = 3;
    other.Index = 2;
    other.Time = 5010;
    journal.OtherBlocks = {{2, TBlockHeader::FromBytes(other.ToBytes().data())},
                           {7, TBlockHeader::FromBytes(other.ToBytes().data())}};
    for (const bool withList : {true, false}) {
        SCOPED_TRACE(withList ? "with the list" : "without the list");
        TBlockJournal written = journal;
        written.OtherBlocksKnown = withList;
        if (!withList)
            written.OtherBlocks.clear();
        std::string whyNot;
        ASSERT_TRUE(WriteBlockJournal(written, whyNot)) << whyNot;
        const std::string path = BlockJournalPath(written.RecorderKey, written.Block);
        const std::optional<TBlockJournal> read = ReadBlockJournal(path);
        ASSERT_TRUE(read);
        EXPECT_EQ(read->RecorderKey, written.RecorderKey);
        EXPECT_EQ(read->OldHeader, written.OldHeader);
        EXPECT_EQ(read->NewHeader, written.NewHeader);
        EXPECT_EQ(read->Bytes, written.Bytes);
        EXPECT_EQ(read->OtherBlocksKnown, withList);
        EXPECT_EQ(read->OtherBlocks, written.OtherBlocks);
        // The copy is found under its serial alone, and only this one, so no other copy may be
        // left on disk when this test runs.
        EXPECT_EQ(BlockJournalsOfSerial("123456789"), std::vector<std::string>{path});
        EXPECT_EQ(JournalKeySerial(read->RecorderKey), "123456789");
        EXPECT_EQ(JournalKeyImage(read->RecorderKey), "/somewhere/memory.ovk");

        const std::string whole = testsupport::ReadFileBytes(path);
        // Empty, cut after 71 bytes, and short by 5 bytes and by 1 byte: every truncation must
        // read as no copy at all.
        for (const std::size_t cut :
             {std::size_t{0}, std::size_t{71}, whole.size() - 5, whole.size() - 1}) {
            ASSERT_TRUE(testsupport::WriteFileBytes(path, whole.substr(0, cut)));
            EXPECT_FALSE(ReadBlockJournal(path)) << "cut to " << cut;
        }
        std::string changed = whole;
        // One flipped bit in the middle must also make the copy unreadable.
        changed[whole.size() / 2] ^= 0x01;
        ASSERT_TRUE(testsupport::WriteFileBytes(path, changed));
        EXPECT_FALSE(ReadBlockJournal(path));
        RemoveBlockJournal(path);
    }
    // A key with no bar has no image part.
    EXPECT_EQ(JournalKeyImage("123456789"), "");
}

// A header whose recordings start at block 0, which holds the image's own magic and block
// table (a valid CRC over an inconsistent layout). The recordings are listed and read as
// ever, but every operation that would erase or write the memory is refused with a message
// that says why, and the file stays as it was: it opens again, in the demo kind too, where
// a format used to erase the table and the next start put a blank image in its place.
TEST(ImageLayout, RecordingsOverTheImagesOwnBlockAreRefusedForWrites) {
    constexpr std::uint16_t ImagePageSize = 2112;
    constexpr std::uint16_t ImagePages = 16;
    TTempDir dir;
    const std::string path = dir.File("memory.ovk");
    // The last shape value is 0, so the recordings begin at block 0, which in an image holds its
    // own magic and block table.
    TFlashImage flash{{ImagePageSize, ImagePages, 8, 0}};
    THeaderSpec first;
    first.Flags = 0x80;
    flash.PutContinuousRecording(3, 5000, {2, 3}, LayoutSecondsPerBlock(flash.Shape(), 0, 0, 8000),
                                 first);
    flash.WriteImageFile(path);
    const std::string before = testsupport::ReadFileBytes(path);
    // The expected refusal text, formatted with the image path; format, erase and status change
    // must all end with it.
    const std::string refusal = FormatLangConstant("ImageLayoutBadStr", path);

    TFakeUi ui;
    auto recorder = std::make_unique<TRecorder>(ConnImageFile, ui);
    recorder->SetImageFileName(path);
    ASSERT_TRUE(recorder->IsConnected());
    recorder->Refresh();
    recorder->WaitForOperation();
    ASSERT_EQ(recorder->GetOutcome().Kind, TOperationOutcome::TKind::Succeeded);
    ASSERT_NE(recorder->GetSoundFileList()->ByNumber(3), nullptr);

    struct TCase {
        const char* Name;
        std::function<void()> Start;
    } operations[] = {
        {"format", [&] { recorder->FormatMemory(); }},
        {"erase", [&] { recorder->EraseSoundFile(3); }},
    };
    for (const TCase& c : operations) {
        SCOPED_TRACE(c.Name);
        c.Start();
        recorder->WaitForOperation();
        const TOperationOutcome outcome = recorder->GetOutcome();
        EXPECT_EQ(outcome.Kind, TOperationOutcome::TKind::ExchangeFailed);
        EXPECT_EQ(outcome.Message, refusal);
        // Each refused operation leaves the file byte for byte as it was.
        EXPECT_TRUE(testsupport::ReadFileBytes(path) == before);
    }
    try {
        recorder->ChangeSoundFileStatus(3, StatusDownloaded);
        ADD_FAILURE() << "the status change was not refused";
    } catch (const TERecXchange& e) {
        EXPECT_EQ(e.MessageUtf8(), refusal);
    }
    // SetDefaultAndErase is refused with an exchange error as well.
    EXPECT_THROW(recorder->SetDefaultAndErase(), TERecXchange);
    EXPECT_TRUE(testsupport::ReadFileBytes(path) == before);

    // The file opens as it did, and the demo kind keeps it (rebuilding only its table).
    recorder.reset();
    // One page of header plus block 0 leads to the start of block 1; from there on both kinds must
    // keep the file unchanged.
    const std::size_t dataBlocks = ImagePageSize + std::size_t{ImagePageSize} * ImagePages;
    for (const std::uint32_t kind : {ConnImageFile, ConnDemo}) {
        TRecorder again(kind, ui);
        again.SetImageFileName(path);
        EXPECT_TRUE(again.IsConnected()) << kind;
        const std::string after = testsupport::ReadFileBytes(path);
        ASSERT_EQ(after.size(), before.size()) << kind;
        // The file header and the first four bytes of block 0 stay the same; the rest of block 0,
        // the table, may be rebuilt by the demo kind.
        EXPECT_EQ(after.substr(0, ImagePageSize + 4), before.substr(0, ImagePageSize + 4)) << kind;
        EXPECT_TRUE(after.substr(dataBlocks) == before.substr(dataBlocks)) << kind;
    }
}

// The program killed at each step of a status change on an image file, in a child process:
// the next connection finds the recording's first block whole, as it was or as it was to be.
struct KilledStatusChange : ::testing::Test {
    static constexpr std::uint16_t ImagePageSize = 2112;
    static constexpr std::uint16_t ImagePages = 16;
    // One page of file header plus four blocks of 16 pages of 2112 bytes leads to block 4, where
    // recording 3 lives.
    static constexpr std::size_t BlockStart =
        ImagePageSize + std::size_t{4} * ImagePages * ImagePageSize; // block 4

    // Where the child dies: at the nth use of the command since the status change began,
    // before or after it runs.
    struct TKillPoint {
        std::uint8_t Command;
        int Nth;
        bool After;
    };
    // Statics because KillingExchange is a plain function; they are set only in the child after
    // fork, so the parent's stay at their initial values.
    static inline TKillPoint Kill{};
    static inline bool Armed = false;
    static inline int Seen = 0;

    static void KillingExchange(std::uint8_t command, const void* out, std::uint32_t outSize,
                                void* in, std::uint32_t inSize, std::uint32_t timeout) {
        // Seen counts only the kill command, and only once Armed is set after the scan, so the
        // scan's reads are not counted.
        const bool here = Armed && command == Kill.Command && ++Seen == Kill.Nth;
        // _exit ends the process at once, without destructors or flushes, as a kill would.
        if (here && !Kill.After)
            _exit(0);
        ImageExchangeCmd(command, out, outSize, in, inSize, timeout);
        if (here)
            _exit(0);
    }

    TTempDir Dir;
    std::string Path = Dir.File("memory.ovk");
    TFakeUi Ui;

    void SetUp() override {
        TFlashImage flash{{ImagePageSize, ImagePages, 8, 1}};
        THeaderSpec first;
        first.Flags = 0x80;
        first.Status = 0x01;
        // A one-block recording in block 4 with byte 11 set to 0x01; every page gets its own fill
        // value, the first page from byte 64 on.
        flash.PutContinuousRecording(3, 5000, {4}, LayoutSecondsPerBlock(flash.Shape(), 0, 0, 8000),
                                     first);
        for (std::uint32_t page = 0; page < ImagePages; ++page)
            flash.FillSound(4, page, page == 0 ? 64 : 0, static_cast<std::uint8_t>(page + 1));
        flash.WriteImageFile(Path);
    }

    Bytes ReadFile() const {
        std::ifstream in(Path, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }

    // The child connects, scans and changes the status; it must die at the kill point.
    int RunChild(const TKillPoint& kill) {
        // The child works on the same image path; its statics are the parent's at fork time, so
        // Seen starts at 0.
        const pid_t child = fork();
        if (child == 0) {
            Kill = kill;
            TRecorder recorder(ConnImageFile, Ui, {KillingExchange, OpenImageFile});
            recorder.SetImageFileName(Path);
            // Exit codes 3, 4 and 5 tell a failed connection, a thrown change and a change that
            // finished apart from a kill at the intended point, which exits 0.
            if (!recorder.IsConnected())
                _exit(3);
            recorder.Refresh();
            recorder.WaitForOperation();
            Armed = true;
            try {
                recorder.ChangeSoundFileStatus(3, StatusUploaded);
            } catch (...) {
                _exit(4);
            }
            _exit(5); // not killed
        }
        int status = 0;
        waitpid(child, &status, 0);
        // -1 when the child ended by a signal rather than by _exit.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
};

TEST_F(KilledStatusChange, TheNextConnectionFindsTheBlockWhole) {
    struct Case {
        const char* name;
        TKillPoint kill;
        bool changed;  // the block holds the new status
        bool restored; // it was written back from its copy
    };
    // Kill points: before the first physical erase, just after it, after the first write, and
    // after the second read, which is the verify following the initial read.
    const Case cases[] = {
        {"before the erase", {CmdEraseBlockPhy, 1, false}, false, false},
        {"between the erase and the write", {CmdEraseBlockPhy, 1, true}, false, true},
        {"between the write and the verify", {CmdFlashWrite, 1, true}, true, false},
        {"after the verify", {CmdFlashRead, 2, true}, true, false},
    };
    for (const Case& c : cases) {
        // SetUp rewrites the image for each case, since the previous child changed it.
        SetUp();
        const Bytes before = ReadFile();
        Bytes changed = before;
        THeaderSpec h;
        h.Number = 3;
        h.Time = 5000;
        h.Flags = 0x80;
        h.Status = 0x81;
        const Bytes header = h.ToBytes();
        // The expected image after a completed change: the three header copies of block 4, 20
        // bytes apart, with status byte 0x81.
        for (int copy = 0; copy < 3; ++copy)
            std::copy(header.begin(), header.end(), changed.begin() + BlockStart + copy * 20);

        ASSERT_EQ(RunChild(c.kill), 0) << c.name;
        if (c.restored) {
            // When the child died right after the erase, the file must differ, because block 4 is
            // blank until the write-back.
            EXPECT_NE(ReadFile(), before) << c.name;
        }

        Ui.Messages.clear();
        TRecorder recorder(ConnImageFile, Ui);
        recorder.SetImageFileName(Path);
        ASSERT_TRUE(recorder.IsConnected()) << c.name;
        recorder.Refresh();
        recorder.WaitForOperation();
        // Whatever the kill point, the block ends either as before or as changed, never blank, and
        // no copy is left behind.
        EXPECT_TRUE(ReadFile() == (c.changed ? changed : before)) << c.name;
        EXPECT_EQ(Ui.Messages.size(), c.restored ? 1u : 0u) << c.name;
        EXPECT_TRUE(BlockJournalsOf(recorder.StatusJournalKey()).empty()) << c.name;
        const TSoundFileInfo* r = recorder.GetSoundFileList()->ByNumber(3);
        ASSERT_NE(r, nullptr) << c.name;
        EXPECT_EQ(r->Status, c.changed ? StatusUploaded : StatusNotDownloaded) << c.name;
    }
}

} // namespace
