#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <memory>
#include <string>

#include "FixtureDevice.h"
#include "FixtureFlash.h"
#include "FixtureWave.h"
#include "audio/Wavefunc.h"
#include "engine/RecClasses.h"
#include "engine/RecClassesBlocks.h"
#include "engine/RecClassesJournal.h"
#include "link/RecXchange.h"
#include "platform/PosixFile.h"
#include "tests/support/TempDir.h"

// An image file whose flushes to the disk fail: every command that writes it fails, as a write
// does that never reached the disk, and the copy a status change keeps of its block stays
// until the block verifies after a flush that worked.

namespace {

using namespace fixture;
using TKind = TOperationOutcome::TKind;

// The flushes that go through (from the first), then every one fails.
int FlushesLeft = 0;

int FailingFlushes(const char* call) {
    if (std::strcmp(call, "fdatasync") != 0)
        return 0;
    return FlushesLeft-- > 0 ? 0 : EIO;
}

struct TFlushesFail {
    explicit TFlushesFail(int left) {
        FlushesLeft = left;
        SetFileStepHook(FailingFlushes);
    }
    ~TFlushesFail() { SetFileStepHook(nullptr); }
};

struct ImageFlush : ::testing::Test {
    static constexpr std::uint16_t ImagePageSize = TwoRecordingsPageSize;
    static constexpr std::uint16_t ImagePages = TwoRecordingsPages;

    testsupport::TTempDir Dir;
    std::string Path = Dir.File("memory.ovk");
    TFakeUi Ui;
    std::unique_ptr<TRecorder> Recorder;

    // Recording 3 in blocks 4 and 2, recording 6 in block 6.
    void SetUp() override {
        TFlashImage flash = TwoRecordingsFlash();
        flash.WriteImageFile(Path);
        Connect();
    }
    void Connect() {
        Recorder.reset();
        Recorder = std::make_unique<TRecorder>(ConnImageFile, Ui);
        Recorder->SetImageFileName(Path);
        ASSERT_TRUE(Recorder->IsConnected());
        Recorder->Refresh();
        Recorder->WaitForOperation();
        ASSERT_EQ(Recorder->GetOutcome().Kind, TKind::Succeeded);
    }
    TKind Run(const std::function<void()>& start) {
        start();
        Recorder->WaitForOperation();
        return Recorder->GetOutcome().Kind;
    }
};

TEST_F(ImageFlush, EveryCommandThatWritesTheImageFailsWhenItsFlushFails) {
    const struct {
        const char* Name;
        std::function<TKind(ImageFlush&)> Write;
    } cases[] = {
        {"erase", [](ImageFlush& t) { return t.Run([&] { t.Recorder->EraseSoundFile(6); }); }},
        {"format", [](ImageFlush& t) { return t.Run([&] { t.Recorder->FormatMemory(); }); }},
        {"upload",
         [](ImageFlush& t) {
             t.Ui.UploadChoice = TUploadFormatChoice{TUploadFormatChoice::TCompression::None, 0};
             EXPECT_EQ(t.Recorder->ChooseUploadFormat(), 0);
             const std::string wavePath = t.Dir.File("upload.wav");
             WriteWave(wavePath, std::vector<std::int16_t>(8000, 1000), 8000);
             TWaveFile wave;
             wave.SetFileName(wavePath);
             EXPECT_TRUE(wave.Open());
             return t.Run([&] {
                 t.Recorder->WriteSoundFile(7, wave, {2024, 3, 4, 14, 9, 30, 15, 0});
             });
         }},
        {"settings store",
         [](ImageFlush& t) {
             t.Recorder->Settings().Profiles[0].VasLevel = -7;
             try {
                 t.Recorder->StoreSettings();
             } catch (const TERecXchange&) {
                 return TKind::ExchangeFailed;
             }
             return TKind::Succeeded;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        SetUp();
        Recorder->ReadSettings();
        TFlushesFail failing(0);
        EXPECT_NE(c.Write(*this), TKind::Succeeded);
    }
}

// The copy of the block is flushed before the erase; the erase's flush and every later one
// fail: the change fails, the copy stays, and the next connection writes the block back.
TEST_F(ImageFlush, AStatusChangeWhoseFlushesFailKeepsItsCopyUntilTheBlockIsWrittenBack) {
    std::ifstream in(Path, std::ios::binary);
    const Bytes before(std::istreambuf_iterator<char>(in), {});
    in.close();
    const std::string key = Recorder->StatusJournalKey();
    {
        TFlushesFail failing(1);
        EXPECT_THROW(Recorder->ChangeSoundFileStatus(3, StatusDownloaded), TERecXchange);
    }
    EXPECT_EQ(Recorder->GetSoundFileList()->ByNumber(3)->Status, StatusNotDownloaded);
    ASSERT_EQ(BlockJournalsOf(key).size(), 1u);

    // Flushes that work again: the next connection puts the block back from its copy.
    Ui.Messages.clear();
    Connect();
    EXPECT_TRUE(BlockJournalsOf(key).empty());
    EXPECT_EQ(Ui.Messages.size(), 1u);
    std::ifstream after(Path, std::ios::binary);
    EXPECT_TRUE(Bytes(std::istreambuf_iterator<char>(after), {}) == before);
}

} // namespace
