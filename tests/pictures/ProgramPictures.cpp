// The main window and every dialog in each language, as the program builds them, connected to
// its demo image.
#include <filesystem>
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>
#include <QTreeView>

#include "settings/RecSettings.h"
#include "tests/pictures/Pictures.h"
#include "tests/program/ProgramFixture.h"
#include "tests/support/ModalScript.h"
#include "tests/support/WindowImages.h"
#include "ui/FmtChoose.h"
#include "ui/OverWrite.h"
#include "ui/PartSelect.h"
#include "ui/SoundInfoFrm.h"

namespace {

class ProgramPictures : public TProgramFixture {
protected:
    void Save(QWidget& form, const QString& name) {
        form.show();
        form.raise();
        QTest::qWait(150);
        EXPECT_TRUE(form.grab().save(Shots + "/" + Language + "_" + name + ".png"))
            << name.toStdString();
    }
    // The whole screen, window manager's frames included, while a modal box is up; the box is
    // then answered with the button.
    TModalScript::TStep ShootBox(const QString& name, QMessageBox::StandardButton button) {
        return [this, name, button](QWidget* box) {
            QTest::qWait(300);
            EXPECT_TRUE(QApplication::primaryScreen()->grabWindow(0).save(Shots + "/" + Language +
                                                                          "_" + name + ".png"));
            ClickButton(button)(box);
        };
    }
    QString Shots;
    QString Language;
    QString Downloaded, Cut, Empty, Big;
};

TEST_F(ProgramPictures, EveryFormInEachLanguage) {
    Shots = PictureFolder();
    WriteSettings("[Settings]\r\nConnectType=3\r\n"); // the emulation over the demo image
    TProgramForms& forms = StartProgram();
    TfrmQuorvMain& main = forms.frmQuorvMain;
    main.resize(1390, 760); // the explorer's date column in sight
    main.show();
    // The emulation connects on the idle passes.
    ASSERT_TRUE(
        WaitInEventLoop([&] { return main.IsConnected() && main.RecordList().Count() > 0; }));
    // A folder for the explorer: the demo's first recording downloaded, a WAV file cut short,
    // an empty one and a file too large for the flash drive (sparse: nothing is written).
    const QString pc = Folder.filePath("pc");
    ASSERT_TRUE(QDir().mkpath(pc + "/big"));
    ProgramOptions.DefFolder = pc;
    ProgramOptions.FileNameMask = QStringLiteral("rec_[rn].wav");
    main.SelectRows(main.Widgets().lvRecContent, {0});
    ASSERT_TRUE(WaitInEventLoop([&] { return main.Widgets().actCopyToDefFolder->isEnabled(); }));
    main.Widgets().actCopyToDefFolder->trigger();
    Downloaded = pc + "/rec_1.wav";
    Cut = pc + "/cut.wav";
    WriteTone(Cut.toStdString(), 5.0);
    std::filesystem::resize_file(Cut.toStdString(), 44 + 2880);
    Empty = pc + "/empty.wav";
    WriteTone(Empty.toStdString(), 0.0);
    Big = pc + "/big/ReadMe.txt";
    {
        QFile file(Big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_TRUE(file.resize(qint64{2} << 30));
    }
    QLineEdit* address = main.Widgets().ShellComboBox1->lineEdit();
    address->setText(pc);
    QTest::keyClick(address, Qt::Key_Return);
    const std::pair<std::uint16_t, const char*> languages[] = {
        {English, "eng"}, {1031, "deu"}, {1049, "rus"}};
    for (const auto& [langId, name] : languages) {
        Language = QString::fromLatin1(name);
        SwitchTo(langId);
        // The lists are read again for their mode texts in the new language, on the idle
        // passes that only a running event loop makes (the first record is uncompressed).
        const QString uncompressed = forms.frmRecSettings.rbNoCompress->text().remove('&');
        EXPECT_TRUE(WaitInEventLoop([&] {
            return !main.IsBusy() &&
                   main.Widgets().RecModel->index(0, 4).data().toString().contains(uncompressed);
        }));
        EXPECT_TRUE(main.grab().save(Shots + "/" + Language + "_main.png"));

        // The explorer's list scrolled to its sizes and dates.
        QTreeView* explorer = main.Widgets().ShellListView1;
        explorer->horizontalScrollBar()->setValue(explorer->horizontalScrollBar()->maximum());
        QTest::qWait(100);
        EXPECT_TRUE(explorer->grab().save(Shots + "/" + Language + "_explorer.png"));
        explorer->horizontalScrollBar()->setValue(0);

        // The flash drive, its top and the folder that only its file's name makes.
        main.actShowDrvExecute();
        ASSERT_TRUE(WaitInEventLoop([&] { return main.Widgets().lvDrvContent->isVisible(); }));
        EXPECT_TRUE(main.grab().save(Shots + "/" + Language + "_main_drive.png"));
        main.SelectRows(main.Widgets().lvDrvContent, {0});
        main.Widgets().lvDrvContent->setCurrentIndex(
            main.Widgets().lvDrvContent->model()->index(0, 0));
        QTest::keyClick(main.Widgets().lvDrvContent, Qt::Key_Return);
        QTest::qWait(300);
        EXPECT_TRUE(main.grab().save(Shots + "/" + Language + "_main_drive_docs.png"));
        main.actDrvLevelUpExecute();
        // A file the flash drive cannot take, in place of ReadMe.txt.
        {
            TModalScript refused({[](QWidget* modal) {
                                      auto* question = qobject_cast<TfrmOverwrite*>(modal);
                                      ASSERT_NE(question, nullptr);
                                      question->OverwriteBtn->click();
                                  },
                                  ShootBox("box_drive_full", QMessageBox::Ok)});
            main.CopyToRecorder({Big});
            EXPECT_TRUE(refused.Done());
        }
        main.actShowRecExecute();
        ASSERT_TRUE(WaitInEventLoop([&] { return main.Widgets().lvRecContent->isVisible(); }));
        // Uploads of a WAV file cut short and of an empty one.
        {
            TModalScript uploads({[](QWidget* modal) {
                                      auto* dialog = qobject_cast<TfrmFmtChoose*>(modal);
                                      ASSERT_NE(dialog, nullptr);
                                      dialog->Button1->click();
                                  },
                                  ShootBox("box_wave_cut_short", QMessageBox::No),
                                  ShootBox("box_wave_empty", QMessageBox::Ok)});
            main.CopyToRecorder({Cut, Empty});
            EXPECT_TRUE(uploads.Done());
        }
        // The sound information of a file the program downloaded.
        {
            auto& info = *new TfrmSoundInfo(&main); // the window deletes it
            TWaveFile wave;
            wave.SetFileName(Downloaded.toStdString());
            ASSERT_TRUE(wave.Open());
            info.PrepareSoundInfo(wave);
            Save(info, "soundinfo");
            info.hide();
        }

        TfrmRecSettings& settings = forms.frmRecSettings;
        settings.SetHiddenTabVisible(true);
        settings.actRestoreExecute();
        settings.cbFNMask->setEditText(QStringLiteral("../up_[rn]_x.wav"));
        for (int i = 0; i < settings.pcSettings->count(); ++i) {
            settings.pcSettings->setCurrentIndex(i);
            Save(settings, "settings_" + settings.pcSettings->widget(i)->objectName());
        }
        // The whole screen while the box that a store raises is up.
        settings.pcSettings->setCurrentWidget(settings.tsGeneral);
        TModalScript stored({[&](QWidget* box) {
                                QTest::qWait(300);
                                EXPECT_TRUE(QApplication::primaryScreen()->grabWindow(0).save(
                                    Shots + "/" + Language + "_settings_stored.png"));
                                ClickButton(QMessageBox::Ok)(box);
                            }},
                            TModalScript::TScope::MessageBoxes);
        settings.actStoreExecute();
        EXPECT_TRUE(stored.Done());
        settings.hide();

        Save(forms.AboutBox, "about");
        forms.AboutBox.hide();
        forms.PasswordDlg.Label1->setText(
            QString::fromStdString(GetLangConstant("AccessQuestionStr")));
        Save(forms.PasswordDlg, "password");
        forms.PasswordDlg.hide();
        forms.frmRename.edFileName->setText(QStringLiteral("file_12_(2011_03_05-14_07_09).wav"));
        Save(forms.frmRename, "rename");
        forms.frmRename.hide();

        TfrmOverwrite overwrite(&main, &forms.frmRename);
        overwrite.SetFileName(
            QStringLiteral("/home/user/Sounds/file_12_(2011_03_05-14_07_09).wav"));
        Save(overwrite, "overwrite");
        TfrmPartSelect part(&main);
        part.SetTotalDuration(3723);
        part.SetTotalSize(29'784'000);
        Save(part, "partselect");
        part.hide();
        TfrmPartSelect shortPart(&main);
        shortPart.SetTotalDuration(0);
        shortPart.SetTotalSize(8504);
        Save(shortPart, "partselect_short");
        shortPart.hide();
        TfrmFmtChoose format(&main);
        Save(format, "fmtchoose");
        format.hide();
        main.FormSeams().ShowProgress(
            QString::fromStdString(GetLangConstant("StatusRefreshingStr")), true);
        Save(forms.frmStatus, "status");
        main.FormSeams().CloseProgress();
    }
}

} // namespace
