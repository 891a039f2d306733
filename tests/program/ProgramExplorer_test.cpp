// The PC explorer as the program starts it: folders shown without reading their files, changes
// read again once per idle period, the address box going where the user typed, the tree
// opened at the current folder and the list's columns whole in each language.
#include <chrono>
#include <cstdio>
#include <functional>
#include <gtest/gtest.h>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QStackedWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include "tests/program/ProgramFixture.h"
#include "tests/support/FileOpenWatch.h"
#include "tests/support/ModalScript.h"
#include "tests/support/Watchdog.h"
#include "ui/FolderTreeModel.h"

namespace {

void WriteFile(const QString& path, const QByteArray& bytes) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// The user's home folder for one test.
class THomeFolder {
public:
    explicit THomeFolder(const QString& path) : Saved(qgetenv("HOME")) {
        qputenv("HOME", QFile::encodeName(path));
    }
    ~THomeFolder() { qputenv("HOME", Saved); }
    THomeFolder(const THomeFolder&) = delete;
    THomeFolder& operator=(const THomeFolder&) = delete;

private:
    QByteArray Saved;
};

class ProgramExplorer : public TProgramFixture {
protected:
    TfrmQuorvMain& ShowMainWindow() {
        TfrmQuorvMain& main = StartProgram().frmQuorvMain;
        main.show();
        QApplication::setActiveWindow(&main);
        EXPECT_TRUE(QTest::qWaitForWindowActive(&main, 5000));
        return main;
    }
    static QFileSystemModel* ShellModel(const TfrmQuorvMain& main) {
        return main.findChild<QFileSystemModel*>(QStringLiteral("ShellModel"));
    }
    static TFolderTreeModel* FolderModel(const TfrmQuorvMain& main) {
        return main.findChild<TFolderTreeModel*>(QStringLiteral("FolderModel"));
    }
    // The names the list shows.
    static QStringList ShownNames(const TfrmQuorvMain& main) {
        const QAbstractItemView* list = main.Widgets().ShellListView1;
        QStringList names;
        for (int row = 0; row < list->model()->rowCount(list->rootIndex()); ++row)
            names << list->model()->index(row, 0, list->rootIndex()).data().toString();
        return names;
    }
    // Keys go where a user's go: to an open pop-up list first, else to the focus.
    static void UserKey(Qt::Key key) { QTest::keyClick(static_cast<QWidget*>(nullptr), key); }
    // Types the text into the address box a key at a time, as a user does.
    static void TypeIntoAddressBox(TfrmQuorvMain& main, const QString& text) {
        QComboBox* box = main.Widgets().ShellComboBox1;
        QApplication::setActiveWindow(&main);
        box->setFocus(Qt::OtherFocusReason);
        ASSERT_TRUE(WaitInEventLoop([&] { return box->hasFocus(); }));
        box->lineEdit()->clear();
        for (const QChar character : text)
            QTest::keyClick(static_cast<QWidget*>(nullptr), character.toLatin1());
    }
    static void OpenTyped(TfrmQuorvMain& main, const QString& folder) {
        TypeIntoAddressBox(main, folder);
        UserKey(Qt::Key_Return);
    }
    // Until the list shows the folder as read.
    static bool WaitForListing(TfrmQuorvMain& main, const QString& folder, int rows) {
        return WaitInEventLoop([&] {
            return ShellModel(main)->rootPath() == folder && ShownNames(main).size() == rows;
        });
    }
};

// Each file's contents say something else than its name, and a name without an extension
// says nothing: a type taken from the contents would have needed the file opened.
TEST_F(ProgramExplorer, ShowingAFolderOpensNoneOfItsFiles) {
    const QString shown = Folder.filePath(QStringLiteral("shown"));
    ASSERT_TRUE(QDir().mkpath(shown + QStringLiteral("/sub")));
    WriteFile(shown + QStringLiteral("/plain"), "RIFF$$$$WAVEfmt ");
    WriteFile(shown + QStringLiteral("/notes"), "%PDF-1.4\n");
    WriteFile(shown + QStringLiteral("/take.wav"), "#!/bin/sh\n");
    WriteFile(Folder.filePath(QStringLiteral("later")), "\x89PNG\r\n");
    testsupport::TFileOpenWatch opened(shown.toStdString());
    ASSERT_TRUE(opened.IsWatching());

    TfrmQuorvMain& main = ShowMainWindow();
    OpenTyped(main, shown);
    ASSERT_TRUE(WaitForListing(main, shown, 4));
    QTreeView* list = main.Widgets().ShellListView1;
    list->grab(); // every row drawn, with its icon and type
    // A file that comes later is shown by a refresh.
    ASSERT_TRUE(
        QFile::rename(Folder.filePath(QStringLiteral("later")), shown + QStringLiteral("/later")));
    ASSERT_TRUE(WaitForListing(main, shown, 5));
    // Sorted by type, drawn as icons, and typed again in another language.
    list->sortByColumn(2, Qt::AscendingOrder);
    list->grab();
    main.Widgets().mnLargeIcons->trigger();
    main.Widgets().pnlShellList->currentWidget()->grab();
    main.Widgets().mnReport->trigger();
    SwitchTo(1031);
    list->grab();
    SwitchTo(English);

    EXPECT_EQ(opened.OpenedFiles(), std::vector<std::string>{});
}

// /proc/kmsg is a regular file whose read waits for the next kernel message (as root it
// opens): reading it on the UI thread would stop the window for good.
TEST_F(ProgramExplorer, BrowsingProcSysAndDevKeepsTheWindowAnswering) {
    TfrmQuorvMain& main = ShowMainWindow();
    QTreeView* list = main.Widgets().ShellListView1;
    testsupport::TWatchdog watchdog("browsing /proc, /sys and /dev");
    for (const char* name : {"/proc", "/sys", "/dev"}) {
        const QString folder = QString::fromLatin1(name);
        SCOPED_TRACE(name);
        if (!QFileInfo(folder).isDir())
            continue;
        QSignalSpy loaded(ShellModel(main), &QFileSystemModel::directoryLoaded);
        OpenTyped(main, folder);
        ASSERT_TRUE(WaitInEventLoop([&] {
            return ShellModel(main)->rootPath() == folder && loaded.contains(QVariantList{folder});
        }));
        list->scrollToBottom();
        list->grab();
        if (folder == QLatin1String("/proc") && QFileInfo::exists(QStringLiteral("/proc/kmsg"))) {
            EXPECT_TRUE(ShownNames(main).contains(QStringLiteral("kmsg")));
        }
        // The window still answers: what is posted to it now is handled.
        bool answered = false;
        QTimer::singleShot(0, &main, [&answered] { answered = true; });
        EXPECT_TRUE(WaitInEventLoop([&] { return answered; }));
    }
}

// The program's file dialogs list a folder, /proc included, typing its entries by their
// names: none of its files is opened.
TEST_F(ProgramExplorer, TheFileDialogsListFoldersWithoutOpeningTheirFiles) {
    const QString shown = Folder.filePath(QStringLiteral("dialog"));
    ASSERT_TRUE(QDir().mkpath(shown + QStringLiteral("/sub")));
    WriteFile(shown + QStringLiteral("/plain"), "RIFF$$$$WAVEfmt ");
    WriteFile(shown + QStringLiteral("/profile"), "%PDF-1.4\n");
    testsupport::TFileOpenWatch opened(shown.toStdString());
    ASSERT_TRUE(opened.IsWatching());
    TfrmQuorvMain& main = ShowMainWindow();
    TRecSettingsPrompts& prompts = Forms->frmRecSettings.Prompts();
    const std::pair<const char*, std::function<void()>> dialogs[] = {
        {"a profile to load", [&] { prompts.FileName(false, QString(), QString(), shown); }},
        {"a profile to save", [&] { prompts.FileName(true, QString(), QString(), shown); }},
        {"the default folder", [&] { prompts.Folder(QStringLiteral("Folder"), shown); }},
        {"an image file", [&] { main.miImageFileClick(); }},
    };
    testsupport::TWatchdog watchdog("listing folders in the file dialogs");
    for (const auto& [name, open] : dialogs) {
        SCOPED_TRACE(name);
        bool listed = false;
        TModalScript script({[&](QWidget* modal) {
            auto* dialog = qobject_cast<QFileDialog*>(modal);
            ASSERT_NE(dialog, nullptr);
            auto* model = dialog->findChild<QFileSystemModel*>();
            ASSERT_NE(model, nullptr);
            // The folder it opens in is read whole in one go; /proc, when it says so.
            dialog->setDirectory(shown);
            ASSERT_TRUE(WaitInEventLoop([&] { return model->rowCount(model->index(shown)) > 0; }));
            dialog->grab();
            QSignalSpy loaded(model, &QFileSystemModel::directoryLoaded);
            dialog->setDirectory(QStringLiteral("/proc"));
            ASSERT_TRUE(WaitInEventLoop(
                [&] { return loaded.contains(QVariantList{QStringLiteral("/proc")}); }));
            dialog->grab();
            listed = true;
            dialog->reject();
        }});
        open();
        EXPECT_TRUE(listed);
    }
    EXPECT_EQ(opened.OpenedFiles(), std::vector<std::string>{});
}

// A folder changing a thousand times is read again once per idle period, and what it holds
// at the end is what the list shows.
TEST_F(ProgramExplorer, ABurstOfChangesInTheShownFolderIsReadAgainOncePerPeriod) {
    const QString busy = Folder.filePath(QStringLiteral("busy"));
    ASSERT_TRUE(QDir().mkpath(busy));
    WriteFile(busy + QStringLiteral("/keep.txt"), "keep");
    WriteFile(busy + QStringLiteral("/moving0"), "moving");
    TfrmQuorvMain& main = ShowMainWindow();
    OpenTyped(main, busy);
    ASSERT_TRUE(WaitForListing(main, busy, 2));
    ASSERT_TRUE(WaitInEventLoop([&] { return FolderModel(main)->IsListed(busy); }));

    QSignalSpy listLoaded(ShellModel(main), &QFileSystemModel::directoryLoaded);
    QSignalSpy treeListed(FolderModel(main), &TFolderTreeModel::FolderListed);
    QElapsedTimer clock;
    clock.start();
    constexpr int Changes = 1000;
    for (int change = 0; change < Changes; ++change) {
        ASSERT_TRUE(QFile::rename(busy + QStringLiteral("/moving%1").arg(change),
                                  busy + QStringLiteral("/moving%1").arg(change + 1)));
        // The window's loop turns between the changes, its idle passes included.
        if (change % 10 == 9)
            WaitInEventLoop([] { return false; }, std::chrono::milliseconds(5));
    }
    const QString last = QStringLiteral("moving%1").arg(Changes);
    ASSERT_TRUE(WaitInEventLoop([&] {
        const QStringList names = ShownNames(main);
        return names.contains(last) && names.size() == 2;
    }));
    const qint64 periods = clock.elapsed() / TfrmQuorvMain::Timer1IntervalMs;

    const auto readsOf = [&busy](const QSignalSpy& spy) {
        qsizetype reads = 0;
        for (const QVariantList& signal : spy)
            reads += signal.value(0).toString() == busy ? 1 : 0;
        return reads;
    };
    std::printf("%d changes in %lld ms: list read %lld times, tree %lld times\n", Changes,
                static_cast<long long>(clock.elapsed()),
                static_cast<long long>(readsOf(listLoaded)),
                static_cast<long long>(readsOf(treeListed)));
    EXPECT_GE(readsOf(listLoaded), 1);
    EXPECT_LE(readsOf(listLoaded), periods + 2);
    EXPECT_LE(readsOf(treeListed), periods + 2);
}

// The visited folders are offered while the user types, never written into the box: Enter
// goes to the folder typed, not to a visited one that begins with it or differs in case.
TEST_F(ProgramExplorer, ATypedPathIsTakenAsTypedWhateverWasVisited) {
    const QString base = Folder.filePath(QStringLiteral("explorer"));
    for (const char* folder : {"/calls/old", "/Calls", "/elsewhere"})
        ASSERT_TRUE(QDir().mkpath(base + QLatin1String(folder)));
    TfrmQuorvMain& main = ShowMainWindow();
    const struct {
        const char* Visited;
        const char* Typed;
    } cases[] = {
        {"/calls/old", "/calls"},
        {"/calls", "/Calls"},
        {"/Calls", "/calls"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Typed);
        const QString visited = base + QLatin1String(c.Visited);
        const QString typed = base + QLatin1String(c.Typed);
        OpenTyped(main, visited);
        ASSERT_EQ(ShellModel(main)->rootPath().toStdString(), visited.toStdString());
        OpenTyped(main, base + QStringLiteral("/elsewhere"));
        ASSERT_EQ(ShellModel(main)->rootPath().toStdString(),
                  (base + QStringLiteral("/elsewhere")).toStdString());

        TypeIntoAddressBox(main, typed);
        QLineEdit* address = main.Widgets().ShellComboBox1->lineEdit();
        EXPECT_EQ(address->text().toStdString(), typed.toStdString());
        EXPECT_FALSE(address->hasSelectedText());
        UserKey(Qt::Key_Return);
        EXPECT_EQ(ShellModel(main)->rootPath().toStdString(), typed.toStdString());
        EXPECT_EQ(address->text().toStdString(), typed.toStdString());
        // Leaving the box does not take the explorer elsewhere either.
        main.Widgets().ShellListView1->setFocus();
        WaitInEventLoop([] { return false; }, std::chrono::milliseconds(50));
        EXPECT_EQ(ShellModel(main)->rootPath().toStdString(), typed.toStdString());
    }
    // The completion is a list to choose from.
    EXPECT_EQ(main.Widgets().ShellComboBox1->completer()->completionMode(),
              QCompleter::PopupCompletion);
}

// The tree has the user's home folder and the file system's root at the top; it opens at the
// current folder, which is in view, and leaves the rest of the system closed. Folders and
// files show icons of their kind.
TEST_F(ProgramExplorer, TheTreeOpensAtTheCurrentFolderUnderTheHomeFolder) {
    const QString home = Folder.filePath(QStringLiteral("home"));
    for (int i = 0; i < 60; ++i)
        ASSERT_TRUE(QDir().mkpath(home + QStringLiteral("/a%1").arg(i, 2, 10, QLatin1Char('0'))));
    const QString current = home + QStringLiteral("/music/calls");
    ASSERT_TRUE(QDir().mkpath(current + QStringLiteral("/2024")));
    WriteFile(current + QStringLiteral("/take.wav"), "RIFF");
    THomeFolder user(home);
    WriteSettings("[Settings]\r\nConnectType=3\r\n[OtherSettings]\r\nDefFolder=" +
                  QFile::encodeName(current) + "\r\n");
    TfrmQuorvMain& main = ShowMainWindow();
    TFolderTreeModel* folders = FolderModel(main);
    QTreeView* tree = main.Widgets().ShellTreeView1;

    ASSERT_EQ(folders->rowCount(), 2);
    EXPECT_EQ(folders->FilePath(folders->index(0, 0)), home);
    EXPECT_EQ(folders->FilePath(folders->index(1, 0)), QStringLiteral("/"));
    EXPECT_FALSE(tree->isExpanded(folders->index(1, 0))) << "the rest of the system stays closed";
    ASSERT_TRUE(WaitInEventLoop([&] {
        return folders->IsListed(home) && folders->IsListed(home + QStringLiteral("/music")) &&
               folders->IsListed(current);
    }));
    QApplication::processEvents();
    const QModelIndex at = tree->currentIndex();
    ASSERT_EQ(folders->FilePath(at), current);
    for (QModelIndex open = at; open.isValid(); open = open.parent())
        EXPECT_TRUE(tree->isExpanded(open)) << folders->FilePath(open).toStdString();
    EXPECT_TRUE(tree->viewport()->rect().contains(tree->visualRect(at)));

    // Icons by kind, in the tree and in the list.
    ASSERT_TRUE(WaitForListing(main, current, 2));
    const QAbstractItemView* list = main.Widgets().ShellListView1;
    const auto iconOf = [list](int row) {
        return list->model()->index(row, 0, list->rootIndex()).data(Qt::DecorationRole);
    };
    const QIcon folderIcon = iconOf(0).value<QIcon>(); // folders first
    const QIcon fileIcon = iconOf(1).value<QIcon>();
    EXPECT_FALSE(folderIcon.isNull());
    EXPECT_FALSE(fileIcon.isNull());
    EXPECT_NE(folderIcon.cacheKey(), fileIcon.cacheKey());
    EXPECT_FALSE(at.data(Qt::DecorationRole).value<QIcon>().isNull());
}

// However deep the current folder lies, its name shows in the tree at the window's default
// size in each language, with its neighbours' and its folders' where they fit: the tree
// scrolls sideways to it, and stays where the user scrolls it to while the folders are listed
// again. The panes keep the widths they have with a shallow folder.
TEST_F(ProgramExplorer, ADeepCurrentFolderShowsItsNameInTheTree) {
    const QString shallow = Folder.filePath(QStringLiteral("deep"));
    QString deep = shallow;
    for (int level = 1; level <= 8; ++level)
        deep += QStringLiteral("/level-%1").arg(level);
    const QString inside = deep + QStringLiteral("/2024");
    const QString beside = deep + QStringLiteral("-old");
    ASSERT_TRUE(QDir().mkpath(inside));
    ASSERT_TRUE(QDir().mkpath(beside));
    const auto start = [&](std::uint16_t language, const QString& folder) -> TfrmQuorvMain& {
        Forms.reset();
        LangManager()->SetCurrentLanguageID(LangManager()->GetDefaultLanguageID());
        WriteSettings("[Settings]\r\nConnectType=3\r\nLangID=" + QByteArray::number(language) +
                      "\r\n[OtherSettings]\r\nDefFolder=" + QFile::encodeName(folder) + "\r\n");
        TfrmQuorvMain& main = ShowMainWindow();
        main.resize(TfrmQuorvMain::DefaultWindowWidth, TfrmQuorvMain::DefaultWindowHeight);
        return main;
    };
    for (const std::uint16_t language : {English, std::uint16_t{1031}, std::uint16_t{1049}}) {
        SCOPED_TRACE(language);
        const QList<int> shallowPanes = [&] {
            TfrmQuorvMain& main = start(language, shallow);
            EXPECT_TRUE(WaitInEventLoop([&] { return FolderModel(main)->IsListed(shallow); }));
            QApplication::processEvents();
            return main.Widgets().Splitter2->sizes();
        }();

        TfrmQuorvMain& main = start(language, deep);
        TFolderTreeModel* folders = FolderModel(main);
        QTreeView* tree = main.Widgets().ShellTreeView1;
        ASSERT_TRUE(WaitInEventLoop([&] {
            return folders->IsListed(deep) && folders->FilePath(tree->currentIndex()) == deep;
        }));
        QApplication::processEvents();
        const QModelIndex at = tree->currentIndex();
        EXPECT_EQ(at.data(Qt::ToolTipRole).toString(), deep);
        // A name's text: after the icon, as wide as the font draws it, within the tree's view.
        const auto nameShown = [tree](const QModelIndex& index) {
            const QRect item = tree->visualRect(index);
            const int right = item.left() + tree->sizeHintForIndex(index).width();
            const int left = right - tree->fontMetrics().horizontalAdvance(index.data().toString());
            return item.top() >= 0 && item.bottom() < tree->viewport()->height() && left >= 0 &&
                   right <= tree->viewport()->width();
        };
        const QString scrolled = QStringLiteral("scrolled to %1 of %2 in %3")
                                     .arg(tree->horizontalScrollBar()->value())
                                     .arg(tree->horizontalScrollBar()->maximum())
                                     .arg(tree->viewport()->width());
        EXPECT_TRUE(nameShown(at)) << scrolled.toStdString();
        EXPECT_TRUE(nameShown(folders->IndexOf(beside))) << scrolled.toStdString();
        EXPECT_TRUE(nameShown(folders->IndexOf(inside))) << scrolled.toStdString();
        EXPECT_EQ(main.Widgets().Splitter2->sizes(), shallowPanes);
        QTreeView* list = main.Widgets().ShellListView1;
        EXPECT_LE(list->header()->sectionViewportPosition(1) + list->columnWidth(1),
                  list->viewport()->width());

        // The window narrows the tree, as it does when the recorder's list widens to its
        // columns: the name stays in view.
        QSplitter* panes = main.Widgets().Splitter2;
        const auto narrow = [panes](int by) {
            const QList<int> sizes = panes->sizes();
            panes->setSizes({sizes[0] - by, sizes[1] + by});
            QApplication::processEvents();
        };
        narrow(40);
        EXPECT_TRUE(nameShown(at)) << "narrowed";

        // The user scrolls back to the left; listings that come in and a narrower tree leave
        // it there.
        QScrollBar* sideways = tree->horizontalScrollBar();
        sideways->triggerAction(QAbstractSlider::SliderToMinimum);
        ASSERT_EQ(sideways->value(), 0);
        QSignalSpy listed(folders, &TFolderTreeModel::FolderListed);
        main.Widgets().actExpRefresh->trigger();
        ASSERT_TRUE(WaitInEventLoop([&] { return listed.size() > 0 && folders->IsListed(deep); }));
        narrow(10);
        EXPECT_EQ(sideways->value(), 0);
    }
}

// Sizes, types and dates show whole at the window's default size in each language, the size
// beside the name without scrolling.
TEST_F(ProgramExplorer, TheListsColumnsShowTheirTextsWholeInEachLanguage) {
    const QString shown = Folder.filePath(QStringLiteral("sizes"));
    ASSERT_TRUE(QDir().mkpath(shown + QStringLiteral("/folder")));
    const std::pair<const char*, qint64> files[] = {
        {"small.txt", 1000}, {"take.wav", 8345}, {"long.wav", 1023 * 1024 + 1000}};
    for (const auto& [name, size] : files) {
        QFile file(shown + QLatin1Char('/') + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(size));
    }
    for (const std::uint16_t language : {English, std::uint16_t{1031}, std::uint16_t{1049}}) {
        SCOPED_TRACE(language);
        LangManager()->SetCurrentLanguageID(LangManager()->GetDefaultLanguageID());
        WriteSettings("[Settings]\r\nConnectType=3\r\nLangID=" + QByteArray::number(language) +
                      "\r\n[OtherSettings]\r\nDefFolder=" + QFile::encodeName(shown) + "\r\n");
        TfrmQuorvMain& main = ShowMainWindow();
        main.resize(TfrmQuorvMain::DefaultWindowWidth, TfrmQuorvMain::DefaultWindowHeight);
        ASSERT_TRUE(WaitForListing(main, shown, 4));
        QApplication::processEvents();
        QTreeView* list = main.Widgets().ShellListView1;
        const QFontMetrics metrics(list->font());
        for (int column = 1; column <= 3; ++column) {
            SCOPED_TRACE(column);
            EXPECT_GE(list->columnWidth(column), list->header()->sectionSizeHint(column));
            for (int row = 0; row < 4; ++row) {
                const QString text =
                    list->model()->index(row, column, list->rootIndex()).data().toString();
                EXPECT_GE(list->columnWidth(column), metrics.horizontalAdvance(text))
                    << text.toStdString();
            }
        }
        EXPECT_LE(list->header()->sectionViewportPosition(1) + list->columnWidth(1),
                  list->viewport()->width());
        Forms.reset();
    }
}

} // namespace
