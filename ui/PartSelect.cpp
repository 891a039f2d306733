/*
 * A dialog for choosing part of a recording by dragging a bar along a track, or with shortcut
 * keys. The bar's pixel position and width within the track are turned into a start second, a
 * duration and a proportional byte size, and these are shown in labels. All mouse handling goes
 * through the dialog's event filter on the bar: moving sets the cursor, pressing picks a drag
 * mode, and further moves resize or shift the bar. Every change of the bar passes through SetBar,
 * which clamps it and then calls UpdateResults. SetTotalDuration and SetTotalSize supply the
 * totals that the pixel values are scaled against.
 */
#include "ui/PartSelect.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

#include "controls/CanvasPanel.h"
#include "i18n/VexaLangFormLists.h"
#include "widgets/DialogButtons.h"
#include "widgets/Mainutils.h"
#include "widgets/MsgBox.h"

namespace {

constexpr int TrackHeight = 25;

QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text) {
    auto* label = new QLabel(text, parent);
    label->setObjectName(name);
    return label;
}

} // namespace

TfrmPartSelect::TfrmPartSelect(QWidget* mainWindow) : QDialog(mainWindow) {
    setObjectName("frmPartSelect");
    setWindowTitle(ApplicationTitle());
    setWindowIcon(QApplication::windowIcon());

    Label2 = MakeLabel(this, "Label2",
                       "Drag selection bounds (or use arrow keys with Shift or Ctrl) \r\nto "
                       "change the area of record to be downloaded and press OK.");
    Label1 = MakeLabel(this, "Label1", "00:00:00");
    // Shows the total duration; showEvent writes it again on each show, because SetTotalDuration
    // does not touch this label.
    Label3 = MakeLabel(this, "Label3", SecToTimeStr(0));

    Panel3 = new QFrame(this);
    Panel3->setObjectName("Panel3");
    Panel3->setFrameShape(QFrame::StyledPanel);
    Panel3->setFrameShadow(QFrame::Sunken);
    Panel3->setFixedSize(TrackWidth, TrackHeight);
    // A darker track, so that the raised bar stands out against it.
    Panel3->setAutoFillBackground(true);
    QPalette trackPalette = Panel3->palette();
    trackPalette.setColor(QPalette::Window, trackPalette.color(QPalette::Mid));
    Panel3->setPalette(trackPalette);
    Panel4 = new TCanvasPanel(Panel3);
    Panel4->setObjectName("Panel4");
    Panel4->setMouseTracking(true);
    Panel4->installEventFilter(this);
    connect(Panel4, &TCanvasPanel::Paint, this, &TfrmPartSelect::PaintBar);
    // The bar sits 2 pixels inside the track's frame on each side and is centred vertically, so
    // its usable span is the track width minus 4.
    Panel4->setGeometry(2, (TrackHeight - BarHeight) / 2, TrackWidth - 4, BarHeight);

    lbStart = MakeLabel(this, "lbStart", {});
    lbEnd = MakeLabel(this, "lbEnd", {});
    lbDuration = MakeLabel(this, "lbDuration", {});
    lbSelSize = MakeLabel(this, "lbSelSize", {});

    const TOkCancelRow buttons = MakeOkCancelRow(*this, "Button1", "Button2");
    Button1 = buttons.Ok;
    Button2 = buttons.Cancel;

    // Ctrl+arrows move the bar by one pixel. Shift+arrows widen or narrow it by one pixel at its
    // right edge while the left edge stays put. Both go through SetBar's clamping.
    actSelMoveLeft = AddAction("actSelMoveLeft", QKeySequence(Qt::CTRL | Qt::Key_Left), -1, 0);
    actSelMoveRight = AddAction("actSelMoveRight", QKeySequence(Qt::CTRL | Qt::Key_Right), 1, 0);
    actSelSizeInc = AddAction("actSelSizeInc", QKeySequence(Qt::SHIFT | Qt::Key_Right), 0, 1);
    actSelSizeDec = AddAction("actSelSizeDec", QKeySequence(Qt::SHIFT | Qt::Key_Left), 0, -1);

    auto* track = new QHBoxLayout;
    track->addWidget(Label1);
    track->addWidget(Panel3);
    track->addWidget(Label3);
    auto* results = new QGridLayout;
    const char* captions[] = {
        "Selection start time:", "Selection end time:", "Selection duration: ", "Selection size"};
    QLabel* values[] = {lbStart, lbEnd, lbDuration, lbSelSize};
    // Named, so that they follow the language.
    const char* captionNames[] = {"Label4", "Label5", "Label6", "Label7"};
    for (int row = 0; row < 4; ++row) {
        results->addWidget(MakeLabel(this, captionNames[row], captions[row]), row, 0);
        results->addWidget(values[row], row, 1);
    }
    results->setColumnStretch(1, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(Label2);
    layout->addLayout(track);
    layout->addLayout(results);
    layout->addLayout(buttons.Layout);
    // The dialog takes exactly the layout's size and cannot be resized, so the track keeps its
    // fixed width.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // No totals are set yet, so total is zero: start and duration come out as 0.
    UpdateResults();
    // The form's texts are complete: they are its default language.
    CreateFormLanguageController(this, TTranslatedForm::PartSelection);
}

QAction* TfrmPartSelect::AddAction(const char* name, const QKeySequence& key, int dLeft,
                                   int dWidth) {
    auto* action = new QAction(this);
    action->setObjectName(name);
    action->setShortcut(key);
    connect(action, &QAction::triggered, this,
            [this, dLeft, dWidth] { SetBar(BarLeft() + dLeft, BarWidth() + dWidth); });
    // Added to the dialog so that the shortcuts fire while the dialog's window has focus.
    addAction(action);
    return action;
}

void TfrmPartSelect::SetTotalDuration(std::uint32_t seconds) {
    FTotalDuration = seconds;
    UpdateResults();
}

void TfrmPartSelect::SetTotalSize(std::uint64_t bytes) {
    FTotalSize = bytes;
    UpdateResults();
}

int TfrmPartSelect::BarLeft() const {
    return Panel4->x();
}

int TfrmPartSelect::BarWidth() const {
    return Panel4->width();
}

void TfrmPartSelect::SetBar(int left, int width) {
    const int trackWidth = Panel3->width();
    // The width is clamped first, so that the left clamp can use the final width and keep the
    // right end 2 pixels inside the track.
    width = std::clamp(width, MinBarWidth, trackWidth - 4);
    left = std::clamp(left, 2, trackWidth - width - 2);
    // An unchanged bar skips the geometry update and the recomputation.
    if (left == BarLeft() && width == BarWidth())
        return;
    Panel4->setGeometry(left, Panel4->y(), width, BarHeight);
    UpdateResults();
}

void TfrmPartSelect::UpdateResults() {
    // Offset and width are in pixels, measured from the 2-pixel inset.
    const std::uint64_t span = static_cast<std::uint64_t>(Panel3->width() - 4);
    const std::uint64_t total = FTotalDuration;
    const auto offset = static_cast<std::uint64_t>(BarLeft() - 2);
    const auto width = static_cast<std::uint64_t>(BarWidth());
    // Integer forms of round(T / span * offset) and ceil(T / span * width): no float error
    // can push a full-width selection past the recording.
    std::uint64_t start = (2 * total * offset + span) / (2 * span);
    // Example: total 100 s, span 200, offset 50, width 3 gives start (10000+200)/400 = 25 and
    // duration 499/200 = 2. A full-width bar gives start 0 and duration exactly total.
    std::uint64_t duration = (total * width + span - 1) / span;
    if (total > 0) {
        // At least one second of the recording: rounding the start up and the length up may
        // overshoot its end, and a short recording's bar at the end would choose nothing.
        start = std::min(start, total - 1);
        // Example: total 3, span 200, offset 190, width 10 gives start 1340/400 = 3, which is
        // limited to 2, and duration 1, so the end is 3.
        duration = std::clamp<std::uint64_t>(duration, 1, total - start);
    }
    FSelStart = static_cast<std::int32_t>(start);
    FSelDuration = static_cast<std::int32_t>(duration);
    // A recording shorter than a second is one part, copied whole: its whole size. In 128
    // bits: a size of many GiB times a duration of hours passes 64.
    FSelSize = total == 0
                   ? FTotalSize
                   : static_cast<std::uint64_t>(
                         (2 * static_cast<unsigned __int128>(FTotalSize) * duration + total) /
                         (2 * total));

    // The end shown is start plus duration; with a nonzero total, the clamps above keep it at or
    // below the total.
    lbStart->setText(SecToTimeStr(static_cast<std::uint32_t>(FSelStart)));
    lbEnd->setText(SecToTimeStr(static_cast<std::uint32_t>(FSelStart + FSelDuration)));
    lbDuration->setText(SecToTimeStr(static_cast<std::uint32_t>(FSelDuration)));
    // Rounded share of the total size. Example: 1000 bytes, duration 2 of 100 s gives
    // (4000+100)/200 = 20.
    lbSelSize->setText(SizeKbText(static_cast<std::int64_t>(FSelSize)));
}

void TfrmPartSelect::showEvent(QShowEvent* event) {
    // The program's title in the current language, whatever the form was made with.
    if (!ApplicationTitle().isEmpty())
        setWindowTitle(ApplicationTitle());
    Label3->setText(SecToTimeStr(FTotalDuration));
    QDialog::showEvent(event);
}

bool TfrmPartSelect::eventFilter(QObject* watched, QEvent* event) {
    if (watched != Panel4)
        return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        BarMouseMove(mouse->position().toPoint().x(), mouse->buttons());
        return true;
    }
    // Presses of other buttons are still consumed but start no drag.
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
            BarMouseDown(static_cast<QMouseEvent*>(event)->position().toPoint().x());
        return true;
    case QEvent::MouseButtonRelease:
        // Any release ends the drag, whichever mode it was in.
        FDragMode = 0;
        return true;
    default:
        return QDialog::eventFilter(watched, event);
    }
}

void TfrmPartSelect::BarMouseDown(int x) {
    // The cursor shape records whether the last move found the pointer within EdgeGrip of an edge.
    // x is in the bar's own coordinates, so a press in its right half grabs the right edge.
    if (Panel4->cursor().shape() == Qt::SizeHorCursor)
        FDragMode = x >= BarWidth() / 2 ? 2 : 1;
    else
        FDragMode = 3;
    FPressX = x;
}

void TfrmPartSelect::BarMouseMove(int x, Qt::MouseButtons buttons) {
    const int width = BarWidth();
    if (buttons == Qt::NoButton || FDragMode == 0) {
        const bool nearEdge = x < EdgeGrip || x >= width - EdgeGrip;
        Panel4->setCursor(nearEdge ? Qt::SizeHorCursor : Qt::ArrowCursor);
        return;
    }
    const int d = x - FPressX;
    const int left = BarLeft();
    switch (FDragMode) {
    // The bar moves with the pointer, so x stays relative to the grab point and FPressX needs no
    // update.
    case 3:
        SetBar(left + d, width);
        break;
    case 1: {
        const int right = left + width;
        // The right edge stays fixed. The left edge stops MinBarWidth short of it, so the width
        // never drops below the minimum.
        const int newLeft = std::clamp(left + d, 2, right - MinBarWidth);
        SetBar(newLeft, right - newLeft);
        break;
    }
    case 2:
        SetBar(left, width + d);
        // The bar's origin does not move here, so the press point advances by the width actually
        // gained after clamping. Example: FPressX 50, width 60, x 55 gives width 65 and FPressX
        // 55.
        FPressX += BarWidth() - width;
        break;
    default:
        break;
    }
}

void TfrmPartSelect::PaintBar(QPainter* canvas) {
    const int s = BarWidth();
    // Drawn in the palette's text colour, so the marks follow the current style.
    const QColor color = palette().color(QPalette::WindowText);
    canvas->setPen(color);
    canvas->setBrush(color);
    // Two outward-pointing triangles at the ends mark the edges that can be dragged. Three
    // vertical lines in the middle mark the bar as a handle for moving it.
    const QPoint left[] = {{4, 7}, {4, 13}, {1, 10}};
    const QPoint right[] = {{s - 5, 7}, {s - 5, 13}, {s - 2, 10}};
    canvas->drawPolygon(left, 3);
    canvas->drawPolygon(right, 3);
    const int m = s / 2;
    canvas->drawLine(m, 5, m, 16);
    canvas->drawLine(m - 3, 7, m - 3, 14);
    canvas->drawLine(m + 3, 7, m + 3, 14);
}

void TfrmPartSelect::reject() {
    // Escape and the close button end the dialog through done with mrCancel rather than QDialog's
    // own Rejected result.
    done(mrCancel);
}
