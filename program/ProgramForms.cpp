#include "program/ProgramForms.h"

#include <QCoreApplication>
#include <QLabel>
#include <QPushButton>

#include "i18n/VexaLang.h"
#include "platform/SystemTime.h"
#include "transfer/FileNameMask.h"
#include "ui/SoundInfoFrm.h"
#include "widgets/Mainutils.h"

namespace {

// Centred over the main window, kept wholly on the screen.
void CentreOver(QWidget& dialog, const QWidget& main) {
    dialog.adjustSize();
    const QRect frame = main.frameGeometry();
    dialog.move(frame.left() + (frame.width() - dialog.width()) / 2,
                frame.top() + (frame.height() - dialog.height()) / 2);
    KeepOnScreen(dialog);
}

// Long operations show the progress form; its Cancel asks the main window to stop.
void ConnectProgressForm(TfrmQuorvMain& main, TfrmStatus& status, TMainFormSeams& seams) {
    QObject::connect(&status, &TfrmStatus::CancelClicked, &main, [&main] { main.RequestCancel(); });
    seams.ShowProgress = [&main, &status](const QString& text, bool cancelAllowed) {
        // The form has no translation of its own: its one button is Qt's Cancel.
        status.Button1->setText(QCoreApplication::translate("QPlatformTheme", "Cancel"));
        status.Button1->setEnabled(cancelAllowed);
        status.lbStatus->setText(text);
        status.SetProgress(0);
        status.SetKeepFocus(true);
        // A form that went down with the program at the end of the last operation opens as
        // it should, unless the program is still down.
        if (!main.isMinimized())
            status.setWindowState(status.windowState() & ~Qt::WindowMinimized);
        status.show();
        status.repaint();
    };
    // A new label (the upload's rate) keeps the estimate and a Cancel already pressed.
    seams.SetProgressText = [&status](const QString& text) { status.lbStatus->setText(text); };
    seams.SetProgress = [&status](int percent) { status.SetProgress(float(percent)); };
    seams.CloseProgress = [&status] {
        status.SetKeepFocus(false);
        status.hide();
    };
}

// The recorder hands itself to the settings dialog and restores it through the main
// window's seams; the Settings action shows it with the current options. The dialog's
// dealer switches act on the main window at once, and its mask example expands the mask.
void ConnectSettingsDialog(TfrmQuorvMain& main, TfrmRecSettings& dialog, TMainFormSeams& seams) {
    const TRecSettingsCallbacks callbacks = RecSettingsCallbacks(dialog);
    seams.AttachSettings = callbacks.AttachRecorder;
    seams.DetachSettings = callbacks.DetachRecorder;
    seams.RestoreSettings = callbacks.RestoreSettings;
    seams.SetSettingsHiddenTab = callbacks.SetHiddenTabVisible;
    seams.ExecSettingsDialog = [&main, &dialog] {
        CentreOver(dialog, main);
        dialog.actRestoreExecute();
        dialog.exec();
        return dialog.SaveProgramOptions(ProgramOptions);
    };
    QObject::connect(&dialog, &TfrmRecSettings::MainWindowSwitchesChanged, &main,
                     &TfrmQuorvMain::ApplyDealerSwitches);
    dialog.SetMaskExpander(MaskExampleFileName);
}

} // namespace

QString MaskExampleFileName(const QString& mask, bool raw) {
    const std::string callText =
        GetLangConstant("OutcomingCallStr") + " " + GetLangConstant("TelNumberStr") + "1234567 ";
    return QString::fromStdString(DownloadFileName(mask.toStdString(), LocalTimeNow(),
                                                   "SN123OCV345", 1, NoVoicePart, callText, raw));
}

TProgramForms::TProgramForms() {
    frmQuorvMain.UseStartForms(&frmRename, &AboutBox, &PasswordDlg);
    TMainFormSeams seams;
    ConnectSettingsDialog(frmQuorvMain, frmRecSettings, seams);
    ConnectProgressForm(frmQuorvMain, frmStatus, seams);
    seams.ShowSoundInfo = [this](const QString& path) { ShowSoundInfo(&frmQuorvMain, path); };
    seams.DestroySettingsBalloon = [this] { frmRecSettings.HideLatinOnlyBalloon(); };
    frmQuorvMain.SetFormSeams(std::move(seams));
}

TProgramForms::~TProgramForms() {
    frmQuorvMain.DisconnectRecorder();
    frmQuorvMain.SetFormSeams(TMainFormSeams{});
}

void TProgramForms::Start(const QString& programPath) {
    frmQuorvMain.InitMainForm(programPath);
    // The settings dialog shows the program options from now on; the switches it holds act
    // on the main window as loaded.
    frmRecSettings.LoadProgramOptions(ProgramOptions);
    frmQuorvMain.ApplyDealerSwitches(ProgramOptions.HideEditor, ProgramOptions.DisableEditor,
                                     ProgramOptions.DisableFlashDrive,
                                     ProgramOptions.HideFlashDrive);
}
