// The explorer's icons and types: from the name alone, without opening the file.
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QStyle>

#include "tests/support/FileOpenWatch.h"
#include "tests/support/TempDir.h"
#include "tests/support/Watchdog.h"
#include "widgets/NameIconProvider.h"

namespace {

void WriteFile(const std::string& path, const QByteArray& bytes) {
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QString MimeComment(const char* name) {
    return QMimeDatabase().mimeTypeForName(QString::fromLatin1(name)).comment();
}

// Each entry's contents say something else than its name, where they say anything: a type
// taken from the contents would differ, and would have needed the file opened.
TEST(NameIconProvider, TypesAndIconsComeFromTheNameWithoutOpeningAFile) {
    testsupport::TTempDir folder;
    WriteFile(folder.File("plain"), "RIFF$$$$WAVEfmt ");
    WriteFile(folder.File("notes.txt"), "%PDF-1.4\n");
    WriteFile(folder.File("take.wav"), "#!/bin/sh\necho\n");
    ASSERT_EQ(::mkfifo(folder.File("pipe").c_str(), 0600), 0);
    ASSERT_TRUE(QDir().mkdir(QString::fromStdString(folder.File("sub"))));
    ASSERT_EQ(::symlink("notes.txt", folder.File("link.txt").c_str()), 0);
    testsupport::TFileOpenWatch opened(folder.Path.string());
    ASSERT_TRUE(opened.IsWatching());

    TNameIconProvider provider;
    const QIcon fileIcon = provider.icon(QAbstractFileIconProvider::File);
    const QIcon folderIcon = provider.icon(QAbstractFileIconProvider::Folder);
    const struct {
        const char* Name;
        QString Type;
        bool FolderIcon;
    } cases[] = {
        {"plain", TNameIconProvider::FileTypeText(), false},
        {"notes.txt", MimeComment("text/plain"), false},
        {"take.wav", MimeComment("audio/x-wav"), false},
        {"link.txt", MimeComment("text/plain"), false},
        {"sub", TNameIconProvider::FolderTypeText(), true},
        {"pipe", QCoreApplication::translate("QAbstractFileIconProvider", "Unknown"), false},
    };
    testsupport::TWatchdog watchdog("typing the entries of a folder");
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.Name);
        const QFileInfo info(QString::fromStdString(folder.File(entry.Name)));
        EXPECT_EQ(provider.type(info), entry.Type);
        const QIcon icon = provider.icon(info);
        EXPECT_FALSE(icon.isNull());
        EXPECT_EQ(icon.cacheKey() == folderIcon.cacheKey(), entry.FolderIcon);
    }
    // Audio files show the sound icon of the recorder's lists where no icon theme has one.
    const QIcon wave = provider.icon(QFileInfo(QString::fromStdString(folder.File("take.wav"))));
    if (!QIcon::hasThemeIcon(QStringLiteral("audio-x-wav")) &&
        !QIcon::hasThemeIcon(QStringLiteral("audio-x-generic"))) {
        EXPECT_NE(wave.cacheKey(), fileIcon.cacheKey());
    }
    EXPECT_EQ(opened.OpenedFiles(), std::vector<std::string>{});
}

// /proc/kmsg is a regular file whose read waits for the next kernel message; as root it opens.
TEST(NameIconProvider, AProcFileThatBlocksOnReadIsTypedByItsName) {
    const QFileInfo kmsg(QStringLiteral("/proc/kmsg"));
    if (!kmsg.exists())
        GTEST_SKIP() << "no /proc/kmsg here";
    TNameIconProvider provider;
    testsupport::TWatchdog watchdog("typing /proc/kmsg");
    EXPECT_EQ(provider.type(kmsg), TNameIconProvider::FileTypeText());
    EXPECT_FALSE(provider.icon(kmsg).isNull());
}

} // namespace
