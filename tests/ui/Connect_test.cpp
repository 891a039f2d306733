/*
 * Tests of the main window's recorder connection: each fixture test builds a recorder memory image
 * in a temporary directory, starts the window with a connection kind and then runs the idle
 * polling passes by hand, checking widgets, the record list and the global options. Modal dialogs
 * opened during a pass are answered in order by TModalScript steps built from the helpers at the
 * top, and the script's Texts and Unexpected tell which boxes appeared. AdapterConnection adds a
 * simulated SPI adapter whose logged commands the tests count. The last tests check the recorder
 * UI hooks the window installs, and the pure status-panel layout and battery-bar functions.
 */
#include <cmath>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <thread>

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeView>

#include "audio/Wavefunc.h"
#include "engine/RecClasses.h"
#include "engine/RecorderUi.h"
#include "i18n/VexaLang.h"
#include "i18n/VexaLangText.h"
#include "link/ImageFile.h"
#include "link/RecXchange.h"
#include "platform/ByteOrder.h"
#include "tests/common/SimulatedAdapter.h"
#include "tests/support/EventLoopWait.h"
#include "tests/support/ModalScript.h"
#include "tests/support/ProgramGlobals.h"
#include "tests/support/WindowImages.h"
#include "ui/FmtChoose.h"
#include "ui/Quorv_main.h"
#include "widgets/Mainutils.h"
#include "widgets/PassDlg.h"
#include "widgets/ProgramOptions.h"

namespace {

// Builds a script step for the password dialog. It checks the access question and that the field
// starts empty, so every ask, also the one after a wrong attempt, must show an empty field. It
// then types the password and confirms with OK.
TModalScript::TStep TypePassword(const QString& password) {
    return [password](QWidget* modal) {
        auto* dialog = qobject_cast<TPasswordDlg*>(modal);
        // A failing ASSERT here returns from this lambda only, so a wrong modal is left untouched
        // by this step.
        ASSERT_NE(dialog, nullptr) << "expected the password dialog";
        EXPECT_EQ(dialog->Label1->text(), Lang("AccessQuestionStr"));
        EXPECT_TRUE(dialog->Password->text().isEmpty());
        dialog->Password->setText(password);
        dialog->OKBtn->click();
    };
}

// Builds a script step that closes the password dialog with Cancel, leaving the field as it was.
TModalScript::TStep CancelPassword() {
    return [](QWidget* modal) {
        auto* dialog = qobject_cast<TPasswordDlg*>(modal);
        ASSERT_NE(dialog, nullptr) << "expected the password dialog";
        dialog->CancelBtn->click();
    };
}

// Builds a script step for a QMessageBox that clicks the given button. Every question answered
// this way must have No as its default button, also when the step clicks Yes.
TModalScript::TStep Answer(QMessageBox::StandardButton button) {
    return [button](QWidget* modal) {
        auto* box = qobject_cast<QMessageBox*>(modal);
        ASSERT_NE(box, nullptr) << "expected a message box";
        ASSERT_NE(box->button(button), nullptr);
        EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
        box->button(button)->click();
    };
}

// Stores an access password in the image's settings record.
void SetImagePassword(const std::string& path, const std::string& password) {
    // The file is opened for reading and writing in place, so only the header is replaced and the
    // recordings after it stay as they are.
    std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
    TImageHeader header{};
    file.read(reinterpret_cast<char*>(header.data()), header.size());
    // The password field is first filled with 0xFF over 20 bytes, then the password and a
    // terminating zero are written over its start. For example, "secret" takes bytes 0 to 5, byte
    // 6 becomes 0 and the last 13 bytes keep 0xFF.
    std::fill_n(&header[ImgPasswordOfs], 20, 0xFF);
    std::memcpy(&header[ImgPasswordOfs], password.data(), password.size());
    header[ImgPasswordOfs + password.size()] = 0;
    // The header checksum is computed over the changed header and stored as 16 bits at ImgCrcOfs
    // before the header is written back.
    PutU16(&header[ImgCrcOfs], ImageHeaderCrc(header));
    // Reading moved the file position past the header, so it is set back to 0 to overwrite the
    // same bytes.
    file.seekp(0);
    file.write(reinterpret_cast<const char*>(header.data()), header.size());
}

// Fixture owning a temporary directory, the main window and the saved working directory. A test
// either calls Start or builds the window itself, and then calls Poll once for each idle pass it
// wants.
class Connection : public ::testing::Test {
protected:
    // The main window's start changes the process's locale and options: put back at the end.
    testsupport::TProgramGlobalsRestore Globals;

    // Options and language go back to their defaults so each test begins from the same global
    // state, whatever the previous test left.
    void SetUp() override {
        ProgramOptions = TProgramOptions{};
        LangID = BaseLanguageId;
        OldCurrent = QDir::currentPath();
        // The demo image is opened by its bare name, so from here.
        QDir::setCurrent(Dir.path());
    }
    // The window is destroyed first, while the working directory is still the temporary one. Only
    // after that are the directory and the options put back.
    void TearDown() override {
        Window.reset();
        QDir::setCurrent(OldCurrent);
        ProgramOptions = TProgramOptions{};
    }
    // The kind and image name are stored in the global options before the window is built and
    // InitMainForm runs. InitMainForm gets a path inside the temporary directory.
    void Start(std::int32_t kind, const QString& image = QString()) {
        ProgramOptions.ConnectType = kind;
        ProgramOptions.ImageFileName = image;
        Window = std::make_unique<TfrmQuorvMain>();
        Window->InitMainForm(Dir.filePath("Quorvex"));
    }
    // One polling pass, as when Timer1 has ticked.
    void Poll() {
        // Timer1 is stopped before each pass, so the test, not the timer, decides when the next
        // pass runs.
        Window->Widgets().Timer1->stop();
        Window->RunIdlePass();
    }
    // Reads a cell's display text from the record list model. In these tests column 0 is the
    // number, 2 the date, 3 the duration and 5 the download status.
    QString Cell(int row, int column) const {
        return Window->Widgets().RecModel->index(row, column).data().toString();
    }
    // The image file used by the image-file and adapter kinds. The demo kind instead opens
    // OM_Q70_DEMO.OVK by its bare name from the working directory.
    std::string ImagePath() const { return Dir.filePath("memory.ovk").toStdString(); }

    QTemporaryDir Dir;
    QString OldCurrent;
    std::unique_ptr<TfrmQuorvMain> Window;
};

TEST_F(Connection, TheDemoKindConnectsOverItsImageAndShowsTheRecordings) {
    // Two recordings. The first, of length 2.5, shows below as 00:00:02. The second, of length
    // 1.2, is the shorter one and sorts first when the duration column is clicked.
    MakeImage(Dir.filePath("OM_Q70_DEMO.OVK").toStdString(), {2.5, 1.2});
    ProgramOptions.ConnectType = ConnDemo;
    Window = std::make_unique<TfrmQuorvMain>();
    // No steps are given, so the checks below expect that no modal opens and no box text is
    // collected.
    TModalScript script;
    Window->RunIdlePass(); // before the initialisation a pass only sets the title
    EXPECT_EQ(Window->CurrentRecorder(), nullptr);
    Window->InitMainForm(Dir.filePath("Quorvex"));

    Poll(); // creates the recorder object
    ASSERT_NE(Window->CurrentRecorder(), nullptr);
    // Creating the recorder object does not connect it; the connection and the reading of the
    // content need the second pass.
    EXPECT_FALSE(Window->IsConnected());
    Poll(); // connects and reads the content
    ASSERT_TRUE(Window->IsConnected());
    EXPECT_TRUE(script.Texts.isEmpty()) << script.Texts.join('|').toStdString();

    EXPECT_EQ(Window->windowTitle(), ApplicationTitle() + " - " + Lang("DemoModeStr"));
    EXPECT_EQ(Window->Widgets().lbDemo->text(), Lang("DemoModeStr"));
    EXPECT_TRUE(Window->Widgets().pnlBattery->isHidden());
    EXPECT_TRUE(Window->Widgets().pnlRecTime->isHidden());
    EXPECT_FALSE(Window->Widgets().pnlStatus->isHidden());
    EXPECT_TRUE(Window->Widgets().lbModel->text().startsWith(" " + Lang("ModelStr") + " "));
    EXPECT_TRUE(Window->Widgets().lbTotalMem->text().endsWith(" MB "));
    EXPECT_TRUE(Window->Widgets().lbErrorState->isHidden());
    EXPECT_TRUE(Window->Widgets().actDisconnect->isEnabled());
    EXPECT_TRUE(Window->Widgets().actRecRefresh->isEnabled());
    EXPECT_FALSE(Window->Widgets().actSyncClock->isEnabled()); // the emulation has no clock to set

    ASSERT_EQ(Window->Widgets().RecModel->rowCount(), 2);
    EXPECT_EQ(Cell(0, 0), "1");
    // Row 0 is the first recording, with its date in month/day/year order.
    EXPECT_EQ(Cell(0, 2), "03/14/2024 09:30:01"); // as English writes dates
    EXPECT_EQ(Cell(0, 3), "00:00:02");
    EXPECT_EQ(Cell(0, 5), Lang("rsUploadedStr"));
    EXPECT_EQ(Cell(1, 0), "2");
    EXPECT_TRUE(Cell(1, 1).endsWith(" KB"));

    // Ctrl+S in the demo kind marks the record not downloaded, on the recorder too.
    Window->SelectRows(Window->Widgets().lvRecContent, {1});
    // Row 1 is selected first, so Ctrl+S acts on the second record only. The key is reported as
    // handled, and the new status survives a refresh that reads the content back from the
    // recorder.
    EXPECT_TRUE(Window->lvRecContentKeyDown(Qt::Key_S, Qt::ControlModifier));
    EXPECT_EQ(Cell(1, 5), Lang("rsNonDownloadedStr"));
    Window->actRecRefreshExecute();
    EXPECT_EQ(Cell(1, 5), Lang("rsNonDownloadedStr"));
    EXPECT_EQ(Cell(0, 5), Lang("rsUploadedStr"));

    // Sorting by duration puts the shorter second record first.
    Window->lvRecContentColumnClick(3);
    EXPECT_EQ(Cell(0, 0), "2");
    EXPECT_EQ(script.Unexpected, 0);
}

// The progress-form hooks are replaced by recorders of their calls. The test then checks that one
// refresh shows the form once without Cancel, feeds percents rising from 0 to 100 and closes it
// once.
TEST_F(Connection, TheRefreshFeedsTheProgressFormAndThePassClosesIt) {
    MakeImage(Dir.filePath("OM_Q70_DEMO.OVK").toStdString(), {1.0});
    Start(ConnDemo);
    QStringList shown;
    std::vector<int> gauge;
    int closed = 0;
    // FormSeams returns the current hooks; only the three progress ones are swapped before the
    // copy is handed back.
    TMainFormSeams seams = Window->FormSeams();
    seams.ShowProgress = [&](const QString& text, bool cancelAllowed) {
        shown << text;
        EXPECT_FALSE(cancelAllowed);
    };
    seams.SetProgress = [&](int percent) { gauge.push_back(percent); };
    seams.CloseProgress = [&] { ++closed; };
    Window->SetFormSeams(seams);
    TModalScript script;
    Poll();
    Poll();
    ASSERT_TRUE(Window->IsConnected());
    EXPECT_EQ(shown, QStringList{Lang("StatusRefreshingStr")});
    ASSERT_FALSE(gauge.empty());
    EXPECT_EQ(gauge.front(), 0);
    EXPECT_EQ(gauge.back(), 100);
    // The percents may repeat but must never go down.
    EXPECT_TRUE(std::is_sorted(gauge.begin(), gauge.end()));
    EXPECT_EQ(closed, 1);
    Poll(); // nothing changed: no refresh, nothing more to close
    EXPECT_EQ(shown.size(), 1);
    EXPECT_EQ(closed, 1);
    // No override cursor may be left behind once the refresh has ended.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

// Disconnect takes effect on the next pass and empties both the model and the record list. Connect
// then needs a single pass, because the recorder object already exists.
TEST_F(Connection, DisconnectSwitchesTheRecorderOffAndConnectBringsTheContentBack) {
    MakeImage(Dir.filePath("OM_Q70_DEMO.OVK").toStdString(), {1.0, 1.5});
    Start(ConnDemo);
    TModalScript script;
    Poll();
    Poll();
    ASSERT_EQ(Window->Widgets().RecModel->rowCount(), 2);
    Window->actDisconnectExecute();
    Poll();
    EXPECT_FALSE(Window->IsConnected());
    EXPECT_EQ(Window->Widgets().RecModel->rowCount(), 0);
    // The record list behind the view is emptied as well, not only the rows shown.
    EXPECT_EQ(Window->RecordList().Count(), 0);
    EXPECT_TRUE(Window->Widgets().actConnect->isEnabled());
    EXPECT_FALSE(Window->Widgets().actDisconnect->isEnabled());
    Window->actConnectExecute();
    Poll();
    EXPECT_TRUE(Window->IsConnected());
    EXPECT_EQ(Window->Widgets().RecModel->rowCount(), 2);
    // The sum is zero only when no modal was unexpected and no box text was shown.
    EXPECT_EQ(script.Unexpected + script.Texts.size(), 0);
}

TEST_F(Connection, AutomaticDownloadFetchesTheWholeRecordsIntoTheDefaultFolder) {
    struct TCase {
        bool NonDownOnly;
        std::vector<int> Rows;
        int Files;
    };
    // Three recordings: the first downloaded, the second not downloaded, and the third left at its
    // default, which the window shows as uploaded. With NonDownOnly only row 1 is selected and one
    // file is written. Without it all three rows are selected and three files are written.
    const TCase cases[] = {{true, {1}, 1}, {false, {0, 1, 2}, 3}};
    for (const TCase& c : cases) {
        MakeImage(ImagePath(), {1.0, 1.0, 1.0}, {StatusDownloaded, StatusNotDownloaded});
        QTemporaryDir target;
        // Options are reset on each round, so one case's flags do not carry into the next.
        ProgramOptions = TProgramOptions{};
        ProgramOptions.AutoDownload = true;
        ProgramOptions.NonDownOnly = c.NonDownOnly;
        Start(ConnImageFile, QString::fromStdString(ImagePath()));
        // The default folder as the settings would give it; the initialisation replaces a
        // missing one, so it is set once the window exists.
        ProgramOptions.DefFolder = target.path();
        TModalScript script;
        Poll();
        Poll();
        ASSERT_TRUE(Window->IsConnected());
        // The automatic download leaves the fetched rows selected in the list.
        EXPECT_EQ(Window->SelectedRows(Window->Widgets().lvRecContent), c.Rows) << c.NonDownOnly;
        EXPECT_EQ(QDir(target.path()).entryList(QDir::Files).size(), c.Files) << c.NonDownOnly;
        // What was not downloaded yet is now; an uploaded recording keeps its status.
        EXPECT_EQ(Cell(0, 5), Lang("rsDownloadedStr"));
        EXPECT_EQ(Cell(1, 5), Lang("rsDownloadedStr"));
        EXPECT_EQ(Cell(2, 5), Lang("rsUploadedStr"));
        EXPECT_EQ(script.Unexpected, 0);
        // The window is closed before the image is removed, and the next round writes a fresh
        // image at the same path.
        Window.reset();
        std::remove(ImagePath().c_str());
    }
}

TEST_F(Connection, AWrongPasswordIsAskedAgainUntilTheRightOneOpensTheRecorder) {
    MakeImage(ImagePath(), {1.0});
    SetImagePassword(ImagePath(), "secret");
    Start(ConnImageFile, QString::fromStdString(ImagePath()));
    EXPECT_EQ(Window->Widgets().lbDemo->text(), QString()); // set when the recorder object exists
    // The steps run in this order: the wrong password, then No to the box that joins InvalidPwdStr
    // and ClearPwdStr, then the right password. Only the box's text lands in Texts; the password
    // dialogs add none.
    TModalScript script({TypePassword("wrong"), Answer(QMessageBox::No), TypePassword("secret")});
    Poll();
    // After the first pass the pane label shows the image's file name without its directory.
    EXPECT_EQ(Window->Widgets().lbDemo->text(), QStringLiteral("memory.ovk"));
    Poll();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(script.Unexpected, 0);
    // One text only, so the password was asked just twice and the box appeared once.
    ASSERT_EQ(script.Texts.size(), 1);
    EXPECT_EQ(script.Texts[0], Lang("InvalidPwdStr") + " " + Lang("ClearPwdStr"));
    ASSERT_TRUE(Window->IsConnected());
    EXPECT_EQ(Window->Widgets().RecModel->rowCount(), 1);
    EXPECT_EQ(Window->windowTitle(), ApplicationTitle() + " - " + Lang("ImageFileStr") + " " +
                                         QString::fromStdString(ImagePath()));

    // The remembered password opens it again on the next poll without asking.
    Poll();
    EXPECT_TRUE(Window->IsConnected());
    EXPECT_EQ(script.Unexpected, 0);
}

TEST_F(Connection, CancellingThePasswordSwitchesTheRecorderOffUntilConnect) {
    MakeImage(ImagePath(), {1.0});
    SetImagePassword(ImagePath(), "pw");
    Start(ConnImageFile, QString::fromStdString(ImagePath()));
    {
        // The script is scoped so that its check that nothing unexpected opened covers only the
        // cancel and the pass after it.
        TModalScript script({CancelPassword()});
        Poll();
        Poll();
        EXPECT_TRUE(script.Done());
        EXPECT_FALSE(Window->IsConnected());
        // A third pass would ask again if the recorder were still on, and that would count as
        // unexpected.
        Poll(); // switched off: no question any more
        EXPECT_EQ(script.Unexpected, 0);
    }
    // The cancelled recorder shows the same state as one that cannot be found: the error label
    // with CantFindRecorderStr, a hidden recorder panel and an enabled Connect.
    EXPECT_FALSE(Window->Widgets().lbErrorState->isHidden());
    EXPECT_EQ(Window->Widgets().lbErrorState->text(), Lang("CantFindRecorderStr"));
    EXPECT_TRUE(Window->Widgets().pnlRecorder->isHidden());
    EXPECT_TRUE(Window->Widgets().actConnect->isEnabled());
    EXPECT_EQ(Window->Widgets().RecModel->rowCount(), 0);

    // After Connect the password is asked once more, and one pass with the right one connects and
    // reads the single record.
    TModalScript script({TypePassword("pw")});
    Window->actConnectExecute();
    Poll();
    EXPECT_TRUE(script.Done());
    EXPECT_TRUE(Window->IsConnected());
    EXPECT_EQ(Window->Widgets().RecModel->rowCount(), 1);
}

TEST_F(Connection, AForgottenPasswordCanResetTheEmulatedRecorder) {
    MakeImage(Dir.filePath("OM_Q70_DEMO.OVK").toStdString(), {1.0, 1.0});
    SetImagePassword(Dir.filePath("OM_Q70_DEMO.OVK").toStdString(), "locked");
    Start(ConnDemo);
    // The steps are the wrong guess, Yes to the box about the invalid password, and Yes to the
    // EraseAllQuestionStr question that confirms erasing the emulated recorder.
    TModalScript script(
        {TypePassword("guess"), Answer(QMessageBox::Yes), Answer(QMessageBox::Yes)});
    Poll();
    Poll(); // formats, restores the defaults and stays unconnected in this pass
    EXPECT_TRUE(script.Done());
    ASSERT_EQ(script.Texts.size(), 2);
    EXPECT_EQ(script.Texts[1], Lang("EraseAllQuestionStr"));
    EXPECT_FALSE(Window->IsConnected());
    Poll(); // the empty password opens the reset recorder
    EXPECT_TRUE(Window->IsConnected());
    // The reset recorder connects with no recordings.
    EXPECT_EQ(Window->Widgets().RecModel->rowCount(), 0);
    EXPECT_EQ(script.Unexpected, 0) << script.Texts.join('|').toStdString();
}

TEST_F(Connection, AMissingImageShowsTheErrorLabelAndEmptyLists) {
    // The script is built before Start, so a modal opened during InitMainForm would be caught as
    // well.
    TModalScript script;
    Start(ConnImageFile, Dir.filePath("nowhere.ovk"));
    Poll();
    Poll();
    Poll();
    EXPECT_FALSE(Window->IsConnected());
    EXPECT_FALSE(Window->Widgets().lbErrorState->isHidden());
    EXPECT_TRUE(Window->Widgets().pnlStatus->isHidden());
    EXPECT_EQ(Window->Widgets().RecModel->rowCount(), 0);
    // Refresh stays disabled while no recorder is connected.
    EXPECT_FALSE(Window->Widgets().actRecRefresh->isEnabled());
    EXPECT_TRUE(script.Texts.isEmpty());
    EXPECT_FALSE(QFileInfo::exists(Dir.filePath("nowhere.ovk"))); // nothing is created for it
}

TEST_F(Connection, RecentImageFilesKeepTheNewestAndAReopenedOneMovesToTheTop) {
    TModalScript script;
    Start(ConnDemo);
    // The limit is set after Start and applies to the five opens below.
    ProgramOptions.RecentCount = 3;
    QStringList paths;
    for (int i = 1; i <= 5; ++i) {
        paths << Dir.filePath(QStringLiteral("image%1.ovk").arg(i));
        Window->OpenImageFile(paths.last());
    }
    // With a limit of 3, the five opens keep only the newest three, newest first: image5, image4,
    // image3.
    EXPECT_EQ(ProgramOptions.RecentFiles, (QStringList{paths[4], paths[3], paths[2]}));
    EXPECT_EQ(ProgramOptions.ConnectType, ConnImageFile);
    EXPECT_TRUE(Window->Widgets().miImageFile->isChecked());
    // Reopening image3 moves it to the top and keeps the order of the others, giving image3,
    // image5, image4.
    Window->OpenImageFile(paths[2]);
    EXPECT_EQ(ProgramOptions.RecentFiles, (QStringList{paths[2], paths[3], paths[4]}));
    EXPECT_EQ(ProgramOptions.ImageFileName, paths[2]);
    QStringList captions;
    // The recent-file menu actions are named with a RecentFile prefix and carry their path in
    // data(); their order must match RecentFiles.
    for (QAction* item : Window->Widgets().pmConnect->actions())
        if (item->objectName().startsWith("RecentFile"))
            captions << item->data().toString();
    EXPECT_EQ(captions, ProgramOptions.RecentFiles);
    // Opening an image switches the kind to the image file and makes its recorder object at once,
    // without waiting for a pass.
    ASSERT_NE(Window->CurrentRecorder(), nullptr); // the new kind's recorder exists at once
}

TEST_F(Connection, WhileAnOperationRunsNoDeviceActionOrChangeOfKindIsTaken) {
    MakeImage(Dir.filePath("OM_Q70_DEMO.OVK").toStdString(), {1.0});
    TModalScript script;
    Start(ConnDemo);
    Poll();
    Poll();
    ASSERT_TRUE(Window->IsConnected());
    TCustomRecorder* recorder = Window->CurrentRecorder();
    // A disabled UI stands for a running operation. The pass after it greys out the device
    // actions, and changing the kind or closing the window must both be refused.
    Window->SetUiEnabled(false);
    Window->RunIdlePass();
    EXPECT_FALSE(Window->Widgets().actRecRefresh->isEnabled());
    EXPECT_FALSE(Window->Widgets().actRecSettings->isEnabled());
    Window->Widgets().miUSB20_SPI->trigger();
    EXPECT_EQ(Window->CurrentRecorder(), recorder);
    EXPECT_EQ(ProgramOptions.ConnectType, ConnDemo);
    EXPECT_TRUE(Window->Widgets().miDemo->isChecked());
    // close() returns false, so the window refuses to close while the operation runs.
    EXPECT_FALSE(Window->close());
    Window->SetUiEnabled(true);
    Window->RunIdlePass();
    EXPECT_TRUE(Window->Widgets().actRecRefresh->isEnabled());
    // With the UI enabled again, the same trigger does change the kind.
    Window->Widgets().miUSB20_SPI->trigger();
    EXPECT_EQ(ProgramOptions.ConnectType, ConnUsb20SpiAdapter);
}

TEST_F(Connection, WhileAnOperationRunsTheConnectMenuKeepsTheImageFileAndTheRecentList) {
    MakeImage(Dir.filePath("OM_Q70_DEMO.OVK").toStdString(), {1.0});
    TModalScript script;
    Start(ConnDemo);
    Poll();
    Poll();
    ASSERT_TRUE(Window->IsConnected());
    const QString first = Dir.filePath("first.ovk");
    const QString second = Dir.filePath("second.ovk");
    // The two recent entries and the current image name are set directly in the options, then
    // shown in the menu.
    ProgramOptions.RecentFiles = {first, second};
    ProgramOptions.ImageFileName = first;
    Window->UpdateRecentFilesMenu();
    int picks = 0;
    // The picker replaces the file dialog. It counts its calls and always returns the second path,
    // so a call would show up in picks.
    Window->SetImageFilePicker([&](const QString&, const QString&) {
        ++picks;
        return second;
    });
    const struct {
        const char* Name;
        std::function<void()> Click;
    } cases[] = {
        {"recentFile",
         [&] { Window->Widgets().pmConnect->findChild<QAction*>("RecentFile1")->trigger(); }},
        {"imageFile", [&] { Window->Widgets().miImageFile->trigger(); }},
    };
    // For each case the click must leave the image name, the recent list, the kind, the checked
    // item and the recorder object exactly as they were.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TCustomRecorder* recorder = Window->CurrentRecorder();
        Window->SetUiEnabled(false);
        // The whole Connect menu is disabled while the operation runs.
        EXPECT_FALSE(Window->Widgets().pmConnect->isEnabled());
        c.Click();
        EXPECT_EQ(picks, 0);
        EXPECT_EQ(ProgramOptions.ImageFileName, first);
        EXPECT_EQ(ProgramOptions.RecentFiles, (QStringList{first, second}));
        EXPECT_EQ(ProgramOptions.ConnectType, ConnDemo);
        EXPECT_TRUE(Window->Widgets().miDemo->isChecked());
        EXPECT_FALSE(Window->Widgets().miImageFile->isChecked());
        EXPECT_EQ(Window->CurrentRecorder(), recorder);
        Window->SetUiEnabled(true);
        EXPECT_TRUE(Window->Widgets().pmConnect->isEnabled());
    }
    // Once the operation is over the same click opens the image.
    Window->Widgets().pmConnect->findChild<QAction*>("RecentFile1")->trigger();
    EXPECT_EQ(ProgramOptions.ImageFileName, second);
    // Opening second moves it to the front of the recent list: second, first.
    EXPECT_EQ(ProgramOptions.RecentFiles, (QStringList{second, first}));
    EXPECT_EQ(ProgramOptions.ConnectType, ConnImageFile);
}

// The USB 2.0 SPI adapter kind over a simulated recorder whose memory is an image file.
class AdapterConnection : public Connection {
protected:
    // Creates the simulated recorder over the image and keeps a pointer to its adapter for
    // counting commands. The tests call it before Start.
    void Attach(const std::string& image) {
        Recorder = std::make_unique<TSimulatedAdapter>(image);
        Adapter = &Recorder->Adapter;
    }
    // The window is destroyed before the simulated recorder it talks to, and only then does the
    // base teardown run.
    void TearDown() override {
        Window.reset();
        Recorder.reset();
        Connection::TearDown();
    }
    // Counts the logged commands with the given code whose first data byte matches. For example,
    // CountOf(CmdRtc, RequestSet) counts requests to set the clock. Commands with no data are
    // never counted.
    int CountOf(std::uint8_t command, std::uint8_t firstByte) const {
        int count = 0;
        for (const auto& c : Adapter->Commands())
            if (c.Command == command && !c.Data.empty() && c.Data[0] == firstByte)
                ++count;
        return count;
    }

    // Owns the simulated recorder. Adapter points into it and must not be used after Recorder is
    // reset.
    std::unique_ptr<TSimulatedAdapter> Recorder;
    SimSpiAdapter* Adapter = nullptr;
};

TEST_F(AdapterConnection, TheStatusPanelShowsTheRecordersClockAndBattery) {
    MakeImage(ImagePath(), {1.0, 2.0});
    Attach(ImagePath());
    ProgramOptions.SyncTime = true; // the first refresh sets the recorder's clock
    Start(ConnUsb20SpiAdapter);
    TModalScript script;
    Poll();
    EXPECT_EQ(Window->Widgets().lbDemo->text(), Lang("USB20Str"));
    Poll();
    ASSERT_TRUE(Window->IsConnected());
    EXPECT_TRUE(script.Texts.isEmpty()) << script.Texts.join('|').toStdString();
    EXPECT_EQ(Window->windowTitle(), ApplicationTitle() + " - " + Lang("USB20AdapterStr"));
    EXPECT_EQ(Window->Widgets().RecModel->rowCount(), 2);
    // Exactly one clock set is sent, by the first refresh.
    EXPECT_EQ(CountOf(CmdRtc, RequestSet), 1);

    EXPECT_FALSE(Window->Widgets().pnlBattery->isHidden());
    EXPECT_FALSE(Window->Widgets().pnlRecTime->isHidden());
    const QRegularExpression time(
        "^ " + QRegularExpression::escape(Lang("RecTimeStr")) +
        R"( \d\d/\d\d/\d{4} \d\d:\d\d:\d\d $)"); // as English writes dates
    EXPECT_TRUE(time.match(Window->Widgets().lbRecTime->text()).hasMatch())
        << Window->Widgets().lbRecTime->text().toStdString();
    TCustomRecorder& recorder = *Window->CurrentRecorder();
    // The battery label shows millivolts as volts with two decimals; 3700, for example, shows as "
    // 3.70 ".
    const std::uint16_t millivolts = recorder.GetPowerVoltage();
    EXPECT_EQ(Window->Widgets().lbBattery->text(),
              " " + Lang("BatteryStr") + QString::asprintf(" %.2f ", millivolts / 1000.0));
    // The bar's maximum and position come from BatteryBarFor with the recorder's model class,
    // voltage and level, as the battery test at the end checks.
    const TBatteryBar bar =
        BatteryBarFor(recorder.GetModelClass(), millivolts, recorder.GetBatteryLevel());
    EXPECT_EQ(Window->Widgets().pbBattery->maximum(), bar.Maximum);
    EXPECT_EQ(Window->Widgets().pbBattery->value(), bar.Position);
    // The firmware version is shown as the high byte, a dot and the low byte; 0x0102, for example,
    // shows as " 1.2 ".
    const std::uint16_t version = recorder.GetFirmwareVersion();
    EXPECT_EQ(Window->Widgets().lbFWVer->text(),
              " " + Lang("FWVerStr") + QString::asprintf(" %d.%d ", version >> 8, version & 0xFF));
    EXPECT_EQ(Window->Widgets().lbSerNum->text(),
              " " + Lang("SerNumStr") + " " + QString::fromStdString(recorder.GetSerialNumber()) +
                  " ");

    // This pass enables the clock action, and triggering it sends a second clock set.
    Window->RunIdlePass();
    ASSERT_TRUE(Window->Widgets().actSyncClock->isEnabled());
    Window->Widgets().actSyncClock->trigger();
    EXPECT_EQ(CountOf(CmdRtc, RequestSet), 2);
}

TEST_F(AdapterConnection, AForgottenPasswordIsResetByTheRecorderItself) {
    MakeImage(ImagePath(), {1.0});
    SetImagePassword(ImagePath(), "abc");
    Attach(ImagePath());
    Start(ConnUsb20SpiAdapter);
    // The steps are the wrong password, Yes to clear it, Yes to the erase question, and OK on the
    // LongWaitingStr box.
    TModalScript script({TypePassword("xyz"), Answer(QMessageBox::Yes), Answer(QMessageBox::Yes),
                         [](QWidget* modal) {
                             auto* box = qobject_cast<QMessageBox*>(modal);
                             ASSERT_NE(box, nullptr);
                             ASSERT_NE(box->button(QMessageBox::Ok), nullptr);
                             box->button(QMessageBox::Ok)->click();
                         }});
    Poll();
    Poll();
    EXPECT_TRUE(script.Done());
    ASSERT_EQ(script.Texts.size(), 3);
    EXPECT_EQ(script.Texts[2], Lang("LongWaitingStr"));
    EXPECT_EQ(CountOf(CmdSetDefault, RequestSet), 1); // settings, password and memory at once
    Poll();
    EXPECT_TRUE(Window->IsConnected());
    // After the reset the recorder connects with no recordings.
    EXPECT_EQ(Window->Widgets().RecModel->rowCount(), 0);
    EXPECT_EQ(script.Unexpected, 0);
}

TEST_F(AdapterConnection, EachAdapterKindShowsItsTitlePaneLabelAndClock) {
    struct TCase {
        std::int32_t Kind;
        const char* Title; // text constants; null: empty
        const char* PaneLabel;
        bool ClockAndBattery;
        const char* CheckedItem;
    };
    // Each case gives the expected title, pane label, clock and battery visibility, and checked
    // menu item for one kind. On USB20Adapter the battery panel, the clock panel and the clock
    // action all stay off.
    const TCase cases[] = {
        {ConnUsb11Adapter, "USB11AdapterStr", "USB11Str", true, "miUSB11"},
        {ConnUsb20Adapter, "USB20AdapterStr", "USB20Str", false, "miUSB20_ADPT"},
        {ConnUsb20SpiAdapter, "USB20AdapterStr", "USB20Str", true, "miUSB20_SPI"},
        {ConnUsb20AdapterB, "USB20AdapterStr", "USB20Str", true, "miK71_ADPT"},
        {7, nullptr, nullptr, false, "miDemo"}, // a stored kind that no item names is kept
    };
    // A null constant maps to an empty string, so kind 7's title is the application title followed
    // by " - " and nothing else.
    const auto text = [](const char* constant) { return constant ? Lang(constant) : QString(); };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Kind);
        // Each round gets a fresh image with a downloaded record and a new simulated recorder.
        MakeImage(ImagePath(), {1.0}, {StatusDownloaded});
        Attach(ImagePath());
        Start(c.Kind);
        TModalScript script;
        Poll();
        Poll();
        ASSERT_TRUE(Window->IsConnected());
        Window->RunIdlePass();
        EXPECT_EQ(Window->windowTitle(), ApplicationTitle() + " - " + text(c.Title));
        EXPECT_EQ(Window->Widgets().lbDemo->text(), text(c.PaneLabel));
        EXPECT_EQ(Window->Widgets().pnlBattery->isHidden(), !c.ClockAndBattery);
        EXPECT_EQ(Window->Widgets().pnlRecTime->isHidden(), !c.ClockAndBattery);
        EXPECT_EQ(Window->Widgets().actSyncClock->isEnabled(), c.ClockAndBattery);
        // Exactly the item of the stored kind is checked; kind 7 falls back to the Demo item.
        EXPECT_TRUE(Window->findChild<QAction*>(c.CheckedItem)->isChecked());
        EXPECT_EQ(ProgramOptions.ConnectType, c.Kind);
        // Marking a record not downloaded by key belongs to the emulation.
        Window->SelectRows(Window->Widgets().lvRecContent, {0});
        EXPECT_TRUE(Window->lvRecContentKeyDown(Qt::Key_S, Qt::ControlModifier));
        // The key is still reported as handled, but the record keeps its downloaded status.
        EXPECT_EQ(Cell(0, 5), Lang("rsDownloadedStr"));
        EXPECT_EQ(script.Unexpected + script.Texts.size(), 0);
        Window.reset();
        Recorder.reset();
    }
}

TEST_F(AdapterConnection, AForgottenPasswordIsResetByTheRecorderOnlyOnTheKindsThatCan) {
    struct TCase {
        std::int32_t Kind;
        bool ResetsItself; // else the program formats and then restores the defaults
    };
    // Only USB11 resets itself. The other kinds do it through the program, which formats and then
    // restores the defaults.
    const TCase cases[] = {{ConnUsb11Adapter, true},
                           {ConnUsb20Adapter, false},
                           {ConnUsb20AdapterB, false}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Kind);
        MakeImage(ImagePath(), {1.0});
        SetImagePassword(ImagePath(), "abc");
        Attach(ImagePath());
        Start(c.Kind);
        std::vector<TModalScript::TStep> steps = {TypePassword("xyz"), Answer(QMessageBox::Yes),
                                                  Answer(QMessageBox::Yes)};
        if (c.ResetsItself)
            steps.push_back([](QWidget* modal) {
                auto* box = qobject_cast<QMessageBox*>(modal);
                ASSERT_NE(box, nullptr);
                ASSERT_NE(box->button(QMessageBox::Ok), nullptr);
                box->button(QMessageBox::Ok)->click();
            });
        TModalScript script(steps);
        Poll();
        Poll();
        EXPECT_TRUE(script.Done());
        ASSERT_EQ(script.Texts.size(), c.ResetsItself ? 3 : 2);
        if (c.ResetsItself) {
            EXPECT_EQ(script.Texts[2], Lang("LongWaitingStr"));
        }
        // A self-reset sends one SetDefault set and no get. The program's reset instead sends one
        // SetDefault get and no set.
        EXPECT_EQ(CountOf(CmdSetDefault, RequestSet), c.ResetsItself ? 1 : 0);
        EXPECT_EQ(CountOf(CmdSetDefault, RequestGet), c.ResetsItself ? 0 : 1);
        Poll();
        EXPECT_TRUE(Window->IsConnected());
        EXPECT_EQ(Window->Widgets().RecModel->rowCount(), 0);
        EXPECT_EQ(script.Unexpected, 0) << script.Texts.join('|').toStdString();
        Window.reset();
        Recorder.reset();
    }
}

TEST(MainRecorderUi, TheWindowAnswersTheEnginesUploadQuestionWithTheFormatDialog) {
    using TCompression = TUploadFormatChoice::TCompression;
    // The window must exist for InstalledRecorderUi to open the format dialog, as the end of this
    // test shows.
    auto window = std::make_unique<TfrmQuorvMain>();
    TRecorderUi& ui = InstalledRecorderUi();
    struct TCase {
        std::function<void(TfrmFmtChoose&)> Pick;
        std::optional<TUploadFormatChoice> Expected;
    };
    // Each case clicks one radio button and expects its choice. A default TUploadFormatChoice
    // means no compression, and a null Pick means Cancel, which gives no value.
    const TCase cases[] = {
        {[](TfrmFmtChoose& d) { d.rbNoCompress->click(); }, TUploadFormatChoice{}},
        {[](TfrmFmtChoose& d) { d.rbADPCM2->click(); }, TUploadFormatChoice{TCompression::Adpcm2}},
        {[](TfrmFmtChoose& d) { d.rbADPCM4->click(); }, TUploadFormatChoice{TCompression::Adpcm4}},
        {[](TfrmFmtChoose& d) {
             d.rbuLaw->click();
             // Scale index 3 is expected back as ULawScaleIndex 3.
             d.cbScale->setCurrentIndex(3);
         },
         TUploadFormatChoice{TCompression::ULaw, 3}},
        {nullptr, std::nullopt}, // Cancel
    };
    for (const TCase& c : cases) {
        // Button1 confirms the dialog and Button2 cancels it.
        TModalScript script({[&c](QWidget* modal) {
            auto* dialog = qobject_cast<TfrmFmtChoose*>(modal);
            ASSERT_NE(dialog, nullptr);
            if (!c.Pick) {
                dialog->Button2->click();
                return;
            }
            c.Pick(*dialog);
            dialog->Button1->click();
        }});
        // The question opens the dialog modally, and the step above answers it before the call
        // returns.
        const std::optional<TUploadFormatChoice> choice = ui.ChooseUploadFormat();
        EXPECT_TRUE(script.Done());
        ASSERT_EQ(choice.has_value(), c.Expected.has_value());
        if (choice) {
            EXPECT_EQ(choice->Compression, c.Expected->Compression);
            EXPECT_EQ(choice->ULawScaleIndex, c.Expected->ULawScaleIndex);
        }
    }
    window.reset();
    // Without the window the engine's questions go unanswered, and no dialog opens.
    TModalScript none;
    // Without the window the question gets no answer, and no dialog opens.
    EXPECT_FALSE(InstalledRecorderUi().ChooseUploadFormat().has_value());
    EXPECT_EQ(none.Unexpected, 0);
}

TEST(MainRecorderUi, AMessageFromAWorkerIsShownLaterWithoutHoldingTheWorker) {
    auto window = std::make_unique<TfrmQuorvMain>();
    TModalScript script;
    // The worker asks for a message from a thread other than the GUI thread.
    std::thread worker([] { InstalledRecorderUi().ShowMessage("from the worker"); });
    worker.join(); // returns although no box has been answered yet
    // No box has been shown yet; the message waits for the event loop.
    EXPECT_TRUE(script.Texts.isEmpty());
    // The event loop runs until the box has appeared and the script has recorded its text.
    EXPECT_TRUE(testsupport::WaitInEventLoop([&] { return !script.Texts.isEmpty(); }));
    EXPECT_EQ(script.Texts, QStringList{"from the worker"});
}

TEST(StatusPanelLayout, ItemsWrapAndTheMemoryItemsBeginALaterRow) {
    // Model, firmware, serial, spacer, battery, time, then three memory items.
    const std::vector<TStatusItemSize> items = {{100, 20, 0}, {60, 18, 0},  {80, 20, 0},
                                                {10, 20, 0},  {120, 22, 0}, {150, 20, 0},
                                                {130, 20, 1}, {140, 20, 1}, {120, 20, 1}};
    struct TCase {
        int Width;
        int Rows;
        std::vector<int> RowOf;
    };
    // At width 400 the first five widths, 100+60+80+10+120 = 370, fit in row 0 but adding 150 does
    // not. In row 1, 150 and 130 fit but adding 140 does not. At 2000 only the memory flag moves
    // items 6 to 8 to row 1. At 90 each item takes its own row.
    const TCase cases[] = {
        {2000, 2, {0, 0, 0, 0, 0, 0, 1, 1, 1}},
        {400, 3, {0, 0, 0, 0, 0, 1, 1, 2, 2}},
        {90, 9, {0, 1, 2, 3, 4, 5, 6, 7, 8}},
    };
    for (const TCase& c : cases) {
        int rows = 0;
        const std::vector<TRect> rects = LayoutStatusItems(items, c.Width, rows);
        EXPECT_EQ(rows, c.Rows) << c.Width;
        ASSERT_EQ(rects.size(), items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            const TRect& r = rects[i];
            // Rows are 24 apart starting at 3, and every item takes the tallest height, 22.
            EXPECT_EQ(r.Top, 24 * c.RowOf[i] + 3) << c.Width << " item " << i;
            EXPECT_EQ(RectGetHeight(r), 22);
            const bool firstInRow = i == 0 || c.RowOf[i - 1] != c.RowOf[i];
            const bool lastInRow = i + 1 == items.size() || c.RowOf[i + 1] != c.RowOf[i];
            // Each row starts 3 in, and each later item starts one past the previous item's Right.
            if (firstInRow)
                EXPECT_EQ(r.Left, 3) << c.Width << " item " << i;
            else
                EXPECT_EQ(r.Left, rects[i - 1].Right + 1) << c.Width << " item " << i;
            // The last item in a row is stretched or cut so it ends 3 before the width. At width
            // 90 the 100-wide first item therefore ends at 87.
            if (lastInRow)
                EXPECT_EQ(r.Right, c.Width - 3) << c.Width << " item " << i;
            else
                EXPECT_EQ(RectGetWidth(r), items[i].Width) << c.Width << " item " << i;
        }
    }
    // Empty input gives no rectangles and sets rows to 0, overwriting the -1.
    int rows = -1;
    EXPECT_TRUE(LayoutStatusItems({}, 500, rows).empty());
    EXPECT_EQ(rows, 0);
}

TEST(StatusPanelBattery, TheBarFollowsModelClassVoltageAndLevel) {
    struct TCase {
        std::uint32_t ModelClass;
        std::uint16_t Millivolts;
        std::uint8_t Level;
        int Maximum, Position;
        bool Stepped;
        std::optional<QColor> Colour;
    };
    // Class 0 uses a 500 scale set by voltage and clamped at both ends. Classes 1 and 2 use three
    // steps set by the level. The colour follows the level: 1 red, 2 yellow, 3 green, and level 0
    // gives no colour, so the bar keeps its current one.
    const TCase cases[] = {
        {0, 3700, 2, 500, 200, false, QColor(255, 255, 0)},
        {0, 3400, 1, 500, 0, false, QColor(255, 0, 0)},   // below the scale stays at 0
        {0, 4300, 3, 500, 500, false, QColor(0, 128, 0)}, // above it at the top
        {2, 3700, 3, 3, 3, true, QColor(0, 128, 0)},
        {1, 3700, 0, 3, 0, true, std::nullopt}, // level 0 keeps the colour
    };
    for (const TCase& c : cases) {
        const TBatteryBar bar = BatteryBarFor(c.ModelClass, c.Millivolts, c.Level);
        EXPECT_EQ(bar.Maximum, c.Maximum);
        EXPECT_EQ(bar.Position, c.Position) << c.Millivolts;
        EXPECT_EQ(bar.Stepped, c.Stepped);
        EXPECT_EQ(bar.Colour, c.Colour) << int(c.Level);
    }
}

} // namespace
