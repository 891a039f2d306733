/*
 * Tests for the status form, the overwrite question with its rename dialog, and the part selector.
 * TfrmStatus gets its clock through SetClock, so each test advances the shared now value and calls
 * SetProgress to check the estimate written into the window title. ExecScripted runs the modal
 * dialogs and takes one callback per dialog, in the order the dialogs open. The overwrite dialog
 * holds a pointer to the fixture's rename dialog, so a script can fill that dialog in. The
 * part-select tests place the selection bar in pixels and check the seconds, bytes and label texts
 * derived from it.
 */
#include <gtest/gtest.h>
#include <utility>

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMainWindow>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "controls/CanvasPanel.h"
#include "controls/MyGauge.h"
#include "tests/support/DefaultLocale.h"
#include "tests/support/ModalScript.h"
#include "ui/OverWrite.h"
#include "ui/PartSelect.h"
#include "ui/RenameDlg.h"
#include "ui/StatusFrm.h"
#include "widgets/Mainutils.h"
#include "widgets/MsgBox.h"

namespace {

// The injected clock counts 100 ns ticks, so test times are written as seconds times this
// constant.
constexpr std::int64_t TicksPerSecond = 10'000'000;

class StatusForm : public ::testing::Test {
protected:
    void SetUp() override {
        SetApplicationTitle("Quorvex");
        // The lambda reads now through this on every call, so the form sees each later change to
        // now; now is declared before form, so it is set before form is built.
        form.SetClock([this] { return now; });
        form.show(); // starts the clock
    }
    void TearDown() override {
        form.SetKeepFocus(false);
        form.hide();
    }
    std::int64_t now = 1000 * TicksPerSecond;
    TfrmStatus form;
};

TEST_F(StatusForm, EstimateFromElapsedTimeAndPercentage) {
    form.SetProgress(10);
    now += 1000 * TicksPerSecond;
    // Progress 0 resets the start to the current tick, so the 1000 s before it are not counted.
    // Thirty seconds later at 25 % the estimate is 30 × 75 / 25 = 90 s, shown as 0:01:30.
    form.SetProgress(0); // a new operation restarts the clock
    now += 30 * TicksPerSecond;
    form.SetProgress(25);
    EXPECT_EQ(form.windowTitle().toStdString(), "Quorvex       Estimated time: 0:01:30");
    EXPECT_EQ(form.mgProgress->Progress(), 25);
    EXPECT_FLOAT_EQ(form.GetProgress(), 25);

    now += 60 * TicksPerSecond; // 90 s for 50 %: another 90 s to go
    form.SetProgress(50);
    EXPECT_EQ(form.windowTitle().toStdString(), "Quorvex       Estimated time: 0:01:30");
    now += 2 * 3600 * TicksPerSecond;
    form.SetProgress(50.4f); // gauge rounds to the nearest percent
    EXPECT_EQ(form.mgProgress->Progress(), 50);
}

TEST_F(StatusForm, SameProgressTwiceChangesNothing) {
    form.SetProgress(0);
    now += 30 * TicksPerSecond;
    form.SetProgress(25);
    const QString before = form.windowTitle();
    now += 1000 * TicksPerSecond;
    // The same percentage again leaves the title unchanged even though 1000 s more have passed, so
    // a repeated value does not recompute the estimate.
    form.SetProgress(25);
    EXPECT_EQ(form.windowTitle(), before);
}

TEST_F(StatusForm, PlainTitleAtTheEndsAndWithoutElapsedTime) {
    EXPECT_EQ(form.windowTitle().toStdString(), "Quorvex");
    // With no elapsed time there is nothing to estimate from, so only the bare title is shown.
    form.SetProgress(40); // same tick as the start
    EXPECT_EQ(form.windowTitle().toStdString(), "Quorvex");
    now += 5 * TicksPerSecond;
    form.SetProgress(100);
    EXPECT_EQ(form.windowTitle().toStdString(), "Quorvex");
    EXPECT_EQ(form.mgProgress->Progress(), 100);
}

TEST(StatusFormCaption, HoursMinutesSeconds) {
    // The title is the program's: the next test finds it as it was.
    struct TTitle {
        const QString Saved = ApplicationTitle();
        ~TTitle() { SetApplicationTitle(Saved); }
    } title;
    SetApplicationTitle("Q");
    struct TCase {
        float Percent;
        double Elapsed;
        const char* Expected;
    } cases[] = {
        {10, 3600, "Q       Estimated time: 9:00:00"},
        {50, 3723, "Q       Estimated time: 1:02:03"},
        {99.9f, 1, "Q       Estimated time: 0:00:00"},
        {1e-30f, 10, "Q       Estimated time: 100000:00:00"},
        {0, 10, "Q"},
        {-5, 10, "Q"},
        {120, 10, "Q"},
    };
    // The expected lines match elapsed × (100 − percent) / percent: 3600 s at 10 % gives 32400 s =
    // 9:00:00, and 1 s at 99.9 % gives about 0.001 s = 0:00:00. The huge estimate at 1e-30 % shows
    // as 100000:00:00, and 0, negative or over-100 values give the bare title.
    for (const TCase& c : cases)
        EXPECT_EQ(TfrmStatus::EstimateCaption(c.Percent, c.Elapsed).toStdString(), c.Expected)
            << c.Percent;
}

TEST_F(StatusForm, CancelSignalsOnceAndDisablesItself) {
    QSignalSpy spy(&form, &TfrmStatus::CancelClicked);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_TRUE(form.KeepFocus());
    EXPECT_EQ(form.windowTitle().toStdString(), "Quorvex");
    // One click on Button1 emits CancelClicked and disables the button, so the Escape that follows
    // emits nothing more.
    QTest::mouseClick(form.Button1, Qt::LeftButton);
    EXPECT_EQ(spy.count(), 1);
    EXPECT_FALSE(form.Button1->isEnabled());
    QTest::keyClick(&form, Qt::Key_Escape);
    EXPECT_EQ(spy.count(), 1) << "a disabled Cancel asks nothing more";
    EXPECT_TRUE(form.isVisible()) << "only the main window hides the form";
}

TEST(StatusFormPlacement, CentredOverTheMainWindow) {
    QMainWindow main;
    main.setGeometry(100, 80, 801, 601);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    TfrmStatus form(&main);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // frameGeometry includes the main window's frame, so centring is checked against the outer
    // rectangle, and the odd sizes make the integer division drop a half pixel.
    const QRect m = main.frameGeometry();
    EXPECT_EQ(form.x(), (m.width() - form.width()) / 2 + m.left());
    EXPECT_EQ(form.y(), (m.height() - form.height()) / 2 + m.top());
    form.SetKeepFocus(false);
}

class OverwriteDialog : public ::testing::Test {
protected:
    TfrmRename rename;
    // dialog takes rename's address, so rename is declared first: it is built before dialog and
    // destroyed after it.
    TfrmOverwrite dialog{nullptr, &rename};
};

TEST_F(OverwriteDialog, EachButtonGivesItsResult) {
    struct TCase {
        QPushButton* Button;
        int Result;
    } cases[] = {{dialog.OverwriteBtn, 6},
                 {dialog.SkipBtn, 7},
                 {dialog.Button1, 10},
                 {dialog.Button2, 2},
                 {dialog.Button3, 9}};
    for (const TCase& c : cases) {
        // The name is set again before every run and must come back unchanged, since none of these
        // buttons renames.
        dialog.SetFileName("/data/out/file_1.wav");
        EXPECT_EQ(ExecScripted(dialog, {[&c](QWidget*) { c.Button->click(); }}), c.Result)
            << c.Button->objectName().toStdString();
        EXPECT_EQ(dialog.FileName(), "/data/out/file_1.wav");
    }
    EXPECT_EQ(ExecScripted(dialog, {PressEscape()}), mrCancelBatch)
        << "Escape stops the batch, nothing overwritten";
}

TEST_F(OverwriteDialog, LabelShowsShortenedNameButTheTargetStaysWhole) {
    const QString longName = "/home/user/recordings/" + QString(40, 'x') + "/" + QString(60, 'y') +
                             "/file_12_(2011_03_05-14_07_09)_SN1.wav";
    dialog.SetFileName(longName);
    // This runs while the dialog is open, after SetFileName has filled the label.
    const auto answer = [this](QWidget*) {
        // The dialog's own focus, whether or not the platform has activated its window yet.
        EXPECT_EQ(dialog.focusWidget(), dialog.OverwriteBtn);
        EXPECT_TRUE(dialog.Label1->text().startsWith("File already exists:\n"));
        EXPECT_TRUE(dialog.Label1->text().contains(QChar(0x2026))) << "shortened for show";
        dialog.OverwriteBtn->click();
    };
    EXPECT_EQ(ExecScripted(dialog, {answer}), mrOverwrite);
    EXPECT_EQ(dialog.FileName(), longName) << "the caller writes to the real name";
}

TEST(OverwriteShortening, FolderGivesWayBeforeTheFileName) {
    const QFontMetrics metrics(QApplication::font());
    const QString file = "/file_12_(2011_03_05-14_07_09)_SN1.wav";
    // The width leaves 80 pixels beside the file name, so a long path can keep its "/home/" start
    // and the whole file name.
    const int width = metrics.horizontalAdvance(file) + 80;
    struct TCase {
        QString Name;
        bool KeepsFileName;
    } cases[] = {
        {"/short.wav", true},
        {"/home/user/" + QString(80, 'x') + file, true},
        {"/a/" + QString(300, 'y') + ".wav", false}, // the name alone is too long
        {QString(300, 'z'), false},
    };
    for (const TCase& c : cases) {
        // Every result must fit width. A name that already fits comes back unchanged, a long
        // folder is cut before the file name, and a name too long on its own is cut and marked
        // with U+2026.
        const QString shown = TfrmOverwrite::ShortenedName(c.Name, metrics, width);
        EXPECT_LE(metrics.horizontalAdvance(shown), width) << c.Name.toStdString();
        if (metrics.horizontalAdvance(c.Name) <= width)
            EXPECT_EQ(shown, c.Name);
        else if (c.KeepsFileName)
            EXPECT_TRUE(shown.endsWith(file) && shown.startsWith("/home/")) << shown.toStdString();
        else
            EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    }
}

TEST_F(OverwriteDialog, RenameOkOverwritesUnderTheNewName) {
    dialog.SetFileName("/out/a.wav");
    // The Rename click opens the rename dialog, which the second script step answers.
    const auto question = [this](QWidget*) { dialog.RenameBtn->click(); };
    const auto renamed = [this](QWidget*) {
        EXPECT_EQ(rename.edFileName->text(), "/out/a.wav");
        rename.edFileName->setText("/out/b.wav");
        rename.OKBtn->click();
    };
    EXPECT_EQ(ExecScripted(dialog, {question, renamed}), mrOverwrite);
    EXPECT_EQ(dialog.FileName(), "/out/b.wav");
}

TEST_F(OverwriteDialog, CancelledOrEmptiedRenameLeavesTheQuestionOpen) {
    dialog.SetFileName("/out/a.wav");
    int stillOpen = 0;
    // Rename is clicked twice, so cancelled answers the first rename dialog and emptied the
    // second; stillOpen counts the times the question was still visible afterwards.
    const auto question = [&](QWidget*) {
        dialog.RenameBtn->click(); // returns once the rename dialog is closed
        stillOpen += dialog.isVisible() ? 1 : 0;
        dialog.RenameBtn->click();
        stillOpen += dialog.isVisible() ? 1 : 0;
        dialog.SkipBtn->click();
    };
    const auto cancelled = [this](QWidget*) {
        rename.edFileName->setText("/out/other.wav");
        rename.CancelBtn->click();
    };
    const auto emptied = [this](QWidget*) {
        // A name of blanks only acts like Cancel: the target stays "/out/a.wav" and the question
        // stays open.
        rename.edFileName->setText("  ");
        rename.OKBtn->click();
    };
    EXPECT_EQ(ExecScripted(dialog, {question, cancelled, emptied}), mrSkip);
    EXPECT_EQ(stillOpen, 2);
    EXPECT_EQ(dialog.FileName(), "/out/a.wav");
}

class PartSelect : public ::testing::Test {
protected:
    void SetUp() override {
        form.SetTotalDuration(600);
        form.SetTotalSize(4'800'000);
    }
    // Sizes are written as the lists write them: in English, "4,688 KB".
    const testsupport::TDefaultLocale English{QLocale(QLocale::English, QLocale::UnitedStates)};
    TfrmPartSelect form;
};

TEST_F(PartSelect, InitialSelectionIsTheWholeRecording) {
    // The bar starts at pixel 2 and spans TrackWidth − 4 pixels, the whole track. Sizes round up
    // to KB: 4,800,000 / 1024 = 4687.5 gives 4,688 KB.
    EXPECT_EQ(form.BarLeft(), 2);
    EXPECT_EQ(form.BarWidth(), TfrmPartSelect::TrackWidth - 4);
    EXPECT_EQ(form.SelStart(), 0);
    EXPECT_EQ(form.SelDuration(), 600);
    EXPECT_EQ(form.SelSize(), 4'800'000u);
    EXPECT_EQ(form.lbStart->text(), "00:00:00");
    EXPECT_EQ(form.lbEnd->text(), "00:10:00");
    EXPECT_EQ(form.lbDuration->text(), "00:10:00");
    EXPECT_EQ(form.lbSelSize->text(), "4,688 KB");
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    EXPECT_EQ(form.Label3->text(), "00:10:00");
}

TEST_F(PartSelect, KeysMoveAndSizeWithinBounds) {
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    const int full = TfrmPartSelect::TrackWidth - 4;
    // Ctrl+Left and Ctrl+Right move the bar one pixel, and Shift+Left and Shift+Right change its
    // width by one, each stopped at the track's ends.
    QTest::keyClick(&form, Qt::Key_Left, Qt::ControlModifier);
    EXPECT_EQ(form.BarLeft(), 2) << "Ctrl+Left at the left end";
    QTest::keyClick(&form, Qt::Key_Right, Qt::ShiftModifier);
    EXPECT_EQ(form.BarWidth(), full) << "Shift+Right at the right end";
    QTest::keyClick(&form, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(form.BarWidth(), full - 1);
    QTest::keyClick(&form, Qt::Key_Right, Qt::ControlModifier);
    // After shrinking to full − 1, one Ctrl+Right puts the right end at 3 + 299 = 302, the track's
    // last pixel.
    EXPECT_EQ(form.BarLeft(), 3);
    QTest::keyClick(&form, Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(form.BarLeft(), 3) << "right end already at the track's end";

    form.SetBar(100, TfrmPartSelect::MinBarWidth);
    QTest::keyClick(&form, Qt::Key_Left, Qt::ShiftModifier);
    EXPECT_EQ(form.BarWidth(), TfrmPartSelect::MinBarWidth) << "Shift+Left on a 21-pixel bar";
    EXPECT_EQ(form.BarLeft(), 100);
}

TEST_F(PartSelect, ResultsFollowTheBar) {
    // 300 pixels for 600 s: 2 s a pixel.
    form.SetBar(2 + 75, 150);
    EXPECT_EQ(form.SelStart(), 150);
    EXPECT_EQ(form.SelDuration(), 300);
    EXPECT_EQ(form.SelSize(), 2'400'000u);
    EXPECT_EQ(form.lbStart->text(), "00:02:30");
    EXPECT_EQ(form.lbEnd->text(), "00:07:30");
    EXPECT_EQ(form.lbSelSize->text(), "2,344 KB");
}

TEST_F(PartSelect, SelectionNeverRunsPastTheRecording) {
    // 10 s over 300 pixels: start 15 px -> round(0.5 s) = 1 s, width 285 -> ceil(9.5 s).
    form.SetTotalDuration(10);
    form.SetTotalSize(10'000);
    form.SetBar(2 + 15, 285);
    EXPECT_EQ(form.SelStart(), 1);
    EXPECT_EQ(form.SelStart() + form.SelDuration(), 10);
    // The end is held at 10 s, so the duration is 9 s, not 10, and the size is 10,000 × 9 / 10 =
    // 9,000 bytes.
    EXPECT_EQ(form.SelSize(), 9'000u);
}

// A recording shorter than a second is one part: whatever the bar, it is chosen whole.
TEST_F(PartSelect, ARecordingShorterThanASecondIsChosenWhole) {
    form.SetTotalDuration(0);
    form.SetTotalSize(3000);
    for (const auto& [left, width] : {std::pair{2, TfrmPartSelect::TrackWidth - 4}, {50, 100}}) {
        form.SetBar(left, width);
        EXPECT_EQ(form.SelStart(), 0);
        EXPECT_EQ(form.SelDuration(), 0);
        EXPECT_EQ(form.SelSize(), 3000u);
        // 3000 bytes is 2.93 KB, rounded up to 3 KB.
        EXPECT_EQ(form.lbSelSize->text(), "3 KB");
    }
}

// However short the recording, the bar chooses at least one second of it, wherever it lies.
TEST_F(PartSelect, EveryBarOfAShortRecordingChoosesASecondAtLeast) {
    for (std::uint32_t total : {1u, 2u, 7u}) {
        SCOPED_TRACE(total);
        form.SetTotalDuration(total);
        // left runs up to the point where a minimum-width bar's right end meets the track's last
        // pixel, so every position is tried.
        for (int left = 2; left <= TfrmPartSelect::TrackWidth - 2 - TfrmPartSelect::MinBarWidth;
             ++left) {
            form.SetBar(left, TfrmPartSelect::MinBarWidth);
            ASSERT_GE(form.SelDuration(), 1) << left;
            ASSERT_LE(form.SelStart() + form.SelDuration(), static_cast<std::int32_t>(total))
                << left;
        }
    }
}

TEST_F(PartSelect, SizesBeyondTwoAndFourGibibytesStayWhole) {
    struct TCase {
        std::uint64_t Total;
        std::uint64_t Half; // the size of the first half
    };
    // Three hours of stereo at 44.1 kHz, and a recording of 5 GiB.
    const TCase cases[] = {{3ull * 3600 * 176400, 3ull * 3600 * 176400 / 2},
                           {5ull << 30, 5ull << 29}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Total);
        form.SetTotalDuration(600);
        form.SetTotalSize(c.Total);
        EXPECT_EQ(form.SelSize(), c.Total);
        EXPECT_EQ(form.lbSelSize->text(),
                  QLocale().toString(static_cast<qulonglong>((c.Total + 1023) / 1024)) + " KB");
        form.SetBar(2, 150); // 300 s of 600
        EXPECT_EQ(form.SelSize(), c.Half);
        // The bar goes back to the whole track so the next case starts from a full selection.
        form.SetBar(2, TfrmPartSelect::TrackWidth - 4);
    }
}

TEST_F(PartSelect, DraggingEdgesAndBar) {
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QWidget* bar = form.Panel4;
    const int full = TfrmPartSelect::TrackWidth - 4;
    const int y = 10;

    // Right edge: 40 px to the left.
    QTest::mouseMove(bar, {full - 2, y});
    EXPECT_EQ(bar->cursor().shape(), Qt::SizeHorCursor);
    QTest::mousePress(bar, Qt::LeftButton, {}, {full - 2, y});
    // The move is built and sent directly so that it carries the held left button in its buttons
    // field.
    QMouseEvent move(QEvent::MouseMove, QPointF(full - 42, y),
                     bar->mapToGlobal(QPointF(full - 42, y)), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(bar, &move);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, {full - 42, y});
    EXPECT_EQ(form.BarLeft(), 2);
    EXPECT_EQ(form.BarWidth(), full - 40);

    // Left edge: 30 px right, right end fixed.
    QTest::mouseMove(bar, {1, y});
    EXPECT_EQ(bar->cursor().shape(), Qt::SizeHorCursor);
    QTest::mousePress(bar, Qt::LeftButton, {}, {1, y});
    QMouseEvent move2(QEvent::MouseMove, QPointF(31, y), bar->mapToGlobal(QPointF(31, y)),
                      Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(bar, &move2);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, {31, y});
    // Bar x 1 is track pixel 3. Moving to 31 puts the left edge at 2 + 30 = 32, and the width
    // shrinks by 30 to full − 70.
    EXPECT_EQ(form.BarLeft(), 32);
    EXPECT_EQ(form.BarLeft() + form.BarWidth(), 2 + full - 40);

    // The middle moves the whole bar, stopped at the track's end.
    const int mid = form.BarWidth() / 2;
    QTest::mouseMove(bar, {mid, y});
    EXPECT_EQ(bar->cursor().shape(), Qt::ArrowCursor);
    QTest::mousePress(bar, Qt::LeftButton, {}, {mid, y});
    QMouseEvent move3(QEvent::MouseMove, QPointF(mid + 500, y),
                      bar->mapToGlobal(QPointF(mid + 500, y)), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(bar, &move3);
    QTest::mouseRelease(bar, Qt::LeftButton, {}, {mid + 500, y});
    // The width is kept, and the 500-pixel move stops where the right end reaches TrackWidth − 2.
    EXPECT_EQ(form.BarWidth(), full - 70);
    EXPECT_EQ(form.BarLeft() + form.BarWidth(), TfrmPartSelect::TrackWidth - 2);
}

TEST_F(PartSelect, OkAndCancelResults) {
    // The same form runs twice: Button1 closes it with mrOk, and Escape closes it with mrCancel.
    EXPECT_EQ(ExecScripted(form, {[this](QWidget*) { form.Button1->click(); }}), mrOk);
    EXPECT_EQ(ExecScripted(form, {PressEscape()}), mrCancel);
}

} // namespace
