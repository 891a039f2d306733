// The main window's focus and colour handlers, its deactivation and the explorer's address
// box.
#include <algorithm>
#include <cstdlib>
#include <functional>
#include <vector>

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QHeaderView>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include "i18n/VexaLang.h"
#include "i18n/VexaLangText.h"
#include "platform/PosixFile.h"
#include "ui/Quorv_main.h"
#include "ui/ShellListModel.h"
#include "widgets/Mainutils.h"
#include "widgets/MsgBox.h"

namespace {

// The focus counts as inside when it is on the pane itself or on any widget below it. A null
// widget, as when the focus leaves the application, is outside every pane. The pane must not be
// null.
bool IsInside(const QWidget* widget, const QWidget* pane) {
    return widget != nullptr && (widget == pane || pane->isAncestorOf(widget));
}

// A pane's caption in the highlight colour while the pane holds the focus, else in the
// colour of an inactive caption.
void PaintCaption(QFrame* caption, bool focused) {
    // The colours come from the Active or the Inactive group of the caption's own palette, so the
    // unfocused look follows the style's inactive highlight.
    const QPalette::ColorGroup group = focused ? QPalette::Active : QPalette::Inactive;
    QPalette palette = caption->palette();
    palette.setColor(QPalette::Window, palette.color(group, QPalette::Highlight));
    palette.setColor(QPalette::WindowText, palette.color(group, QPalette::HighlightedText));
    caption->setPalette(palette);
    // Only the caption's direct child labels are repainted, and the label named lbDemo keeps its
    // own palette.
    for (QLabel* label : caption->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        if (label->objectName() != QLatin1String("lbDemo"))
            label->setPalette(palette);
}

// A long caption broken into the given number of lines at blanks (or after hyphens), the
// breaks chosen so that its widest line is the narrowest possible: the tool bar's buttons
// stay narrow in languages of long words.
QString BrokenCaption(QString text, int lines, const QFontMetrics& metrics) {
    // The ellipsis and the mnemonic ampersand are stripped before measuring: "Copy to &PC..."
    // becomes "Copy to PC". A short caption also comes back stripped.
    text.remove(QStringLiteral("..."));
    text.remove(QLatin1Char('&'));
    constexpr int LongCaption = 12;
    // Captions of at most 12 characters, or a request for fewer than two lines, come back on one
    // line.
    if (text.size() <= LongCaption || lines < 2)
        return text;
    // The places a line may end: a blank (dropped) or just after a hyphen (kept).
    struct TBreak {
        qsizetype End;
        qsizetype NextStart;
    };
    std::vector<TBreak> breaks;
    // The first and last characters are skipped, so a leading or trailing blank or hyphen never
    // yields an empty line.
    for (qsizetype i = 1; i + 1 < text.size(); ++i) {
        if (text[i] == QLatin1Char(' '))
            breaks.push_back({i, i + 1});
        else if (text[i] == QLatin1Char('-'))
            breaks.push_back({i + 1, i + 1});
    }
    // Only as many breaks as the text offers are placed. Asking for three lines of "Copy to-do"
    // finds one break and gives two lines.
    const int wanted = std::min<int>(lines - 1, static_cast<int>(breaks.size()));
    if (wanted == 0)
        return text;
    // Few words: every choice of breaks is tried.
    std::vector<int> chosen(static_cast<std::size_t>(wanted));
    std::vector<int> best;
    int bestWidth = 0;
    // The recursion walks every increasing combination of wanted break indices, filling chosen
    // slot by slot. Its cost grows as the number of such combinations.
    const std::function<void(int, int)> choose = [&](int slot, int from) {
        if (slot == wanted) {
            int widest = 0;
            qsizetype start = 0;
            // For each combination, the wanted+1 lines are measured in pixels and the widest one
            // is kept.
            for (int k = 0; k <= wanted; ++k) {
                const qsizetype end =
                    k < wanted ? breaks[static_cast<std::size_t>(chosen[k])].End : text.size();
                widest = std::max(widest, metrics.horizontalAdvance(text.mid(start, end - start)));
                if (k < wanted)
                    start = breaks[static_cast<std::size_t>(chosen[k])].NextStart;
            }
            // The strict comparison keeps the earliest combination among equally wide ones. The
            // empty best makes the first combination always count.
            if (best.empty() || widest < bestWidth) {
                best = chosen;
                bestWidth = widest;
            }
            return;
        }
        for (int b = from; b < static_cast<int>(breaks.size()); ++b) {
            chosen[static_cast<std::size_t>(slot)] = b;
            choose(slot + 1, b + 1);
        }
    };
    choose(0, 0);
    QString result;
    qsizetype start = 0;
    // For "Copy to default folder" with two lines, the breaks at the three blanks give three
    // candidates: "Copy"/"to default folder", "Copy to"/"default folder" and "Copy to
    // default"/"folder". The candidate whose wider line is fewer pixels wins and is joined with
    // '\n'.
    for (const int b : best) {
        const TBreak& at = breaks[static_cast<std::size_t>(b)];
        result += text.mid(start, at.End - start) + QLatin1Char('\n');
        start = at.NextStart;
    }
    return result + text.mid(start);
}

// A column is widened (never narrowed) to show its caption and the texts of its rows.
void FitColumns(QTreeView* view) {
    // The cast only reaches the public declaration in QAbstractItemView. The call still dispatches
    // to the tree view's own size hint, which is then compared with the header's hint for the
    // caption.
    for (int column = 0; column < view->header()->count(); ++column) {
        const int needed =
            std::max(static_cast<const QAbstractItemView*>(view)->sizeHintForColumn(column),
                     view->header()->sectionSizeHint(column));
        if (needed > view->columnWidth(column))
            view->setColumnWidth(column, needed);
    }
}

} // namespace

void TfrmQuorvMain::FitTextsToLanguage() {
    // Each captioned button with the actions it can show: the Shift key swaps the copy
    // buttons' actions for the move actions, so their captions must fit there too.
    struct TCaptioned {
        QToolButton* Button;
        std::vector<QAction*> Actions;
        // Every button starts at two lines. The loop below raises a button to three at most once.
        int Lines = 2;
    };
    std::vector<TCaptioned> captioned;
    // Only buttons that show text under an icon and have a default action are fitted. Other tool
    // bar buttons are left alone.
    for (QToolButton* button : ToolBar1->findChildren<QToolButton*>()) {
        QAction* action = button->defaultAction();
        if (action == nullptr || button->toolButtonStyle() != Qt::ToolButtonTextUnderIcon)
            continue;
        TCaptioned entry{button, {action}};
        if (button == tlbtnCopyToPC)
            entry.Actions = {actCopyToPC, actMoveToPC};
        else if (button == tlbtnCopyToDefFolder)
            entry.Actions = {actCopyToDefFolder, actMoveToDefFolder};
        captioned.push_back(std::move(entry));
    }
    // The broken caption goes into the icon text of each action, so the action's full text stays
    // intact for menus and tooltips.
    auto applyCaptions = [](const TCaptioned& entry) {
        const QFontMetrics metrics(entry.Button->font());
        for (QAction* action : entry.Actions)
            action->setIconText(BrokenCaption(action->text(), entry.Lines, metrics));
    };
    // The size of multi-line text is measured, so the width is that of the widest line of the
    // widest caption among the button's actions.
    auto captionWidth = [](const TCaptioned& entry) {
        const QFontMetrics metrics(entry.Button->font());
        int widest = 0;
        for (QAction* action : entry.Actions)
            widest = std::max(widest, metrics.size(0, action->iconText()).width());
        return widest;
    };
    for (const TCaptioned& entry : captioned)
        applyCaptions(entry);
    // Where two lines leave the tool bar wider than the window at its default size, the
    // widest captions take a third line, one at a time, until every button shows.
    for (;;) {
        // The layout is invalidated so that the size hint reflects the captions just set.
        ToolBar1->layout()->invalidate();
        int needed = ToolBar1->sizeHint().width();
        // A button showing a 60 px caption whose move caption is 72 px adds 12 px. The tool bar
        // then still fits after Shift swaps the captions.
        for (const TCaptioned& entry : captioned) {
            const QFontMetrics metrics(entry.Button->font());
            const int shown = metrics.size(0, entry.Button->defaultAction()->iconText()).width();
            needed += std::max(0, captionWidth(entry) - shown);
        }
        if (needed <= DefaultWindowWidth)
            break;
        // The widest button still at two lines is picked, and ties keep the first found. When
        // every button is at three lines the loop ends, even if the tool bar is still too wide.
        TCaptioned* widest = nullptr;
        for (TCaptioned& entry : captioned) {
            if (entry.Lines >= 3)
                continue;
            if (widest == nullptr || captionWidth(entry) > captionWidth(*widest))
                widest = &entry;
        }
        if (widest == nullptr)
            break;
        const int before = captionWidth(*widest);
        widest->Lines = 3;
        applyCaptions(*widest);
        // Each pass either ends the loop or moves one button to three lines for good, so the loop
        // runs at most once per button.
        if (captionWidth(*widest) >= before) {
            widest->Lines = 2; // a third line makes it no narrower
            applyCaptions(*widest);
            widest->Lines = 3; // and it is not tried again
        }
    }
    FitExplorerColumns();
    FitRecorderViews();
    ApplyPaneWidths();
    ShellNameFitPending = true;
    FitShellNameColumn();
}

void TfrmQuorvMain::FitRecorderViews() {
    FitColumns(lvRecContent);
    FitColumns(lvDrvContent);
    // The columns are widened in any case. The splitter changes only while both the explorer pane
    // and the records list are shown.
    if (!pnlExpWindow->isVisible() || !lvRecContent->isVisible())
        return;
    constexpr int MinExplorerWidth = 320;
    int columns = 0;
    for (int column = 0; column < lvRecContent->header()->count(); ++column)
        if (!lvRecContent->isColumnHidden(column))
            columns += lvRecContent->columnWidth(column);
    // The needed width is the sum of the visible columns, plus both frame sides, plus a vertical
    // scroll bar, plus the margin of the pane around the list.
    const int needed = columns + 2 * lvRecContent->frameWidth() +
                       lvRecContent->style()->pixelMetric(QStyle::PM_ScrollBarExtent) +
                       (pnlRecContent->width() - lvRecContent->width());
    const QList<int> sizes = Splitter1->sizes();
    if (sizes.size() < 2 || sizes[0] >= needed)
        return;
    // The explorer gives up only what the first pane lacks, and never shrinks below 320 px. With
    // needed 700 and sizes {600, 800}, the explorer becomes 700. With {600, 350} it becomes 320,
    // and the first pane still gets less than it needs. With a second size of 320 or less, nothing
    // changes.
    const int explorer = std::max(MinExplorerWidth, sizes[1] - (needed - sizes[0]));
    if (explorer >= sizes[1])
        return;
    // The width is stored before it is applied, so later layouts keep it.
    ExpWidth = explorer;
    ApplyPaneWidths();
}

void TfrmQuorvMain::ConnectFocusHandlers() {
    // One application-wide signal drives the colouring of both panes' captions.
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget* old, QWidget* now) { FocusMoved(old, now); });
    connect(qApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                // Every state other than active (inactive, hidden or suspended) counts as
                // deactivation.
                if (state != Qt::ApplicationActive)
                    ApplicationEvents1Deactivate();
            });
    // Click focus lets a click on the caption panel raise the FocusIn that the filter passes on to
    // the list.
    pnlRecCaption->setFocusPolicy(Qt::ClickFocus);
    // These filters reach FocusEventFilter through eventFilter.
    for (QObject* watched :
         {static_cast<QObject*>(pnlRecCaption), static_cast<QObject*>(lblRecContent),
          static_cast<QObject*>(lblExplorer)})
        watched->installEventFilter(this);
    connect(ShellComboBox1->lineEdit(), &QLineEdit::returnPressed, this,
            &TfrmQuorvMain::ShellComboBox1Return);
}

bool TfrmQuorvMain::FocusEventFilter(QObject* watched, QEvent* event) {
    // The FocusIn is handed on, but the event is not consumed, so the panel still handles it.
    if (watched == pnlRecCaption && event->type() == QEvent::FocusIn) {
        pnlRecCaptionEnter();
        return false;
    }
    // Label clicks act on release only, and the release is consumed so that no later filter step
    // sees it.
    if (event->type() != QEvent::MouseButtonRelease)
        return false;
    if (watched == lblRecContent) {
        lblRecContentClick();
        return true;
    }
    if (watched == lblExplorer) {
        lblExplorerClick();
        return true;
    }
    return false;
}

// The pane handlers run only when the focus crosses a pane's boundary. A move inside a pane
// changes nothing. Moving from the explorer to the recorder first enters the recorder, then leaves
// the explorer.
void TfrmQuorvMain::FocusMoved(QWidget* old, QWidget* now) {
    const bool wasRecorder = IsInside(old, pnlRecContent);
    const bool isRecorder = IsInside(now, pnlRecContent);
    if (wasRecorder && !isRecorder)
        pnlRecContentExit();
    if (isRecorder && !wasRecorder)
        pnlRecContentEnter();
    const bool wasExplorer = IsInside(old, pnlExpWindow);
    const bool isExplorer = IsInside(now, pnlExpWindow);
    if (wasExplorer && !isExplorer)
        pnlExpWindowExit();
    if (isExplorer && !wasExplorer)
        pnlExpWindowEnter();
}

void TfrmQuorvMain::pnlRecContentEnter() {
    PaintCaption(pnlRecCaption, true);
}

void TfrmQuorvMain::pnlRecContentExit() {
    PaintCaption(pnlRecCaption, false);
}

void TfrmQuorvMain::pnlExpWindowEnter() {
    PaintCaption(pnlExpCaption, true);
}

void TfrmQuorvMain::pnlExpWindowExit() {
    PaintCaption(pnlExpCaption, false);
}

void TfrmQuorvMain::pnlRecCaptionEnter() {
    // The flash-drive list is preferred when shown, else the records list. With neither shown, the
    // caption keeps the focus.
    QTreeView* list = lvDrvContent->isVisible() ? lvDrvContent : lvRecContent;
    if (list->isVisible())
        list->setFocus(Qt::MouseFocusReason);
}

void TfrmQuorvMain::lblRecContentClick() {
    // The recorder pane takes the focus through its caption, which passes it to its list.
    pnlRecCaption->setFocus(Qt::MouseFocusReason);
    // The direct call covers a caption that already holds the focus, since then no FocusIn
    // arrives. Otherwise the list is simply focused twice.
    pnlRecCaptionEnter();
}

void TfrmQuorvMain::lblExplorerClick() {
    // The page shown in the stacked list takes the focus. With no page, nothing happens.
    if (QWidget* list = pnlShellList->currentWidget())
        list->setFocus(Qt::MouseFocusReason);
}

void TfrmQuorvMain::FormDeactivate() {
    // Only a widget strictly inside this window is remembered. Otherwise LastActiveControl keeps
    // its earlier value.
    QWidget* focused = focusWidget();
    if (focused != nullptr && isAncestorOf(focused))
        LastActiveControl = focused;
}

void TfrmQuorvMain::ApplicationEvents1Deactivate() {
    // The balloon is destroyed only when the hook is set.
    if (Seams.DestroySettingsBalloon)
        Seams.DestroySettingsBalloon();
}

void TfrmQuorvMain::changeEvent(QEvent* event) {
    // ActivationChange arrives on both gaining and losing activation, and only the loss is
    // handled. The base class handles the event in every case.
    if (event->type() == QEvent::ActivationChange && !isActiveWindow())
        FormDeactivate();
    QMainWindow::changeEvent(event);
}

void TfrmQuorvMain::ShellComboBox1Return() {
    // Surrounding blanks are dropped, and an empty box is ignored.
    const QString typed = ShellComboBox1->currentText().trimmed();
    if (typed.isEmpty())
        return;
    if (IsDirectory(typed.toStdString())) {
        SetExplorerFolder(typed);
        return;
    }
    // When the text is not an existing directory, the error is shown and the box goes back to the
    // current explorer folder.
    ShowMessageBox(Lang("PathNotFoundStr") + QLatin1Char(' ') + typed, ApplicationTitle(),
                   MB_ICONERROR);
    ShellComboBox1->setEditText(ExplorerFolder());
}
