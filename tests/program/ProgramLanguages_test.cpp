// The program's forms in every shipped language: the files are complete, a switch reaches
// every open form, forms made later start in the current language, and a program started in
// a language shows every form in it. The forms are built and started as the program's entry
// does.
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include "audio/CrcWaveFile.h"
#include "audio/WaveAddInfo.h"
#include "audio/Wavefunc.h"
#include "i18n/VexaLang.h"
#include "i18n/VexaLangBuiltIn.h"
#include "i18n/VexaLangFile.h"
#include "i18n/VexaLangForms.h"
#include "i18n/VexaLangQtProperties.h"
#include "i18n/VexaLangTranslations.h"
#include "platform/TextFormat.h"
#include "program/ProgramForms.h"
#include "tests/program/ProgramFixture.h"
#include "tests/support/ModalScript.h"
#include "ui/About.h"
#include "ui/Fileutils.h"
#include "ui/FmtChoose.h"
#include "ui/OverWrite.h"
#include "ui/PartSelect.h"
#include "ui/QtTranslations.h"
#include "ui/ShellListModel.h"
#include "ui/SoundInfoFrm.h"
#include "widgets/Mainutils.h"

namespace {

// Reads a shipped language file, found by its name through ShippedFile, into a fresh translation
// set. The caller owns the result and compares the forms' texts against it.
std::unique_ptr<TVexaLang_CompTranslations> LoadShipped(const char* name) {
    auto translations = std::make_unique<TVexaLang_CompTranslations>();
    LoadLanguageFile(ShippedFile(name).toStdString(), *translations, false);
    return translations;
}

// One translatable text of a form as its controller captured it.
struct TFormText {
    std::string Section;
    std::int32_t Id = 0;
    // The component path and the property path joined by a dot. It is used only to name the text
    // in failure messages and in the lines the completeness test asks to add.
    std::string MaskPath;
    std::string English;
    // Points into the form's own widgets and is not owned. PropertyValue reads the live text
    // through it.
    QObject* Component = nullptr;
    // Matched against TVexaLangTextProperty::Path in PropertyValue to find which property holds
    // this text.
    std::string PropertyPath;
    // True only for properties of the controller's root entry, meaning the form's own texts such
    // as its title.
    bool IsForm = false;
};

// Walks the controller's captured tree depth first: an entry's own properties come before its
// children's. Each property becomes one TFormText. Only the root is walked with isForm true; every
// child passes false.
std::vector<TFormText> FormTexts(const TVexaLanguageController& controller) {
    std::vector<TFormText> texts;
    // Held in a std::function because the lambda calls itself, and a lambda cannot name itself.
    std::function<void(const TVexaLang_CompEntry&, bool)> walk =
        [&](const TVexaLang_CompEntry& entry, bool isForm) {
            if (const TVexaLang_PropEntries* props = entry.Properties()) {
                for (int i = 0; i < props->Count(); ++i) {
                    const TVexaLang_PropEntry& prop = props->Item(i);
                    // Every text of one controller gets the same section name. That is the key the
                    // translation file is searched by.
                    texts.push_back({controller.SectionName(), prop.Id,
                                     entry.ComponentPath() + "." + prop.Path, prop.DefaultText,
                                     entry.Component(), prop.Path, isForm});
                }
            }
            for (int i = 0; i < entry.ChildCount(); ++i)
                walk(entry.Child(i), false);
        };
    walk(controller.Root(), true);
    return texts;
}

// Looks only at the form's direct children, and only for this object name. It returns null when
// the form has none, which every caller asserts against.
TVexaLanguageController* ControllerOf(QWidget& form) {
    return form.findChild<TVexaLanguageController*>(QStringLiteral("VexaLanguageController1"),
                                                    Qt::FindDirectChildrenOnly);
}

// Reads the property's current value by finding its path among the component's translatable
// properties. IsForm is passed along so the form-level list is the one searched.
QString PropertyValue(const TFormText& text) {
    for (const TVexaLangTextProperty& property :
         TranslatableProperties(text.Component, text.IsForm))
        if (property.Path == text.PropertyPath)
            return property.Get();
    // A marker no real text equals. A text whose property cannot be found fails the comparison
    // visibly instead of passing.
    return QStringLiteral("<no such property>");
}

// The printf-style placeholders of a text, in order ("%s", "%.2d", "%1:d"); a lone "%"
// (a caption such as "Cycle buffer size, %:") is none.
std::vector<std::string> Placeholders(const std::string& text) {
    // Compiled once, since it is static. "%1:d" matches through the optional index group and
    // "%.2d" through the precision group. "%%" counts as one placeholder. In "Cycle buffer size,
    // %:" the "%" is followed by ':', which is no conversion letter, so the result is empty.
    static const QRegularExpression placeholder(
        QStringLiteral("%(\\d+:)?-?\\d*(\\.\\d+)?(hh|h|ll|l|L|I64|q|j|z|t)?[diuxXfeEgGnspc%]"));
    std::vector<std::string> found;
    // globalMatch yields matches left to right, so comparing two results checks the order of the
    // placeholders as well as their count.
    QRegularExpressionMatchIterator it = placeholder.globalMatch(QString::fromStdString(text));
    while (it.hasNext())
        found.push_back(it.next().captured().toStdString());
    return found;
}

// Drops every '&', so a mnemonic caption "&File" compares as "File". A literal ampersand is
// dropped too.
QString Plain(QString text) {
    return text.remove(QLatin1Char('&'));
}

class ProgramLanguages : public TProgramFixture {
protected:
    // Every form the program has open, and the three it makes when they are needed.
    std::vector<QWidget*> OpenForms() {
        // Pointers into Forms. They dangle once Forms is reset, so they must be fetched again
        // after each start.
        return {&Forms->frmQuorvMain, &Forms->frmRecSettings, &Forms->frmRename, &Forms->AboutBox,
                &Forms->PasswordDlg};
    }

    // Every captured text of the form shows the file's translation (or, for English, the
    // text the form was made with).
    void ExpectFormIn(QWidget& form, const TVexaLang_CompTranslations* translations) {
        // ASSERT_NE in a void helper returns from the helper only. The caller goes on with the
        // next form.
        TVexaLanguageController* controller = ControllerOf(form);
        ASSERT_NE(controller, nullptr) << form.objectName().toStdString();
        const std::vector<TFormText> texts = FormTexts(*controller);
        // Without this, a form whose controller captured nothing would pass the loop below without
        // checking anything.
        EXPECT_FALSE(texts.empty()) << form.objectName().toStdString();
        const TVexaLang_CompTranslation* section =
            translations ? translations->FindSection(controller->SectionName()) : nullptr;
        for (const TFormText& text : texts) {
            // The main window's title is the program's, made on every idle pass.
            if (&form == &Forms->frmQuorvMain && text.IsForm)
                continue;
            // With translations but no section or no entry for the id, the expected value becomes
            // "<missing>". No real text equals it, so the untranslated text is reported by name.
            const std::string* translated = section ? section->Find(text.Id) : nullptr;
            const std::string expected =
                translations == nullptr ? text.English : (translated ? *translated : "<missing>");
            EXPECT_EQ(PropertyValue(text).toStdString(), expected)
                << text.Section << " " << text.MaskPath;
        }
    }
};

// Reads each shipped file and names every constant and form text it lacks, or whose
// placeholders differ from the English text, as the lines to add.
TEST_F(ProgramLanguages, EveryShippedFileTranslatesEveryConstantAndEveryFormText) {
    // Builds and starts the forms as the program's entry does. The forms are then kept in Forms.
    StartProgram();
    // The three dialogs the program makes only when they are needed are built here with their
    // usual parents, so their controllers exist and can be checked too.
    TfrmOverwrite overwrite(&Forms->frmQuorvMain, &Forms->frmRename);
    TfrmPartSelect partSelect(&Forms->frmQuorvMain);
    TfrmFmtChoose formatChoice(&Forms->frmQuorvMain);
    std::vector<QWidget*> forms = OpenForms();
    forms.insert(forms.end(), {&overwrite, &partSelect, &formatChoice});

    // Each shipped file is checked on its own. SCOPED_TRACE tags every failure with the file's
    // name.
    for (const TShippedLanguage& language : ShippedLanguages) {
        SCOPED_TRACE(language.FileName);
        const auto translations = LoadShipped(language.FileName);
        // The file must declare the same language id the shipped table gives it.
        EXPECT_EQ(translations->LanguageId(), language.LangId);
        std::string missing;
        for (const TBuiltInConstant& constant : BuiltInConstants()) {
            int index = 0;
            // IndexOfName fills index only when the name is found. A missing constant adds a
            // "Name=English text" line, ready to paste into the file.
            if (!translations->Constants().IndexOfName(constant.Name, index)) {
                missing += std::string(constant.Name) + "=" + constant.Text + "\n";
                continue;
            }
            const std::string& text = translations->Constants().Item(index).Value;
            EXPECT_FALSE(text.empty()) << constant.Name;
            // A translated constant must agree with the English one in its formatting, as
            // FormatsAgree judges it.
            EXPECT_TRUE(FormatsAgree(text, constant.Text))
                << constant.Name << ": \"" << text << "\" for \"" << constant.Text << "\"";
        }
        for (QWidget* form : forms) {
            TVexaLanguageController* controller = ControllerOf(*form);
            ASSERT_NE(controller, nullptr) << form->objectName().toStdString();
            const TVexaLang_CompTranslation* section =
                translations->FindSection(controller->SectionName());
            for (const TFormText& text : FormTexts(*controller)) {
                const std::string* translated = section ? section->Find(text.Id) : nullptr;
                // A missing form text adds its section header, a comment line naming the path and
                // the English text, and an empty "Id=" line. For id 7 that last line is "7=".
                if (translated == nullptr) {
                    missing += "[" + text.Section + "] ; " + text.MaskPath + ": " + text.English +
                               "\n" + std::to_string(text.Id) + "=\n";
                    continue;
                }
                EXPECT_FALSE(translated->empty()) << text.Section << " " << text.MaskPath;
                // The placeholders must be the same and in the same order, since the code fills
                // them positionally.
                EXPECT_EQ(Placeholders(*translated), Placeholders(text.English))
                    << text.Section << " " << text.MaskPath << ": \"" << *translated << "\"";
            }
        }
        // All gaps of one file are gathered first, so a single failure lists every line to add to
        // it.
        EXPECT_EQ(missing, "") << "to translate in " << language.FileName;
    }
}

TEST_F(ProgramLanguages, ASwitchRetranslatesEveryOpenFormAndLaterFormsStartInTheNewLanguage) {
    StartProgram();
    for (const TShippedLanguage& language : ShippedLanguages) {
        SCOPED_TRACE(language.FileName);
        const auto translations = LoadShipped(language.FileName);
        // Switches the running program, whose forms are already open.
        SwitchTo(language.LangId);
        for (QWidget* form : OpenForms())
            ExpectFormIn(*form, translations.get());
        // Made after the switch, as the downloads and uploads make them.
        TfrmOverwrite overwrite(&Forms->frmQuorvMain, &Forms->frmRename);
        TfrmPartSelect partSelect(&Forms->frmQuorvMain);
        TfrmFmtChoose formatChoice(&Forms->frmQuorvMain);
        for (QWidget* form :
             std::initializer_list<QWidget*>{&overwrite, &partSelect, &formatChoice})
            ExpectFormIn(*form, translations.get());
        // Texts the window makes from constants follow too.
        EXPECT_EQ(Forms->frmQuorvMain.Widgets().cbexRecLocation->itemText(0),
                  Forms->frmQuorvMain.Widgets().actShowRec->text());
        // Every shipped language replaces this English word, so an unchanged text means the switch
        // missed it.
        EXPECT_NE(Forms->frmQuorvMain.Widgets().actShowRec->text(), QStringLiteral("Records"));
        EXPECT_EQ(Forms->frmQuorvMain.Widgets().ConnectionMenuRoot->text(),
                  Forms->frmQuorvMain.Widgets().miConnectType->text());
    }
    // Back to the built-in language: every form shows the texts it was made with.
    SwitchTo(English);
    for (QWidget* form : OpenForms())
        ExpectFormIn(*form, nullptr);
}

TEST_F(ProgramLanguages, SpotChecksOfTheMenusColumnsAndDialogsInEachLanguage) {
    struct TCase {
        std::uint16_t LangId;
        const char* FileMenu;
        const char* CopyToPC;
        const char* SizeColumn;
        const char* StoreAction;
        const char* CancelButton;
    };
    const TCase cases[] = {
        {1031, "Datei", "Auf den PC kopieren", "Größe", "Einstellungen speichern", "Abbrechen"},
        {1049, "Файл", "Копировать на ПК", "Размер", "Сохранить настройки", "Отмена"},
        {English, "File", "Copy to PC", "Size", "Store settings", "Cancel"},
    };
    // StartProgram returns the forms it built, so they can be reached without going through Forms.
    TProgramForms& forms = StartProgram();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.LangId);
        SwitchTo(c.LangId);
        // A menu title may carry a mnemonic; Plain removes it before the comparison.
        EXPECT_EQ(Plain(forms.frmQuorvMain.Widgets().File1->title()).toStdString(), c.FileMenu);
        EXPECT_EQ(forms.frmQuorvMain.Widgets().actCopyToPC->text().toStdString(), c.CopyToPC);
        // Column 1 of the record list's header is the size column, read through the model rather
        // than from a widget.
        EXPECT_EQ(forms.frmQuorvMain.Widgets()
                      .lvRecContent->model()
                      ->headerData(1, Qt::Horizontal)
                      .toString()
                      .toStdString(),
                  c.SizeColumn);
        EXPECT_EQ(forms.frmRecSettings.actStore->text().toStdString(), c.StoreAction);
        EXPECT_EQ(forms.PasswordDlg.CancelBtn->text().toStdString(), c.CancelButton);
        // Qt's own buttons follow the language as well.
        QMessageBox box;
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        EXPECT_EQ(Plain(box.button(QMessageBox::Cancel)->text()).toStdString(), c.CancelButton);
    }
}

TEST_F(ProgramLanguages, AProgramStartedInALanguageShowsEveryFormInIt) {
    for (const TShippedLanguage& language : ShippedLanguages) {
        SCOPED_TRACE(language.FileName);
        // Resets to the default language first, so the start below takes the language from the
        // settings file and not from the previous pass.
        LangManager()->SetCurrentLanguageID(LangManager()->GetDefaultLanguageID());
        WriteSettings("[Settings]\r\nLangID=" + QByteArray::number(language.LangId) + "\r\n");
        // Loaded before the start, so the expected texts do not depend on anything the program
        // loads.
        const auto translations = LoadShipped(language.FileName);
        StartProgram();
        EXPECT_EQ(LangManager()->GetCurrentLanguageID(), language.LangId);
        for (QWidget* form : OpenForms())
            ExpectFormIn(*form, translations.get());
        // A switch back restores the English texts the forms were made with.
        SwitchTo(English);
        for (QWidget* form : OpenForms())
            ExpectFormIn(*form, nullptr);
        // Destroys the forms, so the next pass starts a fresh program.
        Forms.reset();
    }
}

TEST_F(ProgramLanguages, TheDealerSwitchesHideTheMainWindowsActionsAtOnceAndAsLoaded) {
    TProgramForms& forms = StartProgram();
    TfrmQuorvMain& main = forms.frmQuorvMain;
    EXPECT_TRUE(main.Widgets().actCopySelPart->isVisible());
    EXPECT_TRUE(main.Widgets().actShowDrv->isVisible());
    // The click alone hides the action: nothing else is called before the check below.
    forms.frmRecSettings.cbHideEditor->click();
    EXPECT_FALSE(main.Widgets().actCopySelPart->isVisible());
    // Shows the drive view first, so that hiding the flash drive has to move the window back to
    // the records view. Checked records action and view flag 0 show it did.
    main.actShowDrvExecute();
    forms.frmRecSettings.cbHideFlash->click();
    EXPECT_FALSE(main.Widgets().actShowDrv->isVisible());
    EXPECT_TRUE(main.Widgets().actShowRec->isChecked()) << "the records view is shown instead";
    EXPECT_EQ(main.ViewFlagValue(), 0);
    // A second click of each box makes both actions visible again.
    forms.frmRecSettings.cbHideEditor->click();
    forms.frmRecSettings.cbHideFlash->click();
    EXPECT_TRUE(main.Widgets().actCopySelPart->isVisible());
    EXPECT_TRUE(main.Widgets().actShowDrv->isVisible());
    Forms.reset();

    // The same two switches, stored in the settings. The restart below must apply them as it
    // loads, and check the box that reflects them.
    WriteSettings("[Settings]\r\nHideEditor=1\r\nHideFlashDrive=1\r\n");
    TProgramForms& loaded = StartProgram();
    EXPECT_FALSE(loaded.frmQuorvMain.Widgets().actCopySelPart->isVisible());
    EXPECT_FALSE(loaded.frmQuorvMain.Widgets().actShowDrv->isVisible());
    EXPECT_TRUE(loaded.frmRecSettings.cbHideEditor->isChecked());
}

TEST_F(ProgramLanguages, TheMaskExampleExpandsTheMaskForTheSampleRecordInTheCurrentLanguage) {
    TProgramForms& forms = StartProgram();
    QComboBox* mask = forms.frmRecSettings.cbFNMask;
    // Setting the edit text alone rebuilds the example label.
    mask->setEditText(QStringLiteral("[sn]_[rn]_[ei].wav"));
    EXPECT_EQ(forms.frmRecSettings.lbExRes->text().toStdString(),
              "Example result: SN123OCV345_1_Out №1234567 .wav");
    // Only the switch happens between the two checks. The label must be rebuilt by the switch
    // itself, not by editing the mask again.
    SwitchTo(1031);
    const auto german = LoadShipped("Quorvex_deu.lng");
    const TVexaLang_Constants& constants = german->Constants();
    // Built from the German file's constants, so the expectation follows whatever the file says.
    EXPECT_EQ(forms.frmRecSettings.lbExRes->text().toStdString(),
              constants.GetValueByName("ExampResStr") + " SN123OCV345_1_" +
                  constants.GetValueByName("OutcomingCallStr") + " " +
                  constants.GetValueByName("TelNumberStr") + "1234567 .wav");
}

// Each language is named in its own words, whatever the current language; the base item's
// words follow the current language.
TEST_F(ProgramLanguages, TheLanguageMenuNamesEachLanguageAsItsSpeakersDo) {
    struct TCase {
        std::uint16_t LangId;
        const char* BaseWords;
    };
    const TCase cases[] = {
        {1031, "Basissprache"}, {1049, "Базовый язык"}, {English, "Base language"}};
    TfrmQuorvMain& main = StartProgram().frmQuorvMain;
    // The name Qt's locale gives English in its own words; the base item ends with it in
    // parentheses.
    const QString english = QLocale(QLocale::English).nativeLanguageName();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.LangId);
        SwitchTo(c.LangId);
        QStringList captions;
        // The menu's actions are read in order: the base item first, then each shipped language
        // named in its own words, in every case alike.
        for (QAction* item : main.Widgets().Language1->actions())
            captions << item->text();
        EXPECT_EQ(captions, QStringList({QString::fromUtf8(c.BaseWords) + " (" + english + ")",
                                         QStringLiteral("Deutsch"), QString::fromUtf8("русский")}));
    }
}

// The about box's date, numbers and Qt's own dialogs are written as the language writes them,
// in a program started in the language and after a switch to it.
TEST_F(ProgramLanguages, DatesAndNumbersFollowTheLanguage) {
    struct TCase {
        std::uint16_t LangId;
        QLocale::Language Language;
        const char* DecimalPoint;
    };
    const TCase cases[] = {{1031, QLocale::German, ","},
                           {1049, QLocale::Russian, ","},
                           {English, QLocale::English, "."}};
    QDate built;
    // Parses the program's build date into built, which the about box must show formatted in each
    // language.
    ASSERT_TRUE(ParseBuildDate(QString::fromLatin1(ProgramBuildDate), built));
    auto expectLanguage = [&](TProgramForms& forms, const TCase& c) {
        // A switch or a start in a language must set Qt's default locale. A default-constructed
        // QLocale reads it.
        EXPECT_EQ(QLocale().language(), c.Language);
        EXPECT_EQ(QLocale().decimalPoint(), QString::fromLatin1(c.DecimalPoint));
        forms.AboutBox.show();
        // The date is written with the case's locale and the program's date format for that
        // locale, wrapped in parentheses, as the version label shows it.
        EXPECT_TRUE(forms.AboutBox.Version->text().contains(
            "(" + QLocale(c.Language).toString(built, ProgramDateFormat(QLocale(c.Language))) +
            ")"))
            << forms.AboutBox.Version->text().toStdString();
        forms.AboutBox.hide();
        EXPECT_EQ(forms.frmRecSettings.locale().language(), c.Language);
        // A dialog made now takes the default locale, so Qt's own file dialog follows the language
        // too.
        QFileDialog dialog;
        EXPECT_EQ(dialog.locale().language(), c.Language);
    };
    // The first case is checked in a program started in that language.
    WriteSettings("[Settings]\r\nLangID=1031\r\n");
    expectLanguage(StartProgram(), cases[0]);
    Forms.reset();
    // Resets the current language and starts again, so that the cases below are reached by
    // switching.
    LangManager()->SetCurrentLanguageID(LangManager()->GetDefaultLanguageID());
    WriteSettings("[Settings]\r\nLangID=1033\r\n");
    TProgramForms& forms = StartProgram();
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.LangId);
        SwitchTo(c.LangId);
        expectLanguage(forms, c);
    }
}

// Every date the program writes reads alike in one language, and every size has the same
// unit: the recordings, the flash drive, the explorer, the sound information and the about box.
TEST_F(ProgramLanguages, EveryDateAndSizeOfALanguageReadsAlike) {
    struct TCase {
        std::uint16_t LangId;
        const char* Date;       // of the date and time pattern
        const char* RecordTime; // the sound file's recording time
        const char* Kilobytes;
        const char* Megabytes;
        const char* Folder;     // a flash-drive folder's size
        const char* FolderType; // an explorer folder's type
    };
    const TCase cases[] = {
        {English, R"(\d\d/\d\d/\d{4})", "03/12/2024 14:09:12", "KB", "MB", "Dir", "Folder"},
        {1031, R"(\d\d\.\d\d\.\d{4})", "12.03.2024 14:09:12", "KB", "MB", "Ordner", "Ordner"},
        {1049, R"(\d\d\.\d\d\.\d{4})", "12.03.2024 14:09:12", "КБ", "МБ", "Папка", "Папка"},
    };
    // An explorer folder with one file of 5000 bytes, and a downloaded sound file in it.
    const QString explorer = Folder.filePath("explorer");
    // The empty inner folder is what the explorer's folder-type column is checked against.
    ASSERT_TRUE(QDir().mkpath(explorer + "/inner"));
    {
        QFile file(explorer + "/notes.txt");
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 5000 bytes, which the explorer's size column must show as "5" followed by the case's
        // kilobyte unit.
        file.write(QByteArray(5000, 'n'));
    }
    const std::string sound = Folder.filePath("explorer/rec_1.wav").toStdString();
    {
        TCrcWaveFile wave;
        wave.SetFileName(sound);
        // Mono, 8000 Hz, 16 bits: 16000 bytes of data is one second of sound.
        SetPcmFormat(&wave.GetFormat(), 1, 8000, 16);
        ASSERT_TRUE(wave.Create());
        const std::vector<std::uint8_t> data(16000, 0);
        ASSERT_EQ(wave.Write(data.data(), 16000), 16000);
        TWaveAddInfo info;
        info.Version = 5;
        // The check word is made from the version and the CRC of the data just written. It is
        // stored with the recording time in the added information.
        info.CheckWord = EncodeWaveCheckWord(5, wave.GetCrc());
        info.RecordTime = TSystemTime{2024, 3, 0, 12, 14, 9, 12, 0};
        ASSERT_TRUE(wave.SetAddInfo(BuildWaveAddInfo(info)));
        ASSERT_TRUE(wave.Close());
    }
    WriteSettings("[Settings]\r\nConnectType=3\r\n");
    TfrmQuorvMain& main = StartProgram().frmQuorvMain;
    // Waits until the program is connected, not busy, and has read at least one record. Only then
    // can the record rows be checked.
    ASSERT_TRUE(WaitInEventLoop(
        [&] { return main.IsConnected() && !main.IsBusy() && main.RecordList().Count() > 0; }));
    QLineEdit* address = main.Widgets().ShellComboBox1->lineEdit();
    address->setText(explorer);
    // Return in the address box takes the explorer to the typed folder.
    QTest::keyClick(address, Qt::Key_Return);
    auto* shell = main.findChild<TShellListModel*>(QStringLiteral("ShellModel"));
    ASSERT_NE(shell, nullptr);
    const QModelIndex notes = shell->index(explorer + "/notes.txt");
    // The explorer's date column fills in later than the listing. Waiting for it keeps the first
    // case from reading an empty cell.
    ASSERT_TRUE(WaitInEventLoop(
        [&] { return !shell->data(notes.siblingAtColumn(3)).toString().isEmpty(); }));
    QDate built;
    ASSERT_TRUE(ParseBuildDate(QString::fromLatin1(ProgramBuildDate), built));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.LangId);
        SwitchTo(c.LangId);
        const QString unit = QString::fromUtf8(c.Kilobytes);
        // The whole text must be the case's date pattern and a time, with one optional trailing
        // space.
        const QRegularExpression dateTime(
            QStringLiteral("^%1 \\d\\d:\\d\\d:\\d\\d ?$").arg(c.Date));
        auto expectDate = [&](const QString& text, const char* where) {
            EXPECT_TRUE(dateTime.match(text).hasMatch()) << where << ": " << text.toStdString();
        };
        // The records are read again in the new language.
        ASSERT_TRUE(
            WaitInEventLoop([&] { return !main.IsBusy() && main.RecordList().Count() > 0; }));
        const QAbstractItemModel* records = main.Widgets().lvRecContent->model();
        expectDate(records->index(0, 2).data().toString(), "records");
        EXPECT_TRUE(records->index(0, 1).data().toString().endsWith(" " + unit));
        EXPECT_TRUE(
            main.Widgets().lbTotalMem->text().endsWith(" " + QString::fromUtf8(c.Megabytes) + " "))
            << main.Widgets().lbTotalMem->text().toStdString();
        main.actShowDrvExecute();
        const QAbstractItemModel* drive = main.Widgets().lvDrvContent->model();
        // Row 0 of the flash drive must be the Docs folder before its size column is checked. Row
        // 1 is the file whose date and size follow.
        ASSERT_EQ(drive->index(0, 0).data().toString(), "Docs");
        EXPECT_EQ(drive->index(0, 1).data().toString(), QString::fromUtf8(c.Folder));
        expectDate(drive->index(1, 2).data().toString(), "flash drive");
        EXPECT_EQ(drive->index(1, 1).data().toString(), "1 " + unit);
        main.actShowRecExecute();
        EXPECT_EQ(shell->data(notes.siblingAtColumn(1)).toString(), "5 " + unit);
        const QString explorerDate = shell->data(notes.siblingAtColumn(3)).toString();
        expectDate(explorerDate, "explorer");
        QTreeView* list = main.Widgets().ShellListView1;
        // The date column must be at least as wide as the date drawn in the list's font. Otherwise
        // a longer date would be cut off.
        EXPECT_GE(list->columnWidth(3), list->fontMetrics().horizontalAdvance(explorerDate));
        EXPECT_EQ(shell->data(shell->index(explorer + "/inner").siblingAtColumn(2)).toString(),
                  QString::fromUtf8(c.FolderType));
        // The sound information and the about box.
        auto& info = *new TfrmSoundInfo(&main); // the window deletes it
        TWaveFile wave;
        wave.SetFileName(sound);
        ASSERT_TRUE(wave.Open());
        // PrepareSoundInfo reads the recording time back from the file written above. It must
        // appear in the case's own date form.
        info.PrepareSoundInfo(wave);
        EXPECT_TRUE(info.lbSoundInfo->text().contains(QString::fromUtf8(c.RecordTime)))
            << info.lbSoundInfo->text().toStdString();
        Forms->AboutBox.show();
        const QString version = Forms->AboutBox.Version->text();
        // The version label must end with the build date in parentheses, written in the case's
        // date pattern.
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("\\(%1\\)$").arg(c.Date)).match(version).hasMatch())
            << version.toStdString();
        Forms->AboutBox.hide();
    }
}

// Texts the program makes in its code follow the language: the caller-ID kinds of the
// settings dialog, and the blocks a flash-drive upload lacks.
TEST_F(ProgramLanguages, TextsMadeInTheCodeFollowTheLanguage) {
    // Starts in the language whose file is loaded below, through the settings rather than a
    // switch.
    WriteSettings("[Settings]\r\nConnectType=3\r\nLangID=1049\r\n");
    TProgramForms& forms = StartProgram();
    TfrmQuorvMain& main = forms.frmQuorvMain;
    ASSERT_TRUE(WaitInEventLoop(
        [&] { return main.IsConnected() && !main.IsBusy() && main.DriveList().Count() > 0; }));
    const auto russian = LoadShipped("Quorvex_rus.lng");
    // Fills the settings dialog from the options, which makes the caller-ID kinds.
    forms.frmRecSettings.actRestoreExecute();
    QComboBox* kinds = forms.frmRecSettings.cbDetectType;
    ASSERT_EQ(kinds->count(), 4);
    for (int i = 0; i < kinds->count(); ++i)
        EXPECT_FALSE(kinds->itemText(i).contains(QRegularExpression("[A-Za-z]{3,} [A-Za-z]")))
            << kinds->itemText(i).toStdString();
    EXPECT_EQ(kinds->itemText(2).toStdString(), russian->Constants().GetValueByName("FSKCIDStr"));
    EXPECT_EQ(kinds->itemText(3).toStdString(), russian->Constants().GetValueByName("DTMFCIDStr"));

    // A file in place of the demo's ReadMe.txt that the flash drive cannot take.
    SwitchTo(1031);
    const QString big = Folder.filePath("big/ReadMe.txt");
    ASSERT_TRUE(QDir().mkpath(Folder.filePath("big")));
    {
        QFile file(big);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // 2 << 30 is 2147483648 bytes. resize makes the length without writing any data.
        ASSERT_TRUE(file.resize(qint64{2} << 30)); // sparse: nothing is written
    }
    ASSERT_TRUE(WaitInEventLoop([&] { return !main.IsBusy() && main.DriveList().Count() > 0; }));
    main.actShowDrvExecute();
    // The first modal is expected to be the overwrite question, answered Overwrite. Then the
    // refusal box is answered Ok.
    TModalScript script({[](QWidget* modal) {
                             auto* question = qobject_cast<TfrmOverwrite*>(modal);
                             ASSERT_NE(question, nullptr);
                             question->OverwriteBtn->click();
                         },
                         ClickButton(QMessageBox::Ok)});
    main.CopyToRecorder({big});
    EXPECT_TRUE(script.Done());
    // One message text must have been recorded: the refusal matched below.
    ASSERT_EQ(script.Texts.size(), 1);
    const auto german = LoadShipped("Quorvex_deu.lng");
    // The German texts, their numbers any numbers.
    const auto constant = [&german](const char* name) {
        const QString text = QString::fromStdString(german->Constants().GetValueByName(name));
        QStringList pieces = text.split(QStringLiteral("%d"));
        for (QString& piece : pieces)
            piece = QRegularExpression::escape(piece);
        return pieces.join(QStringLiteral("\\d+"));
    };
    // The refusal must start with the not-enough-space text, the blocks-needed text and the file's
    // name, in that order.
    const QRegularExpression refusal("^" + constant("NotEnoughSpaceStr") + " " +
                                     constant("BlocksNeededStr") + ": ReadMe.txt\n");
    EXPECT_TRUE(refusal.match(script.Texts[0]).hasMatch()) << script.Texts[0].toStdString();
}

} // namespace
