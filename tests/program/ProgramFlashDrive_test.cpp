// The flash-drive view as the program shows the demo recorder: every file on the recorder can
// be reached and copied to the PC, a folder that only its files' names make included.
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QTreeView>

#include "i18n/VexaLangText.h"
#include "tests/program/ProgramFixture.h"
#include "tests/support/ModalScript.h"
#include "ui/Fileutils.h"
#include "widgets/ProgramOptions.h"

namespace {

class ProgramFlashDrive : public TProgramFixture {
protected:
    // The program on the emulation over the demo image, in the flash-drive view; downloads go
    // to a fresh folder.
    TfrmQuorvMain& ShowDemoDrive() {
        WriteSettings("[Settings]\r\nConnectType=3\r\n");
        TfrmQuorvMain& main = StartProgram().frmQuorvMain;
        ProgramOptions.DefFolder = Target();
        EXPECT_TRUE(QDir().mkpath(Target()));
        EXPECT_TRUE(WaitInEventLoop(
            [&] { return main.IsConnected() && !main.IsBusy() && main.DriveList().Count() > 0; }));
        main.Widgets().actShowDrv->trigger();
        return main;
    }
    // The shown rows as name and size texts.
    QStringList Rows(TfrmQuorvMain& main) {
        const QAbstractItemModel* model = main.Widgets().lvDrvContent->model();
        QStringList rows;
        for (int row = 0; row < model->rowCount(); ++row)
            rows << model->index(row, 0).data().toString() + "|" +
                        model->index(row, 1).data().toString();
        return rows;
    }
    QStringList LocationItems(TfrmQuorvMain& main) {
        QStringList items;
        for (int i = 0; i < main.Widgets().cbexRecLocation->count(); ++i)
            items << main.Widgets().cbexRecLocation->itemText(i).trimmed();
        return items;
    }
    void SelectAndCopy(TfrmQuorvMain& main, int row) {
        TModalScript script;
        main.SelectRows(main.Widgets().lvDrvContent, {row});
        QAction* copy = main.Widgets().actCopyToDefFolder;
        ASSERT_TRUE(WaitInEventLoop([copy] { return copy->isEnabled(); }));
        copy->trigger();
        ASSERT_TRUE(WaitInEventLoop([&] { return !main.IsBusy(); }));
        EXPECT_EQ(script.Unexpected, 0) << script.Texts.join('|').toStdString();
    }
    QString Target() const { return Folder.filePath("target"); }
};

// The demo's list as the recorder holds it, with its lines ended as on Windows.
const QByteArray CallListStart = "Record;Date;Direction;Number\r\n1;2024-03-14 09:12;";

QByteArray Content(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

TEST_F(ProgramFlashDrive, TheDemosFolderWithoutAnEntryShowsAndItsFileIsCopied) {
    TfrmQuorvMain& main = ShowDemoDrive();
    QTreeView* view = main.Widgets().lvDrvContent;
    const QString kb = " " + Lang("KBStr");
    EXPECT_EQ(Rows(main), QStringList({"Docs|" + Lang("DirStr"), "ReadMe.txt|1" + kb,
                                       "Settings backup.bin|160" + kb}));

    // Opened as a user opens a folder: selected, then Enter.
    main.SelectRows(view, {0});
    view->setCurrentIndex(view->model()->index(0, 0));
    QTest::keyClick(view, Qt::Key_Return);
    ASSERT_EQ(Rows(main), QStringList({"Call list.csv|1" + kb}));
    EXPECT_EQ(LocationItems(main), QStringList({main.Widgets().actShowDrv->text(), "Docs"}));
    SelectAndCopy(main, 0);
    EXPECT_TRUE(Content(Target() + "/Call list.csv").startsWith(CallListStart));

    // The folder itself, copied from the top, arrives with its file.
    QTest::keyClick(view, Qt::Key_Backspace);
    ASSERT_EQ(Rows(main).size(), 3);
    QDir(Target()).removeRecursively();
    ASSERT_TRUE(QDir().mkpath(Target()));
    SelectAndCopy(main, 0);
    EXPECT_TRUE(Content(Target() + "/Docs/Call list.csv").startsWith(CallListStart));
}

} // namespace
