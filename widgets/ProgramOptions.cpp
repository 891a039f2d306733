/*
 * Reads and writes the program's settings in an ini file: switches and numbers, texts, the main
 * window's placement, the recent files and the column widths of three lists. It also picks where
 * the settings file lives and copies one from another folder when the target has none.
 * LoadSettings reads each value with the caller's current value as the default, so a missing key
 * keeps it. SaveSettings writes the same keys back and removes recent-file keys beyond the list.
 * The placement is stored as hex text, turned into bytes and back with the offsets declared here.
 */
#include "widgets/ProgramOptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "platform/ByteOrder.h"
#include "platform/IniFile.h"
#include "platform/PosixFile.h"

// Shared state: the options the program runs with, and the language in use, which starts as the
// base language.
TProgramOptions ProgramOptions;
std::uint16_t LangID = BaseLanguageId;

namespace {

// Switches and numbers go under Settings; texts, the placement, the recent files and the column
// widths go under OtherSettings.
constexpr const char* Settings = "Settings";
constexpr const char* OtherSettings = "OtherSettings";
constexpr const char* RecentFileKey = "RecentFile";

// Placement layout: offset of each field.
constexpr std::size_t OffLength = 0, OffFlags = 4, OffShowCmd = 8;
// Each of the eleven fields takes four bytes in declaration order, 44 bytes in all.
constexpr std::size_t OffMinX = 12, OffMinY = 16, OffMaxX = 20, OffMaxY = 24;
constexpr std::size_t OffLeft = 28, OffTop = 32, OffRight = 36, OffBottom = 40;
// The last field must end exactly at Size, so the hex form is always twice Size digits (88).
static_assert(OffBottom + 4 == TWindowPlacement::Size);

// The text goes through std::string in both directions, and the current text is the default, so a
// missing key leaves it as it was.
QString ReadText(const TIniFile& ini, const char* section, const std::string& key,
                 const QString& current) {
    return QString::fromStdString(ini.ReadString(section, key, current.toStdString()));
}

// Every flag is read from the Settings section, and the current value is kept when the key is
// absent.
void ReadFlag(const TIniFile& ini, const char* key, bool& value) {
    value = ini.ReadBool(Settings, key, value);
}

// The vector's size decides how many keys are read. Index 2 of "lvRecContent" reads
// "lvRecContentColumn2Width", and an absent key keeps that width.
void ReadColumnWidths(const TIniFile& ini, const char* list, std::vector<int>& widths) {
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const std::string key = std::string(list) + "Column" + std::to_string(i) + "Width";
        widths[i] = ini.ReadInteger(OtherSettings, key, widths[i]);
    }
}

// Writes the same keys ReadColumnWidths reads, one for each entry of the vector.
void WriteColumnWidths(TIniFile& ini, const char* list, const std::vector<int>& widths) {
    for (std::size_t i = 0; i < widths.size(); ++i) {
        const std::string key = std::string(list) + "Column" + std::to_string(i) + "Width";
        ini.WriteInteger(OtherSettings, key, widths[i]);
    }
}

// The switches in the order the file has always listed them.
struct TFlagKey {
    // A key paired with a pointer to its member lets LoadSettings and SaveSettings walk one table.
    const char* Key;
    bool TProgramOptions::*Field;
};
constexpr TFlagKey EditorAndViewFlags[] = {
    {"SkipSilence", &TProgramOptions::SkipSilence},
    {"ShowVoiceParts", &TProgramOptions::ShowVoiceParts},
    {"HideEditor", &TProgramOptions::HideEditor},
    {"DisableEditor", &TProgramOptions::DisableEditor},
    {"HideFlashDrive", &TProgramOptions::HideFlashDrive},
    {"DisableFlashDrive", &TProgramOptions::DisableFlashDrive},
    {"SimpleQualitySetup", &TProgramOptions::SimpleQualitySetup},
    {"SimpleVasSetup", &TProgramOptions::SimpleVasSetup},
    {"SimpleAmpSetup", &TProgramOptions::SimpleAmpSetup},
    {"HideMaskEdit", &TProgramOptions::HideMaskEdit},
    {"HideSplitting", &TProgramOptions::HideSplitting},
    {"NonSavedEraseDisable", &TProgramOptions::NonSavedEraseDisable},
};
constexpr TFlagKey ExpertFlags[] = {
    {"HideExpert", &TProgramOptions::HideExpert},
    {"HideAdvExpert", &TProgramOptions::HideAdvExpert},
    {"AonOnly", &TProgramOptions::AonOnly},
    {"SorvaneFormat", &TProgramOptions::SorvaneFormat},
    {"HideSorvaneFormat", &TProgramOptions::HideSorvaneFormat},
    {"HideAmpSettings", &TProgramOptions::HideAmpSettings},
};

} // namespace

// Each field is written at its offset, in the byte order PutU32 and PutI32 use, so FromBytes reads
// back the same values.
std::array<std::uint8_t, TWindowPlacement::Size> TWindowPlacement::ToBytes() const {
    std::array<std::uint8_t, Size> bytes{};
    PutU32(bytes.data() + OffLength, Length);
    PutU32(bytes.data() + OffFlags, Flags);
    PutU32(bytes.data() + OffShowCmd, ShowCmd);
    PutI32(bytes.data() + OffMinX, MinPositionX);
    PutI32(bytes.data() + OffMinY, MinPositionY);
    PutI32(bytes.data() + OffMaxX, MaxPositionX);
    PutI32(bytes.data() + OffMaxY, MaxPositionY);
    PutI32(bytes.data() + OffLeft, NormalLeft);
    PutI32(bytes.data() + OffTop, NormalTop);
    PutI32(bytes.data() + OffRight, NormalRight);
    PutI32(bytes.data() + OffBottom, NormalBottom);
    return bytes;
}

// The caller must supply at least Size readable bytes; this function does no length check of its
// own.
TWindowPlacement TWindowPlacement::FromBytes(const std::uint8_t* bytes) {
    TWindowPlacement placement;
    placement.Length = GetU32(bytes + OffLength);
    placement.Flags = GetU32(bytes + OffFlags);
    placement.ShowCmd = GetU32(bytes + OffShowCmd);
    placement.MinPositionX = GetI32(bytes + OffMinX);
    placement.MinPositionY = GetI32(bytes + OffMinY);
    placement.MaxPositionX = GetI32(bytes + OffMaxX);
    placement.MaxPositionY = GetI32(bytes + OffMaxY);
    placement.NormalLeft = GetI32(bytes + OffLeft);
    placement.NormalTop = GetI32(bytes + OffTop);
    placement.NormalRight = GetI32(bytes + OffRight);
    placement.NormalBottom = GetI32(bytes + OffBottom);
    return placement;
}

// The 44 bytes become 88 upper-case hex digits.
QString TWindowPlacement::ToHex() const {
    const auto bytes = ToBytes();
    return QString::fromLatin1(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), Size).toHex().toUpper());
}

std::optional<TWindowPlacement> TWindowPlacement::FromHex(const QString& text) {
    // Only exactly 88 hex digits are accepted, because QByteArray::fromHex skips other characters
    // without reporting them. An empty text, such as a missing key, gives no placement.
    static const QRegularExpression hexDigits(QStringLiteral("^[0-9A-Fa-f]*$"));
    if (text.size() != static_cast<qsizetype>(2 * Size) || !hexDigits.match(text).hasMatch())
        return std::nullopt;
    const QByteArray bytes = QByteArray::fromHex(text.toLatin1());
    if (bytes.size() != static_cast<qsizetype>(Size))
        return std::nullopt;
    return FromBytes(reinterpret_cast<const std::uint8_t*>(bytes.constData()));
}

// The name is the program's complete base name plus ".set", so "/usr/bin/recorder" gives
// "recorder.set". The file sits beside the program when that folder is writable or no config
// folder is given, and in the config folder otherwise.
QString SettingsFilePath(const QString& programPath, bool programFolderWritable,
                         const QString& configFolder) {
    const QFileInfo program(programPath);
    const QString name = program.completeBaseName() + QStringLiteral(".set");
    if (programFolderWritable || configFolder.isEmpty())
        return QDir(program.absolutePath()).filePath(name);
    return QDir(configFolder).filePath(name);
}

// The result is true only when a new file was put in place and its folder synced. It is false when
// the target already exists, the source is not a file or is the target itself, or any step fails.
bool CopyMissingSettingsFile(const QString& settingsFile, const QString& sourceFolder) {
    const QFileInfo target(settingsFile);
    if (target.exists())
        return false;
    const QFileInfo source(QDir(sourceFolder).filePath(target.fileName()));
    if (!source.isFile() || source.absoluteFilePath() == target.absoluteFilePath())
        return false;
    // The result is not checked; a folder that cannot be made shows up when the temporary file
    // cannot be created.
    QDir().mkpath(target.absolutePath());
    QFile in(source.absoluteFilePath());
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = in.readAll();
    // Written beside the target and put in place only while the name is free, so a start
    // killed half-way leaves no settings file cut short and never overwrites one.
    const std::string name = QFile::encodeName(target.absoluteFilePath()).toStdString();
    const std::string temporary = MakeTemporaryName(name);
    TPosixFile file;
    if (!file.Open(temporary, TPosixFile::TMode::CreateTemporary))
        return false;
    const bool written =
        file.WriteExact(0, bytes.constData(), static_cast<std::size_t>(bytes.size())) &&
        file.Sync() && file.Publish();
    file.Close();
    // On any failure the temporary file is removed, so no half-written copy stays behind.
    if (!written || !PlaceNewFile(temporary, name)) {
        RemoveFile(temporary);
        return false;
    }
    // Only a name on the disk counts as copied.
    return SyncFolderOf(name);
}

// The stored integer is cut to 16 bits, so 65537 would become 1.
std::uint16_t LoadLanguageId(const TIniFile& ini, std::uint16_t current) {
    return static_cast<std::uint16_t>(ini.ReadInteger(Settings, "LangID", current));
}

// With no Placement key the default is empty, so FromHex gives no placement and the caller keeps
// its own.
std::optional<TWindowPlacement> LoadPlacement(const TIniFile& ini) {
    const std::string text = ini.ReadString(OtherSettings, "Placement", "");
    return TWindowPlacement::FromHex(QString::fromStdString(text));
}

void LoadSettings(const TIniFile& ini, TProgramOptions& options, TMainLayout& layout) {
    // With this set first, a file without an ExpWindow key shows the explorer window.
    layout.ExpWindow = true;
    options.ConnectType = ini.ReadInteger(Settings, "ConnectType", options.ConnectType);
    options.DefFolder = ReadText(ini, OtherSettings, "DefFolder", options.DefFolder);
    options.FileNameMask = ReadText(ini, OtherSettings, "FileNameMask", options.FileNameMask);

    layout.ExpWidth = ini.ReadInteger(Settings, "ExpWidth", layout.ExpWidth);
    layout.ExpWindow = ini.ReadBool(Settings, "ExpWindow", layout.ExpWindow);
    layout.FoldersWidth = ini.ReadInteger(Settings, "FoldersWidth", layout.FoldersWidth);
    layout.FolderTree = ini.ReadBool(Settings, "FolderTree", layout.FolderTree);
    layout.ViewStyle = ini.ReadInteger(Settings, "ViewStyle", layout.ViewStyle);

    ReadFlag(ini, "SyncTime", options.SyncTime);
    ReadFlag(ini, "AutoDownload", options.AutoDownload);
    ReadFlag(ini, "AutoDelete", options.AutoDelete);
    ReadFlag(ini, "NonDownOnly", options.NonDownOnly);
    // Split is always true after loading; SaveSettings writes it, but it is never read back.
    options.Split = true;
    options.MaxOutputSize = ini.ReadInteger(Settings, "MaxOutputSize",
                                            static_cast<std::int32_t>(options.MaxOutputSize));
    for (const TFlagKey& flag : EditorAndViewFlags)
        ReadFlag(ini, flag.Key, options.*flag.Field);
    // The default here is DefaultRecentCount rather than the current count, and the value is cut
    // to 8 bits.
    options.RecentCount =
        static_cast<std::uint8_t>(ini.ReadInteger(Settings, "RecentCount", DefaultRecentCount));
    options.ImageFileName = ReadText(ini, OtherSettings, "ImageFileName", options.ImageFileName);
    for (const TFlagKey& flag : ExpertFlags)
        ReadFlag(ini, flag.Key, options.*flag.Field);

    // The list is rebuilt from RecentFile0 up to RecentCount-1, and empty entries are skipped, so
    // gaps close up.
    options.RecentFiles.clear();
    for (int i = 0; i < options.RecentCount; ++i) {
        const QString path =
            ReadText(ini, OtherSettings, RecentFileKey + std::to_string(i), QString());
        if (!path.isEmpty())
            options.RecentFiles.append(path);
    }

    ReadColumnWidths(ini, "lvRecContent", layout.RecColumnWidths);
    ReadColumnWidths(ini, "lvDrvContent", layout.DrvColumnWidths);
    ReadColumnWidths(ini, "lvShellContent", layout.ShellColumnWidths);
}

void SaveSettings(TIniFile& ini, const TProgramOptions& options, const TMainLayout& layout,
                  const TWindowPlacement& placement, std::uint16_t langId) {
    // Length is always stored as Size, whatever the caller's copy holds.
    TWindowPlacement stored = placement;
    stored.Length = TWindowPlacement::Size;
    ini.WriteString(OtherSettings, "Placement", stored.ToHex().toStdString());
    ini.WriteString(OtherSettings, "DefFolder", options.DefFolder.toStdString());
    ini.WriteString(OtherSettings, "FileNameMask", options.FileNameMask.toStdString());

    ini.WriteInteger(Settings, "ExpWidth", layout.ExpWidth);
    ini.WriteBool(Settings, "ExpWindow", layout.ExpWindow);
    ini.WriteInteger(Settings, "FoldersWidth", layout.FoldersWidth);
    ini.WriteBool(Settings, "FolderTree", layout.FolderTree);
    ini.WriteBool(Settings, "SyncTime", options.SyncTime);
    ini.WriteBool(Settings, "AutoDownload", options.AutoDownload);
    ini.WriteBool(Settings, "NonDownOnly", options.NonDownOnly);
    ini.WriteBool(Settings, "AutoDelete", options.AutoDelete);
    ini.WriteInteger(Settings, "ViewStyle", layout.ViewStyle);
    ini.WriteBool(Settings, "Split", options.Split);
    ini.WriteInteger(Settings, "MaxOutputSize", static_cast<std::int32_t>(options.MaxOutputSize));
    // SkipSilence is written here, so the loop below skips it rather than write it twice.
    ini.WriteBool(Settings, "SkipSilence", options.SkipSilence);
    ini.WriteInteger(Settings, "LangID", langId);
    ini.WriteInteger(Settings, "ConnectType", options.ConnectType);
    for (const TFlagKey& flag : EditorAndViewFlags) {
        if (flag.Field != &TProgramOptions::SkipSilence)
            ini.WriteBool(Settings, flag.Key, options.*flag.Field);
    }
    for (const TFlagKey& flag : ExpertFlags)
        ini.WriteBool(Settings, flag.Key, options.*flag.Field);

    ini.WriteString(OtherSettings, "ImageFileName", options.ImageFileName.toStdString());
    ini.WriteInteger(Settings, "RecentCount", options.RecentCount);
    // The entries are written at indices 0 to size-1; RecentCount, written above, can be larger
    // than the list.
    for (qsizetype i = 0; i < options.RecentFiles.size(); ++i)
        ini.WriteString(OtherSettings, RecentFileKey + std::to_string(i),
                        options.RecentFiles.at(i).toStdString());
    // Entries beyond the list would come back at the next start with a larger count.
    static const QRegularExpression recentKey(QStringLiteral("^RecentFile(\\d+)$"),
                                              QRegularExpression::CaseInsensitiveOption);
    // With three files in the list and RecentFile0 to RecentFile7 in the file, keys 3 to 7 are
    // deleted. A key whose digits do not convert to a number is deleted as well.
    for (const std::string& key : ini.ReadSection(OtherSettings)) {
        const QRegularExpressionMatch match = recentKey.match(QString::fromStdString(key));
        bool isNumber = false;
        const qlonglong index = match.hasMatch() ? match.captured(1).toLongLong(&isNumber) : 0;
        if (match.hasMatch() && (!isNumber || index >= options.RecentFiles.size()))
            ini.DeleteKey(OtherSettings, key);
    }

    // The same keys ReadColumnWidths reads, so the widths come back at the next start.
    WriteColumnWidths(ini, "lvRecContent", layout.RecColumnWidths);
    WriteColumnWidths(ini, "lvDrvContent", layout.DrvColumnWidths);
    WriteColumnWidths(ini, "lvShellContent", layout.ShellColumnWidths);
}
