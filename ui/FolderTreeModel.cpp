/*
 * Provides a folder tree for a view that fills itself on demand. It has a home top, when the home
 * folder is an absolute directory other than "/", and a "/" top, and their children are read on a
 * low-priority worker thread. Request queues a path to the TFolderLister, InFlight holds each path
 * being read, and ApplyListing merges the answer into every node at that path, since a folder
 * inside home appears under both tops. Merge keeps children in Less order with Row equal to their
 * place, which ChildNamed's binary search and the view's indexes rely on. Folders on the way to
 * the current folder survive a listing that lacks them.
 */
#include "ui/FolderTreeModel.h"

#include <algorithm>

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QSet>
#include <QStyle>

// Unlisted nodes have never been asked for, and Listing is their first read in progress. A Listed
// node stays Listed while it is read again, so its rows stay in view.
struct TFolderTreeModel::TNode {
    enum class TState { Unlisted, Listing, Listed };

    QString Name;
    QString Path;
    TNode* Parent = nullptr;
    int Row = 0; // the place among its parent's children (or the tree's tops)
    std::vector<std::unique_ptr<TNode>> Children;
    TState State = TState::Unlisted;
    bool Expanded = false;
    QIcon Icon; // the tops' own; folders take the model's
};

namespace {

// An absolute path without "." and ".." parts and without a trailing "/"; empty for a
// relative one.
QString CleanAbsolute(const QString& path) {
    if (!path.startsWith(QLatin1Char('/')))
        return QString();
    return QDir::cleanPath(path);
}

bool IsInside(const QString& path, const QString& folder) {
    if (folder == QLatin1String("/"))
        return path.startsWith(QLatin1Char('/'));
    return path == folder || path.startsWith(folder + QLatin1Char('/'));
}

QString ChildPath(const QString& folder, const QString& name) {
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

// Natural order without regard to case ("take9" before "take10"), the same in every locale;
// names equal in it are ordered by their characters, so that the order is total.
bool Less(const QString& a, const QString& b) {
    qsizetype i = 0;
    qsizetype j = 0;
    while (i < a.size() && j < b.size()) {
        if (a[i].isDigit() && b[j].isDigit()) {
            const qsizetype startA = i;
            const qsizetype startB = j;
            while (i < a.size() && a[i].isDigit())
                ++i;
            while (j < b.size() && b[j].isDigit())
                ++j;
            // The numbers' values: without leading zeros, the longer is the larger.
            QStringView numberA = QStringView(a).mid(startA, i - startA);
            QStringView numberB = QStringView(b).mid(startB, j - startB);
            while (numberA.size() > 1 && numberA.front() == QLatin1Char('0'))
                numberA = numberA.mid(1);
            while (numberB.size() > 1 && numberB.front() == QLatin1Char('0'))
                numberB = numberB.mid(1);
            // Example: "take9" against "take10" compares the runs "9" and "10"; the shorter is
            // smaller, so take9 comes first. "a01" and "a1" have equal numbers and fall through to
            // the final comparison, where '0' before '1' puts a01 first.
            if (numberA.size() != numberB.size())
                return numberA.size() < numberB.size();
            if (const int order = numberA.compare(numberB); order != 0)
                return order < 0;
            continue;
        }
        const char32_t foldedA = a[i].toCaseFolded().unicode();
        const char32_t foldedB = b[j].toCaseFolded().unicode();
        if (foldedA != foldedB)
            return foldedA < foldedB;
        ++i;
        ++j;
    }
    // Here one name is a prefix of the other in this order, and the one with fewer characters left
    // comes first, so "ab" precedes "abc".
    if ((a.size() - i) != (b.size() - j))
        return (a.size() - i) < (b.size() - j);
    return a < b;
}

} // namespace

// Runs on the worker thread. ok is false when the path is not a directory, and hidden folders are
// not listed since QDir::Hidden is not asked for.
QStringList TFolderLister::ListFolders(const QString& path, bool& ok) {
    ok = QFileInfo(path).isDir();
    QStringList folders;
    if (!ok)
        return folders;
    QDirIterator entries(path, QDir::Dirs | QDir::NoDotAndDotDot);
    while (entries.hasNext())
        folders << entries.nextFileInfo().fileName();
    return folders;
}

void TFolderLister::List(const QString& path) {
    bool ok = false;
    const QStringList folders = ListFolders(path, ok);
    emit Listed(path, folders, ok);
}

TFolderTreeModel::TFolderTreeModel(QObject* parent, const QString& homePath)
    : QAbstractItemModel(parent) {
    const QStyle* style = QApplication::style();
    FolderIcon = style->standardIcon(QStyle::SP_DirIcon);

    // An empty homePath stands for the user's home. A relative, root or missing one gives no home
    // top.
    const QString home = CleanAbsolute(homePath.isEmpty() ? QDir::homePath() : homePath);
    if (!home.isEmpty() && home != QLatin1String("/") && QFileInfo(home).isDir()) {
        auto top = std::make_unique<TNode>();
        top->Name = QFileInfo(home).fileName();
        top->Path = home;
        top->Icon = style->standardIcon(QStyle::SP_DirHomeIcon);
        Roots.push_back(std::move(top));
    }
    auto root = std::make_unique<TNode>();
    root->Name = QStringLiteral("/");
    root->Path = QStringLiteral("/");
    root->Icon = style->standardIcon(QStyle::SP_DriveHDIcon);
    Roots.push_back(std::move(root));
    // Rows are numbered once both tops are in, so home, when present, is row 0 and "/" follows it.
    for (std::size_t row = 0; row < Roots.size(); ++row)
        Roots[row]->Row = static_cast<int>(row);

    // The lister has no parent, so it can move to the thread. Its Listed signals cross back to
    // this thread queued, and the destructor stops and waits for the thread before deleting it.
    Lister = new TFolderLister;
    Lister->moveToThread(&ListerThread);
    connect(Lister, &TFolderLister::Listed, this, &TFolderTreeModel::ApplyListing);
    ListerThread.setObjectName(QStringLiteral("FolderLister"));
    ListerThread.start(QThread::LowPriority);
}

TFolderTreeModel::~TFolderTreeModel() {
    ListerThread.quit();
    ListerThread.wait();
    delete Lister;
}

TFolderTreeModel::TNode* TFolderTreeModel::NodeOf(const QModelIndex& index) const {
    return index.isValid() ? static_cast<TNode*>(index.internalPointer()) : nullptr;
}

QModelIndex TFolderTreeModel::IndexOfNode(const TNode* node) const {
    if (node == nullptr)
        return {};
    return createIndex(node->Row, 0, const_cast<TNode*>(node));
}

QModelIndex TFolderTreeModel::index(int row, int column, const QModelIndex& parent) const {
    if (column != 0 || row < 0)
        return {};
    const TNode* node = NodeOf(parent);
    // An invalid parent stands for the tops. Each index carries its node as the internal pointer,
    // which NodeOf reads back.
    const auto& rows = node != nullptr ? node->Children : Roots;
    if (row >= static_cast<int>(rows.size()))
        return {};
    return createIndex(row, 0, rows[static_cast<std::size_t>(row)].get());
}

QModelIndex TFolderTreeModel::parent(const QModelIndex& child) const {
    const TNode* node = NodeOf(child);
    return node != nullptr ? IndexOfNode(node->Parent) : QModelIndex();
}

int TFolderTreeModel::rowCount(const QModelIndex& parent) const {
    if (parent.column() > 0)
        return 0;
    const TNode* node = NodeOf(parent);
    return static_cast<int>(node != nullptr ? node->Children.size() : Roots.size());
}

int TFolderTreeModel::columnCount(const QModelIndex& parent) const {
    return parent.column() > 0 ? 0 : 1;
}

QVariant TFolderTreeModel::data(const QModelIndex& index, int role) const {
    const TNode* node = NodeOf(index);
    if (node == nullptr)
        return {};
    switch (role) {
    case Qt::DisplayRole:
        return node->Name;
    case Qt::DecorationRole:
        return node->Icon.isNull() ? FolderIcon : node->Icon;
    case Qt::ToolTipRole:
    case FilePathRole:
        return node->Path;
    default:
        return {};
    }
}

// A folder not listed yet shows that it may be opened; a listed one, whether it holds any.
bool TFolderTreeModel::hasChildren(const QModelIndex& parent) const {
    const TNode* node = NodeOf(parent);
    if (node == nullptr)
        return !Roots.empty();
    return node->State != TNode::TState::Listed || !node->Children.empty();
}

bool TFolderTreeModel::canFetchMore(const QModelIndex& parent) const {
    const TNode* node = NodeOf(parent);
    return node != nullptr && node->State == TNode::TState::Unlisted;
}

void TFolderTreeModel::fetchMore(const QModelIndex& parent) {
    // Called by the view when it opens a folder. A folder already being read, or already read, is
    // not asked for again.
    if (TNode* node = NodeOf(parent); node != nullptr && node->State == TNode::TState::Unlisted)
        Request(node);
}

QString TFolderTreeModel::FilePath(const QModelIndex& index) const {
    const TNode* node = NodeOf(index);
    return node != nullptr ? node->Path : QString();
}

QModelIndex TFolderTreeModel::IndexOf(const QString& path) {
    const QString clean = CleanAbsolute(path);
    if (clean.isEmpty())
        return {};
    TNode* node = nullptr;
    // The first top that holds the path wins: with home before "/", a path inside home resolves in
    // the home branch.
    for (const auto& top : Roots) {
        if (IsInside(clean, top->Path)) {
            node = top.get();
            break;
        }
    }
    if (node == nullptr)
        return {};
    // Missing nodes are made on the way. For home /home/u and path /home/u/a/b, home is asked for
    // if unlisted, a is found or made and asked for, then b is found or made and returned, without
    // b itself being asked for.
    const QStringList parts =
        clean.mid(node->Path.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    for (const QString& part : parts) {
        // Its neighbours come with the listing.
        if (node->State == TNode::TState::Unlisted)
            Request(node);
        node = ChildNamed(node, part);
    }
    return IndexOfNode(node);
}

TFolderTreeModel::TNode* TFolderTreeModel::ChildNamed(TNode* node, const QString& name) {
    auto& children = node->Children;
    // The binary search needs children in Less order, which Merge and this insertion keep. A name
    // absent there gets an empty, unlisted node at its sorted row, announced to the view, and the
    // rows after it are renumbered.
    const auto place =
        std::lower_bound(children.begin(), children.end(), name,
                         [](const std::unique_ptr<TNode>& child, const QString& wanted) {
                             return Less(child->Name, wanted);
                         });
    if (place != children.end() && (*place)->Name == name)
        return place->get();
    const int row = static_cast<int>(place - children.begin());
    auto child = std::make_unique<TNode>();
    child->Name = name;
    child->Path = ChildPath(node->Path, name);
    child->Parent = node;
    TNode* made = child.get();
    beginInsertRows(IndexOfNode(node), row, row);
    children.insert(place, std::move(child));
    for (std::size_t i = static_cast<std::size_t>(row); i < children.size(); ++i)
        children[i]->Row = static_cast<int>(i);
    endInsertRows();
    return made;
}

void TFolderTreeModel::SetCurrentFolder(const QString& path) {
    Current = CleanAbsolute(path);
}

void TFolderTreeModel::SetExpanded(const QModelIndex& index, bool expanded) {
    TNode* node = NodeOf(index);
    if (node == nullptr)
        return;
    node->Expanded = expanded;
    // Reopening a folder already read reads it again. An unlisted one waits for fetchMore.
    if (expanded && node->State == TNode::TState::Listed)
        Request(node);
}

QStringList TFolderTreeModel::ExpandedFolders() const {
    QStringList paths;
    for (const auto& top : Roots)
        CollectExpanded(top.get(), paths);
    return paths;
}

// Only what the view shows: a folder inside a closed one is out of sight.
void TFolderTreeModel::CollectExpanded(const TNode* node, QStringList& paths) const {
    if (!node->Expanded)
        return;
    // A folder open under both tops is listed once.
    if (!paths.contains(node->Path))
        paths << node->Path;
    for (const auto& child : node->Children)
        CollectExpanded(child.get(), paths);
}

// Folders never asked for are skipped, because they are read when first opened.
void TFolderTreeModel::Relist(const QStringList& paths) {
    for (const QString& path : paths)
        for (TNode* node : NodesAt(CleanAbsolute(path)))
            if (node->State != TNode::TState::Unlisted)
                Request(node);
}

bool TFolderTreeModel::IsListed(const QString& path) const {
    const QString clean = CleanAbsolute(path);
    // A read still in flight counts as not listed, even when an earlier read has filled the node.
    // An empty or unknown path gives false.
    if (InFlight.contains(clean))
        return false;
    const std::vector<TNode*> nodes = NodesAt(clean);
    return !nodes.empty() && std::all_of(nodes.begin(), nodes.end(), [](const TNode* node) {
        return node->State == TNode::TState::Listed;
    });
}

void TFolderTreeModel::Request(TNode* node) {
    if (node->State == TNode::TState::Unlisted)
        node->State = TNode::TState::Listing;
    // Only one read runs per path at a time. A request while it runs only marks it, and
    // ApplyListing then asks once more, however many requests came in.
    const auto running = InFlight.find(node->Path);
    if (running != InFlight.end()) {
        *running = true; // what it finds may be old already: once more when it comes in
        return;
    }
    InFlight.insert(node->Path, false);
    // The path is captured by value, and List runs in the worker thread's event loop.
    QMetaObject::invokeMethod(
        Lister, [lister = Lister, path = node->Path] { lister->List(path); }, Qt::QueuedConnection);
}

void TFolderTreeModel::ApplyListing(const QString& path, const QStringList& folders, bool ok) {
    // take removes the entry and returns its mark. An answer for a path not in flight gives false.
    const bool again = InFlight.take(path);
    const std::vector<TNode*> nodes = NodesAt(path);
    for (TNode* node : nodes) {
        // A folder that is gone or cannot be read shows none inside.
        Merge(node, ok ? folders : QStringList());
        node->State = TNode::TState::Listed;
    }
    // One request covers all the nodes at the path, because its answer is merged into each of
    // them.
    if (again && !nodes.empty())
        Request(nodes.front());
    emit FolderListed(path);
}

bool TFolderTreeModel::IsKept(const TNode* node) const {
    // Kept are the nodes whose path holds the current folder, the current folder itself included.
    // With no current folder, no node is kept.
    return !Current.isEmpty() && IsInside(Current, node->Path);
}

void TFolderTreeModel::Merge(TNode* node, QStringList folders) {
    std::sort(folders.begin(), folders.end(),
              [](const QString& a, const QString& b) { return Less(a, b); });
    // Equal names end up adjacent because Less ties only equal strings, so unique drops every
    // duplicate.
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    const QModelIndex parentIndex = IndexOfNode(node);
    auto& children = node->Children;

    // Gone: each run of neighbouring rows in one removal.
    const QSet<QString> present(folders.cbegin(), folders.cend());
    // Example: children a, b, c, d with only a and d present. d stays, c and b form one run, and
    // rows 1 to 2 go in one removal; then a stays. Scanning from the end means each removal leaves
    // the rows still to be checked unchanged.
    for (int last = static_cast<int>(children.size()) - 1; last >= 0;) {
        const auto gone = [&](int row) {
            const TNode* child = children[static_cast<std::size_t>(row)].get();
            return !present.contains(child->Name) && !IsKept(child);
        };
        if (!gone(last)) {
            --last;
            continue;
        }
        int first = last;
        while (first > 0 && gone(first - 1))
            --first;
        beginRemoveRows(parentIndex, first, last);
        children.erase(children.begin() + first, children.begin() + last + 1);
        for (std::size_t i = static_cast<std::size_t>(first); i < children.size(); ++i)
            children[i]->Row = static_cast<int>(i);
        endRemoveRows();
        last = first - 1;
    }

    // New: each run of names that falls between the same two rows in one insertion.
    std::size_t row = 0;
    for (qsizetype next = 0; next < folders.size();) {
        const QString& name = folders[next];
        // Both lists are in Less order, so one forward pass suffices. Kept children missing from
        // the listing are stepped over like any other.
        while (row < children.size() && Less(children[row]->Name, name))
            ++row;
        if (row < children.size() && children[row]->Name == name) {
            ++row;
            ++next;
            continue;
        }
        // Example: children a, d and folders a, b, c, d, e. a matches; b and c fall before d and
        // go in as rows 1 to 2; d matches at row 3; e, past the last row, goes in at row 4. New
        // nodes start unlisted, so they show as openable.
        qsizetype end = next + 1;
        while (end < folders.size() &&
               (row == children.size() || Less(folders[end], children[row]->Name)))
            ++end;
        const int first = static_cast<int>(row);
        beginInsertRows(parentIndex, first, first + static_cast<int>(end - next) - 1);
        std::vector<std::unique_ptr<TNode>> made;
        for (qsizetype k = next; k < end; ++k) {
            auto child = std::make_unique<TNode>();
            child->Name = folders[k];
            child->Path = ChildPath(node->Path, folders[k]);
            child->Parent = node;
            made.push_back(std::move(child));
        }
        children.insert(children.begin() + first, std::make_move_iterator(made.begin()),
                        std::make_move_iterator(made.end()));
        for (std::size_t i = row; i < children.size(); ++i)
            children[i]->Row = static_cast<int>(i);
        endInsertRows();
        row += static_cast<std::size_t>(end - next);
        next = end;
    }
}

// Walks each top that holds the path by exact name, making nothing. It gives one node per top
// where the whole path exists: none, one, or two when the folder lies inside home and is present
// in both branches.
std::vector<TFolderTreeModel::TNode*> TFolderTreeModel::NodesAt(const QString& path) const {
    std::vector<TNode*> nodes;
    if (path.isEmpty())
        return nodes;
    for (const auto& top : Roots) {
        if (!IsInside(path, top->Path))
            continue;
        TNode* node = top.get();
        const QStringList parts =
            path.mid(top->Path.size()).split(QLatin1Char('/'), Qt::SkipEmptyParts);
        for (const QString& part : parts) {
            const auto found = std::find_if(
                node->Children.begin(), node->Children.end(),
                [&part](const std::unique_ptr<TNode>& child) { return child->Name == part; });
            node = found != node->Children.end() ? found->get() : nullptr;
            if (node == nullptr)
                break;
        }
        if (node != nullptr)
            nodes.push_back(node);
    }
    return nodes;
}
