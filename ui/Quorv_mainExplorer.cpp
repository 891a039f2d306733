// The main window's PC explorer: the folder shown in the tree, the list and the address box,
// and the refresh of what changed in them, which the idle pass performs.
#include <algorithm>
#include <initializer_list>

#include <QComboBox>
#include <QDateTime>
#include <QDir>
#include <QEvent>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QListView>
#include <QLocale>
#include <QScrollBar>
#include <QStyle>
#include <QTreeView>

#include "i18n/VexaLangText.h"
#include "platform/PosixFile.h"
#include "ui/ExplorerRefresh.h"
#include "ui/FolderTreeModel.h"
#include "ui/Quorv_main.h"
#include "widgets/Mainutils.h"
#include "widgets/NameIconProvider.h"

namespace {

// The list's columns, as the file system model numbers them.
enum TShellColumn { ShellName = 0, ShellSize = 1, ShellType = 2, ShellDate = 3 };

// The widest of the texts, as an item of the view draws it.
int TextColumnWidth(const QTreeView* view, std::initializer_list<QString> texts) {
    const QFontMetrics metrics(view->font());
    int widest = 0;
    for (const QString& text : texts)
        widest = std::max(widest, metrics.horizontalAdvance(text));
    const int margin = view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view);
    return widest + 2 * (margin + 1) + 2;
}

// The horizontal scroll that brings a [left, right) span, in viewport coordinates, into a
// viewport of the given width: none when it shows already, else the least; a span wider than
// the viewport starts at its left edge.
int ScrollToShow(int left, int right, int width) {
    if (left < 0 || right - left > width)
        return left;
    return right > width ? right - width : 0;
}

// The narrowest the list's name column becomes to make room for the size beside it.
constexpr int MinNameWidth = 120;

// The list's width inside its frame, with room for the vertical scroll bar whether or not
// the folder needs one.
int InsideWidth(const QTreeView* view, int width) {
    return width - 2 * view->frameWidth() -
           view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
}

} // namespace

void TfrmQuorvMain::SetExplorerFolder(const QString& folder) {
    const QString path = QDir::cleanPath(QDir(folder).absolutePath());
    if (!IsDirectory(path.toStdString()))
        return;
    if (ExplorerFolder() == path && ShellModel->rootPath() == path)
        return;
    const QModelIndex root = ShellModel->setRootPath(path);
    ShellListView1->setRootIndex(root);
    ShellIconView1->setRootIndex(root);
    ShowTreeFolder(path);
    if (ShellComboBox1->findText(path) < 0)
        ShellComboBox1->insertItem(0, style()->standardIcon(QStyle::SP_DirIcon), path);
    ShellComboBox1->setCurrentIndex(ShellComboBox1->findText(path));
    WatchExplorerFolders();
}

QString TfrmQuorvMain::ExplorerFolder() const {
    return ShellModel->rootPath();
}

void TfrmQuorvMain::ShowTreeFolder(const QString& folder) {
    FolderModel->SetCurrentFolder(folder);
    const QModelIndex node = FolderModel->IndexOf(folder);
    if (!node.isValid())
        return;
    // The column is fitted once, when the tree is open down to the folder.
    TreeOpening = true;
    for (QModelIndex above = node.parent(); above.isValid(); above = above.parent())
        ShellTreeView1->expand(above);
    ShellTreeView1->expand(node);
    TreeOpening = false;
    if (ShellTreeView1->currentIndex() != node)
        ShellTreeView1->setCurrentIndex(node);
    FitFolderColumn();
    TreeRevealPending = true;
    TreeFollowsCurrent = true;
    RevealTreeFolder();
}

void TfrmQuorvMain::RevealTreeFolder() {
    if (!TreeRevealPending)
        return;
    const QModelIndex current = ShellTreeView1->currentIndex();
    if (!current.isValid()) {
        TreeRevealPending = false;
        return;
    }
    // Folders listed above the current one push it down; it is brought back into view, to
    // the middle, where the folders it holds show below it.
    const QRect item = ShellTreeView1->visualRect(current);
    const int height = ShellTreeView1->viewport()->height();
    if (item.top() < 0 || item.bottom() >= height)
        ShellTreeView1->scrollTo(current, QAbstractItemView::PositionAtCenter);
    const bool inView = ScrollTreeToName(current);
    // The folders on its way bring its neighbours, its own listing the folders it holds.
    bool allListed = true;
    for (QModelIndex above = current; above.isValid(); above = above.parent())
        allListed = allListed && FolderModel->IsListed(FolderModel->FilePath(above));
    // Until the tree has its size and its scroll range, the place it scrolls to is not known.
    if (allListed && inView && ShellTreeView1->isVisible())
        TreeRevealPending = false;
}

// The view scrolls to the item's column, not to its text, which the folders above it indent:
// deep in the tree a name shows only when the view is scrolled sideways to it.
bool TfrmQuorvMain::ScrollTreeToName(const QModelIndex& index) {
    QTreeView* tree = ShellTreeView1;
    const int width = tree->viewport()->width();
    const int height = tree->viewport()->height();
    const auto nameEnd = [tree](const QModelIndex& row) {
        return tree->visualRect(row).left() + tree->sizeHintForIndex(row).width();
    };
    const int icon = tree->visualRect(index).left();
    const int marked = icon - tree->indentation(); // with the branch's mark before it
    const int end = nameEnd(index);
    // Its neighbours and the folders it holds, those in view, show too where there is room.
    int around = end;
    for (QModelIndex row = tree->indexAt(QPoint(0, 0));
         row.isValid() && tree->visualRect(row).top() < height; row = tree->indexBelow(row))
        if (row.parent() == index.parent() || row.parent() == index)
            around = std::max(around, nameEnd(row));
    // Where they do not all fit, the item starts at the left edge and they take what is left.
    const int left = end - marked <= width ? marked : icon;
    const int by = ScrollToShow(left, around, width);
    if (by == 0)
        return true;
    QScrollBar* sideways = tree->horizontalScrollBar();
    const int wanted = sideways->value() + by;
    sideways->setValue(wanted);
    return sideways->value() == wanted;
}

void TfrmQuorvMain::FitFolderColumn() {
    QTreeView* tree = ShellTreeView1;
    const int names = static_cast<const QAbstractItemView*>(tree)->sizeHintForColumn(0);
    const int wanted = std::max(names, tree->viewport()->width());
    if (tree->columnWidth(0) != wanted)
        tree->setColumnWidth(0, wanted);
}

void TfrmQuorvMain::TreeMovedByUser() {
    TreeRevealPending = false;
    TreeFollowsCurrent = false;
}

void TfrmQuorvMain::ExplorerEventFilter(QObject* watched, QEvent* event) {
    if (watched == ShellTreeView1->viewport()) {
        switch (event->type()) {
        case QEvent::Resize:
            // The panes change their widths after the tree has opened (the recorder's list
            // widening to its columns, a switch of language): its current folder stays in view.
            FitFolderColumn();
            TreeRevealPending = TreeRevealPending || TreeFollowsCurrent;
            RevealTreeFolder();
            break;
        case QEvent::MouseButtonPress:
        case QEvent::Wheel:
            TreeMovedByUser();
            break;
        default:
            break;
        }
    } else if (watched == ShellListView1->viewport() && event->type() == QEvent::Resize) {
        FitShellNameColumn();
    }
}

void TfrmQuorvMain::WatchExplorerFolders() {
    QStringList folders = FolderModel->ExpandedFolders();
    const QString shown = ExplorerFolder();
    if (!shown.isEmpty() && shown != QLatin1String("."))
        folders.prepend(shown);
    ExplorerChanges->SetFolders(folders);
}

void TfrmQuorvMain::RefreshExplorer() {
    WatchExplorerFolders();
    const QStringList changed = ExplorerChanges->TakeChanged();
    if (changed.contains(ExplorerFolder()))
        RefreshShellList();
    FolderModel->Relist(changed);
}

void TfrmQuorvMain::RefreshShellList() {
    // The model reads a folder again when it becomes its root once more; the rows that
    // stayed keep their selection.
    const QString folder = ExplorerFolder();
    ShellModel->setRootPath(QString());
    const QModelIndex root = ShellModel->setRootPath(folder);
    ShellListView1->setRootIndex(root);
    ShellIconView1->setRootIndex(root);
}

void TfrmQuorvMain::actExpRefreshExecute() {
    WatchExplorerFolders();
    ExplorerChanges->MarkAllChanged();
    RefreshExplorer();
}

// The sizes and dates are written in the system's format, the captions in the program's
// language: each column is made wide enough for its caption and for the widest text of its
// kind, so that no language cuts a size short. Columns are never narrowed.
void TfrmQuorvMain::FitExplorerColumns() {
    // The list writes sizes and dates as the recorder's lists do, in the language's style.
    QTreeView* view = ShellListView1;
    int needed[4] = {};
    // 1023 bytes, then just below 1024 of each larger unit.
    for (qint64 bytes = 1023; bytes < (qint64{1} << 50); bytes = bytes * 1024 + 1023)
        needed[ShellSize] = std::max(needed[ShellSize], TextColumnWidth(view, {SizeKbText(bytes)}));
    needed[ShellType] =
        std::max(TextColumnWidth(view, {Lang("FolderTypeStr"), TNameIconProvider::FileTypeText()}),
                 static_cast<const QAbstractItemView*>(view)->sizeHintForColumn(ShellType));
    needed[ShellDate] =
        TextColumnWidth(view, {DateTimeText(TSystemTime{2000, 12, 0, 28, 22, 58, 58, 0}),
                               DateTimeText(TSystemTime{2000, 12, 0, 28, 10, 58, 58, 0})});
    for (const int column : {ShellSize, ShellType, ShellDate}) {
        const int wanted = std::max(needed[column], view->header()->sectionSizeHint(column));
        if (view->columnWidth(column) < wanted)
            view->setColumnWidth(column, wanted);
    }
}

int TfrmQuorvMain::ShellListMinWidth() const {
    return MinNameWidth + ShellListView1->columnWidth(ShellSize) - InsideWidth(ShellListView1, 0);
}

void TfrmQuorvMain::FitShellNameColumn() {
    QTreeView* view = ShellListView1;
    if (!ShellNameFitPending || !view->isVisible())
        return;
    ShellNameFitPending = false;
    const int room =
        std::max(MinNameWidth, InsideWidth(view, view->width()) - view->columnWidth(ShellSize));
    if (view->columnWidth(ShellName) > room)
        view->setColumnWidth(ShellName, room);
}
