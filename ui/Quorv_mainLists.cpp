// The main window's recorder views: filling the records and flash-drive lists, sorting by
// column, the location combo, the keys of both lists, the refresh action and the update
// handlers of the actions that concern the views.

#include <algorithm>
#include <cerrno>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QStackedWidget>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

#include "audio/Wavefunc.h"
#include "engine/ConnectionKinds.h"
#include "engine/RecClassesLists.h"
#include "engine/Recinterface.h"
#include "i18n/VexaLang.h"
#include "i18n/VexaLangText.h"
#include "platform/Trash.h"
#include "transfer/DriveTree.h"
#include "transfer/TransferController.h"
#include "ui/Fileutils.h"
#include "ui/Quorv_main.h"
#include "ui/RecordList.h"
#include "widgets/Mainutils.h"
#include "widgets/MsgBox.h"

namespace {

// Each location item stores its depth and its bare caption. The shown text is padded with three
// blanks per level, so the path is rebuilt from these roles and not from the text.
constexpr int LocationIndentRole = Qt::UserRole + 1;
constexpr int LocationCaptionRole = Qt::UserRole + 2;

// The records view's entries in the order shown.
std::vector<TCustomSoundFileInfo*> ShownEntries(TRecordList& list) {
    // Rows are read from 0 to Count()-1, so the entries follow the current sort.
    std::vector<TCustomSoundFileInfo*> entries;
    for (int row = 0; row < list.Count(); ++row)
        entries.push_back(list.GetItem(row));
    return entries;
}

Qt::SortOrder Order(bool ascending) {
    return ascending ? Qt::AscendingOrder : Qt::DescendingOrder;
}

} // namespace

void TfrmQuorvMain::ConnectRecorderViews() {
    ConnectUploadActions();
    // All four views both drag and accept drops, copying by default. Their viewports' events go
    // through eventFilter, which decides whether a drop is accepted.
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(lvRecContent),
                                    static_cast<QAbstractItemView*>(lvDrvContent),
                                    static_cast<QAbstractItemView*>(ShellListView1),
                                    static_cast<QAbstractItemView*>(ShellIconView1)}) {
        view->setDragEnabled(true);
        view->setDragDropMode(QAbstractItemView::DragDrop);
        view->setDefaultDropAction(Qt::CopyAction);
        view->viewport()->setAcceptDrops(true);
        view->viewport()->installEventFilter(this);
    }
    // The key filter sits on the recorder lists themselves, where key events arrive. The drop
    // filter sits on their viewports, where drag events arrive.
    for (QTreeView* view : {lvRecContent, lvDrvContent}) {
        view->installEventFilter(this);
        view->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(view, &QWidget::customContextMenuRequested, this,
                [this, view](const QPoint& position) { lvContentContextMenu(view, position); });
    }
    connect(lvRecContent->header(), &QHeaderView::sectionClicked, this,
            &TfrmQuorvMain::lvRecContentColumnClick);
    connect(lvDrvContent->header(), &QHeaderView::sectionClicked, this,
            &TfrmQuorvMain::lvDrvContentColumnClick);
    // A double click opens a folder only if its row is selected.
    connect(lvDrvContent, &QTreeView::doubleClicked, this,
            [this](const QModelIndex&) { OpenSelectedDriveFolder(); });
    connect(cbexRecLocation, &QComboBox::activated, this, &TfrmQuorvMain::cbexRecLocationChange);
    // Connecting and disconnecting start disabled.
    actConnect->setEnabled(false);
    actDisconnect->setEnabled(false);
}

void TfrmQuorvMain::lvContentContextMenu(QTreeView* view, const QPoint& position) {
    // The menu opens only over a row, never over the list's empty area.
    if (view->indexAt(position).isValid())
        PopupMenu2->popup(view->viewport()->mapToGlobal(position));
}

bool TfrmQuorvMain::eventFilter(QObject* watched, QEvent* event) {
    // The order matters: the focus filter may consume label clicks first. The explorer filter then
    // always runs, but its result is not used.
    if (FocusEventFilter(watched, event))
        return true;
    ExplorerEventFilter(watched, event);
    if (event->type() == QEvent::KeyPress && (watched == lvRecContent || watched == lvDrvContent)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool consumed = watched == lvRecContent
                                  ? lvRecContentKeyDown(key->key(), key->modifiers())
                                  : lvDrvContentKeyDown(key->key(), key->modifiers());
        // Keys the handlers do not consume fall through to the view.
        if (consumed)
            return true;
    }
    const QEvent::Type type = event->type();
    if (type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        // Drag events arrive at a viewport, and its parent is the view.
        QObject* target = watched->parent(); // the view whose viewport it is
        // A refused drag is ignored and consumed, so the view never shows it as droppable.
        if (!DropAccepted(target, drop->source())) {
            drop->ignore();
            return true;
        }
        // Because accepted events are consumed, the view's own drop handling never runs. A drop
        // instead triggers a copy: into a recorder list as actCopyToRec, and into an explorer view
        // as actCopyToPC.
        drop->setDropAction(Qt::CopyAction);
        drop->accept();
        if (type == QEvent::Drop) {
            const bool toRecorder = target == lvRecContent || target == lvDrvContent;
            (toRecorder ? actCopyToRec : actCopyToPC)->trigger();
        }
        return true;
    }
    // The resize is only observed here and is not consumed.
    if (event->type() == QEvent::Resize && (watched == pnlStatus || watched == mainPanel))
        pnlStatusResize();
    return QMainWindow::eventFilter(watched, event);
}

void TfrmQuorvMain::FillRecordList() {
    // Without a recorder, or without its list, the records list is left empty.
    RecList->Clear();
    TSoundFileList* records = Recorder ? Recorder->GetSoundFileList() : nullptr;
    const bool showParts = ProgramOptions.ShowVoiceParts;
    // Each record is copied into a new item. Its voice parts follow it only while ShowVoiceParts
    // is set and the record has parts.
    for (int i = 0; records != nullptr && i < records->Count(); ++i) {
        TSoundFileInfo* record = records->Get(i);
        auto item = std::make_unique<TRecordItem>();
        item->Assign(*record);
        item->ShowVoiceParts = showParts;
        RecList->Add(std::move(item));
        if (!showParts || record->VoiceParts == nullptr)
            continue;
        for (int p = 0; p < record->VoiceParts->Count(); ++p) {
            auto part = std::make_unique<TRecordItem>();
            part->Assign(*record->VoiceParts->Get(p));
            part->Parent = record; // a part sorts with its record whatever the scan set
            part->ShowVoiceParts = showParts;
            RecList->Add(std::move(part));
        }
    }
    // The list is sorted before the model learns the row count, so the rows come up in order.
    RecList->Sort();
    RecModel->SetRowCount(RecList->Count());
    FitTextsToLanguage(); // the status texts of the language may need a wider column
}

void TfrmQuorvMain::FillDriveList() {
    // DrvList holds the drive's whole tree. ShownDrvList is the filtered, sorted view of it that
    // the model shows.
    DrvList->Clear();
    if (TDriveFileList* files = Recorder ? Recorder->GetDriveFileList() : nullptr)
        for (const TFileListItem& entry : DriveTreeEntries(*files))
            DrvList->AddCopy(entry);
    ShownDrvList->SetSourceList(DrvList.get());
    ShownDrvList->Refresh();
    ShownDrvList->Sort();
    DrvModel->SetRowCount(ShownDrvList->Count());
    // The first row becomes current for the keyboard, and then the selection is cleared so that
    // nothing is selected.
    if (ShownDrvList->Count() > 0)
        lvDrvContent->setCurrentIndex(DrvModel->index(0, 0));
    lvDrvContent->clearSelection();
}

void TfrmQuorvMain::FillLocationCombo() {
    // While the guard is set, cbexRecLocationChange returns at once.
    LocationFillGuard = true;
    cbexRecLocation->clear();
    auto add = [this](QStyle::StandardPixmap icon, const QString& caption, int indent) {
        cbexRecLocation->addItem(style()->standardIcon(icon),
                                 QString(indent * 3, QLatin1Char(' ')) + caption);
        const int index = cbexRecLocation->count() - 1;
        cbexRecLocation->setItemData(index, indent, LocationIndentRole);
        cbexRecLocation->setItemData(index, caption, LocationCaptionRole);
    };
    // The views' names are the captions of their actions, in the current language.
    if (ViewFlag == 0) {
        add(QStyle::SP_FileDialogDetailedView, actShowRec->text(), 0);
    } else {
        add(QStyle::SP_DriveHDIcon, actShowDrv->text(), 0);
        // For a trimmed path "Music\Live", the items are the drive at depth 0, Music at 1 and Live
        // at 2.
        const std::string path = TrimBackslashes(ShownDrvList->FilterPath());
        if (!path.empty()) {
            const QStringList pieces = QString::fromStdString(path).split(QLatin1Char('\\'));
            for (int k = 0; k < pieces.size(); ++k)
                add(QStyle::SP_DirIcon, pieces.at(k), k + 1);
        }
    }
    // The deepest item, the folder shown, is made current.
    cbexRecLocation->setCurrentIndex(cbexRecLocation->count() - 1);
    LocationFillGuard = false;
}

void TfrmQuorvMain::cbexRecLocationChange(int index) {
    // Choices are ignored in the records view, while the combo is being filled, and with no index.
    if (LocationFillGuard || ViewFlag == 0 || index < 0)
        return;
    const int indent = cbexRecLocation->itemData(index, LocationIndentRole).toInt();
    std::string path;
    // The path joins the captions of items 1 to the chosen depth, each with a leading backslash.
    // Choosing Music at depth 1 gives "\Music". Choosing the drive at depth 0 gives an empty path.
    for (int k = 1; k <= indent && k < cbexRecLocation->count(); ++k)
        path += '\\' + cbexRecLocation->itemData(k, LocationCaptionRole).toString().toStdString();
    ShownDrvList->SetFilterPath(path);
    lvDrvContent->clearSelection();
    DrvModel->SetRowCount(ShownDrvList->Count());
    // Refilling the combo drops the items below the chosen one.
    FillLocationCombo();
}

void TfrmQuorvMain::OpenSelectedDriveFolder() {
    const QModelIndex current = lvDrvContent->currentIndex();
    const int row = current.row();
    // A folder opens only when the current row is valid, within the list and also selected.
    if (!current.isValid() || row >= ShownDrvList->Count() ||
        !lvDrvContent->selectionModel()->isRowSelected(row, QModelIndex()))
        return;
    const TFileListItem& entry = ShownDrvList->Item(row);
    if (!entry.IsFolder)
        return;
    // The new path extends the current one with the name and a trailing backslash: "\" with
    // "Music" gives "\Music\".
    const std::string path = ShownDrvList->FilterPath() + entry.Name + "\\";
    ShownDrvList->SetFilterPath(path);
    lvDrvContent->clearSelection();
    DrvModel->SetRowCount(ShownDrvList->Count());
    if (ShownDrvList->Count() > 0)
        lvDrvContent->setCurrentIndex(DrvModel->index(0, 0));
    lvDrvContent->clearSelection();
    FillLocationCombo();
}

void TfrmQuorvMain::actDrvLevelUpExecute() {
    // Refilling the combo after the row reset keeps the location items in step with the folder
    // shown.
    ShownDrvList->LevelUp();
    lvDrvContent->clearSelection();
    DrvModel->SetRowCount(ShownDrvList->Count());
    FillLocationCombo();
}

// QItemSelectionModel::selectedRows counts only rows whose every column is selected, which
// SelectRows ensures. The rows come back ascending.
std::vector<int> TfrmQuorvMain::SelectedRows(const QTreeView* view) const {
    std::vector<int> rows;
    for (const QModelIndex& index : view->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

void TfrmQuorvMain::SelectRows(QTreeView* view, const std::vector<int>& rows) {
    QItemSelection selection;
    const int lastColumn = view->model()->columnCount() - 1;
    for (int row : rows)
        selection.select(view->model()->index(row, 0), view->model()->index(row, lastColumn));
    // The given rows replace the whole selection.
    view->selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

void TfrmQuorvMain::CollectSelectedDriveFiles() {
    SelDrvList->Clear();
    // Each selected entry goes into SelDrvList. A folder also brings every entry below it in the
    // full tree, found by a subtree filter on the folder's path.
    for (int row : SelectedRows(lvDrvContent)) {
        if (row >= ShownDrvList->Count())
            continue;
        const TFileListItem& entry = ShownDrvList->Item(row);
        SelDrvList->AddCopy(entry);
        if (!entry.IsFolder)
            continue;
        TFilteredFileList below;
        below.SetSubtree(true);
        below.SetSourceList(DrvList.get());
        below.SetFilterPath(ShownDrvList->FilterPath() + entry.Name + "\\");
        const std::string prefix = entry.FolderPath + entry.Name + "\\";
        for (int i = 0; i < below.Count(); ++i) {
            TFileListItem inner = below.Item(i);
            // The inner path begins with "\" itself: join without doubling it.
            const std::string& own = inner.FolderPath;
            // With the entry at "\" and the name Music, the prefix is "\Music\". An inner path
            // "\Live" becomes "\Music\Live", and an empty one becomes "\Music\".
            inner.FolderPath = prefix + (own.empty() || own.front() != '\\' ? own : own.substr(1));
            SelDrvList->AddCopy(inner);
        }
    }
    SelDrvList->Sort();
}

void TfrmQuorvMain::lvRecContentColumnClick(int column) {
    QHeaderView* header = lvRecContent->header();
    // A negative column resets the list to number order, ascending, with the indicator on the
    // first column.
    if (column < 0) {
        RecList->SetSortMode(RecSortByNumber);
        RecList->SetAscending(true);
        column = 0;
    } else {
        // Columns 0 to 3 select modes 1 to 4, and any later column selects mode 0. A click on the
        // column already sorting flips the direction. A new column keeps the current direction.
        const std::uint32_t mode = column <= 3 ? static_cast<std::uint32_t>(column) + 1 : 0;
        if (mode == RecList->SortMode())
            RecList->SetAscending(!RecList->Ascending());
        else
            RecList->SetSortMode(mode);
    }
    header->setSortIndicatorShown(true);
    header->setSortIndicator(column, Order(RecList->Ascending()));
    RecList->Sort();
    RecModel->Repaint();
}

void TfrmQuorvMain::lvDrvContentColumnClick(int column) {
    // Only the name, size and time columns sort. Any other column sets no sorting, and a repeated
    // click flips the direction just the same.
    const std::int32_t mode = column == 0   ? FileSortByName
                              : column == 1 ? FileSortBySize
                              : column == 2 ? FileSortByTime
                                            : FileSortNone;
    if (mode == ShownDrvList->SortMode())
        ShownDrvList->SetAscending(!ShownDrvList->Ascending());
    else
        ShownDrvList->SetSortMode(mode);
    lvDrvContent->header()->setSortIndicatorShown(true);
    lvDrvContent->header()->setSortIndicator(column, Order(ShownDrvList->Ascending()));
    DrvModel->Repaint();
}

bool TfrmQuorvMain::lvRecContentKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    // The keypad flag is ignored, so the shortcut works from either key block.
    const bool ctrlOnly = (modifiers & ~Qt::KeypadModifier) == Qt::ControlModifier;
    if (ctrlOnly && key == Qt::Key_A) {
        const std::vector<int> selected = SelectedRows(lvRecContent);
        const TRecordItem* first = selected.empty() ? nullptr : RecList->GetItem(selected.front());
        std::vector<int> rows;
        for (int row = 0; row < RecList->Count(); ++row) {
            const TRecordItem* item = RecList->GetItem(row);
            // The && binds before ?:. When the first selected row is a voice part, its sibling
            // parts of the same record are selected. Otherwise, including when nothing is
            // selected, every row that is not a part is selected.
            if (first != nullptr && first->IsVoicePart() ? item->Parent == first->Parent
                                                         : !item->IsVoicePart())
                rows.push_back(row);
        }
        SelectRows(lvRecContent, rows);
        return true;
    }
    if (ctrlOnly && key == Qt::Key_S) {
        const std::vector<int> selected = SelectedRows(lvRecContent);
        // Ctrl+S is consumed even when refused: outside a demo or diagnostic connection, with no
        // selection, no recorder, or while busy.
        const bool allowed = IsDemoConnection(ProgramOptions.ConnectType) || Diagnostic;
        if (!allowed || selected.empty() || Recorder == nullptr || IsBusy())
            return true;
        const TRecordItem* item = RecList->GetItem(selected.front());
        // Only the first selected item is marked, and the view is repainted only when the mark
        // changed something.
        if (item != nullptr && Transfers().MarkNotDownloaded(*item, ShownEntries(*RecList)))
            RecModel->Repaint();
        return true;
    }
    return false;
}

bool TfrmQuorvMain::lvDrvContentKeyDown(int key, Qt::KeyboardModifiers modifiers) {
    const Qt::KeyboardModifiers plain = modifiers & ~Qt::KeypadModifier;
    if (plain == Qt::ControlModifier && key == Qt::Key_A) {
        lvDrvContent->selectAll();
        return true;
    }
    // Backspace and Return with any modifier pass through to the view.
    if (plain != Qt::NoModifier)
        return false;
    if (key == Qt::Key_Backspace) {
        // Backspace is consumed even at the top level, where the level-up action is disabled.
        if (actDrvLevelUp->isEnabled())
            actDrvLevelUpExecute();
        return true;
    }
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
        OpenSelectedDriveFolder();
        return true;
    }
    return false;
}

void TfrmQuorvMain::actShowRecExecute() {
    // The two check marks are kept exclusive here. The lists' visibility follows them in
    // UpdateRecorderActions.
    actShowRec->setChecked(true);
    actShowDrv->setChecked(false);
    ViewFlag = 0;
    FillLocationCombo();
}

void TfrmQuorvMain::actShowDrvExecute() {
    actShowDrv->setChecked(true);
    actShowRec->setChecked(false);
    ViewFlag = 1;
    FillLocationCombo();
}

void TfrmQuorvMain::actRecRefreshExecute() {
    if (Recorder == nullptr || IsBusy())
        return;
    // The pending flag is read before the run. FirstReadShown clears it and switches to the
    // records view once the first read is shown.
    const bool firstRefresh = FirstRefreshPending;
    TFirstRefreshOptions options;
    options.SyncTime = ProgramOptions.SyncTime;
    options.AutoDownload = ProgramOptions.AutoDownload;
    options.NonDownOnly = ProgramOptions.NonDownOnly;
    options.AutoDelete = ProgramOptions.AutoDelete;
    options.DownloadFolder = ProgramOptions.DefFolder.toStdString();
    TRecordsView view;
    view.FirstReadShown = [this] {
        actShowRecExecute();
        FirstRefreshPending = false;
    };
    // These callbacks let the transfer controller read, select and repaint the records view
    // without touching the widgets itself.
    view.Entries = [this] { return ShownEntries(*RecList); };
    view.SelectRows = [this](const std::vector<int>& rows) { SelectRows(lvRecContent, rows); };
    view.Repaint = [this] { RecModel->Repaint(); };
    RunOperation([&] {
        ShowProgressForm(Lang("StatusRefreshingStr"), false);
        TWaitCursor hourglass;
        // Nothing is read when the recorder has dropped its connection meanwhile.
        if (Recorder->IsConnected())
            Transfers().RefreshContent(firstRefresh, options, view);
    });
}

void TfrmQuorvMain::UpdateRecorderActions() {
    // Every recorder action needs a recorder as well as the connected flag.
    const bool connected = Connected && Recorder != nullptr;
    const bool idle = !IsBusy();
    for (QAction* action : {actRecRefresh, actRecSettings})
        action->setEnabled(connected && idle);
    actSyncClock->setEnabled(connected && idle && HasClockAndBattery(ProgramOptions.ConnectType));

    actShowRec->setEnabled(connected);
    pnlStatus->setVisible(connected);
    // The flash drive is offered unless the options or the recorder disable it. A drive view left
    // checked falls back to the records view.
    const bool drive = connected && !ProgramOptions.DisableFlashDrive &&
                       !(Recorder != nullptr && Recorder->IsFlashDriveDisabled());
    actShowDrv->setEnabled(drive);
    if (!drive && actShowDrv->isChecked())
        actShowRecExecute();
    lvRecContent->setVisible(connected && actShowRec->isChecked());
    lvDrvContent->setVisible(drive && actShowDrv->isChecked());
    // Going a level up needs the drive view and a path other than the root "\".
    actDrvLevelUp->setEnabled(connected && ViewFlag == 1 && ShownDrvList->FilterPath() != "\\");

    actFormat->setEnabled(connected && idle);
    actRecErase->setEnabled(connected && idle && RecEraseAllowed());
    actCopyToRec->setEnabled(connected && idle && !SelectedExplorerPaths().isEmpty());

    // The downloads, once the rows to fetch are selected.
    ConnectDownloadActions();
    // Downloads depend on the selection in the list of the current view.
    const bool canDownload =
        connected && idle && !SelectedRows(ViewFlag == 0 ? lvRecContent : lvDrvContent).empty();
    // Copy and move to the PC write into the explorer's folder: only while it is shown.
    const bool explorer = actViewExp->isChecked();
    for (QAction* action : {actCopyToPC, actMoveToPC})
        action->setEnabled(canDownload && explorer);
    for (QAction* action : {actCopyToDefFolder, actMoveToDefFolder})
        action->setEnabled(canDownload);
    actCopySelPartUpdate();
}

void TfrmQuorvMain::ApplyDealerSwitches(bool hideEditor, bool disableEditor, bool disableFlash,
                                        bool hideFlash) {
    // The options themselves are taken back from the dialog when it closes; the disabling
    // follows them in the update handlers.
    Q_UNUSED(disableEditor);
    actCopySelPart->setVisible(!hideEditor);
    actShowDrv->setVisible(!hideFlash);
    // The tool bar shows the action through a button of its own.
    for (QAction* item : ToolBar1->actions()) {
        const auto* button = qobject_cast<QToolButton*>(ToolBar1->widgetForAction(item));
        if (button != nullptr && button->defaultAction() == actShowDrv)
            item->setVisible(!hideFlash);
    }
    // A hidden or disabled drive view falls back to the records view.
    if ((hideFlash || disableFlash) && actShowDrv->isChecked())
        actShowRecExecute();
}

void TfrmQuorvMain::actNewFolderExecute() {
    QString base = ExplorerFolder();
    if (!base.endsWith(QLatin1Char('/')))
        base += QLatin1Char('/');
    base += Lang("NewFolderNameStr");
    QString path = base;
    // An existing name gets a number: with "New folder" taken, "New folder 1" is tried, then "New
    // folder 2", and so on.
    for (int n = 1; QFileInfo::exists(path); ++n)
        path = base + QLatin1Char(' ') + QString::number(n);
    if (!QDir().mkdir(path)) {
        ShowMessageBox(Lang("CantCreateStr") + QLatin1Char(' ') + path, ApplicationTitle(),
                       MB_ICONERROR);
        return;
    }
    ShellListView1->clearSelection();
    // The explorer is refreshed before the new folder is looked up in the model.
    actExpRefreshExecute();
    // The new folder's name is put into editing at once, so that the user can rename it.
    const QModelIndex created = ShellModel->index(path);
    auto* shown = qobject_cast<QAbstractItemView*>(pnlShellList->currentWidget());
    // Editing starts only when the model knows the folder and the shown page is an item view.
    if (created.isValid() && shown != nullptr) {
        shown->setCurrentIndex(created);
        shown->selectionModel()->select(created, QItemSelectionModel::ClearAndSelect |
                                                     QItemSelectionModel::Rows);
        shown->scrollTo(created);
        shown->edit(created);
    }
}

void TfrmQuorvMain::actExpDeleteExecute() {
    QStringList selected;
    // The selection is always taken from the list view, whichever page is shown.
    for (const QModelIndex& index : ShellListView1->selectionModel()->selectedRows())
        selected << ShellModel->filePath(index);
    QStringList untrashed;
    for (const QString& path : selected) {
        // Each path is first moved to the trash, and those the trash refuses are collected.
        if (!MoveToTrash(QFile::encodeName(path).toStdString()))
            untrashed << path;
    }
    // What no trash takes is gone for good once deleted: that is the user's choice.
    QStringList failed;
    // One question covers all refused paths, with No as the default.
    if (!untrashed.isEmpty() &&
        ShowMessageBox(Lang("NoTrashDeleteStr") + QLatin1Char('\n') +
                           untrashed.join(QLatin1Char('\n')),
                       ApplicationTitle(), MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2) == IDYES) {
        for (const QString& path : untrashed) {
            const QFileInfo info(path);
            // Real directories are removed with their contents. A symbolic link, even one to a
            // folder, is removed as a link only.
            const bool removed = info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively()
                                                                   : QFile::remove(path);
            if (!removed)
                failed << path;
        }
    }
    // The explorer is refreshed whatever the outcome, and then the paths that could not be removed
    // are listed.
    actExpRefreshExecute();
    if (!failed.isEmpty())
        ShowMessageBox(Lang("CantOpenStr") + QLatin1Char(' ') + failed.join(QLatin1Char('\n')),
                       ApplicationTitle(), MB_ICONERROR);
}

void TfrmQuorvMain::actRecSettingsExecute() {
    // Settings need a recorder, an idle state and a dialog hook.
    if (Recorder == nullptr || IsBusy() || !Seams.ExecSettingsDialog)
        return;
    if (Seams.ExecSettingsDialog())
        ContentModified = true; // ShowVoiceParts changed: the lists are filled again
}

QString TfrmQuorvMain::SelectedExplorerPath() const {
    const QModelIndexList rows = ShellListView1->selectionModel()->selectedRows();
    // Any selection other than exactly one row gives an empty path.
    return rows.size() == 1 ? ShellModel->filePath(rows.constFirst()) : QString();
}

void TfrmQuorvMain::actShowAddInfoExecute() {
    const QString path = SelectedExplorerPath();
    if (path.isEmpty())
        return;
    const QString name = QFileInfo(path).fileName();
    const QString notWave = name + QLatin1Char(' ') + Lang("NotWaveFileStr");
    // Never waits on the name: a FIFO or a /proc file is refused at once.
    int error = 0;
    if (!CanOpenFile(path, false, &error)) {
        // A directory is reported as not a wave file, and other errors with their own text.
        ShowMessageBox(error == EISDIR ? notWave : CantOpenText(name, error), ApplicationTitle(),
                       MB_ICONERROR);
        return;
    }
    TWaveFile wave;
    wave.SetFileName(path.toStdString());
    // The file is opened only to test that it is a wave file, and it is closed again at once.
    const bool isWave = wave.Open();
    wave.Close();
    if (!isWave) {
        ShowMessageBox(notWave, ApplicationTitle(), MB_ICONERROR);
        return;
    }
    // The info is shown only when the hook is set.
    if (Seams.ShowSoundInfo)
        Seams.ShowSoundInfo(path);
}

// Drops go from the explorer into the recorder lists, or from the recorder lists into the
// explorer. Everything else is refused: drops within one side, onto other targets, or from outside
// the application, where the source is null.
bool TfrmQuorvMain::DropAccepted(const QObject* target, const QObject* source) const {
    const bool fromExplorer =
        source != nullptr && (source == ShellListView1 || source == ShellIconView1);
    const bool fromRecorder =
        source != nullptr && (source == lvRecContent || source == lvDrvContent);
    if (target == lvRecContent || target == lvDrvContent)
        return fromExplorer;
    if (target == ShellListView1 || target == ShellIconView1)
        return fromRecorder;
    return false;
}
