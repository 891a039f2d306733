#pragma once

#include <QFileSystemWatcher>
#include <QObject>
#include <QStringList>

// Notices changes in the folders the explorer shows and keeps them as a pending refresh,
// which the window's idle pass performs. A folder that has changed is not listened to until
// that refresh: one changing a hundred times a second wakes the window once per refresh, not
// once per change.
class TExplorerRefresh : public QObject {
    Q_OBJECT

public:
    explicit TExplorerRefresh(QObject* parent = nullptr);

    // The folders shown now; each is watched unless it already waits for a refresh.
    void SetFolders(const QStringList& folders);
    QStringList Folders() const { return Shown; }
    bool IsPending() const { return !Changed.isEmpty(); }
    // A shown folder is to be read again at the next refresh.
    void MarkChanged(const QString& folder);
    void MarkAllChanged();
    // For the one that performs the refresh, before it reads them again: the shown folders
    // that changed. They are watched again from now on, so that a change made while they are
    // read comes back as a new pending refresh.
    QStringList TakeChanged();

private:
    void Watch();

    QFileSystemWatcher Watcher;
    QStringList Shown;
    QStringList Changed;
};
