// The window's long operations as the program runs them: its forms built and wired by the
// program's entry, the real timers and idle passes running, and a recorder whose operations
// take seconds, as a real adapter's do.
#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <memory>
#include <new>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QWindow>

#include "engine/RecClasses.h"
#include "i18n/VexaLang.h"
#include "i18n/VexaLangText.h"
#include "link/RecXchange.h"
#include "settings/RecSettings.h"
#include "tests/program/ProgramFixture.h"
#include "tests/support/ModalScript.h"
#include "tests/support/OperationPauses.h"
#include "tests/support/SlowRecorder.h"
#include "tests/support/WindowImages.h"
#include "ui/FmtChoose.h"
#include "ui/PartSelect.h"
#include "widgets/Mainutils.h"

namespace {

// A recorder whose erase cannot even start, each time with another kind of exception.
class TThrowingRecorder : public TSlowRecorder {
public:
    using TSlowRecorder::TSlowRecorder;
    void EraseSoundFile(std::uint16_t number) override {
        if (Throw)
            Throw();
        else
            TSlowRecorder::EraseSoundFile(number);
    }
    std::function<void()> Throw;
};

class ProgramOperations : public TProgramFixture {
protected:
    void SetUp() override {
        TProgramFixture::SetUp();
        TSlowLink::Reset();
    }
    void TearDown() override {
        TProgramFixture::TearDown();
        TSlowLink::Reset();
    }

    // The program over an image of the given recordings, connected; the default folder is
    // a fresh one.
    TfrmQuorvMain& Connect(const std::vector<double>& seconds,
                           const std::vector<std::uint8_t>& statuses = {}) {
        MakeImage(ImagePath(), seconds, statuses);
        ProgramOptions.ConnectType = ConnImageFile;
        ProgramOptions.ImageFileName = QString::fromStdString(ImagePath());
        Forms = std::make_unique<TProgramForms>();
        TfrmQuorvMain& main = Forms->frmQuorvMain;
        main.SetRecorderFactory([this](std::uint32_t kind) -> TCustomRecorder* {
            auto* recorder = new TThrowingRecorder(kind, InstalledRecorderUi());
            Recorder = recorder;
            return recorder;
        });
        Forms->Start(Folder.filePath(QStringLiteral("Quorvex")));
        ProgramOptions.DefFolder = Target();
        QDir().mkpath(Target());
        ProgramOptions.FileNameMask = QStringLiteral("rec_[rn].wav");
        EXPECT_TRUE(WaitInEventLoop([&] { return main.IsConnected() && !main.IsBusy(); }));
        return main;
    }
    // The recordings' statuses as a fresh read finds them.
    std::vector<int> Statuses() {
        TfrmQuorvMain& main = Forms->frmQuorvMain;
        main.actRecRefreshExecute();
        std::vector<int> statuses;
        for (int i = 0; i < main.RecordList().Count(); ++i)
            statuses.push_back(main.RecordList().GetItem(i)->Status);
        return statuses;
    }
    void Select(const std::vector<int>& rows, QAction* action) {
        TfrmQuorvMain& main = Forms->frmQuorvMain;
        main.lvRecContentColumnClick(-1);
        main.SelectRows(main.Widgets().lvRecContent, rows);
        ASSERT_TRUE(WaitInEventLoop([action] { return action->isEnabled(); }));
    }
    std::string ImagePath() const { return Folder.filePath("memory.ovk").toStdString(); }
    QString Target() const { return Folder.filePath("target"); }

    TThrowingRecorder* Recorder = nullptr;
};

// Watches the progress form while an operation runs: it must show for as long as the
// recorder's state reads running.
class TProgressWatch {
public:
    TProgressWatch(TfrmStatus& form, TSlowRecorder& recorder) : Form(form), Recorder(recorder) {
        QObject::connect(&Timer, &QTimer::timeout, [this] {
            if (Recorder.GetState() == StateIdle)
                return;
            ++RunningSamples;
            if (!Form.isVisible())
                ++HiddenWhileRunning;
        });
        Timer.start(20);
    }
    std::atomic<int> RunningSamples{0}; // read by the slow recorder's hold
    int HiddenWhileRunning = 0;

private:
    TfrmStatus& Form;
    TSlowRecorder& Recorder;
    QTimer Timer;
};

TEST_F(ProgramOperations, TheProgressFormStaysUpForAsLongAsTheOperationRuns) {
    TfrmQuorvMain& main = Connect({1.0, 1.0});
    struct TCase {
        const char* Name;
        std::function<void()> Run;
        std::vector<TModalScript::TStep> Answers;
    };
    const TCase cases[] = {
        {"download",
         [&] {
             Select({0}, main.Widgets().actCopyToDefFolder);
             main.Widgets().actCopyToDefFolder->trigger();
         },
         {}},
        {"refresh", [&] { main.Widgets().actRecRefresh->trigger(); }, {}},
        {"erase",
         [&] {
             Select({1}, main.Widgets().actRecErase);
             main.Widgets().actRecErase->trigger();
         },
         {ClickButton(QMessageBox::Yes)}},
        {"format", [&] { main.Widgets().actFormat->trigger(); }, {ClickButton(QMessageBox::Yes)}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(WaitInEventLoop([&] { return main.Widgets().actRecRefresh->isEnabled(); }));
        TModalScript script(c.Answers);
        TProgressWatch watch(Forms->frmStatus, *Recorder);
        {
            // The operation lasts until the watch has seen it running a few times.
            TSlowHold hold([&watch] { return watch.RunningSamples.load() >= 3; });
            c.Run();
        }
        EXPECT_TRUE(script.Done());
        EXPECT_EQ(script.Unexpected, 0) << script.Texts.join('|').toStdString();
        EXPECT_GE(watch.RunningSamples.load(), 3);
        EXPECT_EQ(watch.HiddenWhileRunning, 0);
        EXPECT_FALSE(Forms->frmStatus.isVisible());
        EXPECT_FALSE(main.IsBusy());
    }
}

TEST_F(ProgramOperations, ARefreshLongerThanThePollingPeriodLeavesThePollingAlone) {
    TfrmQuorvMain& main = Connect({1.0});
    std::atomic<int> ticks{0};
    QObject counting; // the count ends with the test
    QObject::connect(main.Widgets().Timer1, &QTimer::timeout, &counting, [&ticks] { ++ticks; });
    TModalScript script;
    ASSERT_TRUE(WaitInEventLoop([&] {
        return main.Widgets().actRecRefresh->isEnabled() && main.Widgets().Timer1->isActive();
    }));
    {
        // The refresh lasts until Timer1's period has run out during it.
        TSlowHold hold([&ticks] { return ticks.load() >= 1; });
        main.Widgets().actRecRefresh->trigger();
    }
    EXPECT_GE(ticks.load(), 1);
    EXPECT_TRUE(script.Texts.isEmpty()) << script.Texts.join('|').toStdString();
    EXPECT_EQ(script.Unexpected, 0);
    // The next polls find the recorder as before.
    const int duringRefresh = ticks.load();
    ASSERT_TRUE(WaitInEventLoop([&] { return ticks.load() >= duringRefresh + 2; }));
    EXPECT_TRUE(main.IsConnected());
    EXPECT_TRUE(main.Widgets().actDisconnect->isEnabled());
    EXPECT_TRUE(script.Texts.isEmpty()) << script.Texts.join('|').toStdString();
}

TEST_F(ProgramOperations, CancelInTheProgressFormStopsTheMoveAndKeepsEverything) {
    TfrmQuorvMain& main = Connect({2.0, 2.0}, {StatusNotDownloaded, StatusNotDownloaded});
    // The read is held until the cancel cuts it short, however long the press takes to come.
    TSlowLink::HoldMs = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(testsupport::WaitLimit).count());
    Select({0, 1}, main.Widgets().actMoveToDefFolder);
    TModalScript script;
    // Pressed as a user can: on the form as soon as it shows while the recorder reads.
    bool pressed = false;
    QTimer press;
    QObject::connect(&press, &QTimer::timeout, [&] {
        if (!pressed && Recorder->GetState() != StateIdle && Forms->frmStatus.isVisible() &&
            Forms->frmStatus.Button1->isEnabled()) {
            Forms->frmStatus.Button1->click();
            pressed = true;
        }
    });
    press.start(5);
    main.Widgets().actMoveToDefFolder->trigger();
    press.stop();
    EXPECT_TRUE(pressed);
    EXPECT_GE(Recorder->Cancels, 1);
    EXPECT_EQ(Recorder->Erases, 0);
    EXPECT_TRUE(script.Texts.isEmpty()) << script.Texts.join('|').toStdString();
    EXPECT_TRUE(QDir(Target()).entryList(QDir::Files).isEmpty());
    TSlowLink::HoldMs = 0;
    EXPECT_EQ(Statuses(), (std::vector<int>{StatusNotDownloaded, StatusNotDownloaded}));
}

TEST_F(ProgramOperations, AnUploadsRateKeepsTheEstimateAndACancelAlreadyPressed) {
    TfrmQuorvMain& main = Connect({1.0});
    const QString wave = Folder.filePath("long.wav");
    WriteTone(wave.toStdString(), 30.0);
    TSlowLink::StepMs = 4;
    TSlowLink::Lockstep = true;
    TfrmStatus& form = Forms->frmStatus;
    bool pressed = false;
    bool reenabled = false;
    bool restarted = false;
    float highest = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (!form.isVisible())
            return;
        if (pressed && form.Button1->isEnabled())
            reenabled = true;
        if (highest > 0 && form.GetProgress() < highest)
            restarted = true;
        highest = std::max(highest, form.GetProgress());
        if (!pressed && form.GetProgress() >= 40 &&
            form.lbStatus->text().startsWith(Lang("StatusUploadingRecordStr"))) {
            form.Button1->click();
            pressed = true;
        }
    });
    watch.start(5);
    TModalScript script({[](QWidget* modal) {
        auto* dialog = qobject_cast<TfrmFmtChoose*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->rbNoCompress->click();
        dialog->Button1->click();
    }});
    main.CopyToRecorder({wave});
    watch.stop();
    EXPECT_TRUE(pressed);
    EXPECT_FALSE(reenabled);
    EXPECT_FALSE(restarted);
    EXPECT_GE(Recorder->Cancels, 1);
    EXPECT_EQ(script.Unexpected, 0);
    TSlowLink::StepMs = 0;
    TSlowLink::Lockstep = false;
    EXPECT_EQ(Statuses(), std::vector<int>{StatusUploaded}); // what it wrote is gone
}

// An upload of a long wave without compression, the recorder slowed so that the test acts
// at a percentage of its choice: act runs once, on the form, when the upload reaches it.
void UploadActingAt(TfrmQuorvMain& main, TfrmStatus& form, const QString& wave, float percent,
                    const std::function<void()>& act) {
    bool acted = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (acted || !form.isVisible() || form.GetProgress() < percent ||
            !form.lbStatus->text().startsWith(Lang("StatusUploadingRecordStr")))
            return;
        acted = true;
        act();
    });
    watch.start(5);
    TModalScript script({[](QWidget* modal) {
        auto* dialog = qobject_cast<TfrmFmtChoose*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->rbNoCompress->click();
        dialog->Button1->click();
    }});
    main.CopyToRecorder({wave});
    watch.stop();
    EXPECT_TRUE(acted);
    EXPECT_EQ(script.Unexpected, 0) << script.Texts.join('|').toStdString();
}

// Window managers that ignore the form's missing close button (openbox) let the user close
// it from its title bar, with Alt+F4 or from the window menu: each close is its Cancel.
TEST_F(ProgramOperations, EveryCloseOfTheProgressFormIsItsCancel) {
    TfrmQuorvMain& main = Connect({1.0});
    TfrmStatus& form = Forms->frmStatus;
    const QString wave = Folder.filePath("long.wav");
    WriteTone(wave.toStdString(), 30.0);
    struct TCase {
        const char* Name;
        std::function<void()> Close;
    };
    const TCase cases[] = {
        // What the window manager's WM_DELETE_WINDOW becomes: a close of the platform window.
        {"window manager", [&] { form.windowHandle()->close(); }},
        {"close()", [&] { form.close(); }},
        {"Escape", [&] { QTest::keyClick(&form, Qt::Key_Escape); }},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TSlowLink::StepMs = 4;
        TSlowLink::Lockstep = true;
        Recorder->Cancels = 0;
        QSignalSpy refused(&form, &TfrmStatus::CloseRefused);
        bool shownAfterClose = false;
        bool shownAfterSecondClose = false;
        UploadActingAt(main, form, wave, 20, [&] {
            c.Close();
            shownAfterClose = form.isVisible() && !form.isMinimized();
            // The cancel is under way: nothing is left to cancel, and the form says so.
            c.Close();
            shownAfterSecondClose = form.isVisible();
        });
        EXPECT_TRUE(shownAfterClose) << "the form stays until the operation has ended";
        EXPECT_TRUE(shownAfterSecondClose);
        EXPECT_EQ(refused.count(), 1);
        EXPECT_EQ(Recorder->Cancels, 1);
        EXPECT_FALSE(form.isVisible());
        TSlowLink::StepMs = 0;
        TSlowLink::Lockstep = false;
        EXPECT_EQ(Statuses(), std::vector<int>{StatusUploaded}); // what it wrote is gone
    }
}

// While nothing can be cancelled (a refresh) a close is refused where the user sees it, and
// the operation runs to its end.
TEST_F(ProgramOperations, ACloseWhileNothingCanBeCancelledIsRefused) {
    TfrmQuorvMain& main = Connect({1.0, 2.0});
    TfrmStatus& form = Forms->frmStatus;
    QSignalSpy refused(&form, &TfrmStatus::CloseRefused);
    std::atomic<bool> closed{false};
    bool shownAfterClose = false;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
        if (closed || !form.isVisible() || Recorder->GetState() == StateIdle)
            return;
        closed = true;
        EXPECT_FALSE(form.Button1->isEnabled());
        form.windowHandle()->close();
        shownAfterClose = form.isVisible();
    });
    watch.start(5);
    TModalScript script;
    {
        // The refresh lasts until the close has been tried.
        TSlowHold hold([&closed] { return closed.load(); });
        main.Widgets().actRecRefresh->trigger();
    }
    watch.stop();
    EXPECT_TRUE(closed);
    EXPECT_TRUE(shownAfterClose);
    EXPECT_EQ(refused.count(), 1);
    EXPECT_EQ(Recorder->Cancels, 0);
    EXPECT_FALSE(form.isVisible());
    EXPECT_EQ(main.RecordList().Count(), 2);
    EXPECT_TRUE(script.Texts.isEmpty()) << script.Texts.join('|').toStdString();
}

// Runs the event loop until every event posted before this call has been delivered.
void DeliverPostedEvents() {
    bool delivered = false;
    QTimer::singleShot(0, [&delivered] { delivered = true; });
    ASSERT_TRUE(WaitInEventLoop([&delivered] { return delivered; }));
}

// A window state change as a window manager makes it: through the platform window.
void SetWindowStateFromOutside(QWidget& window, Qt::WindowState state) {
    window.windowHandle()->setWindowState(state);
    ASSERT_TRUE(
        WaitInEventLoop([&] { return window.isMinimized() == (state == Qt::WindowMinimized); }));
}

// Minimised on its own the form, the one view of the running operation, comes back at once;
// minimised with the program it stays down and comes back with the main window. Neither is
// a cancel: the upload runs to its end.
TEST_F(ProgramOperations, TheProgressFormComesBackFromAMinimise) {
    const QString wave = Folder.filePath("long.wav");
    WriteTone(wave.toStdString(), 30.0);
    for (const bool withProgram : {false, true}) {
        SCOPED_TRACE(withProgram ? "the program" : "the form alone");
        Forms.reset();
        QFile::remove(QString::fromStdString(ImagePath())); // a fresh image for each case
        TfrmQuorvMain& main = Connect({1.0});
        TfrmStatus& form = Forms->frmStatus;
        TSlowLink::StepMs = 4;
        TSlowLink::Lockstep = true;
        bool cameBack = false;
        bool stayedDown = false;
        UploadActingAt(main, form, wave, 20, [&] {
            if (withProgram) // as a window manager takes the group down: the main window first
                SetWindowStateFromOutside(main, Qt::WindowMinimized);
            form.windowHandle()->setWindowState(Qt::WindowMinimized);
            if (withProgram) {
                ASSERT_TRUE(WaitInEventLoop([&] { return form.isMinimized(); }));
                DeliverPostedEvents(); // the form's own look at the program's state
                stayedDown = form.isMinimized();
                SetWindowStateFromOutside(main, Qt::WindowNoState);
            }
            cameBack = WaitInEventLoop([&] { return form.isVisible() && !form.isMinimized(); });
        });
        EXPECT_EQ(stayedDown, withProgram);
        EXPECT_TRUE(cameBack);
        EXPECT_EQ(Recorder->Cancels, 0);
        TSlowLink::StepMs = 0;
        TSlowLink::Lockstep = false;
        EXPECT_EQ(Statuses(), (std::vector<int>{StatusUploaded, StatusUploaded}));
    }
}

TEST_F(ProgramOperations, EveryExceptionLeavesTheWindowUsable) {
    TfrmQuorvMain& main = Connect({1.0});
    const TERecXchange exchange("no answer", CmdEraseBlock, RecErrTimeout);
    struct TCase {
        const char* Name;
        std::function<void()> Throw;
        QString Text;
    };
    const TCase cases[] = {
        {"exchange", [&] { throw exchange; }, ExceptionBoxText(exchange)},
        {"busy", [] { throw ERecorderBusy(); }, QStringLiteral("Recorder is busy")},
        {"memory", [] { throw std::bad_alloc(); }, QString::fromLatin1(std::bad_alloc().what())},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Recorder->Throw = c.Throw;
        Select({0}, main.Widgets().actRecErase);
        TModalScript script({ClickButton(QMessageBox::Yes), ClickButton(QMessageBox::Ok)});
        main.Widgets().actRecErase->trigger();
        EXPECT_TRUE(script.Done());
        ASSERT_EQ(script.Texts.size(), 2);
        EXPECT_EQ(script.Texts[1], c.Text);
        EXPECT_FALSE(main.IsBusy());
        EXPECT_TRUE(main.Widgets().mainPanel->isEnabled());
        EXPECT_TRUE(WaitInEventLoop([&] { return main.Widgets().actRecRefresh->isEnabled(); }));
    }
    EXPECT_TRUE(main.close()); // closing is refused only while an operation runs
}

TEST_F(ProgramOperations, WaitingForTheRecorderSleepsBetweenPolls) {
    TfrmQuorvMain& main = Connect({1.0});
    const QString file = Folder.filePath("notes.txt");
    {
        QFile out(file);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(QByteArray(5000, 'n'));
    }
    struct TCase {
        const char* Name;
        std::function<void()> Run;
    };
    const TCase cases[] = {
        {"format", [&] { main.actFormatExecute(nullptr); }},
        {"drive upload",
         [&] {
             main.actShowDrvExecute();
             main.CopyToRecorder({file});
         }},
        {"erase",
         [&] {
             main.actShowRecExecute();
             main.actRecRefreshExecute();
             main.SelectRows(main.Widgets().lvRecContent, {0});
             main.actRecEraseExecute(main.Widgets().actRecErase);
         }},
    };
    testsupport::TOperationPauses pauses([this] { return Recorder->StatePolls.load(); });
    // Each operation lasts until its wait has paused a few times.
    TSlowHold hold([&pauses] { return pauses.Count() >= 3; });
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TModalScript script({ClickButton(QMessageBox::Yes)});
        Recorder->StatePolls = 0;
        pauses.Restart();
        c.Run();
        // The wait went round while the recorder held the operation, and it paused before
        // each poll: a handful of state reads between two pauses, where a wait that spins
        // reads it as often as the processor lets it.
        EXPECT_GE(pauses.Count(), 2);
        EXPECT_GT(pauses.ShortestPause().count(), 0);
        EXPECT_LE(pauses.MostReadsBetweenPauses(), 16) << Recorder->StatePolls << " polls in all";
        EXPECT_EQ(script.Unexpected, 0) << script.Texts.join('|').toStdString();
    }
}

TEST_F(ProgramOperations, CopyAndMoveToThePcNeedTheExplorer) {
    TfrmQuorvMain& main = Connect({1.0});
    Select({0}, main.Widgets().actCopyToPC);
    EXPECT_TRUE(main.Widgets().actMoveToPC->isEnabled());
    main.Widgets().actViewExp->trigger(); // the explorer goes
    ASSERT_TRUE(WaitInEventLoop([&] { return !main.Widgets().actCopyToPC->isEnabled(); }));
    EXPECT_FALSE(main.Widgets().actMoveToPC->isEnabled());
    EXPECT_TRUE(main.Widgets().actCopyToDefFolder->isEnabled());
    EXPECT_TRUE(main.Widgets().actMoveToDefFolder->isEnabled());
}

TEST_F(ProgramOperations, TheAutomaticDeleteErasesOnlyWhatTheAutomaticDownloadFetched) {
    ProgramOptions.AutoDownload = true;
    ProgramOptions.AutoDelete = true;
    // The first refresh downloads and erases on the first poll; the folder in the way of
    // the second file is there before it.
    ASSERT_TRUE(QDir().mkpath(Target() + "/rec_2.wav"));
    TModalScript script({ClickButton(QMessageBox::Ok), ClickButton(QMessageBox::Yes)});
    TfrmQuorvMain& main =
        Connect({1.0, 1.0, 1.0}, {StatusNotDownloaded, StatusNotDownloaded, StatusNotDownloaded});
    EXPECT_TRUE(script.Done());
    ASSERT_EQ(script.Texts.size(), 2) << script.Texts.join('|').toStdString();
    EXPECT_TRUE(script.Texts[0].startsWith(Lang("CantCreateStr") + " rec_2.wav"));
    EXPECT_EQ(script.Texts[1], Lang("ReallyEraseSelRecStr"));
    EXPECT_EQ(Statuses(), std::vector<int>{StatusNotDownloaded});
    EXPECT_EQ(main.RecordList().GetItem(0)->Number, 2);
    EXPECT_TRUE(QFileInfo(Target() + "/rec_1.wav").isFile());
    EXPECT_TRUE(QFileInfo(Target() + "/rec_3.wav").isFile());
}

// The system's reason inside a translated message is in the same language.
TEST_F(ProgramOperations, ADownloadThatCannotCreateItsFileSaysWhyInTheProgramsLanguage) {
    const std::pair<std::uint16_t, const char*> cases[] = {{1031, "Ist ein Ordner"},
                                                           {1049, "Это папка"}};
    for (const auto& [language, reason] : cases) {
        SCOPED_TRACE(language);
        Forms.reset();
        LangID = language;
        TfrmQuorvMain& main = Connect({1.0});
        ASSERT_EQ(LangManager()->GetCurrentLanguageID(), language);
        ASSERT_TRUE(QDir().mkpath(Target() + "/rec_1.wav")); // a folder in the file's way
        Select({0}, main.Widgets().actCopyToDefFolder);
        TModalScript script({ClickButton(QMessageBox::Ok)});
        main.Widgets().actCopyToDefFolder->trigger();
        ASSERT_TRUE(WaitInEventLoop([&] { return script.Done() && !main.IsBusy(); }));
        ASSERT_EQ(script.Texts.size(), 1);
        EXPECT_EQ(script.Texts[0],
                  Lang("CantCreateStr") + " rec_1.wav\n" + QString::fromUtf8(reason));
        QDir(Target()).removeRecursively();
    }
}

// The settings dialog's example of a mask is the name a download of record 1 writes, odd
// characters and all; no name starts with a dot, which would hide the file.
TEST_F(ProgramOperations, TheMaskExampleIsTheNameTheDownloadWrites) {
    TfrmQuorvMain& main = Connect({1.0});
    struct TCase {
        const char* Mask;
        bool Raw;
    };
    const TCase cases[] = {
        {"../up_[rn]_x.wav", false},
        {".[rn].wav", false},
        {"...", false},
        {"", false},
        {"a/b\\c_[RN].wav", false},
        {"rec [rn]:*?<>|\"'.wav", false},
        {"  [rn] \xc3\xa9\xe2\x82\xac .wav", false},
        {"tab\t[rn]\x7f.wav", false},
        {"x]y[rn", false},
        {"%s%d%n[rn].wav", false},
        {"../up_[rn]_x.wav", true},
        {"[rn]", true},
    };
    TfrmRecSettings& settings = Forms->frmRecSettings;
    const QString example = Lang("ExampResStr") + " ";
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Mask);
        settings.cbSorvane->setChecked(c.Raw);
        settings.cbFNMask->setEditText(QString::fromUtf8(c.Mask));
        const QString shown = settings.lbExRes->text();
        ASSERT_TRUE(shown.startsWith(example)) << shown.toStdString();
        ProgramOptions.FileNameMask = QString::fromUtf8(c.Mask);
        ProgramOptions.SorvaneFormat = c.Raw;
        ASSERT_TRUE(QDir(Target()).removeRecursively());
        ASSERT_TRUE(QDir().mkpath(Target()));
        Select({0}, main.Widgets().actCopyToDefFolder);
        TModalScript script;
        main.Widgets().actCopyToDefFolder->trigger();
        EXPECT_EQ(script.Unexpected, 0) << script.Texts.join('|').toStdString();
        // Every name in the folder, hidden ones too.
        std::vector<std::string> written;
        for (const auto& entry : std::filesystem::directory_iterator(Target().toStdString()))
            written.push_back(entry.path().filename().string());
        EXPECT_EQ(written, std::vector<std::string>{shown.mid(example.size()).toStdString()});
    }
}

// A WAV file whose data end before its header says is uploaded only when the user wants what
// is there, after being told; one without a sample is refused by its name, without a question.
TEST_F(ProgramOperations, AWaveCutShortIsToldAndAnEmptyOneIsRefusedByName) {
    TfrmQuorvMain& main = Connect({1.0});
    const auto wave = [this](const char* name, double seconds, std::uintmax_t bytes) {
        const std::string path = Folder.filePath(name).toStdString();
        WriteTone(path, seconds);
        std::filesystem::resize_file(path, bytes);
        return QString::fromStdString(path);
    };
    const QString cut = wave("cut.wav", 5.0, 44 + 2880);  // 0.18 s of the 5 s it states
    const QString empty = wave("empty.wav", 5.0, 44);     // none of them
    const QString nothing = wave("nothing.wav", 0.0, 44); // states none and holds none
    const TModalScript::TStep uncompressed = [](QWidget* modal) {
        auto* dialog = qobject_cast<TfrmFmtChoose*>(modal);
        ASSERT_NE(dialog, nullptr);
        dialog->rbNoCompress->click();
        dialog->Button1->click();
    };
    const QString cutText =
        "cut.wav: " +
        QString::fromStdString(FormatLangConstant("WaveCutShortStr", 2880, 5 * 8000 * 2)) + "\n" +
        Lang("UploadWhatIsThereStr");
    struct TCase {
        const char* Name;
        QString Path;
        QMessageBox::StandardButton Answer;
        QString Text;
        std::vector<int> Statuses;
    };
    const TCase cases[] = {
        {"cut short, not wanted", cut, QMessageBox::No, cutText, {StatusUploaded}},
        {"cut short, wanted", cut, QMessageBox::Yes, cutText, {StatusUploaded, StatusUploaded}},
        {"empty",
         empty,
         QMessageBox::Ok,
         "empty.wav: " + Lang("WaveNoSoundStr"),
         {StatusUploaded, StatusUploaded}},
        {"stating nothing",
         nothing,
         QMessageBox::Ok,
         "nothing.wav: " + Lang("WaveNoSoundStr"),
         {StatusUploaded, StatusUploaded}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        TModalScript script({uncompressed, ClickButton(c.Answer)});
        main.CopyToRecorder({c.Path});
        EXPECT_TRUE(script.Done());
        EXPECT_EQ(script.Unexpected, 0) << script.Texts.join('|').toStdString();
        EXPECT_EQ(script.Texts, QStringList{c.Text});
        EXPECT_EQ(Statuses(), c.Statuses);
    }
    // What the cut file held is on the recorder: under a second, as long as its sound.
    EXPECT_EQ(main.RecordList().GetItem(1)->Duration, 0u);
    EXPECT_GT(main.RecordList().GetItem(1)->Size, 0);
}

// A recording shorter than a second is one part: its selection is the whole recording, and OK
// copies it.
TEST_F(ProgramOperations, CopySelectedPartOfARecordingShorterThanASecondCopiesIt) {
    TfrmQuorvMain& main = Connect({0.5});
    ASSERT_EQ(main.RecordList().GetItem(0)->Duration, 0u);
    // The part goes to the explorer's folder, typed into its address box.
    QLineEdit* address = main.Widgets().ShellComboBox1->lineEdit();
    address->setText(Target());
    QTest::keyClick(address, Qt::Key_Return);

    Select({0}, main.Widgets().actCopySelPart);
    const std::int64_t size = main.RecordList().GetItem(0)->Size;
    TModalScript script({[size](QWidget* modal) {
        auto* dialog = qobject_cast<TfrmPartSelect*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->lbDuration->text(), "00:00:00");
        EXPECT_EQ(dialog->lbSelSize->text(), SizeKbText(size));
        dialog->Button1->click();
    }});
    main.Widgets().actCopySelPart->trigger();
    EXPECT_TRUE(script.Done());
    EXPECT_EQ(script.Unexpected, 0) << script.Texts.join('|').toStdString();
    TWaveFile copy;
    copy.SetFileName((Target() + "/rec_1.wav").toStdString());
    ASSERT_TRUE(copy.Open());
    // The half second, every sample of it, and the rest of its last page.
    EXPECT_GE(copy.GetDataSize(), std::uint64_t{4000} * 2);
    EXPECT_LT(copy.GetDataSize(), std::uint64_t{8000} * 2);
}

} // namespace
