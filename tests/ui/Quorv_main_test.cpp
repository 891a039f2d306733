/*
 * Tests the main window TfrmQuorvMain. Each test builds a fresh window whose program path lies in
 * a temporary folder, so the settings file Quorvex.set and the Sounds folder are created there.
 * The tests cover action names and shortcuts, the connection and language menus, the enabling
 * rules applied by RunIdlePass and the refusal to close while busy. They also cover how
 * InitMainForm reads the settings file and how close writes it back, including unreadable, FIFO
 * and missing files. TModalScript answers message boxes and records their texts.
 * QuorvMainLanguages gives the window its own language manager with a fake file reader, so
 * language switches run on small files.
 */
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTreeView>

#include "i18n/VexaLang.h"
#include "tests/support/FifoTrap.h"
#include "tests/support/FileBytes.h"
#include "tests/support/ModalScript.h"
#include "tests/support/ProgramGlobals.h"
#include "ui/Quorv_main.h"
#include "widgets/ProgramOptions.h"

namespace {

// Thin QString adapters over the byte-exact helpers, so the CRLF line ends in settings files are
// written and compared as they are.
std::string ReadBytes(const QString& path) {
    return testsupport::ReadFileBytes(path.toStdString());
}

void WriteBytes(const QString& path, const std::string& bytes) {
    testsupport::WriteFileBytes(path.toStdString(), bytes);
}

class QuorvMain : public ::testing::Test {
protected:
    // The main window's start changes the process's locale and options: put back at the end.
    testsupport::TProgramGlobalsRestore Globals;

    void SetUp() override {
        // ProgramOptions and LangID are process-wide. Resetting them before the window is built
        // keeps a test from seeing the previous test's settings.
        ProgramOptions = TProgramOptions{};
        LangID = BaseLanguageId;
        // Only the path is set here; InitMainForm takes it later and finds its files beside it,
        // e.g. Dir/Quorvex gives Dir/Quorvex.set and Dir/Sounds.
        ProgramPath = Dir.filePath("Quorvex");
        Window = std::make_unique<TfrmQuorvMain>();
    }
    void TearDown() override {
        // The window is destroyed first and then the options are reset, so whatever it left in the
        // globals is cleared for the next test.
        Window.reset();
        ProgramOptions = TProgramOptions{};
    }
    QString SettingsPath() const { return Dir.filePath("Quorvex.set"); }
    QAction* Action(const char* name) const {
        // Searches the whole child tree by object name and gives nullptr when no action has that
        // name.
        return Window->findChild<QAction*>(QString::fromLatin1(name));
    }
    QStringList MenuCaptions(const QMenu* menu) const {
        // Counts only what a user would see: hidden items and separators are skipped.
        QStringList captions;
        for (const QAction* item : menu->actions())
            if (item->isVisible() && !item->isSeparator())
                captions << item->text();
        return captions;
    }

    QTemporaryDir Dir;
    QString ProgramPath;
    std::unique_ptr<TfrmQuorvMain> Window;
};

TEST_F(QuorvMain, ActionsCarryTheirNamesAndShortcuts) {
    // Expected text as QKeySequence::toString writes it, with modifiers joined by a plus sign.
    const std::pair<const char*, const char*> shortcuts[] = {
        {"actShowRec", "F3"},
        {"actShowDrv", "F4"},
        {"actCopyToPC", "F5"},
        {"actMoveToPC", "Shift+F5"},
        {"actCopyToDefFolder", "F6"},
        {"actMoveToDefFolder", "Shift+F6"},
        {"actRecErase", "F8"},
        {"actRecSettings", "F9"},
        {"actCopyToRec", "Alt+Left"},
        {"actShowAddInfo", "Ctrl+I"},
        {"actGoToDefFolder", "Ctrl+G"},
        {"actFolderTree", "Ctrl+T"},
        {"actViewExp", "Ctrl+E"},
        {"actExpRefresh", "Ctrl+R"},
        {"Exit1", "Alt+F4"},
    };
    for (const auto& [name, key] : shortcuts) {
        const QAction* action = Action(name);
        ASSERT_NE(action, nullptr) << name;
        EXPECT_EQ(action->shortcut().toString().toStdString(), key) << name;
    }
    // Widgets and objects looked up by name only for their existence, whatever their type.
    for (const char* name :
         {"mainPanel", "pnlRecContent", "pnlRecorder", "lvRecContent", "lvDrvContent",
          "cbexRecLocation", "pnlStatus", "pnlExpWindow", "ShellTreeView1", "ShellListView1",
          "ShellComboBox1", "ToolBar1", "pmConnect", "Timer1", "lbDemo", "lbErrorState"})
        EXPECT_NE(Window->findChild<QObject*>(QString::fromLatin1(name)), nullptr) << name;
    EXPECT_EQ(Window->objectName(), "frmQuorvMain");
}

TEST_F(QuorvMain, TheConnectionMenuShowsTheEmulationAndTheSpiAdapterOnly) {
    // Of the connection kinds only these two are visible; the next test shows the others stay in
    // the menu, hidden.
    EXPECT_EQ(MenuCaptions(Window->Widgets().pmConnect),
              (QStringList{"Emulation (Demo mode)", "USB 2.0 SPI adapter"}));
    // The connection menu stands in the Recorder menu where the hidden item is.
    const QList<QAction*> items = Window->Widgets().Recorder1->actions();
    // The submenu appears in the Recorder menu as its menuAction; -1 would mean it isn't there,
    // which the next assertion rules out.
    const qsizetype root = items.indexOf(Window->Widgets().pmConnect->menuAction());
    ASSERT_GE(root, 0);
    // The hidden miConnectType must come right after the submenu, and both carry the same caption.
    EXPECT_EQ(items.at(root + 1), Window->Widgets().miConnectType);
    EXPECT_FALSE(Window->Widgets().miConnectType->isVisible());
    EXPECT_EQ(Window->Widgets().pmConnect->menuAction()->text(),
              Window->Widgets().miConnectType->text());
}

TEST_F(QuorvMain, TheConnectionMenuHoldsEveryKindInItsOrderWithTheHiddenOnes) {
    struct TItem {
        const char* Name;
        int Kind; // -1: a separator
        bool Shown;
    };
    // Kind is the number each checkable item keeps in data(). ConnectType picks the checked item
    // by it, as ConnectType=4 checking miUSB20_SPI shows in a later test.
    const TItem expected[] = {
        {"miDemo", 3, true},        {"N1", -1, true},        {"miUSB11", 0, false},
        {"miUSB20_ADPT", 2, false}, {"miUSB20_SPI", 4, true}, {"miK71_ADPT", 5, false},
        {"miImageFile", 1, false},  {"N2", -1, true},
    };
    const QList<QAction*> items = Window->Widgets().pmConnect->actions();
    // In a window not yet initialised the menu holds exactly these eight items. InitMainForm later
    // adds recent-file items to the same menu.
    ASSERT_EQ(items.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        const TItem& e = expected[i];
        const QAction* item = items.at(static_cast<qsizetype>(i));
        EXPECT_EQ(item->objectName().toStdString(), e.Name);
        EXPECT_EQ(item->isSeparator(), e.Kind < 0) << e.Name;
        EXPECT_EQ(item->isVisible(), e.Shown) << e.Name;
        if (e.Kind >= 0) {
            EXPECT_EQ(item->data().toInt(), e.Kind) << e.Name;
            EXPECT_TRUE(item->isCheckable()) << e.Name;
        }
    }
    // Hidden items still carry their captions.
    EXPECT_EQ(Window->Widgets().miUSB11->text(), "USB 1.1 adapter");
    EXPECT_EQ(Window->Widgets().miUSB20_ADPT->text(), "USB 2.0 adapter");
    EXPECT_EQ(Window->Widgets().miK71_ADPT->text(), "USB 2.0");
    EXPECT_EQ(Window->Widgets().miImageFile->text(), "Image file...");
}

TEST_F(QuorvMain, ExplorerActionsFollowTheExplorerWindowAndRecorderActionsWaitForAConnection) {
    // Both states are run so an action stuck either enabled or disabled fails. RunIdlePass applies
    // the enabling rules after the check changes.
    for (const bool shown : {true, false}) {
        Window->Widgets().actViewExp->setChecked(shown);
        Window->RunIdlePass();
        for (const char* name :
             {"actGoToDefFolder", "actSetDefFolder", "actFolderTree", "actExpRefresh"})
            EXPECT_EQ(Action(name)->isEnabled(), shown) << name;
    }
    // The window was never connected to a recorder, so none of these may be enabled.
    for (const char* name :
         {"actConnect", "actDisconnect", "actRecRefresh", "actFormat", "actRecSettings",
          "actShowRec", "actShowDrv", "actRecErase", "actCopyToPC", "actMoveToPC",
          "actCopyToDefFolder", "actMoveToDefFolder", "actCopySelPart", "actCopyToRec",
          "actSyncClock", "actDrvLevelUp"})
        EXPECT_FALSE(Action(name)->isEnabled()) << name;
}

TEST_F(QuorvMain, ClosingIsRefusedWhileTheHourglassShowsOrAnOperationRuns) {
    // Initialised so that an accepted close has a settings path to write to.
    Window->InitMainForm(ProgramPath);
    Window->show();
    // The wait cursor alone is enough to refuse closing, without SetBusy.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    EXPECT_FALSE(Window->close());
    Window->Widgets().Exit1->trigger(); // Alt+F4 does the same
    EXPECT_TRUE(Window->isVisible());
    // The override must be popped again, or it would keep refusing the closes below.
    QApplication::restoreOverrideCursor();

    Window->SetBusy(true);
    EXPECT_FALSE(Window->close());
    Window->SetBusy(false);
    EXPECT_FALSE(QFileInfo::exists(SettingsPath())); // nothing saved by a refused close
    EXPECT_TRUE(Window->close());
    // Only the accepted close writes the settings file.
    EXPECT_TRUE(QFileInfo::exists(SettingsPath()));
}

TEST_F(QuorvMain, TheInitialisationAppliesTheSettingsFileAndTheCloseWritesItBack) {
    // Sections and CRLF line ends as the program writes them. ConnectType=7 and LangID=9999 match
    // no menu item and no language, RecentCount=2 leaves RecentFile2 surplus, and Custom is an
    // extra key that must survive the rewrite.
    WriteBytes(SettingsPath(), "[Settings]\r\n"
                               "ConnectType=7\r\n"
                               "LangID=9999\r\n"
                               "ExpWindow=0\r\n"
                               "ViewStyle=2\r\n"
                               "Split=0\r\n"
                               "RecentCount=2\r\n"
                               "[OtherSettings]\r\n"
                               "RecentFile0=/images/one & two.ovk\r\n"
                               "RecentFile1=/images/b.ovk\r\n"
                               "RecentFile2=/images/stale.ovk\r\n"
                               "lvRecContentColumn2Width=133\r\n"
                               "Custom=kept\r\n");
    Window->InitMainForm(ProgramPath);
    EXPECT_TRUE(Window->IsInitialised());

    // A kind outside the menu checks the emulation and is kept.
    EXPECT_TRUE(Window->Widgets().miDemo->isChecked());
    EXPECT_EQ(ProgramOptions.ConnectType, 7);
    EXPECT_EQ(LangID, 1033); // no language declares 9999
    // Split comes out true here although the file says 0, and Split=1 is what is written back
    // below.
    EXPECT_TRUE(ProgramOptions.Split);
    EXPECT_FALSE(Window->Widgets().actViewExp->isChecked());
    EXPECT_EQ(Window->ViewStyle(), 2);
    // ViewStyle=2 is shown by the mnList item being checked.
    EXPECT_TRUE(Window->Widgets().mnList->isChecked());
    EXPECT_EQ(Window->Widgets().lvRecContent->columnWidth(2), 133);
    // The default folder beside the program, created; the default mask.
    EXPECT_EQ(ProgramOptions.DefFolder, Dir.filePath("Sounds"));
    EXPECT_TRUE(QFileInfo(Dir.filePath("Sounds")).isDir());
    // The file gives no mask, so the DefFNMaskStr language constant supplies it.
    EXPECT_EQ(ProgramOptions.FileNameMask.toStdString(), GetLangConstant("DefFNMaskStr"));

    // Recent items keep their path in the item's data, whatever the caption makes of it.
    QStringList recent;
    // Recent files sit in the connection menu as items named RecentFile0, RecentFile1 and so on.
    // Only RecentCount of them are loaded, so stale.ovk is dropped.
    for (const QAction* item : Window->Widgets().pmConnect->actions())
        if (item->objectName().startsWith("RecentFile"))
            recent << item->data().toString();
    // A "&" in a QAction caption marks a mnemonic, which is why the path is read from data and not
    // from the text.
    EXPECT_EQ(recent, (QStringList{"/images/one & two.ovk", "/images/b.ovk"}));

    // The splash goes with the first idle pass after the initialisation.
    Window->RunIdlePass();
    EXPECT_TRUE(Window->Widgets().Splash.isNull());

    // Changed after initialisation, so the close must write the current width (150), not the 133
    // it read.
    Window->Widgets().lvRecContent->setColumnWidth(2, 150);
    ASSERT_TRUE(Window->close());
    // Each line is searched for separately, so key order and any other keys don't matter.
    const std::string saved = ReadBytes(SettingsPath());
    for (const char* line :
         {"ConnectType=7\r\n", "LangID=1033\r\n", "ExpWindow=0\r\n", "ViewStyle=2\r\n",
          "Split=1\r\n", "RecentCount=2\r\n", "lvRecContentColumn2Width=150\r\n", "Custom=kept\r\n",
          "RecentFile1=/images/b.ovk\r\n"})
        EXPECT_NE(saved.find(line), std::string::npos) << line;
    // The surplus third recent file is not written back.
    EXPECT_EQ(saved.find("stale.ovk"), std::string::npos);
    // A placement entry beginning with these characters is written as well.
    EXPECT_NE(saved.find("Placement=2C000000"), std::string::npos);
}

TEST_F(QuorvMain, AnUnreadableSettingsFileIsReportedAndTheDefaultsHold) {
    // A folder where the file should be: it can be neither read nor replaced.
    ASSERT_TRUE(QDir(Dir.path()).mkdir("Quorvex.set"));
    // Two OK answers are queued: one for the failed read during initialisation and one for the
    // failed save below.
    TModalScript boxes({ClickButton(QMessageBox::Ok), ClickButton(QMessageBox::Ok)});
    Window->InitMainForm(ProgramPath);
    EXPECT_TRUE(Window->IsInitialised());
    // The defaults of a fresh TProgramOptions remain because nothing could be read.
    EXPECT_EQ(ProgramOptions.ConnectType, 0);
    EXPECT_EQ(ProgramOptions.RecentCount, 3);
    // Exactly one box during initialisation. Its text begins with CantOpenStr and names the
    // settings path.
    ASSERT_EQ(boxes.Texts.size(), 1);
    EXPECT_TRUE(
        boxes.Texts.at(0).startsWith(QString::fromStdString(GetLangConstant("CantOpenStr"))))
        << boxes.Texts.at(0).toStdString();
    EXPECT_TRUE(boxes.Texts.at(0).contains(SettingsPath()));

    // Saving fails, says so, and the window still closes.
    EXPECT_FALSE(Window->SaveSettings());
    ASSERT_EQ(boxes.Texts.size(), 2);
    EXPECT_TRUE(
        boxes.Texts.at(1).startsWith(QString::fromStdString(GetLangConstant("CantCreateStr"))));
    // Done checks that every queued answer was used.
    EXPECT_TRUE(boxes.Done());
    EXPECT_TRUE(Window->close());
}

// A FIFO where the settings file should be: reported at once with its reason, never waited
// on, and neither read nor replaced.
TEST_F(QuorvMain, ASettingsFileThatIsAFifoIsReportedWithoutWaitingOnIt) {
    // TFifoTrap makes a FIFO at the settings path. Whether it had to be released is checked at the
    // end.
    testsupport::TFifoTrap fifo(SettingsPath().toStdString());
    ASSERT_TRUE(fifo.WasMade());
    TModalScript boxes({ClickButton(QMessageBox::Ok), ClickButton(QMessageBox::Ok)});
    Window->InitMainForm(ProgramPath);
    EXPECT_TRUE(Window->IsInitialised());
    ASSERT_GE(boxes.Texts.size(), 1);
    // The whole text is fixed: CantOpenStr, a space, the path, a newline and the
    // ReasonNotOrdinaryStr reason.
    EXPECT_EQ(boxes.Texts.at(0),
              QString::fromStdString(GetLangConstant("CantOpenStr")) + " " + SettingsPath() + "\n" +
                  QString::fromStdString(GetLangConstant("ReasonNotOrdinaryStr")));
    EXPECT_FALSE(Window->SaveSettings());
    EXPECT_TRUE(Window->close());
    // Still a FIFO after the close, so neither the failed save nor the close replaced it.
    EXPECT_TRUE(std::filesystem::is_fifo(fifo.GetPath()));
    EXPECT_FALSE(fifo.HadToRelease());
}

TEST_F(QuorvMain, AMissingSettingsFileIsCopiedFromTheCurrentFolder) {
    // No settings file lies beside the program, so InitMainForm falls back to one in the current
    // folder.
    QTemporaryDir current;
    WriteBytes(current.filePath("Quorvex.set"), "[Settings]\r\nConnectType=4\r\n");
    const QString previous = QDir::currentPath();
    QDir::setCurrent(current.path());
    Window->InitMainForm(ProgramPath);
    // Restored at once, since EXPECT failures below don't stop the test and later tests must not
    // run in the deleted folder.
    QDir::setCurrent(previous);
    EXPECT_EQ(ProgramOptions.ConnectType, 4);
    // ConnectType=4 checks the item whose data is 4.
    EXPECT_TRUE(Window->Widgets().miUSB20_SPI->isChecked());
    // The copy beside the program is byte for byte the same; initialisation alone doesn't rewrite
    // it.
    EXPECT_EQ(ReadBytes(SettingsPath()), "[Settings]\r\nConnectType=4\r\n");
}

TEST_F(QuorvMain, WithoutLanguageFilesTheMenuHoldsTheBaseLanguageOnlyChecked) {
    // Only the base language is known to the global manager, hence a count of 1.
    ASSERT_EQ(LangManager()->GetLanguageCount(), 1); // no language registered yet
    Window->InitMainForm(ProgramPath);
    const QStringList captions = MenuCaptions(Window->Widgets().Language1);
    ASSERT_EQ(captions.size(), 1);
    // The base item's caption is BaseLangStr followed by a space and an opening parenthesis.
    const QString base = QString::fromStdString(GetLangConstant("BaseLangStr")) + " (";
    EXPECT_TRUE(captions.first().startsWith(base)) << captions.first().toStdString();
    EXPECT_TRUE(Window->Widgets().Language1->actions().first()->isChecked());
}

// Stands in for the language-file parser: "LANGID=n" on the first line, and the application
// name as the one translated constant.
class TFakeLanguageReader : public TVexaLangFileReader {
public:
    // Only the first line is read. A file without "LANGID=" there, or one that can't be opened,
    // gives language 0.
    std::uint16_t ReadLanguageId(const std::string& fileName) override {
        std::ifstream in(fileName);
        std::string line;
        std::getline(in, line);
        return line.rfind("LANGID=", 0) == 0 ? static_cast<std::uint16_t>(std::stoi(line.substr(7)))
                                             : 0;
    }
    std::unique_ptr<TVexaLang_CompTranslations>
    LoadTranslations(const std::string& fileName) override {
        std::ifstream in(fileName);
        // Throwing on an unreadable file is how a language file that went away makes the switch
        // fail in the test below.
        if (!in)
            throw EVexaLangError("Cannot open file " + fileName);
        std::string line, appName;
        while (std::getline(in, line))
            if (line.rfind("AppNameStr=", 0) == 0)
                appName = line.substr(11, line.find('\r') - 11);
        auto translations = std::make_unique<TVexaLang_CompTranslations>();
        translations->Constants().Add("AppNameStr", appName);
        return translations;
    }
};

// Each test has a language manager of its own, set up as the program entry sets up the
// program-wide one: the built-in texts' language is 0 until the language files are known.
class QuorvMainLanguages : public QuorvMain {
protected:
    void SetUp() override {
        QuorvMain::SetUp();
        Manager.SetFileReader(std::make_shared<TFakeLanguageReader>());
        // Both start at 0, the state before language files are known, and are set before the
        // window gets the manager.
        Manager.SetDefaultLanguageID(0);
        Manager.SetCurrentLanguageID(0);
        // The window uses this manager instead of the program-wide one, so registrations here
        // don't reach other tests.
        Window->SetLanguageManager(&Manager);
    }
    TVexaLanguageManager Manager;
    QString LanguageFile(const char* name, int langId, const char* appName) {
        const QString path = Dir.filePath(name);
        // Written in the form TFakeLanguageReader expects: LANGID on the first line, then a
        // $CONSTANTS section holding AppNameStr.
        WriteBytes(path, "LANGID=" + std::to_string(langId) +
                             "\r\n[$CONSTANTS]\r\nAppNameStr=" + appName + "\r\n");
        return path;
    }
};

TEST_F(QuorvMainLanguages, ASwitchChecksItsItemOnlyWhenItSucceedsAndTheChoiceIsSaved) {
    const QString german = LanguageFile("Quorvex_de.lng", 1031, "Anwendung");
    const QString french = LanguageFile("Quorvex_fr.lng", 1036, "Application FR");
    ASSERT_TRUE(Manager.AddLanguageFile(german.toStdString()));
    ASSERT_TRUE(Manager.AddLanguageFile(french.toStdString()));
    Window->InitMainForm(ProgramPath);

    // Finds a language item by the id in its data, or nullptr when no item has it.
    auto item = [this](int langId) -> QAction* {
        for (QAction* action : Window->Widgets().Language1->actions())
            if (action->data().toInt() == langId)
                return action;
        return nullptr;
    };
    ASSERT_NE(item(1031), nullptr);
    ASSERT_NE(item(1036), nullptr);
    ASSERT_NE(item(1033), nullptr); // the base-language item, first
    EXPECT_EQ(Window->Widgets().Language1->actions().first(), item(1033));

    // Triggering the item switches the language, checks the item and loads that file's constants.
    item(1031)->trigger();
    EXPECT_EQ(LangID, 1031);
    EXPECT_TRUE(item(1031)->isChecked());
    EXPECT_EQ(Manager.ConstantText("AppNameStr"), "Anwendung");

    // A language file that went away: the switch fails, is reported, nothing moves.
    ASSERT_TRUE(QFile::remove(french));
    {
        // One OK answer for the error box. The scope closes the script right after the checks on
        // it.
        TModalScript boxes({ClickButton(QMessageBox::Ok)});
        item(1036)->trigger();
        EXPECT_EQ(boxes.Texts.size(), 1);
        EXPECT_TRUE(boxes.Done());
    }
    EXPECT_EQ(LangID, 1031);
    EXPECT_TRUE(item(1031)->isChecked());
    // The failed item stays unchecked and the previous choice stays checked.
    EXPECT_FALSE(item(1036)->isChecked());

    ASSERT_TRUE(Window->close());
    // The successful choice, not the failed one, is what the close saves.
    EXPECT_NE(ReadBytes(SettingsPath()).find("LangID=1031\r\n"), std::string::npos);
}

TEST_F(QuorvMainLanguages, AnEnglishLanguageFileTakesThePlaceOfTheBaseLanguageItem) {
    // An English file with the base id 1033 takes the base item's place, so two files give two
    // items.
    ASSERT_TRUE(Manager.AddLanguageFile(
        LanguageFile("Quorvex_en.lng", 1033, "Application EN").toStdString()));
    ASSERT_TRUE(
        Manager.AddLanguageFile(LanguageFile("Quorvex_de.lng", 1031, "Anwendung").toStdString()));
    Window->InitMainForm(ProgramPath);
    QList<int> ids;
    for (const QAction* action : Window->Widgets().Language1->actions())
        ids << action->data().toInt();
    EXPECT_EQ(ids.size(), 2);
    EXPECT_TRUE(ids.contains(1033) && ids.contains(1031));
    const QString base = QString::fromStdString(GetLangConstant("BaseLangStr"));
    // No caption starts with BaseLangStr, so the built-in base item is gone, not shown beside
    // English.
    for (const QAction* action : Window->Widgets().Language1->actions())
        EXPECT_FALSE(action->text().startsWith(base));
    // 1033 was already the language, and the English file's texts are loaded during
    // initialisation.
    EXPECT_EQ(LangID, 1033);
    EXPECT_EQ(Manager.ConstantText("AppNameStr"), "Application EN");
}

} // namespace
