// The construction of the main window's widgets: its actions, menus, tool bar and panes,
// each named as the translations and the tests find it.

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QSplitter>
#include <QStackedWidget>
#include <QStyle>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>

#include "engine/ConnectionKinds.h"
#include "ui/ExplorerRefresh.h"
#include "ui/Fileutils.h"
#include "ui/FolderTreeModel.h"
#include "ui/Quorv_main.h"
#include "ui/RecordList.h"
#include "ui/RecorderListView.h"
#include "ui/ShellListModel.h"
#include "widgets/NameIconProvider.h"

namespace {

// Creates an action owned by parent and gives it the Latin-1 name as its object name, which is
// what findChild and findChildren look it up by. The key defaults to an empty sequence, and an
// empty key leaves the action with no shortcut at all.
QAction* MakeAction(QObject* parent, const char* name, const QString& caption,
                    const QKeySequence& key = {}) {
    auto* action = new QAction(caption, parent);
    action->setObjectName(QString::fromLatin1(name));
    if (!key.isEmpty())
        action->setShortcut(key);
    return action;
}

// Builds a borderless caption strip that paints its own background. Its colours are taken from the
// current palette rather than fixed values, so the strip follows the platform style.
QFrame* CaptionPanel(const char* name, QWidget* parent) {
    auto* panel = new QFrame(parent);
    panel->setObjectName(QString::fromLatin1(name));
    panel->setAutoFillBackground(true);
    panel->setFrameShape(QFrame::NoFrame);
    QPalette palette = panel->palette();
    // The two-argument setColor writes the colour into every colour group. Taking the inactive
    // highlight therefore gives the caption the same look whether or not the window has the focus.
    palette.setColor(QPalette::Window, palette.color(QPalette::Inactive, QPalette::Highlight));
    palette.setColor(QPalette::WindowText,
                     palette.color(QPalette::Inactive, QPalette::HighlightedText));
    panel->setPalette(palette);
    return panel;
}

} // namespace

// Builds every action the window owns. Menus, tool bar and popup all reuse these actions, so the
// actions carry the captions, shortcuts, icons and check states. CreateMenus reads ViewStyleGroup,
// which is set at the end of this method, and CreateToolBar reads the actions, so both must run
// after it.
void TfrmQuorvMain::CreateActions() {
    actConnect = MakeAction(this, "actConnect", tr("Connect"));
    actDisconnect = MakeAction(this, "actDisconnect", tr("Disconnect"));
    actSyncClock = MakeAction(this, "actSyncClock", tr("Synchronize clock"));
    actRecRefresh = MakeAction(this, "actRecRefresh", tr("Refresh"));
    actFormat = MakeAction(this, "actFormat", tr("Format recorder memory"));
    actRecSettings = MakeAction(this, "actRecSettings", tr("Settings..."), Qt::Key_F9);
    actShowRec = MakeAction(this, "actShowRec", tr("Records"), Qt::Key_F3);
    actShowDrv = MakeAction(this, "actShowDrv", tr("Flash Drive"), Qt::Key_F4);
    actDrvLevelUp = MakeAction(this, "actDrvLevelUp", tr("Up one level"));
    actRecErase = MakeAction(this, "actRecErase", tr("Erase selected items"), Qt::Key_F8);
    actCopyToPC = MakeAction(this, "actCopyToPC", tr("Copy to PC"), Qt::Key_F5);
    // Shift with the copy key performs the move instead. F6 below follows the same pairing, so the
    // same key either copies or moves.
    actMoveToPC = MakeAction(this, "actMoveToPC", tr("Move to PC"), Qt::SHIFT | Qt::Key_F5);
    actCopyToDefFolder =
        MakeAction(this, "actCopyToDefFolder", tr("Copy to default folder"), Qt::Key_F6);
    actMoveToDefFolder = MakeAction(this, "actMoveToDefFolder", tr("Move to default folder"),
                                    Qt::SHIFT | Qt::Key_F6);
    actCopySelPart = MakeAction(this, "actCopySelPart", tr("Copy selected part..."));
    actCopyToRec = MakeAction(this, "actCopyToRec", tr("Copy to recorder"), Qt::ALT | Qt::Key_Left);
    actShowAddInfo =
        MakeAction(this, "actShowAddInfo", tr("Show wave-file info"), Qt::CTRL | Qt::Key_I);
    actExpDelete = MakeAction(this, "actExpDelete", tr("Delete"));
    actGoToDefFolder =
        MakeAction(this, "actGoToDefFolder", tr("Go to default folder"), Qt::CTRL | Qt::Key_G);
    actSetDefFolder = MakeAction(this, "actSetDefFolder", tr("Set as default folder"));
    actNewFolder = MakeAction(this, "actNewFolder", tr("New folder"));
    actFolderTree = MakeAction(this, "actFolderTree", tr("Folders"), Qt::CTRL | Qt::Key_T);
    actViewExp = MakeAction(this, "actViewExp", tr("Explorer Window"), Qt::CTRL | Qt::Key_E);
    actLevelUp = MakeAction(this, "actLevelUp", tr("Up one level"));
    actExpRefresh = MakeAction(this, "actExpRefresh", tr("Refresh"), Qt::CTRL | Qt::Key_R);
    Exit1 = MakeAction(this, "Exit1", tr("Exit"), Qt::ALT | Qt::Key_F4);
    About1 = MakeAction(this, "About1", tr("About..."));

    // These four actions toggle a pane or view on and off, so each keeps a checked state that
    // menus and tool buttons show alike.
    for (QAction* action : {actShowRec, actShowDrv, actFolderTree, actViewExp})
        action->setCheckable(true);
    // The folder tree and the explorer both start shown. These lines only set the check marks; the
    // panes themselves are laid out elsewhere.
    actFolderTree->setChecked(true);
    actViewExp->setChecked(true);
    // The shortcuts work wherever the focus is inside the window, as with a previewing form.
    for (QAction* action : findChildren<QAction*>(QString(), Qt::FindDirectChildrenOnly)) {
        action->setShortcutContext(Qt::WindowShortcut);
        // An action's shortcut fires only while the action is added to a widget that is shown.
        // Adding each action to the window keeps keys such as F5 live even when no menu or tool
        // bar holding the action is visible.
        addAction(action);
    }

    // The icons come from the running style's standard set, so they change with the platform theme
    // and need no image files.
    const QStyle* look = style();
    actConnect->setIcon(look->standardIcon(QStyle::SP_DriveNetIcon));
    actDisconnect->setIcon(look->standardIcon(QStyle::SP_BrowserStop));
    actRecRefresh->setIcon(look->standardIcon(QStyle::SP_BrowserReload));
    actCopyToPC->setIcon(look->standardIcon(QStyle::SP_ArrowRight));
    actMoveToPC->setIcon(look->standardIcon(QStyle::SP_MediaSeekForward));
    actCopyToDefFolder->setIcon(look->standardIcon(QStyle::SP_DialogSaveButton));
    actMoveToDefFolder->setIcon(look->standardIcon(QStyle::SP_DialogApplyButton));
    actCopyToRec->setIcon(look->standardIcon(QStyle::SP_ArrowLeft));
    actRecErase->setIcon(look->standardIcon(QStyle::SP_TrashIcon));
    actShowRec->setIcon(look->standardIcon(QStyle::SP_FileDialogDetailedView));
    actShowDrv->setIcon(look->standardIcon(QStyle::SP_DriveHDIcon));
    actRecSettings->setIcon(look->standardIcon(QStyle::SP_FileDialogInfoView));
    actFolderTree->setIcon(look->standardIcon(QStyle::SP_DirIcon));
    actViewExp->setIcon(look->standardIcon(QStyle::SP_DirOpenIcon));
    actGoToDefFolder->setIcon(look->standardIcon(QStyle::SP_DirHomeIcon));
    actLevelUp->setIcon(look->standardIcon(QStyle::SP_FileDialogToParent));
    actNewFolder->setIcon(look->standardIcon(QStyle::SP_FileDialogNewFolder));

    connect(actViewExp, &QAction::triggered, this, &TfrmQuorvMain::actViewExpExecute);
    connect(actFolderTree, &QAction::triggered, this, &TfrmQuorvMain::actFolderTreeExecute);
    connect(actGoToDefFolder, &QAction::triggered, this, &TfrmQuorvMain::actGoToDefFolderExecute);
    connect(actSetDefFolder, &QAction::triggered, this, &TfrmQuorvMain::actSetDefFolderExecute);
    connect(actExpRefresh, &QAction::triggered, this, &TfrmQuorvMain::actExpRefreshExecute);
    // cdUp returns false at the root of a file system. In that case the explorer stays where it
    // is, for example at "/".
    connect(actLevelUp, &QAction::triggered, this, [this] {
        QDir folder(ExplorerFolder());
        if (folder.cdUp())
            SetExplorerFolder(folder.absolutePath());
    });
    connect(Exit1, &QAction::triggered, this, &TfrmQuorvMain::Exit1Click);
    connect(About1, &QAction::triggered, this, &TfrmQuorvMain::About1Click);
    connect(actShowRec, &QAction::triggered, this, &TfrmQuorvMain::actShowRecExecute);
    connect(actShowDrv, &QAction::triggered, this, &TfrmQuorvMain::actShowDrvExecute);
    connect(actDrvLevelUp, &QAction::triggered, this, &TfrmQuorvMain::actDrvLevelUpExecute);
    connect(actRecRefresh, &QAction::triggered, this, &TfrmQuorvMain::actRecRefreshExecute);
    connect(actSyncClock, &QAction::triggered, this, &TfrmQuorvMain::actSyncClockExecute);
    connect(actConnect, &QAction::triggered, this, &TfrmQuorvMain::actConnectExecute);
    connect(actDisconnect, &QAction::triggered, this, &TfrmQuorvMain::actDisconnectExecute);
    connect(actNewFolder, &QAction::triggered, this, &TfrmQuorvMain::actNewFolderExecute);
    connect(actExpDelete, &QAction::triggered, this, &TfrmQuorvMain::actExpDeleteExecute);
    connect(actRecSettings, &QAction::triggered, this, &TfrmQuorvMain::actRecSettingsExecute);
    connect(actShowAddInfo, &QAction::triggered, this, &TfrmQuorvMain::actShowAddInfoExecute);
    // setChecked emits toggled but not triggered. Checking the action here therefore marks the
    // records view as current without calling actShowRecExecute.
    actShowRec->setChecked(true);

    // A QActionGroup is exclusive by default, so checking one view style unchecks the other three.
    ViewStyleGroup = new QActionGroup(this);
    ViewStyleGroup->setObjectName(QStringLiteral("ViewStyleGroup"));
    const std::pair<QAction**, std::pair<const char*, QString>> styles[] = {
        {&mnLargeIcons, {"mnLargeIcons", tr("Large Icons")}},
        {&mnSmallIcons, {"mnSmallIcons", tr("Small Icons")}},
        {&mnList, {"mnList", tr("List")}},
        {&mnReport, {"mnReport", tr("Details")}},
    };
    // Each style's data is its position in the table: Large Icons 0, Small Icons 1, List 2 and
    // Details 3. mnReportClick receives the action itself and can read this number from it.
    int tag = 0;
    for (const auto& [slot, nameAndCaption] : styles) {
        *slot = MakeAction(ViewStyleGroup, nameAndCaption.first, nameAndCaption.second);
        (*slot)->setCheckable(true);
        (*slot)->setData(tag++);
        // The lambda captures the action pointer by value. The handler is then bound to its own
        // action rather than to the loop variable.
        connect(*slot, &QAction::triggered, this,
                [this, action = *slot] { mnReportClick(action); });
    }
}

// Fills the "Connection type" submenu from the ConnectionKinds table, one checkable item per row,
// in one exclusive group. A row that is not shown still joins the group and keeps its kind number.
// After the loop, the named items are looked up again so that the individual member pointers can
// be set. CreateMenus later reads pmConnect, so this method must run first.
void TfrmQuorvMain::CreateConnectionMenu() {
    pmConnect = new QMenu(tr("Connection type"), this);
    pmConnect->setObjectName(QStringLiteral("pmConnect"));
    ConnectGroup = new QActionGroup(this);
    ConnectGroup->setObjectName(QStringLiteral("ConnectGroup"));
    ConnectGroup->setExclusive(true);
    for (const TConnectionKindInfo& kind : ConnectionKinds) {
        QAction* item = MakeAction(ConnectGroup, kind.MenuItemName, tr(kind.MenuCaption));
        item->setCheckable(true);
        // A hidden item stays in the exclusive group. It can still be checked from code even
        // though the user cannot pick it.
        item->setVisible(kind.MenuItemShown);
        // The kind's enum value is stored as an int, so a handler can recover the chosen
        // connection kind from the item's data.
        item->setData(static_cast<int>(kind.Kind));
        pmConnect->addAction(item);
        // Every separator made here has the same name, N1. A lookup by that name therefore finds
        // only one of them.
        if (kind.MenuSeparatorAfter)
            pmConnect->addSeparator()->setObjectName(QStringLiteral("N1"));
        // Items whose medium is an image file go to miImageFileClick, which takes no argument.
        // Every other item passes itself to miUSB20_ADPTClick, so a single handler serves all of
        // the device kinds.
        if (kind.Medium == TConnectionMedium::ImageFile)
            connect(item, &QAction::triggered, this, [this] { miImageFileClick(); });
        else
            connect(item, &QAction::triggered, this, [this, item] { miUSB20_ADPTClick(item); });
    }
    // This separator closes the list of connection kinds and is the last entry added to the
    // submenu here.
    QAction* recentSeparator = pmConnect->addSeparator();
    recentSeparator->setObjectName(QStringLiteral("N2"));
    // findChild searches recursively by default. It therefore reaches the items even though their
    // parent is ConnectGroup and not the window.
    miDemo = findChild<QAction*>(QStringLiteral("miDemo"));
    miUSB11 = findChild<QAction*>(QStringLiteral("miUSB11"));
    miUSB20_ADPT = findChild<QAction*>(QStringLiteral("miUSB20_ADPT"));
    miUSB20_SPI = findChild<QAction*>(QStringLiteral("miUSB20_SPI"));
    miK71_ADPT = findChild<QAction*>(QStringLiteral("miK71_ADPT"));
    miImageFile = findChild<QAction*>(QStringLiteral("miImageFile"));
    // The demo entry is the connection that starts selected.
    miDemo->setChecked(true);
}

// Lays out the menu bar and the records popup from the actions built earlier. Because the same
// action objects are added to several menus, enabling, disabling or checking one action updates
// every place it appears.
void TfrmQuorvMain::CreateMenus() {
    File1 = menuBar()->addMenu(tr("&File"));
    File1->setObjectName(QStringLiteral("File1"));
    File1->addAction(actCopyToPC);
    File1->addAction(actMoveToPC);
    File1->addAction(actCopyToDefFolder);
    File1->addAction(actMoveToDefFolder);
    File1->addAction(actCopySelPart);
    File1->addAction(actCopyToRec);
    File1->addSeparator()->setObjectName(QStringLiteral("N3"));
    File1->addAction(actShowAddInfo);
    File1->addSeparator()->setObjectName(QStringLiteral("N4"));
    File1->addAction(Exit1);

    Recorder1 = menuBar()->addMenu(tr("&Recorder"));
    Recorder1->setObjectName(QStringLiteral("Recorder1"));
    Recorder1->addAction(actConnect);
    Recorder1->addAction(actDisconnect);
    // The hidden "Connection type" item holds the place (and the translated caption) of
    // the connection menu, which is inserted before it.
    miConnectType = MakeAction(this, "miConnectType", tr("Connection type"));
    miConnectType->setVisible(false);
    Recorder1->addAction(miConnectType);
    // The submenu is entered through its menu action. Giving that action the placeholder's text
    // means both share a single translated caption.
    ConnectionMenuRoot = pmConnect->menuAction();
    ConnectionMenuRoot->setObjectName(QStringLiteral("ConnectionMenuRoot"));
    ConnectionMenuRoot->setText(miConnectType->text());
    // insertAction puts the submenu entry directly before the hidden placeholder, so it shows
    // between Disconnect and the separator N5.
    Recorder1->insertAction(miConnectType, ConnectionMenuRoot);
    Recorder1->addSeparator()->setObjectName(QStringLiteral("N5"));
    Recorder1->addAction(actRecRefresh);
    Recorder1->addAction(actShowRec);
    Recorder1->addAction(actShowDrv);
    Recorder1->addAction(actDrvLevelUp);
    Recorder1->addSeparator()->setObjectName(QStringLiteral("N6"));
    Recorder1->addAction(actRecErase);
    Recorder1->addAction(actFormat);
    Recorder1->addAction(actSyncClock);
    Recorder1->addSeparator()->setObjectName(QStringLiteral("N7"));
    Recorder1->addAction(actRecSettings);

    View1 = menuBar()->addMenu(tr("&View"));
    View1->setObjectName(QStringLiteral("View1"));
    View1->addAction(actViewExp);
    View1->addAction(actFolderTree);
    pmViewStyle = View1->addMenu(tr("View style"));
    pmViewStyle->setObjectName(QStringLiteral("pmViewStyle"));
    // These are the same actions as in ViewStyleGroup, so the check mark stays in step with the
    // tool bar's view-style menu.
    pmViewStyle->addActions(ViewStyleGroup->actions());
    View1->addSeparator()->setObjectName(QStringLiteral("N8"));
    View1->addAction(actGoToDefFolder);
    View1->addAction(actSetDefFolder);
    View1->addAction(actNewFolder);
    View1->addAction(actLevelUp);
    View1->addAction(actExpDelete);
    View1->addAction(actExpRefresh);

    // The Language menu and its exclusive group are created empty here; this method adds no items
    // to them.
    Language1 = menuBar()->addMenu(tr("&Language"));
    Language1->setObjectName(QStringLiteral("Language1"));
    LanguageGroup = new QActionGroup(this);
    LanguageGroup->setObjectName(QStringLiteral("LanguageGroup"));
    LanguageGroup->setExclusive(true);

    Help1 = menuBar()->addMenu(tr("&Help"));
    Help1->setObjectName(QStringLiteral("Help1"));
    Help1->addAction(About1);

    // This is the context menu for the recorder lists. It holds the transfer actions and erase, so
    // it follows their enabled state.
    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    PopupMenu2->addActions(
        {actCopyToPC, actMoveToPC, actCopyToDefFolder, actMoveToDefFolder, actRecErase});
}

// Builds the window's single tool bar from the existing actions. The view-style button reuses
// pmViewStyle, so CreateMenus must run before this method. The bar is fixed in place and shows
// captions under the icons.
void TfrmQuorvMain::CreateToolBar() {
    ToolBar1 = addToolBar(tr("Tool bar"));
    ToolBar1->setObjectName(QStringLiteral("ToolBar1"));
    ToolBar1->setMovable(false);
    ToolBar1->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    ToolBar1->hide(); // shown by the initialisation

    // Each tool button mirrors its default action's caption, icon, enabled state and check state.
    // Only the buttons the window needs later are stored in members.
    auto button = [this](const char* name, QAction* action) {
        auto* tool = new QToolButton(ToolBar1);
        tool->setObjectName(QString::fromLatin1(name));
        tool->setDefaultAction(action);
        tool->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
        ToolBar1->addWidget(tool);
        return tool;
    };
    tlbtnConnect = button("tlbtnConnect", actConnect);
    button("tlbtnDisconnect", actDisconnect);
    button("tlbtnRefresh", actRecRefresh);
    ToolBar1->addSeparator();
    tlbtnCopyToPC = button("tlbtnCopyToPC", actCopyToPC);
    tlbtnCopyToDefFolder = button("tlbtnCopyToDefFolder", actCopyToDefFolder);
    button("tlbtnCopyToRec", actCopyToRec);
    button("tlbtnErase", actRecErase);
    ToolBar1->addSeparator();
    button("tlbtnShowRec", actShowRec);
    button("tlbtnShowDrv", actShowDrv);
    button("tlbtnSettings", actRecSettings);
    ToolBar1->addSeparator();
    // The explorer's own buttons show their icons only; their names are in the tips.
    for (QToolButton* tool :
         {button("tlbtnViewExp", actViewExp), button("tlbtnFolderTree", actFolderTree)})
        tool->setToolButtonStyle(Qt::ToolButtonIconOnly);
    // This button has no action of its own; it opens pmViewStyle as soon as it is pressed. Its
    // text serves when the button is drawn with text, and the tip names it.
    tlbtnViewStyle = new QToolButton(ToolBar1);
    tlbtnViewStyle->setObjectName(QStringLiteral("tlbtnViewStyle"));
    tlbtnViewStyle->setText(tr("View"));
    tlbtnViewStyle->setToolButtonStyle(Qt::ToolButtonIconOnly);
    tlbtnViewStyle->setToolTip(tr("View style"));
    tlbtnViewStyle->setIcon(style()->standardIcon(QStyle::SP_FileDialogListView));
    tlbtnViewStyle->setMenu(pmViewStyle);
    tlbtnViewStyle->setPopupMode(QToolButton::InstantPopup);
    ToolBar1->addWidget(tlbtnViewStyle);
}

// Assembles the central widget: a horizontal splitter with the recorder pane on the left and the
// explorer pane on the right, and below it a hidden status frame. The recorder pane dereferences
// RecList and ShownDrvList, so both must exist before this runs.
void TfrmQuorvMain::CreatePanels() {
    mainPanel = new QWidget(this);
    mainPanel->setObjectName(QStringLiteral("mainPanel"));
    auto* mainLayout = new QVBoxLayout(mainPanel);
    mainLayout->setContentsMargins(2, 2, 2, 2);
    mainLayout->setSpacing(2);

    Splitter1 = new QSplitter(Qt::Horizontal, mainPanel);
    Splitter1->setObjectName(QStringLiteral("Splitter1"));
    // Neither pane can be dragged down to zero width, so the user cannot lose a pane by moving the
    // handle.
    Splitter1->setChildrenCollapsible(false);
    pnlRecContent = CreateRecorderPane();
    pnlExpWindow = CreateExplorerPane();
    Splitter1->addWidget(pnlRecContent);
    Splitter1->addWidget(pnlExpWindow);
    // When the window is resized, the extra width goes to the recorder pane, and the explorer
    // keeps its width.
    Splitter1->setStretchFactor(0, 1);
    Splitter1->setStretchFactor(1, 0);
    // The explorer's width is recorded only while the pane is visible. value keeps the old
    // ExpWidth if the splitter reports fewer than two sizes. For example, sizes {600, 300} give
    // ExpWidth 300.
    connect(Splitter1, &QSplitter::splitterMoved, this, [this] {
        if (pnlExpWindow->isVisible())
            ExpWidth = Splitter1->sizes().value(1, ExpWidth);
    });
    mainLayout->addWidget(Splitter1, 1);

    // The status panel's place; its items come with the connection handling.
    pnlStatus = new QFrame(mainPanel);
    pnlStatus->setObjectName(QStringLiteral("pnlStatus"));
    pnlStatus->setFrameShape(QFrame::StyledPanel);
    // A height of 24 keeps room for a line of status items once the frame is shown.
    pnlStatus->setMinimumHeight(24);
    pnlStatus->hide();
    mainLayout->addWidget(pnlStatus);

    setCentralWidget(mainPanel);
    mainPanel->hide(); // shown at the end of the initialisation
}

// Builds the recorder side: a caption strip, a location box, and two list views in one layout,
// with an error label below them. The pane is created without a parent and is parented when
// CreatePanels adds it to the splitter. The records list and the drive list take the same place,
// and only one of them is shown at a time.
QWidget* TfrmQuorvMain::CreateRecorderPane() {
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("pnlRecContent"));
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    pnlRecCaption = CaptionPanel("pnlRecCaption", pane);
    auto* captionLayout = new QHBoxLayout(pnlRecCaption);
    captionLayout->setContentsMargins(6, 3, 6, 3);
    lblRecContent = new QLabel(tr("Recorder"), pnlRecCaption);
    lblRecContent->setObjectName(QStringLiteral("lblRecContent"));
    lbDemo = new QLabel(pnlRecCaption);
    lbDemo->setObjectName(QStringLiteral("lbDemo"));
    // A fixed colour and weight mark the demo label apart from the caption's palette text.
    lbDemo->setStyleSheet(QStringLiteral("color: lime; font-weight: bold;"));
    captionLayout->addWidget(lblRecContent);
    captionLayout->addStretch(1);
    captionLayout->addWidget(lbDemo);
    layout->addWidget(pnlRecCaption);

    pnlRecorder = new QWidget(pane);
    pnlRecorder->setObjectName(QStringLiteral("pnlRecorder"));
    auto* recorderLayout = new QVBoxLayout(pnlRecorder);
    recorderLayout->setContentsMargins(0, 2, 0, 0);
    recorderLayout->setSpacing(2);
    pnlRecLocation = new QWidget(pnlRecorder);
    pnlRecLocation->setObjectName(QStringLiteral("pnlRecLocation"));
    auto* locationLayout = new QHBoxLayout(pnlRecLocation);
    locationLayout->setContentsMargins(0, 0, 0, 0);
    cbexRecLocation = new QComboBox(pnlRecLocation);
    cbexRecLocation->setObjectName(QStringLiteral("cbexRecLocation"));
    cbexRecLocation->addItem(style()->standardIcon(QStyle::SP_FileDialogDetailedView),
                             tr("Records"));
    locationLayout->addWidget(cbexRecLocation); // the combo box fills its panel
    // Pinning the panel to the combo box's own preferred height stops the layout from giving it
    // spare vertical space.
    pnlRecLocation->setFixedHeight(cbexRecLocation->sizeHint().height());
    recorderLayout->addWidget(pnlRecLocation);

    // The models are built over the objects that RecList and ShownDrvList point to. Their column
    // captions are translated here, and there is one caption for each column width set below.
    RecModel = new TRecordListModel(*RecList, this);
    RecModel->setObjectName(QStringLiteral("RecModel"));
    RecModel->Captions =
        QStringList{tr("Name"), tr("Size"), tr("Date"), tr("Duration"), tr("Mode"), tr("Status")};
    DrvModel = new TDriveListModel(*ShownDrvList, this);
    DrvModel->setObjectName(QStringLiteral("DrvModel"));
    DrvModel->Captions = QStringList{tr("Name"), tr("Size"), tr("Date")};
    RecModel->SetRowCount(0);
    DrvModel->SetRowCount(0);
    // Each list is read-only and selects whole rows, several at a time. The last column is not
    // stretched, so the widths set below hold exactly.
    auto listView = [this](const char* name, QAbstractItemModel* model) {
        auto* view = new TRecorderListView(pnlRecorder);
        view->setObjectName(QString::fromLatin1(name));
        view->setModel(model);
        view->setRootIsDecorated(false);
        view->setUniformRowHeights(true);
        view->setSelectionMode(QAbstractItemView::ExtendedSelection);
        view->setSelectionBehavior(QAbstractItemView::SelectRows);
        view->setEditTriggers(QAbstractItemView::NoEditTriggers);
        view->header()->setSortIndicatorShown(true);
        view->header()->setSectionsClickable(true);
        view->header()->setStretchLastSection(false);
        return view;
    };
    lvRecContent = listView("lvRecContent", RecModel);
    // Name, size, date, duration, mode and status fit the pane's width at its start size.
    const int recWidths[] = {60, 80, 135, 65, 150, 110};
    // The bound of 6 matches both the array and the six captions, so no column is left without a
    // width.
    for (int column = 0; column < 6; ++column)
        lvRecContent->setColumnWidth(column, recWidths[column]);
    lvDrvContent = listView("lvDrvContent", DrvModel);
    // The drive list has three columns, totalling 430 pixels.
    lvDrvContent->setColumnWidth(0, 200);
    lvDrvContent->setColumnWidth(1, 90);
    lvDrvContent->setColumnWidth(2, 140);
    // Records are shown first and the drive list stays hidden, which matches actShowRec starting
    // checked.
    lvDrvContent->hide();
    recorderLayout->addWidget(lvRecContent, 1);
    recorderLayout->addWidget(lvDrvContent, 1);
    layout->addWidget(pnlRecorder, 1);

    // Shown in place of the recorder pane while no recorder answers.
    lbErrorState = new QLabel(pane);
    lbErrorState->setObjectName(QStringLiteral("lbErrorState"));
    lbErrorState->setAlignment(Qt::AlignCenter);
    lbErrorState->setWordWrap(true);
    lbErrorState->hide();
    // With a stretch of 1, the label takes all of the pane's height whenever it replaces the
    // recorder panel.
    layout->addWidget(lbErrorState, 1);
    return pane;
}

// Builds the explorer side: a caption with a close button, an editable address box, and a splitter
// holding the folder tree and a stack of two views over one file list model. Navigation from the
// box, the tree and double clicks all goes through SetExplorerFolder. The tree's column width and
// scrolling are refitted whenever folders are listed, expanded or collapsed.
QWidget* TfrmQuorvMain::CreateExplorerPane() {
    auto* pane = new QWidget;
    pane->setObjectName(QStringLiteral("pnlExpWindow"));
    auto* layout = new QVBoxLayout(pane);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);

    pnlExpCaption = CaptionPanel("pnlExpCaption", pane);
    auto* captionLayout = new QHBoxLayout(pnlExpCaption);
    captionLayout->setContentsMargins(6, 1, 1, 1);
    lblExplorer = new QLabel(tr("Explorer"), pnlExpCaption);
    lblExplorer->setObjectName(QStringLiteral("lblExplorer"));
    _spbtnExpClose = new QToolButton(pnlExpCaption);
    _spbtnExpClose->setObjectName(QStringLiteral("_spbtnExpClose"));
    _spbtnExpClose->setAutoRaise(true);
    _spbtnExpClose->setIcon(style()->standardIcon(QStyle::SP_TitleBarCloseButton));
    // The close button's icon is drawn at 12 by 12 pixels, small enough to fit the thin caption
    // strip.
    _spbtnExpClose->setIconSize(QSize(12, 12));
    connect(_spbtnExpClose, &QToolButton::clicked, this, &TfrmQuorvMain::_spbtnExpCloseClick);
    captionLayout->addWidget(lblExplorer);
    captionLayout->addStretch(1);
    captionLayout->addWidget(_spbtnExpClose, 0, Qt::AlignRight);
    layout->addWidget(pnlExpCaption);

    // The tree lists folders on a thread of its own; the list is Qt's file system model,
    // whose icons and types come from names only. Neither re-reads a folder when it changes:
    // a change only marks a refresh, which the idle pass performs.
    FolderModel = new TFolderTreeModel(this);
    FolderModel->setObjectName(QStringLiteral("FolderModel"));
    ShellModel = new TShellListModel(this);
    ShellModel->setObjectName(QStringLiteral("ShellModel"));
    ShellModel->setOption(QFileSystemModel::DontWatchForChanges);
    // QFileSystemModel does not take ownership of its icon provider. The provider is therefore
    // deleted when the model is destroyed.
    auto* icons = new TNameIconProvider;
    ShellModel->setIconProvider(icons);
    connect(ShellModel, &QObject::destroyed, [icons] { delete icons; });
    // All files and folders are listed, without the "." and ".." entries. AllDirs keeps folders
    // listed whatever name filter is set.
    ShellModel->setFilter(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::AllDirs);
    // Writable for renaming in place only (a new folder's name); drops never reach the model.
    ShellModel->setReadOnly(false);
    ExplorerChanges = new TExplorerRefresh(this);
    ExplorerChanges->setObjectName(QStringLiteral("ExplorerChanges"));

    ShellComboBox1 = new QComboBox(pane);
    ShellComboBox1->setObjectName(QStringLiteral("ShellComboBox1"));
    ShellComboBox1->setEditable(true);
    // Text the user types is never added to the box's own items.
    ShellComboBox1->setInsertPolicy(QComboBox::NoInsert);
    // The folders visited are offered in a list below the box while the user types, and
    // never written into it: Enter goes where the box says.
    auto* completer = new QCompleter(ShellComboBox1->model(), ShellComboBox1);
    completer->setObjectName(QStringLiteral("ShellComboBox1Completer"));
    completer->setCompletionMode(QCompleter::PopupCompletion);
    completer->setCaseSensitivity(Qt::CaseSensitive);
    ShellComboBox1->setCompleter(completer);
    // Choosing an item navigates to that item's text.
    connect(ShellComboBox1, &QComboBox::activated, this,
            [this](int index) { SetExplorerFolder(ShellComboBox1->itemText(index)); });
    layout->addWidget(ShellComboBox1);

    Splitter2 = new QSplitter(Qt::Horizontal, pane);
    Splitter2->setObjectName(QStringLiteral("Splitter2"));
    Splitter2->setChildrenCollapsible(false);
    ShellTreeView1 = new QTreeView(Splitter2);
    ShellTreeView1->setObjectName(QStringLiteral("ShellTreeView1"));
    ShellTreeView1->setModel(FolderModel);
    ShellTreeView1->setHeaderHidden(true);
    ShellTreeView1->setUniformRowHeights(true);
    // Folders deep down are indented past the tree's width: the column takes its names' width
    // and the tree scrolls sideways, by the pixel.
    ShellTreeView1->header()->setStretchLastSection(false);
    ShellTreeView1->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    // Only the user's moves in the tree count (a click or a key gives it the focus first):
    // the tree following a folder typed into the address box must not take the explorer
    // elsewhere.
    connect(ShellTreeView1->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& current) {
                // An invalid index, such as the one reported when the current item is cleared, is
                // ignored.
                if (current.isValid() && ShellTreeView1->hasFocus())
                    SetExplorerFolder(FolderModel->FilePath(current));
            });
    // The expanded state is recorded in the model, and the set of watched folders is refreshed.
    // The column is refitted only while TreeOpening is false.
    connect(ShellTreeView1, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        FolderModel->SetExpanded(index, true);
        WatchExplorerFolders();
        if (!TreeOpening)
            FitFolderColumn();
    });
    // A collapse always refits the column, because hiding deep folders can narrow the names'
    // width.
    connect(ShellTreeView1, &QTreeView::collapsed, this, [this](const QModelIndex& index) {
        FolderModel->SetExpanded(index, false);
        WatchExplorerFolders();
        FitFolderColumn();
    });
    // Once a folder's children are listed, the column is widened to fit them and the current
    // folder is scrolled into view.
    connect(FolderModel, &TFolderTreeModel::FolderListed, this, [this] {
        FitFolderColumn();
        RevealTreeFolder();
    });
    // A wider column reaches the view's scroll range a moment later; a user who scrolls the
    // tree keeps it where it is put.
    connect(ShellTreeView1->horizontalScrollBar(), &QScrollBar::rangeChanged, this,
            [this] { RevealTreeFolder(); });
    // actionTriggered comes from the scroll bar's own actions, such as arrows, paging or dragging,
    // and not from setValue. Scrolling done by code therefore does not count as a move by the
    // user.
    for (QScrollBar* bar :
         {ShellTreeView1->horizontalScrollBar(), ShellTreeView1->verticalScrollBar()})
        connect(bar, &QScrollBar::actionTriggered, this, [this] { TreeMovedByUser(); });
    // Events on the tree's viewport pass first through this window's eventFilter.
    ShellTreeView1->viewport()->installEventFilter(this);

    // The stack holds the details view at index 0 and the icon view at index 1.
    pnlShellList = new QStackedWidget(Splitter2);
    pnlShellList->setObjectName(QStringLiteral("pnlShellList"));
    ShellListView1 = new QTreeView(pnlShellList);
    ShellListView1->setObjectName(QStringLiteral("ShellListView1"));
    ShellListView1->setModel(ShellModel);
    ShellListView1->setRootIsDecorated(false);
    ShellListView1->setItemsExpandable(false);
    ShellListView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    // The list starts sorted by name in ascending order, and clicking a header re-sorts it.
    ShellListView1->setSortingEnabled(true);
    ShellListView1->sortByColumn(0, Qt::AscendingOrder);
    ShellListView1->setColumnWidth(0, 180);
    ShellIconView1 = new QListView(pnlShellList);
    ShellIconView1->setObjectName(QStringLiteral("ShellIconView1"));
    ShellIconView1->setModel(ShellModel);
    // Both views share one selection model, so a selection survives switching between the details
    // view and the icon view. This is possible only because they show the same model.
    ShellIconView1->setSelectionModel(ShellListView1->selectionModel());
    ShellIconView1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ShellIconView1->setResizeMode(QListView::Adjust);
    pnlShellList->addWidget(ShellListView1);
    pnlShellList->addWidget(ShellIconView1);
    // Names are edited with F2 (and a new folder's at once); a double click opens.
    for (QAbstractItemView* view : {static_cast<QAbstractItemView*>(ShellListView1),
                                    static_cast<QAbstractItemView*>(ShellIconView1)})
        view->setEditTriggers(QAbstractItemView::EditKeyPressed);
    // A double click on a file does nothing here; only folders are opened.
    auto openFolder = [this](const QModelIndex& index) {
        if (index.isValid() && ShellModel->isDir(index))
            SetExplorerFolder(ShellModel->filePath(index));
    };
    connect(ShellListView1, &QTreeView::doubleClicked, this, openFolder);
    // A folder's type texts are known once it is listed.
    connect(ShellModel, &QFileSystemModel::directoryLoaded, this, [this] { FitExplorerColumns(); });
    connect(ShellIconView1, &QListView::doubleClicked, this, openFolder);
    Splitter2->addWidget(ShellTreeView1);
    Splitter2->addWidget(pnlShellList);
    // The tree keeps its width when the window is resized, and the file list takes the rest.
    Splitter2->setStretchFactor(0, 0);
    Splitter2->setStretchFactor(1, 1);
    // The tree's width is recorded only while it is shown. value keeps the previous FoldersWidth
    // if no first size is reported.
    connect(Splitter2, &QSplitter::splitterMoved, this, [this] {
        if (ShellTreeView1->isVisible())
            FoldersWidth = Splitter2->sizes().value(0, FoldersWidth);
    });
    layout->addWidget(Splitter2, 1);
    return pane;
}
