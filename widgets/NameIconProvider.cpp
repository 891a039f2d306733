#include "widgets/NameIconProvider.h"

#include <QApplication>
#include <QCoreApplication>
#include <QFileInfo>
#include <QStyle>

namespace {

// Qt's own texts for the kinds, so that its translations apply.
QString KindText(const char* text, const char* disambiguation = nullptr) {
    return QCoreApplication::translate("QAbstractFileIconProvider", text, disambiguation);
}

bool IsRootPath(const QFileInfo& info) {
    return info.fileName().isEmpty() && info.filePath().startsWith(QLatin1Char('/'));
}

QIcon StyleIcon(QStyle::StandardPixmap pixmap) {
    return QApplication::style()->standardIcon(pixmap);
}

} // namespace

TNameIconProvider::TNameIconProvider() {
    // Folders look like folders, whatever a folder holds.
    setOptions(DontUseCustomDirectoryIcons);
}

QIcon TNameIconProvider::icon(IconType type) const {
    return QFileIconProvider::icon(type);
}

// Everything below comes from the name and the listing's own stat: no file is opened, so a
// device, a FIFO or a /proc entry costs what any other name does.
QIcon TNameIconProvider::icon(const QFileInfo& info) const {
    if (IsRootPath(info))
        return icon(Drive);
    if (info.isDir())
        return info.isSymLink() ? StyleIcon(QStyle::SP_DirLinkIcon) : icon(Folder);
    if (!info.isFile())
        return info.isSymLink() ? StyleIcon(QStyle::SP_FileLinkIcon) : icon(File);
    return FileIcon(TypeOfName(info.fileName()));
}

QString TNameIconProvider::type(const QFileInfo& info) const {
    if (IsRootPath(info))
        return KindText("Drive");
    if (info.isDir())
        return FolderTypeText();
    if (info.isFile()) {
        const QMimeType mime = TypeOfName(info.fileName());
        if (mime.isDefault() || mime.comment().isEmpty())
            return FileTypeText();
        return mime.comment();
    }
    if (info.isSymLink())
        return KindText("Shortcut", "All other platforms");
    return KindText("Unknown");
}

QString TNameIconProvider::FolderTypeText() {
    return KindText("Folder", "All other platforms");
}

QString TNameIconProvider::FileTypeText() {
    return KindText("File");
}

QMimeType TNameIconProvider::TypeOfName(const QString& fileName) const {
    return Mime.mimeTypeForFile(fileName, QMimeDatabase::MatchExtension);
}

QIcon TNameIconProvider::FileIcon(const QMimeType& mime) const {
    const auto known = IconsByType.constFind(mime.name());
    if (known != IconsByType.constEnd())
        return *known;
    // The desktop's icon theme where it has one for the type; else the style's, with a
    // sound icon for audio files as in the recorder's lists.
    QIcon fallback = mime.name().startsWith(QLatin1String("audio/"))
                         ? StyleIcon(QStyle::SP_MediaVolume)
                         : icon(File);
    QIcon found =
        mime.isDefault()
            ? fallback
            : QIcon::fromTheme(mime.iconName(), QIcon::fromTheme(mime.genericIconName(), fallback));
    IconsByType.insert(mime.name(), found);
    return found;
}
