// What the settings dialog does with its working copy: store, restore, files, factory
// settings, the enabling rules, the presets, the password edit and the dealer switches.
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTime>
#include <QDialog>
#include <QEvent>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

#include "controls/MySpin.h"
#include "engine/RecClasses.h"
#include "i18n/VexaLang.h"
#include "i18n/VexaLangText.h"
#include "link/DebugLog.h"
#include "link/RecXchange.h"
#include "settings/PositionUpDown.h"
#include "settings/RecSettings.h"
#include "widgets/Mainutils.h"
#include "widgets/MsgBox.h"

namespace {

// Compares only the first MaxPasswordLength bytes of the field with NoPasswordBlock, so both must
// hold at least that many bytes. actRestoreExecute uses the result to choose between an empty
// password edit and PasswordMask.
bool IsNoPassword(const TPasswordField& field) {
    return std::equal(field.begin(), field.begin() + MaxPasswordLength, NoPasswordBlock.begin());
}

} // namespace

// Each radio button of the compression and rate groups leads to the same handler, which reads
// every button again. cbSorvane also leads to cbFNMaskChange, so the example name follows the
// format switch. The preset combos use activated, which only a user's pick emits, so filling the
// controls by code applies no preset. Every dealer checkbox leads to DealerSwitchClick, which
// recomputes all of the switches at once.
void TfrmRecSettings::ConnectHandlers() {
    connect(actStore, &QAction::triggered, this, &TfrmRecSettings::actStoreExecute);
    connect(actRestore, &QAction::triggered, this, &TfrmRecSettings::actRestoreExecute);
    connect(actLoadFromFile, &QAction::triggered, this, &TfrmRecSettings::actLoadFromFileExecute);
    connect(actSaveToFile, &QAction::triggered, this, &TfrmRecSettings::actSaveToFileExecute);
    connect(actDefSettings, &QAction::triggered, this, &TfrmRecSettings::actDefSettingsExecute);

    connect(tcRecSet, &QTabBar::currentChanged, this, &TfrmRecSettings::tcRecSetChange);
    for (QRadioButton* rb : {rbNoCompress, rbADPCM4, rbADPCM2, rbuLaw, rbSR40000, rbSR20000,
                             rbSR13333, rbSR08000, rbSR04000})
        connect(rb, &QRadioButton::clicked, this, &TfrmRecSettings::rbCompressClick);
    connect(cbCyclicRec, &QCheckBox::toggled, this, &TfrmRecSettings::cbCyclicRecClick);
    connect(cbTimerType, &QComboBox::currentIndexChanged, this,
            &TfrmRecSettings::cbTimerTypeChange);
    connect(cbDailyTmr, &QCheckBox::toggled, this, &TfrmRecSettings::cbDailyTmrClick);
    connect(cbVAS, &QCheckBox::toggled, this, &TfrmRecSettings::cbVASClick);
    connect(cbAGC, &QCheckBox::toggled, this, &TfrmRecSettings::cbAGCClick);
    connect(cbAutoDownload, &QCheckBox::toggled, this, &TfrmRecSettings::cbAutoDownloadClick);
    connect(cbDetectType, &QComboBox::currentIndexChanged, this,
            &TfrmRecSettings::cbDetectTypeChange);
    connect(cbDisErase, &QCheckBox::toggled, this, &TfrmRecSettings::cbDisEraseClick);
    connect(cbSimpleQuality, &QCheckBox::toggled, this, &TfrmRecSettings::cbSimpleQualityClick);
    connect(cbSimpleVas, &QCheckBox::toggled, this, &TfrmRecSettings::cbSimpleVasClick);
    connect(cbSimpleAmp, &QCheckBox::toggled, this, &TfrmRecSettings::cbSimpleAmpClick);
    connect(cbQuality, &QComboBox::activated, this, &TfrmRecSettings::cbQualityChange);
    connect(cbVasPreset, &QComboBox::activated, this, &TfrmRecSettings::cbVasPresetChange);
    connect(cbAmpPreset, &QComboBox::activated, this, &TfrmRecSettings::cbAmpPresetChange);
    connect(cbFNMask, &QComboBox::editTextChanged, this, &TfrmRecSettings::cbFNMaskChange);
    connect(cbSorvane, &QCheckBox::toggled, this, &TfrmRecSettings::cbFNMaskChange);
    connect(btnAGCSet, &QPushButton::clicked, this, &TfrmRecSettings::btnAGCSetClick);
    connect(btnBrowse, &QPushButton::clicked, this, &TfrmRecSettings::btnBrowseClick);
    for (TPositionUpDown* upDown :
         {updnGain, updnFAR, updnFRR, updnSAR, updnSRR, updnOffVol, updnOffTime})
        connect(upDown, &TPositionUpDown::valueChanged, this, &TfrmRecSettings::UpdateAmpTexts);
    for (QCheckBox* check :
         {cbHideEditor, cbDisableEditor, cbDisableFlash, cbHideFlash, cbHideMaskEdit,
          cbHideSplitting, cbHideExpert, cbHideAdvExpert, cbHideSorvane, cbHideAmpSettings})
        connect(check, &QCheckBox::toggled, this, &TfrmRecSettings::DealerSwitchClick);
}

// --- Profile tabs ---------------------------------------------------------------------------

void TfrmRecSettings::tcRecSetChange(int index) {
    // The edits of the tab left go into the working copy first.
    if (FShownTab >= 0)
        ControlsToRecSettings(FSettings);
    // Kept so the next change knows whether a tab was shown whose controls must first be copied
    // back.
    FShownTab = index;
    // A negative index means no tab is current; FShownTab is then negative, so the next change
    // copies nothing back.
    if (index < 0)
        return;
    // The tab index is the profile number, and the controls are then refilled from that profile of
    // the working copy.
    FSettings.CurrentProfile = static_cast<std::uint8_t>(index);
    RecSettingsToControls(FSettings);
}

// Signals are blocked so that tcRecSetChange does not copy the old controls over a record just
// taken in. FShownTab is read back from the tab bar rather than taken from index, since the bar
// may not accept the index asked for. Callers fill the controls themselves afterwards.
void TfrmRecSettings::SelectProfileTab(int index) {
    const QSignalBlocker blocker(tcRecSet);
    tcRecSet->setCurrentIndex(index);
    FShownTab = tcRecSet->currentIndex();
}

// --- Store and restore ----------------------------------------------------------------------

void TfrmRecSettings::actStoreExecute() {
    // The password edit commits its text only on FocusOut, so a password still being typed is
    // committed here first. That sets FPendingPassword and FPasswordChanged.
    if (edPassword->hasFocus())
        edPasswordExit();
    // The edits reach the working copy before the recorder check, so they are kept even when no
    // recorder is found.
    ControlsToRecSettings(FSettings);
    if (!RecorderAvailable())
        return;
    // A new password is only taken after it is typed a second time. If the prompt is cancelled, is
    // missing or gets a different text, a message is shown and the store still goes on with the
    // password field unchanged.
    if (FPasswordChanged) {
        const std::optional<QString> entered =
            FPrompts.Password ? FPrompts.Password(Lang("PwdChangeStr")) : std::nullopt;
        if (!entered) {
            Message(Lang("PwdNotChangedStr"), MB_OK);
        } else if (*entered != FPendingPassword) {
            Message(Lang("ValuesNotEqualStr"), MB_OK);
        } else {
            // The text is cut to MaxPasswordLength characters and turned into a std::string before
            // it is made into the fixed field.
            const std::string pending =
                FPendingPassword.left(static_cast<int>(MaxPasswordLength)).toStdString();
            const std::optional<TPasswordField> field = MakePasswordField(pending);
            if (field)
                FSettings.Password = *field;
            else
                Message(Lang("PwdNotChangedStr"), MB_OK); // not printable ASCII
        }
    }
    // On failure StoreToRecorder has already shown the error, and the flags stay set so the dialog
    // still counts as changed.
    if (!StoreToRecorder(FSettings))
        return;
    Message(Lang("SettingsAppliedStr"), MB_OK);
    // After a good store the recorder object holds the stored record, so restoring refills the
    // controls from exactly what was sent.
    actRestoreExecute();
    FModified = false;
    FPasswordChanged = false;
}

// The working copy is dropped and replaced by the recorder object's record; nothing is read from
// the device here.
void TfrmRecSettings::actRestoreExecute() {
    FPasswordChanged = false;
    if (!FRecorder)
        return;
    FSettings = FRecorder->Settings();
    // A record whose CurrentProfile is not below ProfileCount shows tab 0.
    SelectProfileTab(
        FSettings.CurrentProfile < TRecSettings::ProfileCount ? FSettings.CurrentProfile : 0);
    // PasswordMask stands for a set password without showing it; edPasswordExit ignores text equal
    // to the mask.
    edPassword->setText(IsNoPassword(FSettings.Password) ? QString() : PasswordMask);
    RecSettingsToControls(FSettings);
    ControlsToRecSettings(FSettings);
    FRecorder->Settings() = FSettings;
    // Selecting all lets the first key typed replace the mask.
    edPasswordEnter();
}

// --- Profile files and factory settings -----------------------------------------------------

void TfrmRecSettings::actSaveToFileExecute() {
    if (!RecorderAvailable())
        return; // the file names the recorder's model
    const QString filter = Lang("RecProfileFileFilterStr");
    // The suffix is taken from the second '|'-separated field of the filter, after its last '.'.
    // For example, "Profiles (*.rps)|*.rps" gives "*.rps" and then "rps".
    const QString suffix = filter.section('|', 1, 1).section('.', -1);
    // The first argument true asks for a save name. Without a FileName prompt the name is empty
    // and the action ends without a message.
    const QString fileName = FPrompts.FileName ? FPrompts.FileName(true, FileDialogFilter(filter),
                                                                   suffix, FProgramFolder)
                                               : QString();
    // The recorder is checked again because it may have gone while the file prompt was open.
    if (fileName.isEmpty() || !RecorderAvailable())
        return;
    // The shown tab's unstored edits go into the file as well.
    ControlsToRecSettings(FSettings);
    FRecorder->SaveProfileFile(fileName.toStdString(), FSettings);
}

// Loading fills only the working copy and the controls; nothing reaches the recorder until Store.
void TfrmRecSettings::actLoadFromFileExecute() {
    if (!RecorderAvailable())
        return;
    const QString filter = Lang("RecProfileFileFilterStr");
    const QString suffix = filter.section('|', 1, 1).section('.', -1);
    const QString fileName = FPrompts.FileName ? FPrompts.FileName(false, FileDialogFilter(filter),
                                                                   suffix, FProgramFolder)
                                               : QString();
    if (fileName.isEmpty() || !RecorderAvailable())
        return;
    if (!FRecorder->LoadProfileFile(fileName.toStdString(), FSettings))
        return;
    // The tab is switched with signals blocked, so the controls of the old tab are not written
    // over the loaded record.
    SelectProfileTab(
        FSettings.CurrentProfile < TRecSettings::ProfileCount ? FSettings.CurrentProfile : 0);
    RecSettingsToControls(FSettings);
}

// Factory settings go to the recorder at once, after a yes to the question. Edits in the working
// copy are then dropped by actRestoreExecute.
void TfrmRecSettings::actDefSettingsExecute() {
    if (!RecorderAvailable() || Message(Lang("RestoreDefSetStr"), MB_YESNO) != IDYES)
        return;
    // A copy of the recorder object's record is what LoadDefaultProfile fills; if loading or
    // storing fails the dialog is left as it was.
    TRecSettings factory = FRecorder->Settings();
    if (!FRecorder->LoadDefaultProfile(factory) || !StoreToRecorder(factory))
        return;
    actRestoreExecute();
}

bool TfrmRecSettings::RecorderAvailable() {
    // The main window may have lost the recorder while the dialog was open.
    if (FRecorder != nullptr)
        return true;
    Message(Lang("CantFindRecorderStr"), MB_ICONERROR);
    return false;
}

// StoreSettings takes no argument, so the record is first placed in the recorder object, and
// before is kept to undo that placement. Returns true only when StoreSettings returns without
// throwing.
bool TfrmRecSettings::StoreToRecorder(const TRecSettings& record) {
    const TRecSettings before = FRecorder->Settings();
    try {
        FRecorder->Settings() = record;
        const TWaitCursor wait;
        FRecorder->StoreSettings();
        return true;
    } catch (const TERecXchange& error) {
        ReadBackAfterFailedStore(before);
        Message(ExceptionBoxText(error), MB_ICONERROR);
    } catch (const std::exception& error) {
        // Refused before any exchange (busy, unusable password): the recorder keeps its record.
        FRecorder->Settings() = before;
        Message(QString::fromStdString(error.what()), MB_ICONERROR);
    }
    return false;
}

void TfrmRecSettings::ReadBackAfterFailedStore(const TRecSettings& before) {
    // The store may have stopped part-way: what the recorder holds is read again, over what
    // the object held before (the password is never read back; the old one stays).
    FRecorder->Settings() = before;
    try {
        const TWaitCursor wait;
        FRecorder->ReadSettings();
    } catch (const std::exception& error) {
        // A failed read-back is only logged; the object keeps before.
        WriteDebugLog(std::string("Settings not read back after a failed store: ") + error.what());
    }
}

// --- Closing ----------------------------------------------------------------------------------

void TfrmRecSettings::FormClose() {
    if (FRecorder) {
        // A password typed and not yet left counts as entered, as for a store; a new one
        // not stored yet is a change as much as a byte of the record is.
        if (edPassword->hasFocus())
            edPasswordExit();
        const TRecSettings stored = FRecorder->Settings();
        ControlsToRecSettings(FSettings);
        // Two records count as equal when their serialized bytes are equal.
        const bool changed = FSettings.ToBytes() != stored.ToBytes() || FPasswordChanged;
        if (changed && Message(Lang("SettingsNotSaved"), MB_YESNO) == IDYES)
            actStoreExecute();
    }
    // Runs even without a recorder, so the balloon label does not stay on screen after the dialog.
    HideLatinOnlyBalloon();
}

// Accepting or rejecting goes through FormClose first, so the unsaved-settings question and any
// store happen while the dialog is still open.
void TfrmRecSettings::done(int result) {
    FormClose();
    TCustomRecSettingsForm::done(result);
}

// --- Enabling and visibility ------------------------------------------------------------------

void TfrmRecSettings::rbCompressClick() {
    // u-law alone uses the scale. ADPCM at either width rules out the three high rates, so ADPCM4
    // with 20000 checked is moved to 8000, and those rate buttons are disabled.
    const bool uLaw = rbuLaw->isChecked();
    lbScale->setEnabled(uLaw);
    cbScale->setEnabled(uLaw);
    const bool adpcm = rbADPCM2->isChecked() || rbADPCM4->isChecked();
    if (adpcm && (rbSR13333->isChecked() || rbSR20000->isChecked() || rbSR40000->isChecked()))
        rbSR08000->setChecked(true);
    for (QRadioButton* rb : {rbSR13333, rbSR20000, rbSR40000})
        rb->setEnabled(!adpcm);
    // The round trip brings the other controls in line with the new compression. While the
    // controls are being filled it is skipped, so it does not run inside a fill.
    if (!FFilling) {
        ControlsToRecSettings(FSettings);
        RecSettingsToControls(FSettings);
    }
}

void TfrmRecSettings::cbCyclicRecClick() {
    lbCycleLen->setEnabled(cbCyclicRec->isChecked());
    rxseCycleLen->setEnabled(cbCyclicRec->isChecked());
}

void TfrmRecSettings::cbTimerTypeChange() {
    const int item = cbTimerType->currentIndex();
    // A once timer enables its dates; any item above TimerItemOff enables the start and stop times
    // and their labels.
    const bool once = item == TimerItemOnce;
    const bool anyTimer = item > TimerItemOff;
    dtpOnceTmrDateOn->setEnabled(once);
    dtpOnceTmrDateOff->setEnabled(once);
    for (QWidget* widget : std::initializer_list<QWidget*>{dtpOnceTmrTimeOn, dtpOnceTmrTimeOff,
                                                           lbOnceTimerStart, lbOnceTimerStop})
        widget->setEnabled(anyTimer);
}

void TfrmRecSettings::cbDailyTmrClick() {
    dtpDailyTmrTimeOn->setEnabled(cbDailyTmr->isChecked());
    dtpDailyTmrTimeOff->setEnabled(cbDailyTmr->isChecked());
}

void TfrmRecSettings::cbVASClick() {
    const bool on = cbVAS->isChecked();
    for (QWidget* widget : std::initializer_list<QWidget*>{
             updnOffVol, edOffVol, edOffTime, updnOffTime, lbSensibility, cbVasPreset, lbVasSec,
             lbVasLevel, lbVasTime, lbVasDb})
        widget->setEnabled(on);
}

void TfrmRecSettings::cbAGCClick() {
    const bool on = cbAGC->isChecked();
    for (QWidget* widget :
         std::initializer_list<QWidget*>{btnAGCSet, lbFAR, lbFRR, lbSAR, lbSRR, edFAR, edFRR, edSAR,
                                         edSRR, updnFAR, updnFRR, updnSAR, updnSRR})
        widget->setEnabled(on);
}

void TfrmRecSettings::cbAutoDownloadClick() {
    cbAutoDel->setEnabled(cbAutoDownload->isChecked());
    cbNonDownOnly->setEnabled(cbAutoDownload->isChecked());
}

void TfrmRecSettings::cbDetectTypeChange() {
    const int item = cbDetectType->currentIndex();
    // These controls are shown or hidden rather than enabled. The length and digit-count fields
    // and the advanced panel belong to the Russian item, the DTMF panel to the DTMF item, and
    // other items hide both.
    const bool russian = item == DetectRussian;
    for (QWidget* widget : std::initializer_list<QWidget*>{lbNumLen, seNumLen, lbMinDigCount,
                                                           seMinDigCount, pnlAdvAON})
        widget->setVisible(russian);
    pnlAdvDTMF->setVisible(item == DetectDtmf);
}

void TfrmRecSettings::cbDisEraseClick() {
    // Only marks the dialog changed; the checkbox value itself is taken by ControlsToRecSettings.
    FModified = true;
}

void TfrmRecSettings::cbSimpleQualityClick() {
    // Simple mode swaps the compression and bit-rate groups for the single quality group.
    const bool simple = cbSimpleQuality->isChecked();
    gbCompression->setVisible(!simple);
    gbBitRate->setVisible(!simple);
    gbQuality->setVisible(simple);
}

void TfrmRecSettings::cbSimpleVasClick() {
    // Simple mode swaps the numeric level and time fields for the preset combo.
    const bool simple = cbSimpleVas->isChecked();
    cbVasPreset->setVisible(simple);
    lbSensibility->setVisible(simple);
    for (QWidget* widget :
         std::initializer_list<QWidget*>{edOffVol, updnOffVol, edOffTime, updnOffTime, lbVasLevel,
                                         lbVasTime, lbVasDb, lbVasSec})
        widget->setVisible(!simple);
}

void TfrmRecSettings::cbSimpleAmpClick() {
    // Simple mode also hides cbAGC and the rates button, leaving only the preset combo.
    const bool simple = cbSimpleAmp->isChecked();
    for (QWidget* widget :
         std::initializer_list<QWidget*>{lbFAR, lbFRR, lbSAR, lbSRR, cbAGC, edFAR, edFRR, edSAR,
                                         edSRR, updnFAR, updnFRR, updnSAR, updnSRR, btnAGCSet})
        widget->setVisible(!simple);
    lbAmpPreset->setVisible(simple);
    cbAmpPreset->setVisible(simple);
}

// --- Presets ----------------------------------------------------------------------------------

void TfrmRecSettings::ApplyPresetToScratch(const std::function<void(TRecProfile&)>& apply) {
    // The preset changes only the controls; FSettings takes it in at the next
    // ControlsToRecSettings, such as a tab change or a store. Copying the controls into the
    // scratch copy first keeps other unsaved edits through the refill.
    if (FFilling)
        return;
    // The scratch copy starts from the working copy, so that the profile shown (byte 308)
    // is the one the preset goes into.
    TRecSettings scratch = FSettings;
    ControlsToRecSettings(scratch);
    const std::size_t index =
        scratch.CurrentProfile < TRecSettings::ProfileCount ? scratch.CurrentProfile : 0;
    apply(scratch.Profiles[index]);
    RecSettingsToControls(scratch);
}

void TfrmRecSettings::cbQualityChange() {
    const int item = cbQuality->currentIndex();
    // The index is checked against the recorder's preset count. The preset is copied before the
    // lambda takes it by reference, which is sound because ApplyPresetToScratch runs the lambda
    // before returning.
    if (!FRecorder || item < 0 || item >= FRecorder->GetQualityPresets().Count())
        return;
    const TQualityPreset preset = FRecorder->GetQualityPresets()[item];
    ApplyPresetToScratch([&](TRecProfile& p) { ApplyQualityPreset(preset, p); });
}

void TfrmRecSettings::cbVasPresetChange() {
    const int item = cbVasPreset->currentIndex();
    if (!FRecorder || item < 0 || item >= FRecorder->GetVasPresets().Count())
        return;
    const TVasPreset preset = FRecorder->GetVasPresets()[item];
    ApplyPresetToScratch([&](TRecProfile& p) { ApplyVasPreset(preset, p); });
}

void TfrmRecSettings::cbAmpPresetChange() {
    const int item = cbAmpPreset->currentIndex();
    if (!FRecorder || item < 0 || item >= FRecorder->GetAmpPresets().Count())
        return;
    const TAmpPreset preset = FRecorder->GetAmpPresets()[item];
    ApplyPresetToScratch([&](TRecProfile& p) { ApplyAmpPreset(preset, p); });
}

// --- File-name mask and folder ----------------------------------------------------------------

void TfrmRecSettings::cbFNMaskChange() {
    // Without FMaskExpander the raw mask is shown as the example.
    const QString mask = cbFNMask->currentText();
    // The name as a download writes it, in the format chosen beside the mask.
    lbExRes->setText(Lang("ExampResStr") + " " +
                     (FMaskExpander ? FMaskExpander(mask, cbSorvane->isChecked()) : mask));
}

void TfrmRecSettings::btnBrowseClick() {
    if (!FPrompts.Folder)
        return;
    // An empty result means no folder was chosen, and the edit keeps its text.
    const QString folder = FPrompts.Folder(Lang("SelectDefFolderStr"), edDefFolder->text());
    if (!folder.isEmpty())
        edDefFolder->setText(folder);
}

// --- Password ---------------------------------------------------------------------------------

void TfrmRecSettings::edPasswordEnter() {
    edPassword->selectAll();
}

// Text equal to the mask means the edit was not touched, so the pending password stays as it was.
void TfrmRecSettings::edPasswordExit() {
    const QString text = edPassword->text();
    if (text == PasswordMask)
        return;
    FPendingPassword = text;
    // The typed text is compared with the password decoded from the recorder object, or with an
    // empty string when there is no recorder or the field does not decode. For example, a stored
    // "abc" and a typed "abc" leave FPasswordChanged false, though FModified is still set.
    QString old;
    if (FRecorder) {
        const std::optional<std::string> stored = PasswordFromField(FRecorder->Settings().Password);
        old = stored ? QString::fromStdString(*stored) : QString();
    }
    FPasswordChanged = FPendingPassword != old;
    FModified = true;
    // Empty text means no password and is left empty. Any other text is masked, so the next exit
    // sees the mask and keeps FPendingPassword.
    if (!text.isEmpty())
        edPassword->setText(PasswordMask);
}

// --- Once timer -------------------------------------------------------------------------------

void TfrmRecSettings::dtpOnceTmrDateOnEnter() {
    // A start date in the past or 7 or more days ahead is reset to now. For example, a start 10
    // days ahead gives startDays 10, so the start date and time become the current ones. The stop
    // date must then fall 0 to 6 days after the start, or it takes the start date and time.
    const QDateTime now = QDateTime::currentDateTime();
    const qint64 startDays = now.date().daysTo(dtpOnceTmrDateOn->date());
    if (startDays < 0 || startDays >= 7) {
        dtpOnceTmrDateOn->setDate(now.date());
        dtpOnceTmrTimeOn->setTime(now.time());
    }
    const qint64 stopDays = dtpOnceTmrDateOn->date().daysTo(dtpOnceTmrDateOff->date());
    if (stopDays < 0 || stopDays >= 7) {
        dtpOnceTmrDateOff->setDate(dtpOnceTmrDateOn->date());
        dtpOnceTmrTimeOff->setTime(dtpOnceTmrTimeOn->time());
    }
}

// --- Amplifier rate window --------------------------------------------------------------------

void TfrmRecSettings::btnAGCSetClick() {
    QDialog window(this, Qt::Tool);
    window.setObjectName("frmAGCRates");
    window.setWindowTitle(btnAGCSet->text());
    auto* layout = new QVBoxLayout(&window);
    // The panel's place in gbCodec's layout is noted before adding it to the window's layout takes
    // it out of the old one.
    QLayout* home = gbCodec->layout();
    const int homeIndex = home->indexOf(pnlRates);
    layout->addWidget(pnlRates);
    pnlRates->show();
    auto* ok = new QPushButton("OK", &window);
    ok->setObjectName("OKBtn");
    ok->setDefault(true);
    connect(ok, &QPushButton::clicked, &window, &QDialog::accept);
    layout->addSpacing(10);
    layout->addWidget(ok, 0, Qt::AlignHCenter);
    window.adjustSize();
    window.move(geometry().center() - window.rect().center());
    KeepOnScreen(window);
    // The panel is parented back to gbCodec before window, a stack object, is destroyed, so it is
    // not deleted with the window. If the old layout is not a box layout, the panel is reparented
    // but not put back into a layout.
    window.exec();
    // Back to the group, in its old place.
    pnlRates->setParent(gbCodec);
    if (auto* box = qobject_cast<QBoxLayout*>(home))
        box->insertWidget(homeIndex, pnlRates);
    pnlRates->show();
}

// --- Profile name balloon ---------------------------------------------------------------------

bool TfrmRecSettings::IsBalloonShowing() const {
    return FBalloon != nullptr;
}

// Returns false when a balloon is already shown. It is a tooltip-style label placed 10 px right of
// and 3 px below the bottom of the profile-name edit, and Timer1 is started with it.
bool TfrmRecSettings::ShowLatinOnlyBalloon() {
    if (FBalloon)
        return false;
    auto* balloon = new QLabel(Lang("LatinSymOnlyStr"), this, Qt::ToolTip);
    balloon->setObjectName("LatinOnlyBalloon");
    balloon->setStyleSheet("QLabel { background: #ffffe1; color: black; border: 1px solid "
                           "#767676; padding: 4px; }");
    balloon->adjustSize();
    balloon->move(edProfileName->mapToGlobal(QPoint(10, edProfileName->height() + 3)));
    balloon->show();
    FBalloon = balloon;
    Timer1->start();
    return true;
}

void TfrmRecSettings::HideLatinOnlyBalloon() {
    // The label is removed with deleteLater, since this can run from inside the filter handling
    // that label's key press.
    Timer1->stop();
    if (FBalloon) {
        FBalloon->deleteLater();
        FBalloon = nullptr;
    }
}

void TfrmRecSettings::changeEvent(QEvent* event) {
    // On a locale change the date edits take the program's date format for the new locale.
    if (event->type() == QEvent::LocaleChange)
        for (QDateEdit* date : {dtpOnceTmrDateOn, dtpOnceTmrDateOff})
            date->setDisplayFormat(ProgramDateFormat(locale()));
    TCustomRecSettingsForm::changeEvent(event);
}

bool TfrmRecSettings::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edProfileName) {
        if (event->type() == QEvent::KeyPress) {
            auto* key = static_cast<QKeyEvent*>(event);
            HideLatinOnlyBalloon();
            const QString text = key->text();
            // Each key press first hides the balloon. A key whose text starts beyond 0x7E ('~')
            // shows it and is swallowed, while keys with no text, such as arrows, pass through.
            if (!text.isEmpty() && text.at(0).unicode() > 0x7E) {
                ShowLatinOnlyBalloon();
                return true; // the character is discarded
            }
        } else if (event->type() == QEvent::FocusOut) {
            HideLatinOnlyBalloon();
        }
    } else if (watched == edPassword) {
        // Selection waits for the event loop so it runs after the edit's own focus handling, which
        // could otherwise undo it.
        if (event->type() == QEvent::FocusIn)
            QTimer::singleShot(0, edPassword, [this] { edPasswordEnter(); });
        else if (event->type() == QEvent::FocusOut)
            edPasswordExit();
    } else if (watched == dtpOnceTmrDateOn && event->type() == QEvent::FocusIn) {
        dtpOnceTmrDateOnEnter();
    }
    // The event is never consumed here except for a rejected key.
    return TCustomRecSettingsForm::eventFilter(watched, event);
}

// --- Hidden page ------------------------------------------------------------------------------

void TfrmRecSettings::SetHiddenTabVisible(bool visible) {
    SetPageShown(tsHidden, visible);
}

bool TfrmRecSettings::IsPageShown(const QWidget* page) const {
    // indexOf gives -1 for a page taken out of the tab widget.
    return pcSettings->indexOf(page) >= 0;
}

// A tab that is only made invisible is still reached by Ctrl+Tab, so a page out of view is
// taken out of the tab widget. Meanwhile its caption waits in the page's "Caption" property,
// where a language switch translates it, and it goes back in at its place among the pages.
void TfrmRecSettings::SetPageShown(QWidget* page, bool shown) {
    const int index = pcSettings->indexOf(page);
    // A page already in the state asked for is left alone.
    if (shown == (index >= 0))
        return;
    if (!shown) {
        page->setProperty("Caption", pcSettings->tabText(index));
        pcSettings->removeTab(index);
        return;
    }
    // The page goes after every earlier page in FPages that is shown now. For example, with FPages
    // A, B, C where A is shown and B is hidden, showing C puts it at 1.
    int at = 0;
    for (QWidget* other : FPages) {
        if (other == page)
            break;
        if (IsPageShown(other))
            ++at;
    }
    pcSettings->insertTab(at, page, page->property("Caption").toString());
}

// Every switch is recomputed from every box, whichever one was toggled. Hiding the editor or the
// flash item disables its disable box, and hiding the expert page disables the advanced-expert
// box, though gbAdvancedAON still follows that box's own state. Unchecking cbSorvane toggles it,
// so cbFNMaskChange refreshes the example. The four main-window switches go out in one signal.
void TfrmRecSettings::DealerSwitchClick() {
    cbDisableEditor->setEnabled(!cbHideEditor->isChecked());
    cbDisableFlash->setEnabled(!cbHideFlash->isChecked());
    gbFileMask->setVisible(!cbHideMaskEdit->isChecked());
    gbSplitting->setVisible(!cbHideSplitting->isChecked());
    SetPageShown(tsExpert, !cbHideExpert->isChecked());
    cbHideAdvExpert->setEnabled(!cbHideExpert->isChecked());
    gbAdvancedAON->setVisible(!cbHideAdvExpert->isChecked());
    if (cbHideSorvane->isChecked())
        cbSorvane->setChecked(false);
    cbSorvane->setVisible(!cbHideSorvane->isChecked());
    gbCodec->setVisible(!cbHideAmpSettings->isChecked());
    emit MainWindowSwitchesChanged(cbHideEditor->isChecked(), cbDisableEditor->isChecked(),
                                   cbDisableFlash->isChecked(), cbHideFlash->isChecked());
}
