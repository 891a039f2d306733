/*
 * Drives the main window's copy and move commands against recorder images built in a temporary
 * folder, and checks the files written, the boxes shown and each record's status. Each test builds
 * an image with MakeImage, or adds a drive file with AddDriveFile, and only then calls Start,
 * which opens the window on that image and aims downloads at Target(). Modal boxes are answered by
 * a TModalScript made before the action that raises them; it collects each box's text in Texts and
 * counts boxes with no step left in Unexpected. Poll stands in for the window's timer, so idle
 * work runs only when a test asks for it.
 */
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include "audio/Wavefunc.h"
#include "engine/RecClasses.h"
#include "engine/RecorderUi.h"
#include "i18n/VexaLang.h"
#include "i18n/VexaLangText.h"
#include "platform/ByteOrder.h"
#include "platform/PosixFile.h"
#include "tests/support/ModalScript.h"
#include "tests/support/ProgramGlobals.h"
#include "tests/support/WindowImages.h"
#include "ui/Fileutils.h"
#include "ui/OverWrite.h"
#include "ui/Quorv_main.h"
#include "widgets/ProgramOptions.h"

namespace {

// Builds a script step that closes the overwrite question with the given modal result, such as
// mrSkip or mrOverwrite. Any other box at that point fails the test.
TModalScript::TStep AnswerOverwrite(int result) {
    return [result](QWidget* modal) {
        auto* dialog = qobject_cast<TfrmOverwrite*>(modal);
        ASSERT_NE(dialog, nullptr) << "expected the overwrite question";
        dialog->done(result);
    };
}

// Puts one file of the given bytes on the image's flash drive.
void AddDriveFile(const std::string& image, const std::string& name, const std::string& bytes) {
    // Opens its own recorder on the image, apart from the window, and reads its content before
    // writing, since the write waits on that refresh.
    TPlainUploadUi ui;
    TRecorder recorder(ConnDemo, ui);
    recorder.SetImageFileName(image);
    ASSERT_TRUE(recorder.IsConnected());
    recorder.Refresh();
    recorder.WaitForOperation();
    const std::string source = image + ".src";
    // The bytes go to a side file next to the image because WriteDriveFile reads from an open
    // TPosixFile; the side file is removed once the write has succeeded.
    std::ofstream(source, std::ios::binary) << bytes;
    TPosixFile file;
    ASSERT_TRUE(file.Open(source, TPosixFile::TMode::ReadOnly));
    // The time stamp is a fixed value; no test here checks it.
    recorder.WriteDriveFile(name, &file, TSystemTime{2024, 5, 3, 6, 7, 8, 9, 0});
    recorder.WaitForOperation();
    ASSERT_EQ(recorder.GetOutcome().Kind, TOperationOutcome::TKind::Succeeded)
        << recorder.GetOutcome().Message;
    file.Close();
    std::remove(source.c_str());
}

// Returns an empty array when the file cannot be opened, so a comparison with expected content
// fails instead of aborting the test.
QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Each test works in its own QTemporaryDir, with the image at memory.ovk and downloads going to
// its out folder.
class Download : public ::testing::Test {
protected:
    // The main window's start changes the process's locale and options: put back at the end.
    testsupport::TProgramGlobalsRestore Globals;

    // Options and language go back to their defaults, so the Lang texts compared below are those
    // of the base language. The out folder must exist before Start, except where a test points
    // DefFolder elsewhere.
    void SetUp() override {
        ProgramOptions = TProgramOptions{};
        LangID = BaseLanguageId;
        ASSERT_TRUE(QDir().mkpath(Target()));
    }
    void TearDown() override {
        // The window is destroyed before the options are reset.
        Window.reset();
        ProgramOptions = TProgramOptions{};
    }
    // Connects over the image and shows its content.
    void Start() {
        // DefFolder and FileNameMask are set after InitMainForm, so these values replace whatever
        // that start left in the options. With the mask rec_[rn].wav, record 1 is written as
        // rec_1.wav.
        ProgramOptions.ConnectType = ConnImageFile;
        ProgramOptions.ImageFileName = QString::fromStdString(ImagePath());
        Window = std::make_unique<TfrmQuorvMain>();
        Window->InitMainForm(Dir.filePath("Quorvex"));
        ProgramOptions.DefFolder = Target();
        ProgramOptions.FileNameMask = QStringLiteral("rec_[rn].wav");
        Poll();
        Poll();
        ASSERT_TRUE(Window->IsConnected());
    }
    void Poll() {
        // The timer is stopped before each pass, so idle work runs only as many times as the test
        // calls Poll.
        Window->Widgets().Timer1->stop();
        Window->RunIdlePass();
    }
    QString Status(int row) const {
        // Column 5 of the record model holds the status text, compared below with the Lang
        // strings.
        return Window->Widgets().RecModel->index(row, 5).data().toString();
    }
    std::string ImagePath() const { return Dir.filePath("memory.ovk").toStdString(); }
    QString Target() const { return Dir.filePath("out"); }
    QString TargetFile(const char* name) const { return Target() + "/" + name; }

    QTemporaryDir Dir;
    std::unique_ptr<TfrmQuorvMain> Window;
};

TEST_F(Download, CopyWritesOneWaveFilePerRecordAndMarksOnlyTheNotDownloadedOnes) {
    // Three records of 1, 1 and 1.5 units with two statuses given; the checks below show the third
    // as uploaded both before and after the copy.
    MakeImage(ImagePath(), {1.0, 1.0, 1.5}, {StatusNotDownloaded, StatusDownloaded});
    Start();
    TModalScript script;
    // The action is triggered only after a Poll, so that its enabled state reflects the new
    // selection.
    Window->SelectRows(Window->Widgets().lvRecContent, {0, 1, 2});
    Poll();
    ASSERT_TRUE(Window->Widgets().actCopyToDefFolder->isEnabled());
    QStringList shown;
    TMainFormSeams seams = Window->FormSeams();
    // The progress seam is replaced to collect each progress text; the second argument is ignored.
    seams.ShowProgress = [&](const QString& text, bool) { shown << text; };
    Window->SetFormSeams(seams);
    Window->Widgets().actCopyToDefFolder->trigger();

    // No box at all is expected; on failure the message lists the texts of the boxes shown.
    EXPECT_EQ(script.Texts.size() + script.Unexpected, 0) << script.Texts.join('|').toStdString();
    const QString label = Lang("StatusDownloadingRecordStr") + " ";
    // One progress line per record, numbered 1 to 3 in the order they were downloaded.
    EXPECT_EQ(shown, (QStringList{label + "1", label + "2", label + "3"}));
    for (const char* name : {"rec_1.wav", "rec_2.wav", "rec_3.wav"}) {
        TWaveFile wave;
        wave.SetFileName(TargetFile(name).toStdString());
        ASSERT_TRUE(wave.Open()) << name;
        EXPECT_GT(wave.GetDataSize(), 8000u) << name;
    }
    // Exactly the three wave files: any file written under another name and left behind would
    // raise the count.
    EXPECT_EQ(QDir(Target()).entryList(QDir::Files).size(), 3); // no temporary left
    // Record 1 turns downloaded, record 2 was already downloaded, and record 3 keeps the uploaded
    // status it had.
    EXPECT_EQ(Status(0), Lang("rsDownloadedStr"));
    EXPECT_EQ(Status(1), Lang("rsDownloadedStr"));
    EXPECT_EQ(Status(2), Lang("rsUploadedStr"));
    // The mark is on the recorder, not only in the list.
    Window->actRecRefreshExecute();
    EXPECT_EQ(Status(0), Lang("rsDownloadedStr"));
    EXPECT_FALSE(Window->IsBusy());
}

TEST_F(Download, AMissingTargetFolderIsReportedAndNothingIsRead) {
    MakeImage(ImagePath(), {1.0}, {StatusNotDownloaded});
    Start();
    // DefFolder points at a folder that does not exist; the move must neither create it nor touch
    // the recorder.
    ProgramOptions.DefFolder = Dir.filePath("nowhere");
    // The one box is accepted whatever its kind; its text is checked below.
    TModalScript script({[](QWidget* modal) { qobject_cast<QDialog*>(modal)->accept(); }});
    Window->SelectRows(Window->Widgets().lvRecContent, {0});
    Window->actMoveToDefFolderExecute();
    ASSERT_EQ(script.Texts.size(), 1);
    EXPECT_EQ(script.Texts[0], Lang("PathNotFoundStr") + " " + Dir.filePath("nowhere"));
    EXPECT_FALSE(QFileInfo::exists(Dir.filePath("nowhere")));
    EXPECT_EQ(Status(0), Lang("rsNonDownloadedStr"));
    EXPECT_EQ(Window->RecordList().Count(), 1); // the move erased nothing
    EXPECT_FALSE(Window->IsBusy());
}

TEST_F(Download, TheOverwriteAnswersKeepSkipOrStopTheBatch) {
    struct TCase {
        int Answer;
        bool FirstReplaced;
        bool SecondWritten;
    };
    // Skip keeps the old file and goes on; skip-all also passes over later existing files;
    // cancel stops before the next record.
    const TCase cases[] = {
        {mrSkip, false, true}, {mrOverwrite, true, true}, {mrCancelBatch, false, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Answer);
        MakeImage(ImagePath(), {1.0, 1.0}, {StatusNotDownloaded, StatusNotDownloaded});
        Start();
        // An existing rec_1.wav with known content triggers the overwrite question for record 1
        // only.
        QFile old(TargetFile("rec_1.wav"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old content");
        old.close();
        TModalScript script({AnswerOverwrite(c.Answer)});
        Window->SelectRows(Window->Widgets().lvRecContent, {0, 1});
        Window->actCopyToDefFolderExecute();
        EXPECT_TRUE(script.Done());
        EXPECT_EQ(script.Unexpected, 0);
        // The file still holds "old content" exactly when it was not replaced.
        EXPECT_EQ(ReadAll(TargetFile("rec_1.wav")) == "old content", !c.FirstReplaced);
        EXPECT_EQ(QFileInfo::exists(TargetFile("rec_2.wav")), c.SecondWritten);
        // A record whose file was not written stays not downloaded.
        EXPECT_EQ(Status(0),
                  c.FirstReplaced ? Lang("rsDownloadedStr") : Lang("rsNonDownloadedStr"));
        EXPECT_EQ(Status(1),
                  c.SecondWritten ? Lang("rsDownloadedStr") : Lang("rsNonDownloadedStr"));
        // The window and the image are removed, and the out folder is emptied, so the next case
        // starts from a fresh image and an empty target.
        Window.reset();
        QDir(Target()).removeRecursively();
        QDir().mkpath(Target());
        std::remove(ImagePath().c_str());
    }
}

TEST_F(Download, ARenamedTargetStaysInTheTargetFolder) {
    const struct {
        const char* Typed;
        const char* Written;
    } cases[] = {{"renamed.wav", "renamed.wav"},
                 {"../escaped.wav", "escaped.wav"},
                 // No resource path of Qt's: a name like any other, not one of the current folder.
                 {":colon.wav", ":colon.wav"}};
    // Each case gives the name typed in the overwrite question and the name the file must get
    // inside out.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        MakeImage(ImagePath(), {1.0}, {StatusNotDownloaded});
        Start();
        QFile old(TargetFile("rec_1.wav"));
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("old content");
        old.close();
        // A name starting with '.' is typed as a path under out, so "../escaped.wav" becomes
        // out/../escaped.wav, which points into the temporary folder itself; the file must still
        // land as out/escaped.wav.
        const QString typed = c.Typed[0] == '.' ? Target() + "/" + c.Typed : QString(c.Typed);
        TModalScript script({[typed](QWidget* modal) {
            auto* dialog = qobject_cast<TfrmOverwrite*>(modal);
            ASSERT_NE(dialog, nullptr);
            // Typing a new name and answering overwrite writes the record under that name, leaving
            // rec_1.wav alone.
            dialog->SetFileName(typed);
            dialog->done(mrOverwrite);
        }});
        Window->SelectRows(Window->Widgets().lvRecContent, {0});
        Window->actCopyToDefFolderExecute();
        EXPECT_TRUE(script.Done());
        EXPECT_EQ(ReadAll(TargetFile("rec_1.wav")), "old content");
        EXPECT_TRUE(QFileInfo(TargetFile(c.Written)).isFile());
        // Nothing reached the temporary folder above out, nor the process's current folder.
        EXPECT_FALSE(QFileInfo::exists(Dir.filePath("escaped.wav")));
        EXPECT_FALSE(std::filesystem::exists(":colon.wav"));
        EXPECT_EQ(Status(0), Lang("rsDownloadedStr"));
        Window.reset();
        QDir(Target()).removeRecursively();
        QDir().mkpath(Target());
        std::remove(ImagePath().c_str());
    }
}

TEST_F(Download, MoveErasesOnlyTheRecordsThatReachedThePc) {
    MakeImage(ImagePath(), {1.0, 1.0}, {StatusNotDownloaded, StatusNotDownloaded});
    Start();
    QFile old(TargetFile("rec_1.wav"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old content");
    old.close();
    // Record 1 is skipped at the overwrite question; the erase question is answered yes.
    TModalScript script({AnswerOverwrite(mrSkip), ClickButton(QMessageBox::Yes)});
    Window->SelectRows(Window->Widgets().lvRecContent, {0, 1});
    Window->actMoveToDefFolderExecute();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(script.Unexpected, 0);
    EXPECT_EQ(ReadAll(TargetFile("rec_1.wav")), "old content");
    EXPECT_TRUE(QFileInfo::exists(TargetFile("rec_2.wav")));
    // After the refresh, only record number 1, whose file was skipped, is left on the recorder;
    // record 2 reached the PC and was erased.
    Window->actRecRefreshExecute();
    ASSERT_EQ(Window->RecordList().Count(), 1);
    EXPECT_EQ(Window->RecordList().GetItem(0)->Number, 1);
}

TEST_F(Download, AnOutputThatCannotBeWrittenLeavesTheRecordNotDownloaded) {
    MakeImage(ImagePath(), {1.0, 1.0}, {StatusNotDownloaded, StatusNotDownloaded});
    Start();
    // A folder stands where the first file would go: it can never be replaced, so nothing
    // is asked and nothing read for it; the box names the file and the reason.
    ASSERT_TRUE(QDir().mkpath(TargetFile("rec_1.wav")));
    TModalScript script({[](QWidget* modal) { qobject_cast<QDialog*>(modal)->accept(); }});
    Window->SelectRows(Window->Widgets().lvRecContent, {0, 1});
    Window->actCopyToDefFolderExecute();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(script.Unexpected, 0);
    ASSERT_EQ(script.Texts.size(), 1);
    // The box text is the CantCreateStr text, the file name, a line break, and the system message
    // for a folder in the way.
    EXPECT_EQ(script.Texts[0], Lang("CantCreateStr") + " rec_1.wav\n" +
                                   QString::fromStdString(std::strerror(EISDIR)));
    EXPECT_TRUE(QFileInfo(TargetFile("rec_1.wav")).isDir());
    EXPECT_EQ(Status(0), Lang("rsNonDownloadedStr"));
    // The batch went on with the next record.
    EXPECT_TRUE(QFileInfo(TargetFile("rec_2.wav")).isFile());
    EXPECT_EQ(Status(1), Lang("rsDownloadedStr"));
    Window->actRecRefreshExecute();
    EXPECT_EQ(Status(0), Lang("rsNonDownloadedStr"));
}

TEST_F(Download, TheRawFormatWritesItsLengthInTheHeaderAndMarksNothing) {
    MakeImage(ImagePath(), {1.0}, {StatusNotDownloaded});
    Start();
    // Set after Start, so only this download uses the raw format.
    ProgramOptions.SorvaneFormat = true;
    TModalScript script;
    Window->SelectRows(Window->Widgets().lvRecContent, {0});
    Window->actCopyToDefFolderExecute();
    EXPECT_EQ(script.Texts.size() + script.Unexpected, 0) << script.Texts.join('|').toStdString();
    EXPECT_FALSE(QFileInfo::exists(TargetFile("rec_1.wav")));
    const QByteArray raw = ReadAll(TargetFile("rec_1.raw"));
    ASSERT_GT(raw.size(), 128 + 10000); // about 11150 samples of two bytes for one second
    // The first four bytes of the raw file, read with GetU32, must equal the whole file's size.
    EXPECT_EQ(GetU32(reinterpret_cast<const std::uint8_t*>(raw.constData())),
              static_cast<std::uint32_t>(raw.size()));
    // A raw download does not mark the record as downloaded.
    EXPECT_EQ(Status(0), Lang("rsNonDownloadedStr"));
}

TEST_F(Download, ADriveFileArrivesWholeUnderItsSanitisedName) {
    // An image with no records, to which one drive file of 3003 bytes is added before the window
    // opens it.
    MakeImage(ImagePath(), {});
    AddDriveFile(ImagePath(), "notes..txt", std::string(3000, 'q') + "end");
    Start();
    // Switches the window to the drive list, so the selection and the copy below apply to drive
    // files.
    Window->actShowDrvExecute();
    ASSERT_EQ(Window->ShownDriveList().Count(), 1);
    TModalScript script;
    Window->SelectRows(Window->Widgets().lvDrvContent, {0});
    QStringList shown;
    TMainFormSeams seams = Window->FormSeams();
    seams.ShowProgress = [&](const QString& text, bool) { shown << text; };
    Window->SetFormSeams(seams);
    Window->actCopyToDefFolderExecute();
    EXPECT_EQ(script.Texts.size() + script.Unexpected, 0) << script.Texts.join('|').toStdString();
    // A drive file reports one progress line with its name, not a record number.
    EXPECT_EQ(shown, QStringList{Lang("StatusDownloadingFileStr") + " notes..txt"});
    EXPECT_EQ(ReadAll(TargetFile("notes..txt")), QByteArray(3000, 'q') + "end");
    // Only the one file, under its name as stored, double dot included.
    EXPECT_EQ(QDir(Target()).entryList(QDir::Files).size(), 1);
}

// A drive file one of whose 249-byte slots the code cannot correct: the move keeps the file
// on the PC with every byte that could be read, tells the user where the damage is, and
// leaves the recorder's copy alone.
TEST_F(Download, ADamagedDriveFileIsKeptShownAndNotErasedByAMove) {
    // The file takes 5000 bytes, so it spans more than one 249-byte slot, and every byte of it is
    // 'q'.
    MakeImage(ImagePath(), {});
    const std::string content(5000, 'q');
    AddDriveFile(ImagePath(), "notes.txt", content);
    std::uint32_t block = 0;
    {
        TPlainUploadUi ui;
        // A separate recorder reads the file's first block number from the image, closed again
        // before the image is edited.
        TRecorder recorder(ConnImageFile, ui);
        recorder.SetImageFileName(ImagePath());
        ASSERT_TRUE(recorder.IsConnected());
        recorder.Refresh();
        recorder.WaitForOperation();
        ASSERT_EQ(recorder.GetDriveFileList()->Count(), 1);
        block = recorder.GetDriveFileList()->Get(0)->Blocks.Get(0).Block;
    }
    {
        // Slot 0 of the block's page 1: four bytes changed, more than the code corrects.
        TPosixFile image;
        ASSERT_TRUE(image.Open(ImagePath(), TPosixFile::TMode::ReadWrite));
        // Byte offset of the slot: 2112 plus (block × 64 + 1) × 2112; for block 0 this is 2112 +
        // 2112 = 4224.
        const std::uint64_t slot = 2112 + (std::uint64_t{block} * 64 + 1) * 2112;
        // Each of the four bytes is flipped with 0x5A, which always changes its value.
        for (const std::uint64_t at : {10u, 60u, 110u, 250u}) {
            std::uint8_t byte = 0;
            ASSERT_TRUE(image.ReadExact(slot + at, &byte, 1));
            byte ^= 0x5A;
            ASSERT_TRUE(image.WriteExact(slot + at, &byte, 1));
        }
    }
    Start();
    Window->actShowDrvExecute();
    ASSERT_EQ(Window->ShownDriveList().Count(), 1);
    TModalScript script;
    Window->SelectRows(Window->Widgets().lvDrvContent, {0});
    Window->actMoveToDefFolderExecute();
    // The only box shown names the file, the page and the block of the damage.
    EXPECT_EQ(script.Texts,
              QStringList{"ECC UNCORRECTABLE ERROR: the file notes.txt was saved, but it holds "
                          "bytes that could not be corrected, in page 1 of block 0."});
    const QByteArray saved = ReadAll(TargetFile("notes.txt"));
    ASSERT_EQ(saved.size(), 5000);
    // Bytes past the damaged first slot are compared; the first 249 may hold whatever could be
    // read.
    EXPECT_EQ(saved.mid(249), QByteArray(5000 - 249, 'q'));
    Window->actRecRefreshExecute();
    // A move erases nothing that arrived damaged.
    EXPECT_EQ(Window->CurrentRecorder()->GetDriveFileList()->Count(), 1)
        << "the recorder keeps its copy";
}

TEST_F(Download, CopySelectedPartIsOfferedForOneWholeRecordingOnly) {
    MakeImage(ImagePath(), {1.0, 1.0});
    Start();
    struct TCase {
        std::vector<int> Rows;
        bool DisableEditor;
        bool Enabled;
    };
    const TCase cases[] = {
        {{0}, false, true}, {{0, 1}, false, false}, {{}, false, false}, {{1}, true, false}};
    for (const TCase& c : cases) {
        ProgramOptions.DisableEditor = c.DisableEditor;
        Window->SelectRows(Window->Widgets().lvRecContent, c.Rows);
        // The enabled state is checked after a Poll, which is when it follows the selection and
        // the options.
        Poll();
        EXPECT_EQ(Window->Widgets().actCopySelPart->isEnabled(), c.Enabled)
            << c.Rows.size() << " " << c.DisableEditor;
    }
    ProgramOptions.DisableEditor = false;
    Window->SelectRows(Window->Widgets().lvRecContent, {0});
    // Cancelling the part selection writes nothing for that record.
    TModalScript script({[](QWidget* modal) { qobject_cast<QDialog*>(modal)->reject(); }});
    Window->actCopySelPartExecute();
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(QDir(Target()).entryList(QDir::Files).isEmpty());
}

} // namespace
