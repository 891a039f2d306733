// What the dialog does with its working copy: store and restore, the password, closing,
// profile tabs, presets, enabling rules, dealer switches and the program options.
#include <gtest/gtest.h>
#include <string>
#include <utility>

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include "controls/MySpin.h"
#include "i18n/VexaLang.h"
#include "i18n/VexaLangText.h"
#include "settings/PositionUpDown.h"
#include "tests/settings/FixtureRecorder.h"
#include "widgets/MsgBox.h"
#include "widgets/ProgramOptions.h"

namespace {

class SettingsDialog : public ::testing::Test {
protected:
    // Each test starts from the same sample record loaded into a new fixture. A test that needs
    // other data calls F.Load again, as AonOnlyLeavesTwoDetectionItems does.
    void SetUp() override { F.Load(TSettingsDialogFixture::SampleSettings()); }

    // Types a password into the edit and leaves it, as a user would.
    void EnterPassword(const QString& text) {
        // Only the text is set here. The exit handler is called next, so the dialog takes the text
        // the way it would when the user leaves the edit.
        F.Dialog->edPassword->setText(text);
        // After this call the tests expect the edit to show TfrmRecSettings::PasswordMask instead
        // of the typed text, and IsPasswordChanged to be true.
        F.Dialog->edPasswordExit();
    }
    // Decodes the fake device's password block. When PasswordFromField returns no value, the
    // result is "<invalid>", so a block that fails to decode never equals an expected password
    // such as "" or "abc".
    std::string DevicePassword() const {
        const std::optional<std::string> p = PasswordFromField(FakeDevice().Password);
        return p ? *p : std::string("<invalid>");
    }
    // Compares with Lang(constant), the translated text, so the check follows the language in
    // force. It searches every message collected so far, which is why some tests clear F.Messages
    // first.
    bool Said(const char* constant) const {
        return std::find(F.Messages.begin(), F.Messages.end(), Lang(constant)) != F.Messages.end();
    }

    TSettingsDialogFixture F;
};

// Edits several controls of the shown profile and checks the raw bytes on the fake device as well
// as the recorder's own copy.
TEST_F(SettingsDialog, StoreWritesTheEditedProfileToTheDeviceAndRestores) {
    F.Dialog->edProfileName->setText("Office");
    F.Dialog->rbuLaw->setChecked(true);
    // The test expects the device to get index 2 of the scale combo as CompressParam 2, and rbuLaw
    // as Compress 1.
    F.Dialog->cbScale->setCurrentIndex(2);
    // The control holds -20. The device gets 20 and the recorder object keeps -20, so the sign is
    // flipped only on the way to the device.
    F.Dialog->updnOffVol->setValue(-20);
    F.Dialog->actStoreExecute();

    EXPECT_EQ(F.PasswordPrompts, 0); // the password did not change
    EXPECT_TRUE(Said("SettingsAppliedStr"));
    const TRecProfile& device = FakeDevice().Profiles[0];
    // Only the first six bytes of the fixed-size name array are compared, which leaves out the
    // padding after "Office".
    EXPECT_EQ(std::string(device.Name.begin(), device.Name.begin() + 6), "Office");
    EXPECT_EQ(device.Compress, 1);
    EXPECT_EQ(device.CompressParam, 2);
    EXPECT_EQ(device.VasLevel, 20); // negated on the wire
    EXPECT_EQ(F.Recorder->Settings().Profiles[0].VasLevel, -20);
    // After a successful store the working copy and the recorder's settings match byte for byte,
    // so IsModified turns false.
    EXPECT_EQ(F.Dialog->WorkingCopy().ToBytes(), F.Recorder->Settings().ToBytes());
    EXPECT_FALSE(F.Dialog->IsModified());
}

TEST_F(SettingsDialog, ConfirmedPasswordIsStored) {
    EnterPassword("secret7");
    // The edit shows the mask, not "secret7", yet the dialog still counts the password as changed.
    EXPECT_EQ(F.Dialog->edPassword->text(), TfrmRecSettings::PasswordMask);
    EXPECT_TRUE(F.Dialog->IsPasswordChanged());
    EXPECT_TRUE(F.Dialog->IsModified());
    // The fixture gives one queued answer to each confirmation prompt, so exactly one prompt is
    // expected.
    F.PasswordAnswers = {QString("secret7")};
    F.Dialog->actStoreExecute();
    EXPECT_EQ(F.PasswordPrompts, 1);
    EXPECT_EQ(DevicePassword(), "secret7");
    EXPECT_FALSE(F.Dialog->IsPasswordChanged());
    // Leaving the edit again with the mask in it changes nothing.
    F.Dialog->edPasswordExit();
    EXPECT_FALSE(F.Dialog->IsPasswordChanged());
}

TEST_F(SettingsDialog, PasswordMismatchOrCancelKeepsTheOldPassword) {
    struct TCase {
        const char* Name;
        std::optional<QString> Answer;
        const char* Message;
    };
    // A wrong confirmation and a cancelled prompt differ only in their message. In both cases the
    // device's password stays empty.
    for (const TCase& c : {TCase{"Mismatch", QString("other"), "ValuesNotEqualStr"},
                           TCase{"Cancel", std::nullopt, "PwdNotChangedStr"}}) {
        SCOPED_TRACE(c.Name);
        // Said searches every message, so the previous case's messages are cleared before each
        // case.
        F.Messages.clear();
        EnterPassword("abc");
        F.PasswordAnswers = {c.Answer};
        F.Dialog->actStoreExecute();
        EXPECT_TRUE(Said(c.Message));
        // Refusing the password does not stop the store. The other settings are written and
        // reported as applied.
        EXPECT_TRUE(Said("SettingsAppliedStr")); // the rest is stored all the same
        EXPECT_EQ(DevicePassword(), "");
    }
}

// The entry and the confirmation match, so the refusal comes from the characters being outside
// printable ASCII, not from a mismatch.
TEST_F(SettingsDialog, PasswordOutsidePrintableAsciiIsRefusedAndTheRestStored) {
    EnterPassword(QString::fromUtf8("пароль"));
    F.PasswordAnswers = {QString::fromUtf8("пароль")};
    F.Dialog->edProfileName->setText("Stored");
    F.Dialog->actStoreExecute();
    EXPECT_TRUE(Said("PwdNotChangedStr"));
    EXPECT_TRUE(Said("SettingsAppliedStr"));
    // The device's password block stays NoPasswordBlock, the same block that a cleared password
    // writes.
    EXPECT_EQ(FakeDevice().Password, NoPasswordBlock);
    // The profile name edited before the store did reach the device, even though the password was
    // refused.
    EXPECT_EQ(FakeDevice().Profiles[0].Name[0], 'S');
}

TEST_F(SettingsDialog, ClearedPasswordConfirmedEmptyStoresTheNoPasswordBlock) {
    EnterPassword("abc");
    F.PasswordAnswers = {QString("abc")};
    F.Dialog->actStoreExecute();
    // The first store must have set "abc", otherwise the clearing step below would prove nothing.
    ASSERT_EQ(DevicePassword(), "abc");
    EXPECT_EQ(F.Dialog->edPassword->text(), TfrmRecSettings::PasswordMask);

    // An empty text counts as a change when the stored password is not empty.
    EnterPassword("");
    EXPECT_TRUE(F.Dialog->IsPasswordChanged());
    F.PasswordAnswers = {QString("")};
    F.Dialog->actStoreExecute();
    EXPECT_EQ(FakeDevice().Password, NoPasswordBlock);
    // With no password stored, the edit shows an empty text instead of the mask.
    EXPECT_EQ(F.Dialog->edPassword->text(), "");
}

TEST_F(SettingsDialog, PasswordEditTakesSevenCharacters) {
    EXPECT_EQ(F.Dialog->edPassword->maxLength(), 7);
    // Nine characters are set into an edit that takes seven, and QLineEdit cuts the text to
    // "1234567".
    F.Dialog->edPassword->setText("123456789");
    EXPECT_EQ(F.Dialog->edPassword->text(), "1234567");
}

TEST_F(SettingsDialog, FailedDeviceStoreShowsTheErrorAndKeepsTheFlags) {
    EnterPassword("abc");
    F.PasswordAnswers = {QString("abc")};
    // Every exchange with the profile command fails, so the store stops with the device's error
    // text.
    FakeDevice().FailCommand = CmdProf;
    F.Dialog->actStoreExecute();
    EXPECT_FALSE(Said("SettingsAppliedStr"));
    ASSERT_FALSE(F.Messages.empty());
    EXPECT_TRUE(F.Messages.back().contains("Time-out")) << F.Messages.back().toStdString();
    // A failed store keeps IsModified true, so closing the dialog would still ask about unsaved
    // settings.
    EXPECT_TRUE(F.Dialog->IsModified());
}

TEST_F(SettingsDialog, AStoreFailingPartWayLeavesWhatTheRecorderHoldsAndTheChangesAsked) {
    // Storing and then restoring makes the device, the recorder and the dialog start from one
    // record.
    F.Recorder->StoreSettings(); // the device holds the sample record
    F.Dialog->actRestoreExecute();
    const TRecSettings stored = F.Recorder->Settings();
    F.Dialog->edProfileName->setText("First");
    // Switching to the sixth tab writes the "First" edit into the working copy. The next edit then
    // goes to the sixth profile.
    F.Dialog->tcRecSet->setCurrentIndex(5);
    F.Dialog->edProfileName->setText("Sixth");
    // Profiles 1 to 3 reach the recorder, the fourth times out; the read-back works.
    FakeDevice().FailCommand = CmdProf;
    // The profile command succeeds three times and then fails once. Profiles 1 to 3 reach the
    // device, the fourth times out, and the read-back after it works.
    FakeDevice().FailAfter = 3;
    FakeDevice().FailTimes = 1;
    F.Dialog->actStoreExecute();
    EXPECT_FALSE(Said("SettingsAppliedStr"));
    ASSERT_FALSE(F.Messages.empty());
    EXPECT_TRUE(F.Messages.back().contains("Time-out"));

    // The recorder object holds what the recorder holds: the first profile new, the sixth old.
    const TRecSettings& held = F.Recorder->Settings();
    EXPECT_EQ(std::string(held.Profiles[0].Name.begin(), held.Profiles[0].Name.begin() + 5),
              "First");
    EXPECT_EQ(held.Profiles[5], stored.Profiles[5]);
    // For each profile, the device's bytes are put in the recorder's form by flipping VasLevel
    // back. Request is copied from the held profile, so it is left out of the comparison.
    for (std::size_t i = 0; i < TRecSettings::ProfileCount; ++i) {
        TRecProfile device = FakeDevice().Profiles[i];
        device.VasLevel = NegateVasLevel(device.VasLevel);
        device.Request = held.Profiles[i].Request;
        EXPECT_EQ(held.Profiles[i], device) << i;
    }

    // Closing asks, since the sixth profile was never stored.
    F.Messages.clear();
    // Answering IDNO to the unsaved-settings question closes without storing. The working copy
    // still differs from the recorder, which is why the question comes.
    F.MessageAnswers = {IDNO};
    F.Dialog->FormClose();
    EXPECT_TRUE(Said("SettingsNotSaved"));
    // Shown again, the dialog shows the recorder's values.
    F.Dialog->actRestoreExecute();
    F.Dialog->tcRecSet->setCurrentIndex(5);
    // Restoring shows the recorder's values again, and the sixth profile still has its sample name
    // "Prof6".
    EXPECT_EQ(F.Dialog->edProfileName->text(), "Prof6");
}

TEST_F(SettingsDialog, AStoreToARecorderThatIsGoneLeavesTheRecordAsItWas) {
    const TRecSettings stored = F.Recorder->Settings();
    F.Dialog->edProfileName->setText("Unsent");
    // Failing this command makes every exchange fail, including the read-back. The recorder object
    // must keep the record it had before the store.
    FakeDevice().FailCommand = CmdActiveProf; // every exchange, the read-back too
    F.Dialog->actStoreExecute();
    EXPECT_EQ(F.Recorder->Settings(), stored);
    F.MessageAnswers = {IDNO};
    F.Messages.clear();
    F.Dialog->FormClose();
    EXPECT_TRUE(Said("SettingsNotSaved"));
    F.Dialog->actRestoreExecute();
    // After restoring, the dialog shows the recorder's first profile name, "Prof1", and not the
    // "Unsent" edit.
    EXPECT_EQ(F.Dialog->edProfileName->text(), "Prof1");
}

TEST_F(SettingsDialog, StoreWhileTheRecorderIsBusyIsRefusedWithAMessage) {
    const TRecSettings before = F.Recorder->Settings();
    // Any state other than StateIdle is treated as busy here.
    F.Recorder->SetState(StateIdle + 1);
    F.Dialog->edProfileName->setText("Busy");
    F.Dialog->actStoreExecute();
    // The recorder is set back to idle before the checks, so only the refused store is tested.
    F.Recorder->SetState(StateIdle);
    EXPECT_FALSE(Said("SettingsAppliedStr"));
    EXPECT_EQ(F.Recorder->Settings().ToBytes(), before.ToBytes());
    // StoreCount stays 0, which shows that nothing reached the device at all.
    EXPECT_EQ(FakeDevice().StoreCount, 0);
}

TEST_F(SettingsDialog, SwitchingTabsKeepsTheEditsOfTheTabLeft) {
    F.Dialog->edProfileName->setText("First");
    F.Dialog->tcRecSet->setCurrentIndex(3);
    // Tab indexes start at 0, so tab 3 shows the fourth profile, "Prof4", and becomes
    // CurrentProfile.
    EXPECT_EQ(F.Dialog->edProfileName->text(), "Prof4");
    EXPECT_EQ(F.Dialog->WorkingCopy().CurrentProfile, 3);
    F.Dialog->tcRecSet->setCurrentIndex(0);
    // Coming back to the first tab shows the "First" edit that was kept when that tab was left.
    EXPECT_EQ(F.Dialog->edProfileName->text(), "First");
}

TEST_F(SettingsDialog, ClosingAsksOnlyWhenTheBytesDiffer) {
    F.Dialog->tcRecSet->setCurrentIndex(5);
    // Leaving and coming back writes the controls into the working copy, but the bytes stay equal,
    // so closing asks nothing.
    F.Dialog->tcRecSet->setCurrentIndex(0);
    F.Dialog->FormClose();
    EXPECT_TRUE(F.Messages.empty());

    // This is the first edit that changes the working copy's bytes.
    F.Dialog->cbAntialias->setChecked(false);
    F.MessageAnswers = {IDNO};
    F.Dialog->FormClose();
    ASSERT_EQ(F.Messages.size(), 1u);
    EXPECT_EQ(F.Messages[0], Lang("SettingsNotSaved"));
    EXPECT_EQ(FakeDevice().StoreCount, 0);

    F.MessageAnswers = {IDYES};
    // reject runs the same close path as FormClose. The working copy still holds the antialias
    // change after the IDNO answer, so the dialog asks again. IDYES then stores once.
    F.Dialog->reject(); // the Close button
    EXPECT_EQ(FakeDevice().StoreCount, 1);
    EXPECT_EQ(F.Recorder->Settings().AntialiasFilter, 0);
}

TEST_F(SettingsDialog, RefreshOfTheRecorderReloadsTheControls) {
    // The name is written straight into the fake device's eight bytes. The zero after "Dev" ends
    // the name shown in the edit.
    FakeDevice().Profiles[0].Name = {'D', 'e', 'v', 0, 0, 0, 0, 0};
    F.Recorder->ReadSettings();
    // Reading the record into the recorder does not touch the controls. RestoreSettings is what
    // reloads them.
    F.Ui->RestoreSettings(); // what the recorder's Refresh ends with
    EXPECT_EQ(F.Dialog->edProfileName->text(), "Dev");
}

TEST_F(SettingsDialog, DetachedRecorderIsForgottenAndStoringWithoutItIsReported) {
    F.Recorder.reset();
    // Once the recorder is released, the dialog's pointer to it becomes null.
    EXPECT_EQ(F.Dialog->Recorder(), nullptr);
    F.Dialog->actRestoreExecute();
    F.Dialog->FormClose();
    // Restoring and closing without a recorder show no message.
    EXPECT_TRUE(F.Messages.empty());
    // Each action that needs the recorder says that it is gone, instead of doing nothing.
    F.NextFileName = "/tmp/never-written.rpr";
    // IDYES answers any confirmation an action asks for, so each action gets as far as needing the
    // recorder.
    F.MessageAnswers = {IDYES};
    for (const auto action :
         {&TfrmRecSettings::actStoreExecute, &TfrmRecSettings::actSaveToFileExecute,
          &TfrmRecSettings::actLoadFromFileExecute, &TfrmRecSettings::actDefSettingsExecute}) {
        F.Messages.clear();
        (F.Dialog.get()->*action)();
        // Each action must show exactly one message, the missing-recorder text. No prompt and no
        // second message may come before it.
        EXPECT_EQ(F.Messages, std::vector<QString>{Lang("CantFindRecorderStr")});
    }
    EXPECT_EQ(F.PasswordPrompts, 0);
    EXPECT_FALSE(QFile::exists("/tmp/never-written.rpr"));
}

TEST_F(SettingsDialog, AdpcmMovesFastRatesTo8000AndDisablesThem) {
    F.Dialog->rbNoCompress->setChecked(true);
    F.Dialog->rbSR20000->setChecked(true);
    // Checking a radio button does not run the handler in this test, so rbCompressClick is called
    // after each change.
    F.Dialog->rbCompressClick();
    // With no compression, the 20000 rate stays enabled, so the later change is what disables it.
    ASSERT_TRUE(F.Dialog->rbSR20000->isEnabled());
    F.Dialog->rbADPCM4->setChecked(true);
    F.Dialog->rbCompressClick();
    // ADPCM moves the checked rate from 20000 to 8000, and the three faster rates are disabled.
    EXPECT_TRUE(F.Dialog->rbSR08000->isChecked());
    for (QRadioButton* rb : {F.Dialog->rbSR13333, F.Dialog->rbSR20000, F.Dialog->rbSR40000})
        EXPECT_FALSE(rb->isEnabled()) << rb->objectName().toStdString();
    // The new rate is written into the working copy at once, not only at store time.
    EXPECT_EQ(F.Dialog->WorkingCopy().Profiles[0].SampleRate, 3);
    // The minimum recording time label is updated at the same time.
    EXPECT_TRUE(F.Dialog->lbMinRecTime->text().endsWith("1/4"));
}

TEST_F(SettingsDialog, PresetsWriteOnlyTheirBytesIntoTheShownProfile) {
    const TQualityPresetList& quality = F.Recorder->GetQualityPresets();
    const TAmpPresetList& amp = F.Recorder->GetAmpPresets();
    const TVasPresetList& vas = F.Recorder->GetVasPresets();
    ASSERT_GT(quality.Count(), 0);
    ASSERT_GT(amp.Count(), 0);
    ASSERT_GT(vas.Count(), 0);
    // The quality combo has one item for each quality preset the recorder offers.
    EXPECT_EQ(F.Dialog->cbQuality->count(), quality.Count());
    // The name is edited first, so the test can show that the presets leave it as it is.
    F.Dialog->edProfileName->setText("Kept");

    F.Dialog->cbQuality->setCurrentIndex(0);
    F.Dialog->cbQualityChange();
    F.Dialog->cbVasPreset->setCurrentIndex(0);
    F.Dialog->cbVasPresetChange();
    F.Dialog->cbAmpPreset->setCurrentIndex(0);
    F.Dialog->cbAmpPresetChange();

    // The controls are written into a copy, which checks the shown profile without changing the
    // dialog's own working copy.
    TRecSettings s = F.Dialog->WorkingCopy();
    F.Dialog->ControlsToRecSettings(s);
    const TRecProfile& p = s.Profiles[0];
    EXPECT_EQ(p.Compress, quality[0].Compression);
    EXPECT_EQ(p.CompressParam, quality[0].CompressParam);
    EXPECT_EQ(p.SampleRate, quality[0].BitRate);
    EXPECT_EQ(p.VasLevel, vas[0].Level);
    EXPECT_EQ(p.VasTime, vas[0].Time);
    EXPECT_EQ(p.PgacMode, amp[0].Mode);
    EXPECT_EQ(p.PgacFastAttack, amp[0].FastAttack);
    EXPECT_EQ(p.PgacSlowRelease, amp[0].SlowRelease);
    EXPECT_EQ(std::string(p.Name.begin(), p.Name.begin() + 4), "Kept");
    // Applying the VAS and amp presets afterwards leaves the quality combo where it was.
    EXPECT_EQ(F.Dialog->cbQuality->currentIndex(), 0);
}

TEST_F(SettingsDialog, AonOnlyLeavesTwoDetectionItems) {
    // The switch is checked before the record is loaded, so loading applies the reduced list.
    F.Dialog->cbAonOnly->setChecked(true);
    TRecSettings s = TSettingsDialogFixture::SampleSettings();
    for (TLineParamPair& pair : s.LineParams)
        if (pair.Tag == 0x7C)
            pair.Value = 0x02; // FSK, which the switch removes
    // With the switch on, the detection list has two items. A stored value that is no longer in
    // the list falls back to index 0.
    F.Load(s);
    EXPECT_EQ(F.Dialog->cbDetectType->count(), 2);
    EXPECT_EQ(F.Dialog->cbDetectType->currentIndex(), 0);
}

TEST_F(SettingsDialog, DealerSwitchesApplyAtOnce) {
    bool hideEditor = false, hideFlash = false;
    // Only the first and fourth arguments of the signal, the editor and flash-drive hide switches,
    // are captured.
    QObject::connect(F.Dialog.get(), &TfrmRecSettings::MainWindowSwitchesChanged,
                     [&](bool editor, bool, bool, bool flash) {
                         hideEditor = editor;
                         hideFlash = flash;
                     });
    F.Dialog->cbSorvane->setChecked(true);
    F.Dialog->cbHideSorvane->setChecked(true);
    // Checking the hide switch unchecks the Sorvane option and hides its box.
    EXPECT_FALSE(F.Dialog->cbSorvane->isChecked());
    EXPECT_TRUE(F.Dialog->cbSorvane->isHidden());

    F.Dialog->cbHideExpert->setChecked(true);
    // Hiding the expert page also disables cbHideAdvExpert.
    EXPECT_FALSE(F.Dialog->IsPageShown(F.Dialog->tsExpert));
    EXPECT_FALSE(F.Dialog->cbHideAdvExpert->isEnabled());

    F.Dialog->cbHideMaskEdit->setChecked(true);
    F.Dialog->cbHideAmpSettings->setChecked(true);
    EXPECT_TRUE(F.Dialog->gbFileMask->isHidden());
    EXPECT_TRUE(F.Dialog->gbCodec->isHidden());

    F.Dialog->cbHideEditor->setChecked(true);
    F.Dialog->cbHideFlash->setChecked(true);
    // Checking these boxes emits the signal at once, without a store or a close.
    EXPECT_TRUE(hideEditor);
    EXPECT_TRUE(hideFlash);
    // Hiding the editor or the flash drive disables the matching disable box.
    EXPECT_FALSE(F.Dialog->cbDisableEditor->isEnabled());
    EXPECT_FALSE(F.Dialog->cbDisableFlash->isEnabled());
}

TEST_F(SettingsDialog, HiddenTabFollowsTheRecorder) {
    EXPECT_FALSE(F.Dialog->IsPageShown(F.Dialog->tsHidden));
    F.Recorder->SetHiddenTabVisible(true);
    ASSERT_TRUE(F.Dialog->IsPageShown(F.Dialog->tsHidden));
    // The hidden page comes back at index 4, with the label "Hidden".
    EXPECT_EQ(F.Dialog->pcSettings->indexOf(F.Dialog->tsHidden), 4);
    EXPECT_EQ(F.Dialog->pcSettings->tabText(4), "Hidden");
}

TEST_F(SettingsDialog, PagesOutOfViewComeBackInTheirPlace) {
    F.Recorder->SetHiddenTabVisible(true);
    F.Dialog->cbHideExpert->setChecked(true);
    // With tsHidden shown and the expert page hidden, four pages remain and tsHidden moves up to
    // index 3.
    EXPECT_EQ(F.Dialog->pcSettings->count(), 4);
    EXPECT_EQ(F.Dialog->pcSettings->widget(3), F.Dialog->tsHidden);
    F.Dialog->cbHideExpert->setChecked(false);
    ASSERT_EQ(F.Dialog->pcSettings->count(), 5);
    // The expert page comes back at index 3, before tsHidden, and keeps its label.
    EXPECT_EQ(F.Dialog->pcSettings->widget(3), F.Dialog->tsExpert);
    EXPECT_EQ(F.Dialog->pcSettings->tabText(3), "Ovik-Expert");
}

TEST_F(SettingsDialog, NonLatinKeyInTheProfileNameShowsTheBalloonOnce) {
    F.Dialog->edProfileName->setText("ab");
    // The event has key code 0 and carries only the Cyrillic text, as an input method would send
    // it.
    QKeyEvent cyrillic(QEvent::KeyPress, 0, Qt::NoModifier, QString::fromUtf8("ж"));
    QCoreApplication::sendEvent(F.Dialog->edProfileName, &cyrillic);
    // The character is swallowed, and the balloon is shown for 3000 ms by Timer1.
    EXPECT_EQ(F.Dialog->edProfileName->text(), "ab");
    EXPECT_TRUE(F.Dialog->IsBalloonShowing());
    EXPECT_TRUE(F.Dialog->Timer1->isActive());
    EXPECT_EQ(F.Dialog->Timer1->interval(), 3000);
    // While a balloon is showing, a second call returns false and shows nothing.
    EXPECT_FALSE(F.Dialog->ShowLatinOnlyBalloon()); // one at a time

    QKeyEvent latin(QEvent::KeyPress, Qt::Key_C, Qt::NoModifier, "c");
    // A Latin key hides the balloon and is typed. setText left the cursor at the end, so the text
    // becomes "abc".
    QCoreApplication::sendEvent(F.Dialog->edProfileName, &latin);
    EXPECT_FALSE(F.Dialog->IsBalloonShowing());
    EXPECT_EQ(F.Dialog->edProfileName->text(), "abc");
}

// Built without the fixture, so these are the values the form has straight after construction.
TEST(SettingsForm, IsPreparedAsDesigned) {
    TfrmRecSettings dialog;
    EXPECT_EQ(dialog.windowTitle(), "Recorder settings");
    EXPECT_EQ(dialog.tcRecSet->count(), 8);
    EXPECT_EQ(dialog.tcRecSet->tabText(7), "Profile 8");
    EXPECT_EQ(dialog.SelectedProfileTab(), -1); // a tab bar always shows one
    EXPECT_EQ(dialog.pcSettings->currentWidget(), dialog.tsGeneral);
    EXPECT_EQ(dialog.cbScale->currentText(), "1");
    // There are 32 request forms: five places, each D or A. The item index in binary gives the
    // letters, high bit first, with 0 as D and 1 as A. For example 10 = 01010 gives DADAD, and 31
    // = 11111 gives AAAAA.
    ASSERT_EQ(dialog.cbReqForms->count(), 32);
    EXPECT_EQ(dialog.cbReqForms->itemText(0), "DDDDD");
    EXPECT_EQ(dialog.cbReqForms->itemText(1), "DDDDA");
    EXPECT_EQ(dialog.cbReqForms->itemText(10), "DADAD");
    EXPECT_EQ(dialog.cbReqForms->itemText(31), "AAAAA");
    ASSERT_EQ(dialog.cbFNMask->count(), 3);
    EXPECT_EQ(dialog.cbFNMask->itemText(2), "recorded [dd mmmm yyyy] at [hh.nn.ss].wav");
    EXPECT_EQ(dialog.actStore->text(), "Store settings");
    EXPECT_EQ(dialog.actDefSettings->toolTip(), "Restore factory settings");
    // findChild finds these only if each control has its object name set.
    for (const char* name :
         {"pcSettings", "tsGeneral", "tsFiles", "tsAdvanced", "tsExpert", "tsHidden", "tcRecSet",
          "edProfileName", "cbDetectType", "seDTMFVoltage", "updnSRR", "cbHideAmpSettings",
          "btnClose", "lbExRes", "rxsePartSize", "Timer1"})
        EXPECT_NE(dialog.findChild<QObject*>(name), nullptr) << name;
}

TEST(SettingsForm, MaskExampleUsesTheExpander) {
    TfrmRecSettings dialog;
    // The stub wraps the mask in angle brackets and adds " raw" when asked, which shows exactly
    // what the dialog passes to the expander.
    dialog.SetMaskExpander(
        [](const QString& mask, bool raw) { return "<" + mask + (raw ? " raw" : "") + ">"; });
    dialog.cbSorvane->setChecked(false);
    // Changing the edit text updates the example label at once.
    dialog.cbFNMask->setEditText("x[rn].wav");
    EXPECT_EQ(dialog.lbExRes->text(), Lang("ExampResStr") + " <x[rn].wav>");
    // The raw format names the file as well: the example follows the box at once.
    dialog.cbSorvane->setChecked(true);
    EXPECT_EQ(dialog.lbExRes->text(), Lang("ExampResStr") + " <x[rn].wav raw>");
}

// Program options -> controls -> options, one flag at a time.
struct TOptionCase {
    const char* Name;
    // A pointer to the option's bool member lets one table drive both loading and saving.
    bool TProgramOptions::*Field;
    // A pointer to the dialog's member holding the checkbox for that option.
    QCheckBox* TfrmRecSettings::*Control;
};

// Each entry becomes one test, named by its Name, through the instantiation below.
const TOptionCase OptionCases[] = {
    {"HideSplitting", &TProgramOptions::HideSplitting, &TfrmRecSettings::cbHideSplitting},
    {"HideMaskEdit", &TProgramOptions::HideMaskEdit, &TfrmRecSettings::cbHideMaskEdit},
    {"SimpleVasSetup", &TProgramOptions::SimpleVasSetup, &TfrmRecSettings::cbSimpleVas},
    {"SimpleQualitySetup", &TProgramOptions::SimpleQualitySetup, &TfrmRecSettings::cbSimpleQuality},
    {"SimpleAmpSetup", &TProgramOptions::SimpleAmpSetup, &TfrmRecSettings::cbSimpleAmp},
    {"DisableFlashDrive", &TProgramOptions::DisableFlashDrive, &TfrmRecSettings::cbDisableFlash},
    {"HideFlashDrive", &TProgramOptions::HideFlashDrive, &TfrmRecSettings::cbHideFlash},
    {"DisableEditor", &TProgramOptions::DisableEditor, &TfrmRecSettings::cbDisableEditor},
    {"HideEditor", &TProgramOptions::HideEditor, &TfrmRecSettings::cbHideEditor},
    {"ShowVoiceParts", &TProgramOptions::ShowVoiceParts, &TfrmRecSettings::cbShowParts},
    {"SkipSilence", &TProgramOptions::SkipSilence, &TfrmRecSettings::cbSkipSilence},
    {"AutoDelete", &TProgramOptions::AutoDelete, &TfrmRecSettings::cbAutoDel},
    {"NonDownOnly", &TProgramOptions::NonDownOnly, &TfrmRecSettings::cbNonDownOnly},
    {"AutoDownload", &TProgramOptions::AutoDownload, &TfrmRecSettings::cbAutoDownload},
    {"SyncTime", &TProgramOptions::SyncTime, &TfrmRecSettings::cbSync},
    {"NonSavedEraseDisable", &TProgramOptions::NonSavedEraseDisable, &TfrmRecSettings::cbDisErase},
    {"HideExpert", &TProgramOptions::HideExpert, &TfrmRecSettings::cbHideExpert},
    {"HideAdvExpert", &TProgramOptions::HideAdvExpert, &TfrmRecSettings::cbHideAdvExpert},
    {"AonOnly", &TProgramOptions::AonOnly, &TfrmRecSettings::cbAonOnly},
    {"SorvaneFormat", &TProgramOptions::SorvaneFormat, &TfrmRecSettings::cbSorvane},
    {"HideSorvaneFormat", &TProgramOptions::HideSorvaneFormat, &TfrmRecSettings::cbHideSorvane},
    {"HideAmpSettings", &TProgramOptions::HideAmpSettings, &TfrmRecSettings::cbHideAmpSettings},
};

class SettingsProgramOption : public ::testing::TestWithParam<TOptionCase> {};

TEST_P(SettingsProgramOption, TravelsThroughItsControlAlone) {
    const TOptionCase& c = GetParam();
    TfrmRecSettings dialog;
    TProgramOptions options;
    options.MaxOutputSize = 100;
    // Only this case's flag is set. The other flags keep their defaults.
    options.*c.Field = true;
    dialog.LoadProgramOptions(options);
    EXPECT_TRUE((dialog.*c.Control)->isChecked());
    TProgramOptions back;
    back.ShowVoiceParts = options.ShowVoiceParts;
    dialog.SaveProgramOptions(back);
    TProgramOptions expected = options;
    // Checking the hide switch of the Sorvane option unchecks the option itself.
    if (c.Field == &TProgramOptions::HideSorvaneFormat)
        expected.SorvaneFormat = false;
    EXPECT_EQ(back.*c.Field, true);
    for (const TOptionCase& other : OptionCases)
        EXPECT_EQ(back.*other.Field, expected.*other.Field) << other.Name;
}

// The generator uses Name, so each test carries its option's name.
INSTANTIATE_TEST_SUITE_P(EveryOption, SettingsProgramOption, ::testing::ValuesIn(OptionCases),
                         [](const auto& info) { return std::string(info.param.Name); });

TEST(SettingsProgramOptions, TextsSizeAndTheShowPartsResult) {
    TfrmRecSettings dialog;
    TProgramOptions options;
    options.FileNameMask = "a_[rn].wav";
    options.DefFolder = "/home/user/Sounds";
    options.MaxOutputSize = 650;
    options.Split = true;
    dialog.LoadProgramOptions(options);
    EXPECT_EQ(dialog.rxsePartSize->Value(), 650);

    TProgramOptions back = options;
    // Nothing was changed in the dialog, so SaveProgramOptions returns false and every field comes
    // back as it was loaded.
    EXPECT_FALSE(dialog.SaveProgramOptions(back));
    EXPECT_EQ(back.FileNameMask, "a_[rn].wav");
    EXPECT_EQ(back.DefFolder, "/home/user/Sounds");
    EXPECT_EQ(back.MaxOutputSize, 650);
    EXPECT_TRUE(back.Split);

    dialog.cbShowParts->setChecked(true);
    dialog.rxsePartSize->SetValue(1024);
    // After cbShowParts is checked and the size is changed, SaveProgramOptions returns true and
    // writes the new size.
    EXPECT_TRUE(dialog.SaveProgramOptions(back));
    EXPECT_EQ(back.MaxOutputSize, 1024);
}

TEST(SettingsProgramOptions, ThePartSizeShowsWhatSplittingIsInEffect) {
    struct TCase {
        std::int64_t Stored;
        const char* Shown;
    } const cases[] = {{0, "no limit"}, {-5, "no limit"}, {1, "1"}, {2048, "2048"}, {5000, "5000"}};
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Stored);
        TfrmRecSettings dialog;
        TProgramOptions options;
        options.MaxOutputSize = c.Stored;
        dialog.LoadProgramOptions(options);
        dialog.show();
        EXPECT_EQ(dialog.rxsePartSize->text(), c.Shown);
        // Untouched, the option stays what it was.
        TProgramOptions back = options;
        dialog.SaveProgramOptions(back);
        // Leaving the edit untouched keeps the stored value, including -5 and 5000.
        EXPECT_EQ(back.MaxOutputSize, c.Stored);
    }
    EXPECT_EQ(Lang("NoLimitStr"), "no limit");
}

TEST(SettingsProgramOptions, NoLimitIsChosenAndLeftLikeAnyOtherSize) {
    TfrmRecSettings dialog;
    TProgramOptions options;
    options.MaxOutputSize = 0;
    dialog.LoadProgramOptions(options);
    dialog.show();
    dialog.rxsePartSize->setFocus(Qt::TabFocusReason);
    QTest::keyClick(dialog.rxsePartSize, Qt::Key_Up);
    // From "no limit", one step up gives 1, so "no limit" sits just below 1.
    EXPECT_EQ(dialog.rxsePartSize->text(), "1");
    TProgramOptions back = options;
    dialog.SaveProgramOptions(back);
    EXPECT_EQ(back.MaxOutputSize, 1);

    // A size typed and never left is taken as the edit holds it: 0 is no limit, more than
    // the edit offers is its largest.
    for (const auto& [typed, stored] : {std::pair{"0", 0}, std::pair{"9999", 2048}}) {
        // The whole text is selected first, so the typed size replaces it instead of adding to it.
        dialog.rxsePartSize->selectAll();
        QTest::keyClicks(dialog.rxsePartSize, typed);
        dialog.SaveProgramOptions(back);
        EXPECT_EQ(back.MaxOutputSize, stored) << typed;
    }
    // Typing 9999 leaves the edit at its largest value, 2048.
    EXPECT_EQ(dialog.rxsePartSize->text(), "2048");
}

TEST(SettingsProgramOptions, SizeTheEditCannotShowStaysUnlessChanged) {
    // The dialog is never shown here. Both sizes, 0 and 5000, must still come back unchanged.
    for (const std::int64_t size : {std::int64_t{0}, std::int64_t{5000}}) {
        TfrmRecSettings dialog;
        TProgramOptions options;
        options.MaxOutputSize = size;
        dialog.LoadProgramOptions(options);
        TProgramOptions back = options;
        dialog.SaveProgramOptions(back);
        EXPECT_EQ(back.MaxOutputSize, size);
    }
}

} // namespace
