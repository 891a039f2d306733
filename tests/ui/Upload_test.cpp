/*
 * Drives the main window against a demo recorder built from a generated image file, and scripts
 * each modal window with TModalScript steps that check and answer the windows in the order they
 * appear. The Upload fixture writes the image into a temporary directory that it makes current,
 * starts the window with the demo connection type, and runs idle passes until it is connected.
 * Numbers and DriveNames refresh the recorder before reading and sort what they read, so a check
 * never depends on the view's order. The tests cover erasing records and drive files, formatting,
 * uploading waves and other files, overwriting drive files when blocks are short, and recording
 * times read from a wave's add-info.
 */
#include <cmath>
#include <cstring>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include "audio/WaveAddInfo.h"
#include "audio/Wavefunc.h"
#include "engine/RecClasses.h"
#include "engine/RecClassesBlocks.h"
#include "engine/RecClassesWrite.h"
#include "engine/RecorderUi.h"
#include "i18n/VexaLang.h"
#include "i18n/VexaLangText.h"
#include "platform/ByteOrder.h"
#include "tests/support/ModalScript.h"
#include "tests/support/ProgramGlobals.h"
#include "tests/support/SlowRecorder.h"
#include "tests/support/WindowImages.h"
#include "transfer/TransferController.h"
#include "ui/Fileutils.h"
#include "ui/FmtChoose.h"
#include "ui/OverWrite.h"
#include "ui/Quorv_main.h"
#include "widgets/Mainutils.h"
#include "widgets/ProgramOptions.h"

namespace {

// A destructive question: warning icon, Yes and No, No the default.
TModalScript::TStep AnswerQuestion(QMessageBox::StandardButton button) {
    // The box's shape is checked before the click: a warning icon, both Yes and No present, and No
    // as the default. A missing button ends the step at its ASSERT, before the click could reach a
    // null pointer.
    return [button](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr) << "expected a message box";
        EXPECT_EQ(box->icon(), QMessageBox::Warning);
        ASSERT_NE(box->button(QMessageBox::Yes), nullptr);
        ASSERT_NE(box->button(QMessageBox::No), nullptr);
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        box->button(button)->click();
    };
}

// Suits a box with a single button, whatever that button's role.
TModalScript::TStep Acknowledge() {
    return [](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr) << "expected a message box";
        // Clicks the first button the box lists, without looking at which button it is.
        box->buttons().front()->click();
    };
}

// Answers the format question asked before waves are uploaded. It picks no compression and
// confirms with Button1; the cancelled-choice test shows that Button2 uploads nothing.
TModalScript::TStep UncompressedFormat() {
    return [](QWidget* modal) {
        auto* dialog = qobject_cast<TfrmFmtChoose*>(modal);
        ASSERT_NE(dialog, nullptr) << "expected the upload format dialog";
        dialog->rbNoCompress->click();
        dialog->Button1->click();
    };
}

// The QFile closes when it goes out of scope, so the content is on disk when the caller copies it.
void WriteText(const QString& path, const QByteArray& content) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(content);
}

// A blank image holding one recording per number given (a gap leaves a number out), each
// 1 s long; statuses, when given, go to the recordings in order.
void MakeImageWithNumbers(const std::string& path, const std::vector<std::uint16_t>& numbers,
                          const std::vector<std::uint8_t>& statuses = {}) {
    // Every recording gets the same fixed start time and a length of 1.0. The statuses are handed
    // on unchanged to MakeImageOf.
    std::vector<TImageRecording> recordings;
    for (std::uint16_t number : numbers)
        recordings.push_back({number, 1.0, TSystemTime{2024, 3, 4, 14, 9, 30, 0, 0}});
    MakeImageOf(path, recordings, statuses);
}

// Each test builds its own recorder image. A test that needs a slow recorder must set Slow before
// Connect, because the factory is installed only there.
class Upload : public ::testing::Test {
protected:
    // The main window's start changes the process's locale and options: put back at the end.
    testsupport::TProgramGlobalsRestore Globals;

    // Options and language go back to their defaults, so settings from one test never reach the
    // next. The old current directory is kept so that TearDown can restore it.
    void SetUp() override {
        ProgramOptions = TProgramOptions{};
        LangID = BaseLanguageId;
        OldCurrent = QDir::currentPath();
        QDir::setCurrent(Dir.path()); // the demo image is opened by its bare name
    }
    // The window is destroyed first, while the temporary directory and the current path it may use
    // still exist. TSlowLink is reset because a test may have raised its HoldMs.
    void TearDown() override {
        Window.reset();
        TSlowLink::Reset();
        QDir::setCurrent(OldCurrent);
        ProgramOptions = TProgramOptions{};
    }
    // The image must carry the demo image's name, because that image is opened by its bare name
    // from the current directory. ConnectType has to be set before the window is constructed. Two
    // idle passes run before the connection is checked.
    void Connect(const std::vector<std::uint16_t>& numbers,
                 const std::vector<std::uint8_t>& statuses = {}) {
        MakeImageWithNumbers(Dir.filePath("OM_Q70_DEMO.OVK").toStdString(), numbers, statuses);
        ProgramOptions.ConnectType = ConnDemo;
        Window = std::make_unique<TfrmQuorvMain>();
        // A recorder whose operations last, as a real one's, where a test asks for it.
        if (Slow)
            Window->SetRecorderFactory([](std::uint32_t kind) {
                return new TSlowRecorder(kind, InstalledRecorderUi());
            });
        Window->InitMainForm(Dir.filePath("Quorvex"));
        Poll();
        Poll();
        ASSERT_TRUE(Window->IsConnected());
    }
    // Timer1 is stopped so that idle work runs only when a test calls RunIdlePass, which keeps
    // each pass under the test's control.
    void Poll() {
        Window->Widgets().Timer1->stop();
        Window->RunIdlePass();
    }
    // The record numbers on the recorder as a fresh read finds them.
    std::vector<std::uint16_t> Numbers() {
        // The refresh comes before the read, so an erase or upload that just happened shows up in
        // the list.
        Window->actRecRefreshExecute();
        std::vector<std::uint16_t> numbers;
        for (int i = 0; i < Window->RecordList().Count(); ++i)
            numbers.push_back(Window->RecordList().GetItem(i)->Number);
        std::sort(numbers.begin(), numbers.end());
        return numbers;
    }
    std::vector<std::string> DriveNames() {
        // Drive names are the full entry names, with folder prefixes joined by backslashes, as the
        // folder-tree test expects.
        Window->actRecRefreshExecute();
        std::vector<std::string> names;
        TDriveFileList* files = Window->CurrentRecorder()->GetDriveFileList();
        for (int i = 0; i < files->Count(); ++i)
            names.push_back(files->Get(i)->Name);
        std::sort(names.begin(), names.end());
        return names;
    }
    QString Folder(const QString& name) {
        const QString path = Dir.filePath(name);
        // Parents are created too. A failure is recorded, but the path is returned anyway.
        EXPECT_TRUE(QDir().mkpath(path));
        return path;
    }

    // The directory is declared before Window. Members are destroyed in reverse order, so the
    // window would go before the directory even without TearDown's reset.
    QTemporaryDir Dir;
    QString OldCurrent;
    bool Slow = false;
    std::unique_ptr<TfrmQuorvMain> Window;
};

// The cases show that only the first %d or %i gets the rate and that %% becomes %. Other
// conversions, such as %s, %n, a later %u or a lone trailing %, stay as written. For example,
// "%i%% at %u" becomes "42% at %u".
TEST(UploadRateText, PutsTheRateIntoTheFirstIntegerConversionOnly) {
    struct TCase {
        const char* Format;
        const char* Expected;
    } const cases[] = {
        {"Uploading record", "Uploading record"},
        {"Uploading (%d KB/s) record", "Uploading (42 KB/s) record"},
        {"%i%% at %u", "42% at %u"},
        {"bad %s %n %d", "bad %s %n 42"}, // nothing but the integer is ever read
        {"trailing %", "trailing %"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(UploadRateText(c.Format, 42), c.Expected) << c.Format;
}

// Answering No leaves records 1, 2 and 3. After the sort by number, rows 0 and 2 are records 1 and
// 3, so answering Yes leaves only record 2.
TEST_F(Upload, EraseAskedNoKeepsEverythingAndYesErasesTheSelectedRecords) {
    Connect({1, 2, 3});
    Window->SelectRows(Window->Widgets().lvRecContent, {0, 2});
    {
        TModalScript script({AnswerQuestion(QMessageBox::No)});
        Window->actRecEraseExecute(Window->Widgets().actRecErase);
        EXPECT_TRUE(script.Done());
        EXPECT_EQ(script.Texts, QStringList{Lang("ReallyEraseSelRecStr")});
    }
    EXPECT_EQ(Numbers(), (std::vector<std::uint16_t>{1, 2, 3}));
    Window->lvRecContentColumnClick(-1); // by number: rows 0 and 2 are records 1 and 3
    Window->SelectRows(Window->Widgets().lvRecContent, {0, 2});
    {
        TModalScript script({AnswerQuestion(QMessageBox::Yes)});
        // The action is enabled before trigger, because Qt ignores trigger on a disabled QAction.
        Window->Widgets().actRecErase->setEnabled(true);
        Window->Widgets()
            .actRecErase->trigger(); // the move actions reach the erase through its action
        EXPECT_TRUE(script.Done());
        EXPECT_EQ(script.Unexpected, 0);
    }
    // Not being busy shows that the erase had finished by the time the script's scope ended.
    EXPECT_FALSE(Window->IsBusy());
    EXPECT_EQ(Numbers(), (std::vector<std::uint16_t>{2}));
}

TEST_F(Upload, NonDownloadedRecordsSurviveAnEraseOfAllWithOneBoxEach) {
    // The option is set before Connect so that it holds while the window starts. It is set again
    // after Connect because, per the fixture's comment, the window's start changes the options.
    ProgramOptions.NonSavedEraseDisable = true;
    Connect({1, 2, 3}, {StatusNotDownloaded, StatusDownloaded, StatusNotDownloaded});
    ProgramOptions.NonSavedEraseDisable = true;
    Window->lvRecContentColumnClick(-1);
    Window->SelectRows(Window->Widgets().lvRecContent, {0, 1, 2});
    // The idle pass recomputes the actions for the new selection. The check shows that erase stays
    // offered even though non-downloaded records are selected.
    EXPECT_TRUE([&] {
        Window->RunIdlePass();
        return Window->Widgets().actRecErase->isEnabled();
    }());
    TModalScript script({AnswerQuestion(QMessageBox::Yes), Acknowledge(), Acknowledge()});
    // Unlike format, erase asks its question even with no sender.
    Window->actRecEraseExecute(nullptr);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(script.Unexpected, 0);
    const QString kept = Lang("RecordNonDownloadedStr");
    // Each kept record gets its own box, with %d replaced by the record's number. Records 1 and 3
    // come in that order, and only the downloaded record 2 is erased.
    EXPECT_EQ(script.Texts,
              (QStringList{Lang("ReallyEraseSelRecStr"), QString(kept).replace("%d", "1"),
                           QString(kept).replace("%d", "3")}));
    EXPECT_EQ(Numbers(), (std::vector<std::uint16_t>{1, 3}));
}

// With its action as the sender, format asks first, and No keeps both records. With nullptr it
// formats at once, with no box at all.
TEST_F(Upload, FormatAsksWithASenderAndStartsAtOnceWithout) {
    Connect({1, 2});
    {
        TModalScript script({AnswerQuestion(QMessageBox::No)});
        Window->actFormatExecute(Window->Widgets().actFormat);
        EXPECT_EQ(script.Texts, QStringList{Lang("RecFormatStr")});
    }
    EXPECT_EQ(Numbers().size(), 2u);
    QStringList shown;
    int lastGauge = -1;
    // The window's seams are copied, two hooks are replaced to capture progress text and gauge
    // values, and the copy is installed. The other hooks stay as the window had them.
    TMainFormSeams seams = Window->FormSeams();
    seams.ShowProgress = [&](const QString& text, bool) { shown << text; };
    seams.SetProgress = [&](int percent) { lastGauge = percent; };
    Window->SetFormSeams(seams);
    {
        TModalScript script;
        Window->actFormatExecute(nullptr);
        EXPECT_TRUE(script.Texts.isEmpty()) << script.Texts.join('|').toStdString();
        EXPECT_EQ(script.Unexpected, 0);
    }
    EXPECT_EQ(shown, QStringList{Lang("StatusFormatingStr")});
    // lastGauge keeps only the last value set, so 100 shows that the progress ran to the end.
    EXPECT_EQ(lastGauge, 100);
    EXPECT_FALSE(Window->IsBusy());
    EXPECT_TRUE(Numbers().empty());
}

// With records 1 and 5 present, the wave becomes record 6: one above the highest number, without
// filling the gap from 2 to 4. NextRecordNumber then gives 7.
TEST_F(Upload, WavesBecomeRecordsAboveTheHighestNumberAndOtherItemsAreReported) {
    Connect({1, 5});
    const QString wave = Dir.filePath("tone.wav");
    WriteTone(wave.toStdString(), 1.0);
    const QString text = Dir.filePath("notes.txt");
    WriteText(text, "not a wave");
    const QString folder = Folder("sub");
    // The format question comes first, then one box for each item that is not a wave, in the order
    // the items were given. The folder counts as such an item too, and each is named by its base
    // name.
    TModalScript script({UncompressedFormat(), Acknowledge(), Acknowledge()});
    Window->CopyToRecorder({folder, text, wave});
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(script.Unexpected, 0);
    EXPECT_EQ(script.Texts, (QStringList{"sub " + Lang("NotWaveFileStr"),
                                         "notes.txt " + Lang("NotWaveFileStr")}));
    EXPECT_FALSE(Window->IsBusy());
    EXPECT_EQ(Numbers(), (std::vector<std::uint16_t>{1, 5, 6}));
    EXPECT_EQ(Window->NextRecordNumber(), 7);
}

// An empty recorder starts numbering at 1. The first upload is cancelled at the format question,
// so only the second one adds record 1.
TEST_F(Upload, TheFirstRecordOfAnEmptyRecorderIsOneAndACancelledFormatChoiceUploadsNothing) {
    Connect({});
    EXPECT_EQ(Window->NextRecordNumber(), 1);
    const QString wave = Dir.filePath("tone.wav");
    WriteTone(wave.toStdString(), 0.5);
    {
        TModalScript script({[](QWidget* modal) {
            auto* dialog = qobject_cast<TfrmFmtChoose*>(modal);
            ASSERT_NE(dialog, nullptr);
            dialog->Button2->click();
        }});
        Window->CopyToRecorder({wave});
        EXPECT_TRUE(script.Done());
    }
    EXPECT_TRUE(Numbers().empty());
    {
        TModalScript script({UncompressedFormat()});
        Window->CopyToRecorder({wave});
        EXPECT_EQ(script.Unexpected, 0);
    }
    EXPECT_EQ(Numbers(), (std::vector<std::uint16_t>{1}));
}

// The drive view is on once ViewFlagValue is 1. The first copy finds nothing on the drive, so no
// question is asked. A later copy of the same folder asks about each file and keeps each entry
// only once.
TEST_F(Upload, ADriveFolderTreeGoesUpAndAnExistingFileIsAskedAboutButNotItsFolder) {
    Connect({});
    Window->actShowDrvExecute();
    ASSERT_EQ(Window->ViewFlagValue(), 1);
    const QString folder = Folder("docs");
    WriteText(folder + "/a.txt", "first");
    Folder("docs/inner");
    WriteText(folder + "/inner/b.txt", "second file");
    // Each existing file is asked about with the overwrite dialog, without its rename.
    QStringList asked;
    const auto overwrite = [&asked](QWidget* modal) {
        auto* dialog = qobject_cast<TfrmOverwrite*>(modal);
        ASSERT_NE(dialog, nullptr) << "expected the overwrite question";
        // The overwrite question for a drive file is shown with its rename button hidden.
        EXPECT_TRUE(dialog->RenameBtn->isHidden());
        asked << dialog->FileName();
        // mrOverwrite closes the dialog with the overwrite answer.
        dialog->done(mrOverwrite);
    };
    {
        TModalScript script;
        Window->CopyToRecorder({folder});
        EXPECT_TRUE(script.Texts.isEmpty()) << script.Texts.join('|').toStdString();
        EXPECT_EQ(script.Unexpected, 0);
    }
    // Nothing existed on the drive yet, so the overwrite hook never ran.
    EXPECT_TRUE(asked.isEmpty());
    // Each folder is an entry of its own (the drive view shows a folder by its entry), and
    // its files carry it in their names.
    const std::vector<std::string> expected = {"docs", "docs\\a.txt", "docs\\inner",
                                               "docs\\inner\\b.txt"};
    // Names are relative to the copied folder's parent, with backslash separators. Every folder
    // also gets an entry of its own.
    EXPECT_EQ(DriveNames(), expected);
    // The shown list holds only the top level: the one folder entry "docs".
    ASSERT_EQ(Window->ShownDriveList().Count(), 1);
    EXPECT_EQ(Window->ShownDriveList().Item(0).Name, "docs");
    EXPECT_TRUE(Window->ShownDriveList().Item(0).IsFolder);

    // The second copy asks about every existing file, including b.txt, whose content has not
    // changed.
    WriteText(folder + "/a.txt", "changed and longer");
    {
        TModalScript script({overwrite, overwrite});
        Window->CopyToRecorder({folder});
        EXPECT_TRUE(script.Done());
        EXPECT_EQ(script.Unexpected, 0);
    }
    asked.sort();
    // The questions are sorted before comparing, since their order is not under test.
    EXPECT_EQ(asked, (QStringList{"docs\\a.txt", "docs\\inner\\b.txt"}));
    EXPECT_EQ(DriveNames(), expected); // erased first, so never twice
    TDriveFileList* files = Window->CurrentRecorder()->GetDriveFileList();
    const int a = files->IndexOfName("docs\\a.txt");
    ASSERT_GE(a, 0);
    // 18 is the length of "changed and longer", so the drive now holds the new content.
    EXPECT_EQ(files->Get(a)->Size, 18);
}

// bytesFor(n) fills exactly n blocks at DataPerBlock bytes each. Suppose free is 10. The old file
// takes 9 blocks, so the 10-block replacement fits by reusing those 9 plus the last free block.
// The next 11-block file would need 11 against the 10 the old file frees, so the old file is kept.
TEST_F(Upload, AnOverwriteCountsTheOldFilesBlocksAndKeepsItWhenTheNewOneDoesNotFit) {
    Connect({});
    Window->actShowDrvExecute();
    auto* recorder = dynamic_cast<TRecorder*>(Window->CurrentRecorder());
    ASSERT_NE(recorder, nullptr);
    const TDriveFileLayout layout =
        TDriveFileLayout::For(recorder->Geometry(), recorder->GetModelClass());
    const auto bytesFor = [&](std::uint64_t blocks) {
        return QByteArray(static_cast<qsizetype>(blocks * layout.DataPerBlock), 'x');
    };
    // The free blocks are counted on the empty drive, before anything is copied.
    const std::uint64_t free = static_cast<std::uint64_t>(recorder->FreeBlocks().Count());
    ASSERT_GT(free, 4u);
    const QString folder = Folder("pc");
    const QString file = folder + "/big.bin";
    // The old file leaves one block free.
    WriteText(file, bytesFor(free - 1));
    {
        TModalScript script;
        Window->CopyToRecorder({file});
        EXPECT_EQ(script.Unexpected, 0);
    }
    ASSERT_EQ(DriveNames(), std::vector<std::string>{"big.bin"});
    const auto overwrite = [](QWidget* modal) {
        auto* dialog = qobject_cast<TfrmOverwrite*>(modal);
        ASSERT_NE(dialog, nullptr) << "expected the overwrite question";
        dialog->done(mrOverwrite);
    };
    const auto acknowledge = [](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr) << "expected the message";
        box->button(QMessageBox::Ok)->click();
    };
    const struct {
        const char* Name;
        std::uint64_t Blocks; // of the new file
        bool Fits;
    } cases[] = {
        {"takesTheOldBlocksAndTheFreeOne", free, true},
        {"needsOneBlockMore", free + 1, false},
    };
    // onRecorder tracks the expected size on the drive. It starts at the old file's size and
    // changes only when a new file fits.
    std::int64_t onRecorder = static_cast<std::int64_t>((free - 1) * layout.DataPerBlock);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteText(file, bytesFor(c.Blocks));
        // A file that does not fit adds one message after the overwrite question.
        TModalScript script(c.Fits ? std::vector<TModalScript::TStep>{overwrite}
                                   : std::vector<TModalScript::TStep>{overwrite, acknowledge});
        Window->CopyToRecorder({file});
        EXPECT_TRUE(script.Done());
        EXPECT_EQ(script.Unexpected, 0);
        if (!c.Fits) {
            ASSERT_EQ(script.Texts.size(), 1);
            EXPECT_TRUE(script.Texts.first().contains(Lang("DriveFileKeptStr")))
                << script.Texts.first().toStdString();
        }
        ASSERT_EQ(DriveNames(), std::vector<std::string>{"big.bin"});
        if (c.Fits)
            onRecorder = static_cast<std::int64_t>(c.Blocks * layout.DataPerBlock);
        TDriveFileList* files = Window->CurrentRecorder()->GetDriveFileList();
        // After a refused overwrite, the size still matches the file that was there before.
        EXPECT_EQ(files->Get(files->IndexOfName("big.bin"))->Size, onRecorder);
    }
}

TEST_F(Upload, DriveEraseGoesFromTheLastSelectedEntryToTheFirst) {
    // A slow recorder makes each erase last long enough for its progress text to be shown.
    Slow = true;
    Connect({});
    Window->actShowDrvExecute();
    WriteText(Dir.filePath("a.txt"), "first");
    WriteText(Dir.filePath("b.txt"), "second");
    WriteText(Dir.filePath("c.txt"), "third");
    {
        TModalScript script;
        Window->CopyToRecorder(
            {Dir.filePath("a.txt"), Dir.filePath("b.txt"), Dir.filePath("c.txt")});
        EXPECT_TRUE(script.Texts.isEmpty()) << script.Texts.join('|').toStdString();
    }
    ASSERT_EQ(DriveNames(), (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    // The view is sorted by the name column before rows are selected.
    Window->lvDrvContentColumnClick(0);
    ASSERT_EQ(Window->ShownDriveList().Count(), 3);
    QStringList shown;
    TMainFormSeams seams = Window->FormSeams();
    seams.ShowProgress = [&](const QString& text, bool) {
        if (text.startsWith(Lang("StatusErasingStr")))
            shown << text;
    };
    Window->SetFormSeams(seams);
    Window->SelectRows(Window->Widgets().lvDrvContent, {0, 2});
    const std::string first = Window->ShownDriveList().Item(0).Name;
    {
        TModalScript script({AnswerQuestion(QMessageBox::No)});
        Window->actRecEraseExecute(Window->Widgets().actRecErase);
        EXPECT_EQ(script.Texts, QStringList{Lang("ReallyEraseSelFilesStr")});
    }
    EXPECT_EQ(DriveNames().size(), 3u);
    Window->lvDrvContentColumnClick(0);
    // Clicking the column twice brings the sort back to the order used for the first selection.
    // The ASSERT below checks that the first row is the same entry.
    Window->lvDrvContentColumnClick(0); // the sort kept as it was for the selection
    ASSERT_EQ(Window->ShownDriveList().Item(0).Name, first);
    Window->SelectRows(Window->Widgets().lvDrvContent, {0, 2});
    // Each erase lasts, so each shows the progress form with its entry.
    TSlowLink::HoldMs = 100;
    // Rows 0 and 2 are erased, and b.txt, the middle entry, remains.
    TModalScript script({AnswerQuestion(QMessageBox::Yes)});
    Window->actRecEraseExecute(Window->Widgets().actRecErase);
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(script.Unexpected, 0);
    EXPECT_EQ(DriveNames(), (std::vector<std::string>{"b.txt"}));
    // The collected selection walked backwards.
    const TFileList& selection = Window->SelectedDriveList();
    ASSERT_EQ(selection.Count(), 2);
    // Selection item 0 is not b.txt, which shows that the collected selection holds the erased
    // entries.
    EXPECT_NE(selection.Item(0).Name, "b.txt");
    const QStringList order = {
        Lang("StatusErasingStr") + " " + QString::fromStdString(selection.Item(1).Name),
        Lang("StatusErasingStr") + " " + QString::fromStdString(selection.Item(0).Name)};
    EXPECT_EQ(shown, order);
}

// A tone with an add-info record of the given version holding a recording time.
void WriteToneWithAddInfo(const QString& path, int version, const TSystemTime& recorded) {
    TWaveFile wave;
    wave.SetFileName(path.toStdString());
    ASSERT_TRUE(wave.Create());
    std::vector<std::int16_t> samples(4000);
    for (std::size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<std::int16_t>(std::lround(3000 * std::sin(i * 0.2)));
    // The byte count is the sample count times 2, so 4000 samples give 8000 bytes, and Write must
    // report all of them.
    const auto bytes = static_cast<std::int32_t>(samples.size() * 2);
    ASSERT_EQ(wave.Write(samples.data(), bytes), bytes);
    TWaveAddInfo info;
    info.Version = version;
    info.SerialNumber = u"SN-1";
    info.ModelName = u"Q70";
    info.RecordTime = recorded;
    ASSERT_TRUE(wave.SetAddInfo(BuildWaveAddInfo(info)));
    ASSERT_TRUE(wave.Close());
}

// The version 5 file takes its start time from the add-info. The version 4 file falls back to the
// file's modification time.
TEST_F(Upload, ARecordingTimeStoredInTheFileWinsOverTheFileTime) {
    Connect({});
    const TSystemTime recorded{2023, 7, 0, 21, 16, 45, 12, 0};
    const QDateTime fileTime(QDate(2022, 2, 3), QTime(4, 5, 6));
    const QString downloaded = Dir.filePath("downloaded.wav");
    const QString older = Dir.filePath("older.wav");
    WriteToneWithAddInfo(downloaded, 5, recorded);
    WriteToneWithAddInfo(older, 4, recorded); // a shorter record keeps no reliable time
    // The modification time is set after both files are written, because writing would move it
    // again. setFileTime needs an open file, hence the ReadWrite open.
    for (const QString& path : {downloaded, older}) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(fileTime, QFileDevice::FileModificationTime));
    }
    TModalScript script({UncompressedFormat()});
    Window->CopyToRecorder({downloaded, older});
    EXPECT_EQ(script.Unexpected, 0);
    // Numbering starts at 1 on the empty recorder and follows the order the files were given.
    ASSERT_EQ(Numbers(), (std::vector<std::uint16_t>{1, 2}));
    // A number that is not found gives a default time, which then fails the comparison.
    auto startOf = [&](std::uint16_t number) {
        for (int i = 0; i < Window->RecordList().Count(); ++i)
            if (Window->RecordList().GetItem(i)->Number == number)
                return Window->RecordList().GetItem(i)->Start;
        return TSystemTime{};
    };
    const TSystemTime first = startOf(1);
    // Only the date and clock fields are compared; day of week and milliseconds are left out.
    EXPECT_EQ(std::vector<int>(
                  {first.Year, first.Month, first.Day, first.Hour, first.Minute, first.Second}),
              std::vector<int>({2023, 7, 21, 16, 45, 12}));
    const TSystemTime second = startOf(2);
    EXPECT_EQ(std::vector<int>({second.Year, second.Month, second.Day, second.Hour, second.Minute,
                                second.Second}),
              std::vector<int>({2022, 2, 3, 4, 5, 6}));
}

} // namespace
