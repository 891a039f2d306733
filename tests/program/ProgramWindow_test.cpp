// The main window's wiring as the program starts it: drag cursors, the new folder put into
// name editing, the explorer's address box, the focus colours, the title and the
// deactivation.
#include <functional>
#include <gtest/gtest.h>
#include <memory>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDrag>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include "i18n/VexaLang.h"
#include "settings/RecSettings.h"
#include "tests/program/ProgramFixture.h"
#include "tests/support/ModalScript.h"
#include "ui/FolderTreeModel.h"
#include "ui/RecorderListView.h"
#include "widgets/Mainutils.h"
#include "widgets/ProgramOptions.h"

namespace {

// Base fixture for the main-window tests. StartProgram, Folder, Forms, WriteSettings, SwitchTo and
// WaitInEventLoop all come from TProgramFixture; this class only adds a start that leaves the
// window shown and active.
class ProgramWindow : public TProgramFixture {
protected:
    // The window shown and active, as a user has it.
    TfrmQuorvMain& ShowMainWindow() {
        TfrmQuorvMain& main = StartProgram().frmQuorvMain;
        main.show();
        // Activation is asked for explicitly and then awaited for up to five seconds. The wait is
        // an EXPECT rather than an ASSERT, so a window that never becomes active fails the test
        // but still hands back the reference.
        QApplication::setActiveWindow(&main);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&main, 5000));
        return main;
    }
};

// Reads the caption's Window role. The focus test compares it with the palette's Active and
// Inactive Highlight colours, so only a caption colour set through the palette is seen here.
QColor CaptionColour(const QWidget* caption) {
    return caption->palette().color(QPalette::Window);
}

TEST_F(ProgramWindow, ADragShowsTheCursorForOneRowOrForSeveral) {
    // This test never shows the window: the drag is built directly from the view, without any
    // mouse input.
    TfrmQuorvMain& main = StartProgram().frmQuorvMain;
    // The records view must be the program's own list view, because CreateDrag is called on it
    // below.
    auto* view = qobject_cast<TRecorderListView*>(main.Widgets().lvRecContent);
    ASSERT_NE(view, nullptr);
    for (int i = 0; i < 3; ++i) {
        auto item = std::make_unique<TRecordItem>();
        item->Number = static_cast<std::uint16_t>(i + 1);
        main.RecordList().Add(std::move(item));
    }
    // The model's row count is set by hand to the three items just added to the record list, so
    // that rows 0 to 2 can be selected.
    main.Widgets().RecModel->SetRowCount(3);
    // With nothing selected there is nothing to drag, and CreateDrag must return a null pointer.
    EXPECT_EQ(view->CreateDrag(), nullptr) << "nothing selected, nothing dragged";

    const QImage single = DragCursorPixmap(TDragCursorKind::SingleItem).toImage();
    const QImage several = DragCursorPixmap(TDragCursorKind::MultipleItems).toImage();
    // The two cursors must differ, otherwise the per-case checks below could not tell one
    // selection size from another.
    EXPECT_NE(single, several);
    struct TCase {
        std::vector<int> Rows;
        const QImage& Cursor;
    };
    // A single row expects the single-item cursor. Two rows, not adjacent, or all three rows
    // expect the multiple-items cursor.
    const TCase cases[] = {{{1}, single}, {{0, 2}, several}, {{0, 1, 2}, several}};
    for (const TCase& c : cases) {
        main.SelectRows(main.Widgets().lvRecContent, c.Rows);
        // The drag is never executed, so the test owns it and deletes it at the end of each case.
        std::unique_ptr<QDrag> drag(view->CreateDrag());
        ASSERT_NE(drag, nullptr);
        EXPECT_EQ(drag->dragCursor(Qt::CopyAction).toImage(), c.Cursor) << c.Rows.size();
    }
    // The drive contents list uses the same view class as the records list.
    EXPECT_NE(qobject_cast<TRecorderListView*>(main.Widgets().lvDrvContent), nullptr);
}

TEST_F(ProgramWindow, ANewFolderIsCreatedWithItsNameOpenForEditing) {
    TfrmQuorvMain& main = ShowMainWindow();
    const QString folder = Folder.filePath(QStringLiteral("explorer"));
    // "New Folder" already exists, so the action has to choose the next free name, "New Folder 1",
    // for the folder it creates.
    ASSERT_TRUE(QDir().mkpath(folder + QStringLiteral("/New Folder")));
    main.Widgets().ShellComboBox1->setEditText(folder);
    // Entering the typed address makes the explorer show that folder before the new folder is made
    // in it.
    main.ShellComboBox1Return();
    main.Widgets().actNewFolder->trigger();
    const QString created = folder + QStringLiteral("/New Folder 1");
    EXPECT_TRUE(QFileInfo(created).isDir());
    auto* list = qobject_cast<QAbstractItemView*>(main.Widgets().pnlShellList->currentWidget());
    ASSERT_NE(list, nullptr);
    // The name editor is a line edit inside the list's viewport, and it appears only after events
    // have been processed, so the test waits for it to be visible.
    ASSERT_TRUE(WaitInEventLoop([&] {
        auto* editor = list->viewport()->findChild<QLineEdit*>();
        return editor != nullptr && editor->isVisible();
    }));
    EXPECT_EQ(list->viewport()->findChild<QLineEdit*>()->text(), QStringLiteral("New Folder 1"));
    // While the name is edited, deleting and going up wait.
    main.RunIdlePass();
    EXPECT_FALSE(main.Widgets().actExpDelete->isEnabled());
    EXPECT_FALSE(main.Widgets().actLevelUp->isEnabled());
}

// Each case points XDG_DATA_HOME somewhere else. Under Folder/data a trash can be made, and the
// file goes there. Beneath the plain file no folder can exist, so the user is asked instead, and
// No keeps the file while Yes deletes it.
TEST_F(ProgramWindow, ExplorerDeleteUsesTheUsersTrashOrAsksBeforeDeletingForGood) {
    TfrmQuorvMain& main = ShowMainWindow();
    const QString folder = Folder.filePath(QStringLiteral("explorer"));
    ASSERT_TRUE(QDir().mkpath(folder));
    // Creates an empty regular file named "plain", so that "plain/share" can never become a
    // folder.
    QFile(Folder.filePath(QStringLiteral("plain"))).open(QIODevice::WriteOnly);
    // This is the trash under the first case's data home, which is where that case's file and its
    // .trashinfo entry must end up.
    const QString trash = Folder.filePath(QStringLiteral("data/Trash"));
    const auto answer = [](QMessageBox::StandardButton button) {
        return [button](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr) << "expected the question";
            EXPECT_TRUE(box->text().startsWith(
                QString::fromStdString(GetLangConstant("NoTrashDeleteStr"))));
            // The question's default button is No, so pressing Enter keeps the file.
            EXPECT_EQ(box->defaultButton(), box->button(QMessageBox::No));
            box->button(button)->click();
        };
    };
    const struct {
        const char* Name;
        QString DataHome; // where XDG_DATA_HOME points
        std::vector<TModalScript::TStep> Steps;
        bool Stays;
        bool InTrash;
    } cases[] = {
        {"toTheTrash", Folder.filePath(QStringLiteral("data")), {}, false, true},
        {"noTrashKept",
         Folder.filePath(QStringLiteral("plain/share")),
         {answer(QMessageBox::No)},
         true,
         false},
        {"noTrashDeleted",
         Folder.filePath(QStringLiteral("plain/share")),
         {answer(QMessageBox::Yes)},
         false,
         false},
    };
    // Saves XDG_DATA_HOME and puts it back, or unsets it, when the test leaves scope, even when an
    // ASSERT returns early.
    struct TRestoreDataHome {
        QByteArray Old = qgetenv("XDG_DATA_HOME");
        bool HadOld = qEnvironmentVariableIsSet("XDG_DATA_HOME");
        ~TRestoreDataHome() {
            if (HadOld)
                qputenv("XDG_DATA_HOME", Old);
            else
                qunsetenv("XDG_DATA_HOME");
        }
    } restore;
    auto* model = main.findChild<QFileSystemModel*>(QStringLiteral("ShellModel"));
    main.Widgets().ShellComboBox1->setEditText(folder);
    main.ShellComboBox1Return();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // Each file is named after its case, so entries in the trash cannot collide between cases.
        const QString name = QStringLiteral("%1.wav").arg(QLatin1String(c.Name));
        const QString path = folder + QLatin1Char('/') + name;
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("the user's recording");
        file.close();
        qputenv("XDG_DATA_HOME", c.DataHome.toLocal8Bit());
        // QFileSystemModel fills itself asynchronously, so the new file is selectable only once
        // the model has an index for it.
        ASSERT_TRUE(WaitInEventLoop([&] { return model->index(path).isValid(); }));
        main.Widgets().ShellListView1->selectionModel()->select(
            model->index(path), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        // The idle pass enables the delete action for the selection. The ASSERT below depends on
        // it.
        main.RunIdlePass();
        ASSERT_TRUE(main.Widgets().actExpDelete->isEnabled());
        {
            // The script lives only around the trigger. In the trash case its step list is empty,
            // so the delete has to finish without asking anything.
            TModalScript script(c.Steps);
            main.Widgets().actExpDelete->trigger();
            EXPECT_TRUE(script.Done());
            EXPECT_EQ(script.Unexpected, 0);
        }
        // The file stays only in the case answered No, and it is found in the trash only in the
        // trash case.
        EXPECT_EQ(QFileInfo::exists(path), c.Stays);
        EXPECT_EQ(QFileInfo::exists(trash + QStringLiteral("/files/") + name), c.InTrash);
        // The loop below checks that no "files" or "info" folder appears in the test folder or the
        // working directory, as a trash path resolved relative to either would produce.
        EXPECT_EQ(QFileInfo::exists(trash + QStringLiteral("/info/") + name +
                                    QStringLiteral(".trashinfo")),
                  c.InTrash);
        // Nothing lands beside the program or in the folder it runs in.
        for (const QString& place : {Folder.path(), QDir::currentPath()})
            for (const char* stray : {"files", "info"})
                EXPECT_FALSE(QFileInfo::exists(place + QLatin1Char('/') + QLatin1String(stray)))
                    << stray;
    }
    // The trash folder that was created must not be readable by group or others.
    EXPECT_EQ(QFileInfo(trash).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup),
              0);
}

TEST_F(ProgramWindow, TheAddressBoxOpensATypedFolderAndReportsOneThatIsNotThere) {
    TfrmQuorvMain& main = ShowMainWindow();
    const QString folder = QDir(Folder.path()).filePath(QStringLiteral("typed"));
    ASSERT_TRUE(QDir().mkpath(folder));
    QLineEdit* address = main.Widgets().ShellComboBox1->lineEdit();

    address->setText(folder);
    QTest::keyClick(address, Qt::Key_Return);
    // The model's root path must equal the typed folder exactly, so the same path string the user
    // typed is compared.
    EXPECT_EQ(main.findChild<QFileSystemModel*>(QStringLiteral("ShellModel"))->rootPath(), folder);

    // Not there, or a folder of Qt's built-in resources, which is no folder on the PC.
    for (const QString& missing :
         {folder + QStringLiteral("/not here"), QStringLiteral(":/qt-project.org")}) {
        // Both a folder that does not exist and a path inside Qt's resources have to be refused
        // with the same box.
        SCOPED_TRACE(missing.toStdString());
        // Accepting the single box is all this step does. The box's text is collected in Texts.
        TModalScript script({[](QWidget* box) { static_cast<QDialog*>(box)->accept(); }});
        address->setText(missing);
        QTest::keyClick(address, Qt::Key_Return);
        // Exactly one box per attempt, whose text is the not-found message, a space, and the path
        // as typed.
        ASSERT_EQ(script.Texts.size(), 1);
        EXPECT_EQ(script.Texts.first(),
                  QString::fromStdString(GetLangConstant("PathNotFoundStr")) + ' ' + missing);
        EXPECT_EQ(main.findChild<QFileSystemModel*>(QStringLiteral("ShellModel"))->rootPath(),
                  folder)
            << "the explorer stays where it was";
    }

    // A folder chosen in the tree opens too; the tree takes the focus when the user moves in it.
    auto* folders = main.findChild<TFolderTreeModel*>(QStringLiteral("FolderModel"));
    ASSERT_NE(folders, nullptr);
    const QString chosen = QDir(Folder.path()).filePath(QStringLiteral("chosen"));
    ASSERT_TRUE(QDir().mkpath(chosen));
    QApplication::setActiveWindow(&main);
    main.Widgets().ShellTreeView1->setFocus();
    // Focus arrives through the event loop after activation, so the test waits for it before
    // moving the tree's current index.
    ASSERT_TRUE(WaitInEventLoop([&] { return main.Widgets().ShellTreeView1->hasFocus(); }));
    // Changing the current index alone, with no click, has to open the chosen folder in the
    // explorer list.
    main.Widgets().ShellTreeView1->setCurrentIndex(folders->IndexOf(chosen));
    EXPECT_EQ(main.findChild<QFileSystemModel*>(QStringLiteral("ShellModel"))->rootPath(), chosen);
}

TEST_F(ProgramWindow, ThePaneWithTheFocusShowsItsCaptionHighlighted) {
    // Colours that tell an active caption from an inactive one, as desktop themes do.
    const QPalette original = QApplication::palette();
    // The Active and Inactive Highlight colours are made distinct, so the two caption states can
    // be told apart.
    QPalette themed = original;
    const QColor active(0, 84, 153);
    const QColor inactive(191, 205, 219);
    themed.setColor(QPalette::Active, QPalette::Highlight, active);
    themed.setColor(QPalette::Inactive, QPalette::Highlight, inactive);
    QApplication::setPalette(themed);
    // Puts the application palette back when the test ends, because the palette is shared by the
    // tests that follow.
    struct TRestore {
        QPalette Palette;
        ~TRestore() { QApplication::setPalette(Palette); }
    } restore{original};
    TfrmQuorvMain& main = ShowMainWindow();

    // Focusing the records list has to give its caption the active colour and leave the explorer
    // caption inactive. The colour changes after events are processed, hence the wait.
    main.Widgets().lvRecContent->setFocus();
    ASSERT_TRUE(
        WaitInEventLoop([&] { return CaptionColour(main.Widgets().pnlRecCaption) == active; }));
    EXPECT_EQ(CaptionColour(main.Widgets().pnlExpCaption), inactive);

    // Clicking the explorer caption moves the focus to whichever list the shell list stack is
    // showing, and swaps the two caption colours.
    main.lblExplorerClick();
    ASSERT_TRUE(
        WaitInEventLoop([&] { return CaptionColour(main.Widgets().pnlExpCaption) == active; }));
    EXPECT_EQ(CaptionColour(main.Widgets().pnlRecCaption), inactive);
    EXPECT_TRUE(main.Widgets().pnlShellList->currentWidget()->hasFocus());

    // The recorder caption passes the focus on to the list that shows.
    main.lblRecContentClick();
    // The list may be hidden, in which case it cannot hold the focus, but the caption still has to
    // show as active.
    EXPECT_TRUE(main.Widgets().lvRecContent->hasFocus() ||
                !main.Widgets().lvRecContent->isVisible());
    EXPECT_EQ(CaptionColour(main.Widgets().pnlRecCaption), active);

    // Leaving the window remembers the control that had the focus.
    main.Widgets().ShellListView1->setFocus();
    // Deactivation records the focused control in LastActive, so the focus can later be returned
    // to it.
    main.FormDeactivate();
    EXPECT_EQ(main.LastActive(), main.Widgets().ShellListView1);
}

TEST_F(ProgramWindow, DeactivatingTheApplicationTakesDownTheSettingsBalloon) {
    TProgramForms& forms = StartProgram();
    // Showing the balloon has to succeed, otherwise the check after deactivation would prove
    // nothing.
    ASSERT_TRUE(forms.frmRecSettings.ShowLatinOnlyBalloon());
    EXPECT_TRUE(forms.frmRecSettings.IsBalloonShowing());
    // The application-deactivate handler has to hide a balloon that belongs to the settings
    // dialog.
    forms.frmQuorvMain.ApplicationEvents1Deactivate();
    EXPECT_FALSE(forms.frmRecSettings.IsBalloonShowing());
}

TEST_F(ProgramWindow, TheTitleAndTheAboutBoxNameTheProgramInEveryLanguage) {
    TProgramForms& forms = StartProgram();
    TfrmQuorvMain& main = forms.frmQuorvMain;
    for (const std::uint16_t language : {English, std::uint16_t{1031}, std::uint16_t{1049}}) {
        // English is checked first without a switch, as the program starts in it.
        if (language != English)
            SwitchTo(language);
        // The idle pass comes before the title check, as the title is read only after it.
        main.RunIdlePass();
        EXPECT_EQ(ApplicationTitle(), QStringLiteral("Quorvex"));
        // The window title starts with the program's name followed by " - ", in every language.
        EXPECT_TRUE(main.windowTitle().startsWith(QStringLiteral("Quorvex - ")))
            << main.windowTitle().toStdString();
        // The product name on the about box stays the same when the language changes.
        forms.AboutBox.show();
        EXPECT_EQ(forms.AboutBox.ProductName->text(), QStringLiteral("Quorvex"));
        forms.AboutBox.hide();
    }
}

TEST_F(ProgramWindow, AfterASwitchTheRecordsAreReadAgainWithModeTextsInTheNewLanguage) {
    WriteSettings("[Settings]\r\nConnectType=3\r\n"); // the emulation over the demo image
    TfrmQuorvMain& main = ShowMainWindow();
    ASSERT_TRUE(
        WaitInEventLoop([&] { return main.IsConnected() && main.RecordList().Count() > 0; }));
    // Column 4 of the first row holds the mode text, whose unit is spelled in the current
    // language.
    auto modeText = [&] { return main.Widgets().RecModel->index(0, 4).data().toString(); };
    EXPECT_TRUE(modeText().contains(QStringLiteral(" Hz; "))) << modeText().toStdString();
    SwitchTo(1049);
    // After the switch the records are read again, which takes events, so the test waits until the
    // unit appears in language 1049.
    EXPECT_TRUE(WaitInEventLoop([&] { return modeText().contains(QStringLiteral(" Гц; ")); }))
        << modeText().toStdString();
}

// Whatever placement the settings file holds, or none at all, the window and the dialogs it
// opens lie wholly on the available area of the screen.
TEST_F(ProgramWindow, TheWindowAndItsDialogsOpenWhollyOnTheScreen) {
    // The available geometry leaves out areas reserved by the desktop, and both the window and its
    // dialogs must fit inside it.
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // Builds a settings file whose Placement value is a TWindowPlacement in hex form. Right and
    // bottom are left plus width and top plus height, so (-300, -200, 500, 400) stores 200 for
    // both.
    auto placement = [](int left, int top, int width, int height) {
        TWindowPlacement stored;
        stored.NormalLeft = left;
        stored.NormalTop = top;
        stored.NormalRight = left + width;
        stored.NormalBottom = top + height;
        return "[OtherSettings]\r\nPlacement=" + stored.ToHex().toLatin1() + "\r\n";
    };
    struct TCase {
        const char* Name;
        QByteArray Settings;
    };
    // The first case writes empty settings, which means no stored placement. The others store a
    // placement off the top left, one over the bottom right, one bigger than the area, and one far
    // beyond any screen.
    const TCase cases[] = {
        {"first start", QByteArray()},
        {"above and left of the screen", placement(-300, -200, 500, 400)},
        {"hanging over the bottom right",
         placement(area.right() - 100, area.bottom() - 50, 500, 400)},
        {"larger than the screen", placement(0, 0, area.width() + 400, area.height() + 300)},
        {"on a screen that is gone", placement(20000, 20000, 500, 400)},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The settings are written before every start, so each case's program reads only its own
        // placement.
        WriteSettings(c.Settings);
        TfrmQuorvMain& main = ShowMainWindow();
        // frameGeometry includes the window frame. On failure the message prints the frame, the
        // minimum size hint and the area.
        EXPECT_TRUE(area.contains(main.frameGeometry()))
            << main.frameGeometry().x() << "," << main.frameGeometry().y() << " "
            << main.frameGeometry().width() << "x" << main.frameGeometry().height() << " min "
            << main.minimumSizeHint().width() << "x" << main.minimumSizeHint().height() << " in "
            << area.width() << "x" << area.height();
        TfrmRecSettings& dialog = Forms->frmRecSettings;
        // Queued before the trigger, this runs from inside the dialog's event loop: it checks the
        // dialog's frame and then rejects it, so the trigger returns.
        QTimer::singleShot(0, &dialog, [&] {
            EXPECT_TRUE(QTest::qWaitForWindowExposed(&dialog, 5000));
            EXPECT_TRUE(area.contains(dialog.frameGeometry()));
            dialog.reject();
        });
        main.Widgets().actRecSettings->trigger();
        Forms->AboutBox.show();
        EXPECT_TRUE(area.contains(Forms->AboutBox.frameGeometry()));
        Forms->AboutBox.hide();
        // Dropping the forms lets the next case start the program afresh with its own settings.
        Forms.reset();
    }
}

// After each switch the lists are read again in the new language and their columns show the
// new texts whole, a shorter language after a longer one included.
TEST_F(ProgramWindow, AfterASwitchEveryColumnShowsItsTextsWhole) {
    WriteSettings("[Settings]\r\nConnectType=3\r\n"); // the emulation over the demo image
    TfrmQuorvMain& main = ShowMainWindow();
    ASSERT_TRUE(
        WaitInEventLoop([&] { return main.IsConnected() && main.RecordList().Count() > 0; }));
    QTreeView* view = main.Widgets().lvRecContent;
    // Text widths are measured with the view's own font.
    const QFontMetrics metrics(view->font());
    // Language 1049 first and English after it, so that a language with shorter texts follows a
    // longer one.
    for (const std::uint16_t language : {std::uint16_t{1049}, English, std::uint16_t{1031}}) {
        SCOPED_TRACE(language);
        SwitchTo(language);
        const QString downloaded = QString::fromStdString(GetLangConstant("rsNonDownloadedStr"));
        // The lists count as read again once some row's column 5 shows the not-downloaded text in
        // the new language. Only then are the widths measured.
        ASSERT_TRUE(WaitInEventLoop([&] {
            for (int row = 0; row < view->model()->rowCount(); ++row)
                if (view->model()->index(row, 5).data().toString() == downloaded)
                    return true;
            return false;
        }));
        // Every cell of every column must fit its text's advance within the column width.
        for (int column = 0; column < view->model()->columnCount(); ++column)
            for (int row = 0; row < view->model()->rowCount(); ++row) {
                const QString text = view->model()->index(row, column).data().toString();
                EXPECT_GE(view->columnWidth(column), metrics.horizontalAdvance(text))
                    << column << " " << text.toStdString();
            }
    }
}

// At the window's default size every button of the tool bar shows in each language, none
// behind the bar's extension button, with the copy buttons showing their move actions too.
TEST_F(ProgramWindow, EveryToolBarButtonShowsAtTheDefaultSizeInEachLanguage) {
    for (const std::uint16_t language : {English, std::uint16_t{1031}, std::uint16_t{1049}}) {
        SCOPED_TRACE(language);
        // The language is reset to the default first, so the language that is checked comes from
        // the LangID in the settings file written next.
        LangManager()->SetCurrentLanguageID(LangManager()->GetDefaultLanguageID());
        WriteSettings("[Settings]\r\nLangID=" + QByteArray::number(language) + "\r\n");
        TfrmQuorvMain& main = ShowMainWindow();
        ASSERT_EQ(LangManager()->GetCurrentLanguageID(), language);
        // The test screen may be smaller than a user's.
        main.resize(TfrmQuorvMain::DefaultWindowWidth, TfrmQuorvMain::DefaultWindowHeight);
        QToolBar* bar = main.Widgets().ToolBar1;
        // The copy actions and then the move actions are put on the two tool buttons, since the
        // two sets differ in text and therefore in width.
        const std::pair<QAction*, QAction*> shown[] = {
            {main.Widgets().actCopyToPC, main.Widgets().actCopyToDefFolder},
            {main.Widgets().actMoveToPC, main.Widgets().actMoveToDefFolder}};
        for (const auto& [toPC, toDefFolder] : shown) {
            SCOPED_TRACE(toPC->objectName().toStdString());
            main.Widgets().tlbtnCopyToPC->setDefaultAction(toPC);
            main.Widgets().tlbtnCopyToDefFolder->setDefaultAction(toDefFolder);
            // Posted events and a layout activation let the bar take the new button texts into
            // account before it is measured.
            QApplication::sendPostedEvents();
            bar->layout()->activate();
            // The bar has to span the window, otherwise the overflow check would be made against a
            // different width.
            ASSERT_EQ(bar->width(), main.width());
            // Qt's tool bar names its overflow button like this. As long as it stays hidden, no
            // button was pushed behind it.
            const auto* extension =
                bar->findChild<QWidget*>(QStringLiteral("qt_toolbar_ext_button"));
            ASSERT_NE(extension, nullptr);
            EXPECT_FALSE(extension->isVisible());
            for (QAction* item : bar->actions()) {
                QWidget* widget = bar->widgetForAction(item);
                // Hidden actions and actions with no widget have nothing to show on the bar, so
                // they are skipped.
                if (!item->isVisible() || widget == nullptr)
                    continue;
                EXPECT_TRUE(widget->isVisible()) << widget->objectName().toStdString();
                EXPECT_TRUE(bar->rect().contains(widget->geometry()))
                    << widget->objectName().toStdString();
            }
        }
        // The forms are dropped so the next language starts the program again from its settings
        // file.
        Forms.reset();
    }
}

// After a language switch the settings dialog, shown before in the other language, has each
// list box wide enough for its longest item in the new one.
TEST_F(ProgramWindow, AfterASwitchTheSettingsListBoxesShowTheirLongestItems) {
    WriteSettings("[Settings]\r\nConnectType=3\r\n"); // the emulation over the demo image
    TfrmQuorvMain& main = ShowMainWindow();
    ASSERT_TRUE(WaitInEventLoop([&] { return main.IsConnected(); }));
    // Counts the boxes measured, so that the test fails if no box was visible on any page.
    int checked = 0;
    TfrmRecSettings& dialog = Forms->frmRecSettings;
    // Unlike the other file's helper, this always rejects the dialog after the user's part has
    // run.
    auto inDialog = [&](const std::function<void()>& user) {
        QTimer::singleShot(0, &dialog, [&] {
            if (QTest::qWaitForWindowExposed(&dialog, 5000))
                user();
            dialog.reject();
        });
        main.Widgets().actRecSettings->trigger();
    };
    // Every page shown once in English.
    inDialog([&] {
        // Every page is laid out once in English first, so that the switch has to resize boxes
        // that were already sized.
        for (int page = 0; page < dialog.pcSettings->count(); ++page) {
            dialog.pcSettings->setCurrentIndex(page);
            QApplication::sendPostedEvents(); // the page laid out as shown
        }
    });
    for (const std::uint16_t language : {std::uint16_t{1049}, std::uint16_t{1031}}) {
        SCOPED_TRACE(language);
        SwitchTo(language);
        inDialog([&] {
            for (int page = 0; page < dialog.pcSettings->count(); ++page) {
                dialog.pcSettings->setCurrentIndex(page);
                QApplication::sendPostedEvents();
                // The dialog's layout is applied to the page just shown before any box width is
                // read.
                dialog.layout()->activate();
                for (QComboBox* box : dialog.findChildren<QComboBox*>()) {
                    // Hidden boxes and editable boxes are skipped.
                    if (!box->isVisible() || box->isEditable())
                        continue;
                    // A box made afresh with the same items measures what they need.
                    QComboBox fresh;
                    // A new combo box with the same font and items gives the width those items
                    // need in the new language, and that is compared with the dialog's box.
                    fresh.setFont(box->font());
                    for (int i = 0; i < box->count(); ++i)
                        fresh.addItem(box->itemIcon(i), box->itemText(i));
                    EXPECT_GE(box->width(), fresh.sizeHint().width())
                        << box->objectName().toStdString();
                    ++checked;
                }
            }
        });
    }
    // At least one box must have been measured.
    EXPECT_GT(checked, 0);
}

} // namespace
