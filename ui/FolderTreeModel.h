#pragma once

#include <memory>
#include <vector>

#include <QAbstractItemModel>
#include <QHash>
#include <QIcon>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

// Lists the folders inside a folder, on a thread of its own: a folder on a slow or hung
// mount keeps that thread waiting, never the window.
class TFolderLister : public QObject {
    Q_OBJECT

public:
    // The names of the folders inside path, hidden ones left out; ok is false when path is
    // no folder that can be read.
    static QStringList ListFolders(const QString& path, bool& ok);

public slots:
    void List(const QString& path);

signals:
    void Listed(const QString& path, const QStringList& folders, bool ok);
};

// The explorer's folder tree: the user's home folder and the file system's root at the top,
// each opened folder listed once when it is first shown and again only when asked to
// (Relist). A new listing inserts and removes the rows that changed, in place, so rows the
// user is pointing at do not move for others that stayed. The folders on the way to the
// current folder stay in the tree even where a listing leaves them out (hidden folders).
class TFolderTreeModel : public QAbstractItemModel {
    Q_OBJECT

public:
    // The full path of an item, as QFileSystemModel gives it.
    static constexpr int FilePathRole = Qt::UserRole + 1;

    // homePath empty: the user's home folder. A home folder that is the root itself shows
    // once.
    explicit TFolderTreeModel(QObject* parent = nullptr, const QString& homePath = QString());
    ~TFolderTreeModel() override;

    QModelIndex index(int row, int column, const QModelIndex& parent = {}) const override;
    QModelIndex parent(const QModelIndex& child) const override;
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool hasChildren(const QModelIndex& parent = {}) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

    QString FilePath(const QModelIndex& index) const;
    // The item of a folder, made with the items on its way when they are not there yet (an
    // invalid index for a path that is not absolute). Under the home folder when the folder
    // is there, else under the root.
    QModelIndex IndexOf(const QString& path);
    // The folder the tree leads to: its items and those on its way are kept.
    void SetCurrentFolder(const QString& path);
    // Opened or closed in the view: an opened folder is listed again, so it shows what is
    // there now.
    void SetExpanded(const QModelIndex& index, bool expanded);
    // The folders opened in the view, whose contents it shows.
    QStringList ExpandedFolders() const;
    // Lists these folders again where the tree has them listed.
    void Relist(const QStringList& paths);
    // Whether the folder has been listed and no listing of it is under way.
    bool IsListed(const QString& path) const;

signals:
    // A listing came in and the rows below path show it.
    void FolderListed(const QString& path);

private:
    struct TNode;
    TNode* NodeOf(const QModelIndex& index) const;
    QModelIndex IndexOfNode(const TNode* node) const;
    void Request(TNode* node);
    void ApplyListing(const QString& path, const QStringList& folders, bool ok);
    void Merge(TNode* node, QStringList folders);
    bool IsKept(const TNode* node) const;
    std::vector<TNode*> NodesAt(const QString& path) const;
    void CollectExpanded(const TNode* node, QStringList& paths) const;
    // The child called name, made (unlisted) at its place when it is not there yet.
    TNode* ChildNamed(TNode* node, const QString& name);

    std::vector<std::unique_ptr<TNode>> Roots;
    QString Current;
    QIcon FolderIcon;
    // Listings under way, and whether another was asked for meanwhile.
    QHash<QString, bool> InFlight;
    QThread ListerThread;
    TFolderLister* Lister = nullptr;
};
