#include "ui/ExplorerRefresh.h"

TExplorerRefresh::TExplorerRefresh(QObject* parent) : QObject(parent) {
    connect(&Watcher, &QFileSystemWatcher::directoryChanged, this, &TExplorerRefresh::MarkChanged);
}

void TExplorerRefresh::SetFolders(const QStringList& folders) {
    Shown = folders;
    Shown.removeDuplicates();
    Watch();
}

void TExplorerRefresh::MarkChanged(const QString& folder) {
    if (!Shown.contains(folder) || Changed.contains(folder))
        return;
    Changed << folder;
    // Until the refresh, its further changes would only tell what is known already.
    Watcher.removePath(folder);
}

void TExplorerRefresh::MarkAllChanged() {
    for (const QString& folder : std::as_const(Shown))
        MarkChanged(folder);
}

QStringList TExplorerRefresh::TakeChanged() {
    QStringList taken;
    taken.swap(Changed);
    Watch();
    return taken;
}

void TExplorerRefresh::Watch() {
    const QStringList watched = Watcher.directories();
    QStringList stale;
    for (const QString& folder : watched)
        if (!Shown.contains(folder) || Changed.contains(folder))
            stale << folder;
    if (!stale.isEmpty())
        Watcher.removePaths(stale);
    for (qsizetype i = Changed.size() - 1; i >= 0; --i)
        if (!Shown.contains(Changed[i]))
            Changed.removeAt(i);
    QStringList added;
    for (const QString& folder : std::as_const(Shown))
        if (!watched.contains(folder) && !Changed.contains(folder))
            added << folder;
    // A folder that cannot be watched (gone, or on a file system without notices) keeps
    // what it showed when it was read.
    if (!added.isEmpty())
        Watcher.addPaths(added);
}
