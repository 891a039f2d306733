// The main window's connection handling: the recorder object's life, the polling pass, the
// password loop, waiting for recorder operations and the status panel.

#include <algorithm>
#include <chrono>
#include <thread>

#include <QAction>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMenu>
#include <QProgressBar>
#include <QThread>
#include <QTimer>
#include <QTreeView>

#include "engine/ConnectionKinds.h"
#include "engine/RecClasses.h"
#include "engine/Recinterface.h"
#include "engine/RecorderUi.h"
#include "i18n/VexaLang.h"
#include "i18n/VexaLangText.h"
#include "link/RecXchange.h"
#include "platform/PosixFile.h"
#include "transfer/TransferController.h"
#include "ui/Fileutils.h"
#include "ui/FmtChoose.h"
#include "ui/QtTranslations.h"
#include "ui/Quorv_main.h"
#include "ui/SoundInfoAnalysis.h"
#include "widgets/Mainutils.h"
#include "widgets/MsgBox.h"
#include "widgets/NameIconProvider.h"
#include "widgets/PassDlg.h"

namespace {

// Returns an empty text for a kind that FindConnectionKind does not find. A kind without a label
// constant shows the chosen image's file name without its folder, so "/tmp/rec.img" gives
// "rec.img". Any other kind shows its constant in the current language.
QString RecorderPaneLabel(std::int32_t kind) {
    const TConnectionKindInfo* info = FindConnectionKind(kind);
    if (info == nullptr)
        return {};
    if (info->PaneLabelConstant == nullptr)
        return QFileInfo(ProgramOptions.ImageFileName).fileName();
    return Lang(info->PaneLabelConstant);
}

// The image the recorder object is pointed at: the demo kind's own, else the chosen one.
std::string RecorderImageName(std::int32_t kind) {
    // Demo kinds always use DemoImageName, whatever image is chosen. Every other kind takes
    // ProgramOptions.ImageFileName, converted by toStdString.
    return IsDemoConnection(kind) ? std::string(DemoImageName)
                                  : ProgramOptions.ImageFileName.toStdString();
}

// The UI side of the recorder: the upload-format question, messages and the hand-over to
// the settings dialog.
class TMainRecorderUi : public TRecorderUi {
public:
    // Keeps a reference to the window. The window owns this object through RecorderUi (see
    // InstallRecorderUi), so the reference stays valid while the object lives.
    explicit TMainRecorderUi(TfrmQuorvMain& main) : Main(main) {}

    // The records' mode texts name the compression in the current language.
    std::string CompressionCaption(std::uint8_t sourceCompression) override {
        return SourceCompressionName(sourceCompression).toStdString();
    }

    // Each settings call is passed on only when the window's FormSeams has that hook set. Where
    // the hook is empty, the call does nothing.
    void AttachRecorder(TRecorder* recorder) override {
        if (Main.FormSeams().AttachSettings)
            Main.FormSeams().AttachSettings(recorder);
    }
    void DetachRecorder(TRecorder* recorder) override {
        if (Main.FormSeams().DetachSettings)
            Main.FormSeams().DetachSettings(recorder);
    }
    void RestoreSettings() override {
        if (Main.FormSeams().RestoreSettings)
            Main.FormSeams().RestoreSettings();
    }
    void SetHiddenTabVisible(bool visible) override {
        if (Main.FormSeams().SetSettingsHiddenTab)
            Main.FormSeams().SetSettingsHiddenTab(visible);
    }
    // The user cancelling the format dialog gives nullopt. Otherwise the dialog's compression and
    // parameter are mapped onto a choice. Any compression other than u-law or ADPCM returns the
    // choice exactly as it was default-constructed.
    std::optional<TUploadFormatChoice> ChooseUploadFormat() override {
        std::uint8_t compression = 0;
        std::uint8_t param = 0;
        if (!::ChooseUploadFormat(&Main, compression, param))
            return std::nullopt;
        TUploadFormatChoice choice;
        if (compression == CompressULaw) {
            choice.Compression = TUploadFormatChoice::TCompression::ULaw;
            // The scale index is capped at 4, so a parameter of 7 becomes 4.
            choice.ULawScaleIndex = std::min<std::uint8_t>(param, 4);
        } else if (compression == CompressAdpcm) {
            // Only AdpcmParam2Bit selects the 2-bit form; every other ADPCM parameter selects the
            // 4-bit form.
            choice.Compression = param == AdpcmParam2Bit
                                     ? TUploadFormatChoice::TCompression::Adpcm2
                                     : TUploadFormatChoice::TCompression::Adpcm4;
        }
        return choice;
    }
    void ShowMessage(const std::string& text) override {
        const QString message = QString::fromStdString(text);
        // On the UI thread the box is shown modally and the call waits for it. From any other
        // thread, the lambda takes its own copy of the text and is queued to the application
        // object, so the caller returns at once.
        if (QThread::currentThread() == QCoreApplication::instance()->thread()) {
            ShowMessageBox(message, ApplicationTitle(), MB_OK);
            return;
        }
        // A worker never waits for the user: the UI thread may be joining it right now.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [message] { ShowMessageBox(message, ApplicationTitle(), MB_OK); },
            Qt::QueuedConnection);
    }

private:
    TfrmQuorvMain& Main;
};

// Builds one sunken, framed status item with a horizontal layout. The tag is stored as the dynamic
// property "StatusTag", which pnlStatusResize reads back and passes to LayoutStatusItems.
QFrame* StatusItem(QWidget* parent, const char* name, int tag) {
    auto* item = new QFrame(parent);
    item->setObjectName(QString::fromLatin1(name));
    item->setFrameShape(QFrame::StyledPanel);
    item->setFrameShadow(QFrame::Sunken);
    item->setProperty("StatusTag", tag);
    auto* layout = new QHBoxLayout(item);
    layout->setContentsMargins(2, 1, 2, 1);
    layout->setSpacing(5);
    return item;
}

// The item must already have a layout, as StatusItem gives it; the label is added to the end of
// that layout.
QLabel* StatusLabel(QFrame* item, const char* name) {
    auto* label = new QLabel(item);
    label->setObjectName(QString::fromLatin1(name));
    item->layout()->addWidget(label);
    return label;
}

} // namespace

// Lays the items out left to right in rows. Every item gets the height of the tallest one. The
// first item starts at x 3, and each later one starts one pixel after the previous item's right
// edge. Empty input gives no rectangles and rows 0.
std::vector<TRect> LayoutStatusItems(const std::vector<TStatusItemSize>& items, int panelWidth,
                                     int& rows) {
    std::vector<TRect> rects;
    rows = 0;
    if (items.empty())
        return rects;
    int height = 0;
    for (const TStatusItemSize& item : items)
        height = std::max(height, item.Height);
    int row = 0;
    int breaks = 0;
    for (const TStatusItemSize& item : items) {
        TRect rect;
        if (rects.empty()) {
            rect.Left = 3;
        } else {
            rect.Left = rects.back().Right + 1;
            // A new row begins when the item would reach the panel's width, or when its tag
            // exceeds the number of breaks so far. Both causes count as a break. So with tags
            // 0,0,1,1 the third item starts row 2, and the fourth stays beside it. If a width
            // break has already happened, a tag-1 item starts no extra row.
            if (rect.Left + item.Width >= panelWidth || item.Tag > breaks) {
                // The item that ends a row is stretched to 3 pixels short of the panel's right
                // edge.
                rects.back().Right = panelWidth - 3;
                ++row;
                ++breaks;
                rect.Left = 3;
            }
        }
        // For example, with a height of 18, row 0 has its top at 3 and row 1 at (18+2)*1+3 = 23.
        rect.Top = (height + 2) * row + 3;
        RectSetWidth(rect, item.Width);
        RectSetHeight(rect, height);
        rects.push_back(rect);
    }
    // The last item is stretched to the right edge as well. The row count is the last row index
    // plus one.
    rects.back().Right = panelWidth - 3;
    rows = row + 1;
    return rects;
}

// Model class 0 measures voltage: 3500 mV maps to 0 and 4000 mV to 500. So 3720 gives 220, and
// values outside that range are clamped. Every other class uses a 3-step bar, with the level
// capped at 3.
TBatteryBar BatteryBarFor(std::uint32_t modelClass, std::uint16_t millivolts, std::uint8_t level) {
    TBatteryBar bar;
    if (modelClass == 0) {
        bar.Maximum = 500;
        bar.Position = std::clamp(static_cast<int>(millivolts) - 3500, 0, 500);
    } else {
        bar.Maximum = 3;
        bar.Stepped = true;
        bar.Position = std::min<int>(level, 3);
    }
    // Levels 1, 2 and 3 colour the bar red, yellow and green. Any other level leaves Colour unset,
    // and UpdateStatusPanel then keeps whatever palette the bar already had.
    switch (level) {
    case 1:
        bar.Colour = QColor(0xFF, 0x00, 0x00);
        break;
    case 2:
        bar.Colour = QColor(0xFF, 0xFF, 0x00);
        break;
    case 3:
        bar.Colour = QColor(0x00, 0x80, 0x00);
        break;
    default:
        break;
    }
    return bar;
}

// The window owns the UI object, and SetRecorderUi registers that same object as the recorder
// side's UI.
void TfrmQuorvMain::InstallRecorderUi() {
    RecorderUi = std::make_unique<TMainRecorderUi>(*this);
    SetRecorderUi(RecorderUi.get());
}

// Unregisters only when the installed UI is this window's own, so a UI installed elsewhere stays
// in place. The object itself is not freed here.
void TfrmQuorvMain::RemoveRecorderUi() {
    if (&InstalledRecorderUi() == RecorderUi.get())
        SetRecorderUi(nullptr);
}

// Creates the ten status items in the order listed. The items are then reached by index, so
// changing the order of the specs means changing those indices as well.
void TfrmQuorvMain::CreateStatusPanel() {
    struct TItemSpec {
        const char* Name;
        int Tag;
    };
    // In tab order; the memory items carry tag 1 so that they begin a row of their own.
    const TItemSpec specs[] = {{"pnlModel", 0},  {"pnlFWVer", 0},    {"pnlSerNum", 0},
                               {"pnlSpacer", 0}, {"pnlBattery", 0},  {"pnlRecTime", 0},
                               {"pnlMemUse", 1}, {"pnlTotalMem", 1}, {"pnlMinRecTime", 1},
                               {"pnlFreeMem", 1}};
    for (const TItemSpec& spec : specs)
        StatusItems.push_back(StatusItem(pnlStatus, spec.Name, spec.Tag));
    lbModel = StatusLabel(StatusItems[0], "lbModel");
    lbFWVer = StatusLabel(StatusItems[1], "lbFWVer");
    lbSerNum = StatusLabel(StatusItems[2], "lbSerNum");
    // The spacer keeps its place in the flow but has no frame drawn.
    StatusItems[3]->setFrameShape(QFrame::NoFrame);
    pnlBattery = StatusItems[4];
    lbBattery = StatusLabel(pnlBattery, "lbBattery");
    pbBattery = new QProgressBar(pnlBattery);
    pbBattery->setObjectName(QStringLiteral("pbBattery"));
    pbBattery->setTextVisible(false);
    pbBattery->setFixedSize(60, 12);
    pnlBattery->layout()->addWidget(pbBattery);
    pnlRecTime = StatusItems[5];
    lbRecTime = StatusLabel(pnlRecTime, "lbRecTime");
    pnlMemUse = StatusItems[6];
    // The memory-use item is hidden, so pnlStatusResize leaves it out of the layout.
    pnlMemUse->hide();
    lbTotalMem = StatusLabel(StatusItems[7], "lbTotalMem");
    lbMinRecTime = StatusLabel(StatusItems[8], "lbMinRecTime");
    lbFreeMem = StatusLabel(StatusItems[9], "lbFreeMem");
    // These filters send the status panel's and the main panel's events to this window's
    // eventFilter.
    pnlStatus->installEventFilter(this);
    mainPanel->installEventFilter(this);
}

// Uses RecorderFactory when one is set, otherwise CreateRecorder. It returns false only when no
// recorder object is made. The error label's text is set before the null check, so a failed
// creation still shows that text.
bool TfrmQuorvMain::ConnectRecorder() {
    const std::int32_t kind = ProgramOptions.ConnectType;
    Recorder = RecorderFactory ? RecorderFactory(static_cast<std::uint32_t>(kind))
                               : CreateRecorder(static_cast<std::uint32_t>(kind));
    lbErrorState->setText(Lang("CantFindRecorderStr"));
    if (Recorder == nullptr)
        return false;
    const std::string image = RecorderImageName(kind);
    // A failure to set the image is shown to the user, but the connection still goes ahead and
    // returns true.
    try {
        Recorder->SetImageFileName(image);
    } catch (const std::exception& error) {
        ShowMessageBox(QString::fromStdString(error.what()), ApplicationTitle(), MB_ICONERROR);
    }
    // The image kinds never wait on their file; one that is no ordinary file (a stored name
    // that has become a FIFO, say) is told once here, and each poll finds no recorder.
    if (IsImageConnection(kind))
        TellImageProblem(QString::fromStdString(image));
    lbDemo->setText(RecorderPaneLabel(kind));
    // Log level 1 is used when Diagnostic is set, otherwise 0.
    Recorder->SetLogLevel(Diagnostic ? 1 : 0);
    Recorder->SetHiddenTabVisible(HiddenTab);
    // The next poll starts out disconnected, and its first success does a full refresh.
    Connected = false;
    FirstRefreshPending = true;
    Timer1->stop();
    return true;
}

// The recorder views and the drive list are emptied before the recorder is destroyed. Recorder
// then becomes null, so the next PollRecorder creates a new one through ConnectRecorder.
void TfrmQuorvMain::DisconnectRecorder() {
    EmptyRecorderViews();
    SelDrvList->Clear();
    DestroyRecorder(Recorder);
    Connected = false;
    Recorder = nullptr;
}

// With no recorder, this pass only creates one; the connection is checked on the next pass. During
// a pass both connect actions are off, and the result turns one of them back on. Passwords are
// tried in this order: the remembered one, then the empty one, then the user through the dialog.
void TfrmQuorvMain::PollRecorder() {
    if (Recorder == nullptr) {
        ConnectRecorder();
        return;
    }
    try {
        actConnect->setEnabled(false);
        actDisconnect->setEnabled(false);
        Recorder->SetSkipSilence(ProgramOptions.SkipSilence);
        bool connected = Recorder->IsConnected();
        bool unlocked = false;
        if (connected) {
            unlocked = Recorder->CheckPassword(RememberedPassword.toStdString());
            if (!unlocked)
                unlocked = OpensWithoutPassword();
            if (!unlocked)
                RunPasswordLoop(connected, unlocked);
        }
        // Only an unlocked recorder counts as connected: a locked one takes no command.
        Connected = connected && unlocked;
        if (Connected) {
            // The flag is combined with OR, so a change flagged earlier, such as by a language
            // switch, is not lost on a pass where IsModified reports nothing.
            ContentModified = ContentModified || Recorder->IsModified();
            // Only the first refresh after connecting clears the shown list's filter path.
            if (FirstRefreshPending)
                ShownDrvList->SetFilterPath(std::string());
            if (FirstRefreshPending || ContentModified)
                actRecRefreshExecute();
            pnlRecorder->show();
            lbErrorState->hide();
            actDisconnect->setEnabled(true);
            FirstRefreshPending = false;
            UpdateStatusPanel();
        } else {
            actConnect->setEnabled(true);
            pnlRecorder->hide();
            pnlStatus->hide();
            lbErrorState->show();
            EmptyRecorderViews();
            // After any failed or locked pass, the next success does a full refresh.
            FirstRefreshPending = true;
        }
    } catch (const std::exception& error) {
        // A failed exchange or anything else is shown; the next poll tries again.
        ShowExceptionBox(error);
    }
}

bool TfrmQuorvMain::OpensWithoutPassword() {
    // The password remembered from another recorder, or from before this one's was taken
    // off, must not make a recorder without one ask for one. The remembered password goes
    // once the empty one opens, so the polls do not try a wrong one every time.
    if (RememberedPassword.isEmpty() || !Recorder->CheckPassword(std::string()))
        return false;
    RememberedPassword.clear();
    return true;
}

// Loops until the recorder is unlocked or no longer connected. Both results go back to the caller
// through its references.
void TfrmQuorvMain::RunPasswordLoop(bool& connected, bool& unlocked) {
    if (!PasswordDlg)
        PasswordDlg = new TPasswordDlg(this);
    while (connected && !unlocked) {
        PasswordDlg->Label1->setText(Lang("AccessQuestionStr"));
        PasswordDlg->Password->clear();
        // Cancelling deactivates the recorder and reads the connection state again. While the
        // recorder still reports connected, the dialog comes back.
        if (PasswordDlg->exec() != QDialog::Accepted) {
            Recorder->SetActive(false);
            connected = Recorder->IsConnected();
            continue;
        }
        // The typed text is remembered even when it turns out wrong, and the next poll tries it
        // first.
        RememberedPassword = PasswordDlg->Password->text();
        unlocked = Recorder->CheckPassword(RememberedPassword.toStdString());
        if (unlocked)
            break;
        if (ShowMessageBox(Lang("InvalidPwdStr") + QLatin1Char(' ') + Lang("ClearPwdStr"),
                           ApplicationTitle(), DestructiveQuestion) != IDYES)
            continue;
        if (ShowMessageBox(Lang("EraseAllQuestionStr"), ApplicationTitle(), DestructiveQuestion) !=
            IDYES)
            continue;
        // After both confirmations the password is reset and nothing is remembered. The loop then
        // ends with unlocked still false, so this pass counts as not connected. The next pass
        // tries the empty password.
        ResetPassword();
        RememberedPassword.clear();
        connected = Recorder->IsConnected();
        break;
    }
}

// Kinds marked ResetsItself warn about the long wait and then call SetDefaultAndErase. Any other
// kind, or a kind not found, formats the memory inside RunOperation and restores the defaults only
// if the format succeeded.
void TfrmQuorvMain::ResetPassword() {
    const TConnectionKindInfo* kind = FindConnectionKind(ProgramOptions.ConnectType);
    if (kind != nullptr && kind->ResetsItself) {
        ShowMessageBox(Lang("LongWaitingStr"), ApplicationTitle(), MB_OK);
        Recorder->SetDefaultAndErase();
        return;
    }
    // The format action's work without its question; the defaults follow a whole format only.
    bool formatted = false;
    RunOperation([&] { formatted = Transfers().FormatMemory(false); });
    if (formatted)
        Recorder->SetDefault();
}

// Disabling remembers which widget has focus and marks the window Busy. Enabling gives focus back
// to that widget, when there is one.
void TfrmQuorvMain::SetUiEnabled(bool enable) {
    if (!enable) {
        LastActiveControl = QApplication::focusWidget();
        mainPanel->setEnabled(false);
        // The connection menu sits outside the panel: while an operation runs it is shut too.
        pmConnect->setEnabled(false);
        Busy = true;
        return;
    }
    mainPanel->setEnabled(true);
    pmConnect->setEnabled(true);
    Busy = false;
    if (LastActiveControl)
        LastActiveControl->setFocus();
}

// Qt's translations and the locale are switched first, so the captions and number texts made after
// them use the new language. The connection root copies miConnectType's text only after
// UpdateLanguageCaptions has renewed it.
void TfrmQuorvMain::VexaLanguageController1LanguageChanged() {
    ApplyQtTranslations(LangManager()->GetCurrentLanguageID());
    ApplyProgramLocale(LangManager()->GetCurrentLanguageID());
    UpdateLanguageCaptions();
    ConnectionMenuRoot->setText(miConnectType->text());
    // The texts this window made from constants are made again in the new language.
    lbErrorState->setText(Lang("CantFindRecorderStr"));
    if (Recorder != nullptr)
        lbDemo->setText(RecorderPaneLabel(ProgramOptions.ConnectType));
    RecModel->Repaint();
    FillLocationCombo();
    if (Connected) {
        UpdateStatusPanel();
        // The records' mode texts are made by the scan: the next pass reads the lists again.
        ContentModified = true;
    }
    FitTextsToLanguage();
    // The title is set only after initialisation has finished.
    if (Initialised) {
        SetApplicationTitle(Lang("AppNameStr"));
        setWindowTitle(WindowTitleText());
    }
}

// Does nothing without a recorder. The clock and battery items are shown only for kinds that have
// both; when hidden, pnlStatusResize skips them. The panel is laid out again at the end, because
// the new texts change the items' widths.
void TfrmQuorvMain::UpdateStatusPanel() {
    if (Recorder == nullptr)
        return;
    const bool clock = HasClockAndBattery(ProgramOptions.ConnectType);
    pnlBattery->setVisible(clock);
    pnlRecTime->setVisible(clock);
    if (clock) {
        TSystemTime t;
        Recorder->GetRecorderTime(t);
        lbRecTime->setText(QLatin1Char(' ') + Lang("RecTimeStr") + QLatin1Char(' ') +
                           DateTimeText(t) + QLatin1Char(' '));
        // Millivolts are shown as volts with two decimals in the locale's style, so 3720 becomes
        // 3.72 (or 3,72 where a comma is the decimal sign).
        const std::uint16_t millivolts = Recorder->GetPowerVoltage();
        lbBattery->setText(QLatin1Char(' ') + Lang("BatteryStr") + QLatin1Char(' ') +
                           QLocale().toString(millivolts * 0.001, 'f', 2) + QLatin1Char(' '));
        const TBatteryBar bar =
            BatteryBarFor(Recorder->GetModelClass(), millivolts, Recorder->GetBatteryLevel());
        pbBattery->setRange(0, bar.Maximum);
        pbBattery->setValue(bar.Position);
        if (bar.Colour) {
            QPalette palette = pbBattery->palette();
            palette.setColor(QPalette::Highlight, *bar.Colour);
            pbBattery->setPalette(palette);
        }
    }
    // In the language's own decimal sign and unit, as the language's users write numbers.
    const auto megabytes = [](std::int64_t bytes) {
        // Bytes go through an unsigned cast and are then divided by 1024 twice, with no group
        // separator. So 1073741824 bytes shows as 1024.00 followed by the MB text.
        QLocale locale;
        locale.setNumberOptions(QLocale::OmitGroupSeparator);
        return QLatin1Char(' ') +
               locale.toString(static_cast<double>(static_cast<std::uint64_t>(bytes)) / 1024 / 1024,
                               'f', 2) +
               QLatin1Char(' ') + Lang("MBStr") + QLatin1Char(' ');
    };
    const std::uint16_t version = Recorder->GetFirmwareVersion();
    lbModel->setText(QLatin1Char(' ') + Lang("ModelStr") + QLatin1Char(' ') +
                     QString::fromStdString(Recorder->GetModelName()) + QLatin1Char(' '));
    lbSerNum->setText(QLatin1Char(' ') + Lang("SerNumStr") + QLatin1Char(' ') +
                      QString::fromStdString(Recorder->GetSerialNumber()) + QLatin1Char(' '));
    lbFWVer->setText(QLatin1Char(' ') + Lang("FWVerStr") +
                     QString::asprintf(" %d.%d ", version >> 8, version & 0xFF));
    lbTotalMem->setText(QLatin1Char(' ') + Lang("TotalMemoryStr") +
                        megabytes(Recorder->GetTotalMemory()));
    lbFreeMem->setText(QLatin1Char(' ') + Lang("FreeMemoryStr") +
                       megabytes(Recorder->GetFreeMemory()));
    lbMinRecTime->setText(
        QLatin1Char(' ') + Lang("MinRecordTimeStr") + QLatin1Char(' ') +
        SecToTimeStr(static_cast<std::uint32_t>(Recorder->GetMinRecordTime() & 0xFFFFFFFFu)));
    pnlStatusResize();
}

// Lays out only the visible items, in StatusItems order. The rectangles come back in that same
// order, which pairs them with the widgets.
void TfrmQuorvMain::pnlStatusResize() {
    std::vector<QFrame*> shown;
    std::vector<TStatusItemSize> sizes;
    for (QFrame* item : StatusItems) {
        if (item->isHidden())
            continue;
        shown.push_back(item);
        const QSize hint = item->sizeHint();
        // Each item's size hint is padded by 2 in width and 1 in height.
        sizes.push_back({hint.width() + 2, hint.height() + 1, item->property("StatusTag").toInt()});
    }
    int rows = 0;
    const std::vector<TRect> rects = LayoutStatusItems(sizes, pnlStatus->width(), rows);
    if (rects.empty())
        return;
    // For example, 2 rows of height 19 give 2*(19+2)+3 = 45. The panel is resized only when its
    // height changes.
    const int height = rows * (RectGetHeight(rects.front()) + 2) + 3;
    if (pnlStatus->height() != height)
        pnlStatus->setFixedHeight(height);
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const TRect& r = rects[i];
        shown[i]->setGeometry(r.Left, r.Top, RectGetWidth(r), RectGetHeight(r));
    }
}

// Like the connect actions below, this is ignored when there is no recorder or an operation is
// running.
void TfrmQuorvMain::actSyncClockExecute() {
    if (Recorder == nullptr || IsBusy())
        return;
    Transfers().SyncRecorderClock();
}

// This only activates the recorder. The next poll decides whether it counts as connected, and
// processEvents lets the disabled action show at once.
void TfrmQuorvMain::actConnectExecute() {
    if (Recorder == nullptr || IsBusy())
        return;
    actConnect->setEnabled(false);
    Recorder->SetActive(true);
    Timer1->stop();
    QCoreApplication::processEvents();
}

void TfrmQuorvMain::actDisconnectExecute() {
    if (Recorder == nullptr || IsBusy())
        return;
    actDisconnect->setEnabled(false);
    try {
        Recorder->SetActive(false);
    } catch (const TERecXchange& error) {
        ShowExceptionBox(error);
    }
    Timer1->stop();
    QCoreApplication::processEvents();
}

void TfrmQuorvMain::miImageFileClick() {
    // The connection stays as it is while an operation runs: no file is asked for.
    if (IsBusy()) {
        CheckConnectionItem(ProgramOptions.ConnectType);
        return;
    }
    const QString filterText = Lang("RecImageFileFilterStr");
    // The suffix is the filter's second field with "*." removed, so "Images (*.img)|*.img|All|*.*"
    // gives "img".
    QString suffix = filterText.section(QLatin1Char('|'), 1);
    suffix = suffix.section(QLatin1Char('|'), 0, 0);
    suffix.remove(QStringLiteral("*."));
    QString path;
    // When PickImageFile is set, it replaces the dialog. The dialog's AnyFile mode also accepts a
    // name that does not exist yet.
    if (PickImageFile) {
        path = PickImageFile(FileDialogFilter(filterText), suffix);
    } else {
        // The dialog's own list types its files by their names only, as the explorer does.
        TNameIconProvider icons;
        QFileDialog dialog(this);
        dialog.setIconProvider(&icons);
        dialog.setNameFilter(FileDialogFilter(filterText));
        dialog.setDefaultSuffix(suffix);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty())
            path = dialog.selectedFiles().constFirst();
    }
    if (path.isEmpty()) {
        // Nothing picked: the check mark goes back to the kind in force.
        CheckConnectionItem(ProgramOptions.ConnectType);
        return;
    }
    OpenImageFile(path);
}

// Returns true when OrdinaryFileCheck reports a problem, after showing it with only the file's
// name. The path is handed over in the file system's encoding through QFile::encodeName.
bool TfrmQuorvMain::TellImageProblem(const QString& path) {
    const int problem = OrdinaryFileCheck(QFile::encodeName(path).toStdString());
    if (problem != 0)
        ShowMessageBox(CantOpenText(QFileInfo(path).fileName(), problem), ApplicationTitle(),
                       MB_ICONERROR);
    return problem != 0;
}

void TfrmQuorvMain::OpenImageFile(const QString& path) {
    if (IsBusy()) {
        CheckConnectionItem(ProgramOptions.ConnectType);
        return;
    }
    // Refused before it is stored, so that no later start tries it either.
    if (TellImageProblem(path)) {
        CheckConnectionItem(ProgramOptions.ConnectType);
        return;
    }
    // The path is stored only after it has passed the check.
    ProgramOptions.ImageFileName = path;
    QStringList& recent = ProgramOptions.RecentFiles;
    // A new path goes to the front and the list is trimmed to RecentCount. An existing path is
    // swapped with the first entry rather than moved: opening c in [a,b,c] gives [c,b,a].
    const qsizetype index = recent.indexOf(path);
    if (index < 0) {
        recent.insert(0, path);
        while (recent.size() > ProgramOptions.RecentCount)
            recent.removeLast();
    } else if (index > 0) {
        recent.swapItemsAt(0, index);
    }
    UpdateRecentFilesMenu();
    // The switch to the image connection goes through miUSB20_ADPTClick, with the image menu item
    // passed as the sender.
    miUSB20_ADPTClick(miImageFile);
}
