#pragma once

#include <QFileIconProvider>
#include <QHash>
#include <QIcon>
#include <QMimeDatabase>
#include <QMimeType>
#include <QString>

class QFileInfo;

// The PC explorer's icons and type texts, taken from a file's name and from what the
// folder listing already knows (folder, link), never from its contents. Qt's own providers
// ask the MIME database for the type, which reads a file whose name says nothing: on
// /proc/kmsg that read never returns, and the file system model asks on the UI thread.
// Used on the thread that owns the model (icons are made there only).
class TNameIconProvider : public QFileIconProvider {
public:
    TNameIconProvider();

    QIcon icon(IconType type) const override;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;

    // The type texts of a folder and of a file whose name tells nothing more.
    static QString FolderTypeText();
    static QString FileTypeText();

    // The MIME type the name suggests; the database's default type when it suggests none.
    QMimeType TypeOfName(const QString& fileName) const;

private:
    QIcon FileIcon(const QMimeType& mime) const;

    QMimeDatabase Mime;
    // One icon per MIME type: the theme is searched once for each.
    mutable QHash<QString, QIcon> IconsByType;
};
