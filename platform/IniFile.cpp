/*
 * Loads an INI file into a list of lines, lets callers read and change keys by section, and writes
 * the lines back in the same encoding when told to or on destruction. Load picks the encoding from
 * a byte-order mark, then UTF-8 validity, and otherwise the ANSI code page, and ParseText turns
 * the text into one TLine per physical line. Each TLine keeps its Raw text beside its parsed kind,
 * name and value. Reads use the parsed fields and match names ASCII case-insensitively. Writes
 * rewrite or insert Raw text, so untouched lines, comments and blanks come back unchanged, and
 * UpdateFile saves them through an atomic ReplaceFile.
 */
#include "platform/IniFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/PosixFile.h"

namespace {

// Every byte up to and including space counts as blank, control characters included; the unsigned
// cast keeps bytes 0x80 and above from counting.
bool IsBlank(char c) {
    return static_cast<unsigned char>(c) <= ' ';
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// Only a-z is folded to upper case, so "Key" matches "KEY", but bytes outside ASCII must match
// exactly.
bool SameTextAscii(std::string_view a, std::string_view b) {
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char ca = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
        char cb = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
        if (ca != cb)
            return false;
    }
    return true;
}

// Strips one pair only when both ends are the same quote character: "'a'" gives a, while "'a\""
// and a lone quote are returned whole.
std::string_view Unquote(std::string_view value) {
    if (value.size() >= 2 && value.front() == value.back() &&
        (value.front() == '"' || value.front() == '\''))
        return value.substr(1, value.size() - 2);
    return value;
}

bool HasLineBreak(std::string_view text) {
    return text.find_first_of("\r\n") != text.npos;
}

// A value that reading would change (outer blanks trimmed, outer quotes removed) is written
// inside one more pair of quotes, which reading removes again.
std::string EncodeValue(std::string_view value) {
    // Line breaks become spaces because a value must stay on one line. For example, " a" is
    // written as "\" a\"", and "'x'" is written as "\"'x'\"" because Unquote would shorten it;
    // reading gives back " a" and 'x'.
    std::string clean(value);
    for (char& c : clean)
        if (c == '\r' || c == '\n')
            c = ' ';
    bool needsQuotes = !clean.empty() && (IsBlank(clean.front()) || IsBlank(clean.back()) ||
                                          Unquote(clean).size() != clean.size());
    return needsQuotes ? '"' + clean + '"' : clean;
}

// Pairs of bytes become 16-bit units in the given byte order; an odd final byte is dropped by the
// halving.
std::string Utf16ToUtf8Bytes(std::string_view bytes, bool bigEndian) {
    std::u16string units(bytes.size() / 2, u'\0');
    for (std::size_t i = 0; i < units.size(); ++i) {
        auto first = static_cast<unsigned char>(bytes[2 * i]);
        auto second = static_cast<unsigned char>(bytes[2 * i + 1]);
        units[i] = static_cast<char16_t>(bigEndian ? (first << 8) | second : (second << 8) | first);
    }
    return Utf16ToUtf8(units);
}

// Splits each UTF-16 unit into two bytes, high byte first when bigEndian; for example u'A' gives
// 00 41 big-endian and 41 00 little-endian.
std::string Utf8ToUtf16Bytes(std::string_view text, bool bigEndian) {
    std::u16string units = Utf8ToUtf16(text);
    std::string bytes;
    bytes.reserve(2 * units.size());
    for (char16_t unit : units) {
        char low = static_cast<char>(unit & 0xFF);
        char high = static_cast<char>(unit >> 8);
        bytes += bigEndian ? high : low;
        bytes += bigEndian ? low : high;
    }
    return bytes;
}

// Decodes one code point at a time and encodes it again; the loop ends only because DecodeUtf8
// moves pos forward.
std::string SanitizedUtf8(std::string_view bytes) {
    std::string text;
    text.reserve(bytes.size());
    for (std::size_t pos = 0; pos < bytes.size();)
        AppendUtf8(text, DecodeUtf8(bytes, pos));
    return text;
}

// Replaces the file with bytes: a temporary file beside it, flushed, then put in its place in
// one step (CommitFiles), so a failure or a kill at any point leaves the old file or the new
// one, and no temporary past the next write into the folder. The old file's mode is kept.
bool ReplaceFile(const std::string& path, const std::string& bytes) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::path target = path;
    // Write through a symbolic link to its file instead of replacing the link.
    if (fs::is_symlink(target, error)) {
        fs::path resolved = fs::canonical(target, error);
        if (error)
            return false;
        target = resolved;
    }
    // A bare name lives in the current folder; the temporary must be beside it.
    if (!target.has_parent_path())
        target = fs::path(".") / target;
    // The temporary name is made from the resolved target, so it lands in the same folder as the
    // file it replaces.
    const std::string temporary = MakeTemporaryName(target.string());
    TPosixFile file;
    if (!file.Open(temporary, TPosixFile::TMode::CreateTemporary))
        return false;
    struct stat old {};
    // Keeps the old file's permission and special bits; a file that does not exist yet gets 0644.
    const mode_t mode = ::stat(target.c_str(), &old) == 0 ? old.st_mode & 07777 : 0644;
    // The && chain stops at the first failing step, and the data is synced before Publish.
    const bool written = file.SetMode(mode) && file.WriteExact(0, bytes.data(), bytes.size()) &&
                         file.Sync() && file.Publish();
    file.Close();
    if (!written) {
        RemoveFile(temporary);
        return false;
    }
    // A failed commit removes the temporary itself and never the user's file.
    return CommitFiles({{temporary, target.string()}});
}

// Returns -1 for anything that is not a hex digit, which StrToIntDef turns into the default.
int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

// Accepts leading spaces (not tabs), an optional sign, and a "$" or "0x" prefix for hex. Any other
// character, trailing spaces included, yields defaultValue.
std::int32_t StrToIntDef(std::string_view text, std::int32_t defaultValue) {
    std::size_t pos = 0;
    while (pos < text.size() && text[pos] == ' ')
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '-' || text[pos] == '+'))
        negative = text[pos++] == '-';
    bool hex = false;
    if (pos < text.size() && text[pos] == '$') {
        hex = true;
        ++pos;
    } else if (pos + 1 < text.size() && text[pos] == '0' && (text[pos + 1] | 0x20) == 'x') {
        hex = true;
        pos += 2;
    }
    // An empty string, a lone sign or a bare prefix such as "0x" has no digits and gives the
    // default.
    if (pos == text.size())
        return defaultValue;
    std::uint64_t value = 0;
    for (; pos < text.size(); ++pos) {
        int digit = hex ? HexDigit(text[pos])
                        : (text[pos] >= '0' && text[pos] <= '9' ? text[pos] - '0' : -1);
        if (digit < 0)
            return defaultValue;
        value = value * (hex ? 16 : 10) + static_cast<unsigned>(digit);
        // Checking after each digit keeps value at or below 0xFFFFFFFF before the next multiply,
        // so the uint64 cannot overflow.
        if (value > 0xFFFFFFFFull)
            return defaultValue;
    }
    // Hex wraps into 32 bits: "$FFFFFFFF" gives -1, "-$1" gives -1, and "-$FFFFFFFF" gives 1.
    if (hex) {
        auto wrapped = static_cast<std::uint32_t>(value);
        if (negative)
            wrapped = 0u - wrapped;
        return static_cast<std::int32_t>(wrapped);
    }
    // Decimal must fit int32: "-2147483648" is read, while "2147483648" gives the default.
    if (value > (negative ? 2147483648ull : 2147483647ull))
        return defaultValue;
    std::int64_t signedValue =
        negative ? -static_cast<std::int64_t>(value) : static_cast<std::int64_t>(value);
    return static_cast<std::int32_t>(signedValue);
}

// The file is read right away; a missing file leaves the object empty, and a later write creates
// it.
TIniFile::TIniFile(std::string fileName, unsigned ansiCodePage)
    : Path(std::move(fileName)), CodePage(ansiCodePage) {
    Load();
}

// Unsaved changes are written on destruction; the result of UpdateFile is not reported from here.
TIniFile::~TIniFile() {
    if (Dirty)
        UpdateFile();
}

// A path that does not exist is an empty file. Anything that is not a regular file, or that cannot
// be opened or read in full, sets LoadFailed.
void TIniFile::Load() {
    std::error_code error;
    auto status = std::filesystem::status(Path, error);
    if (status.type() == std::filesystem::file_type::not_found)
        return;
    TPosixFile file;
    std::int64_t size = -1;
    std::string bytes;
    if (status.type() == std::filesystem::file_type::regular &&
        file.Open(Path, TPosixFile::TMode::ReadOnly))
        size = file.Size();
    if (size >= 0) {
        bytes.resize(static_cast<std::size_t>(size));
        if (!file.ReadExact(0, bytes.data(), bytes.size()))
            size = -1;
    }
    if (size < 0) {
        // Reads as empty; the file is kept from being replaced by an empty one.
        LoadFailed = true;
        return;
    }
    std::string_view view = bytes;
    // Byte-order marks are checked before UTF-8 validity. The encoding found here is also the one
    // EncodeText writes back.
    if (view.starts_with("\xEF\xBB\xBF")) {
        Encoding = TEncoding::Utf8Bom;
        ParseText(SanitizedUtf8(view.substr(3)));
    } else if (view.starts_with("\xFF\xFE")) {
        Encoding = TEncoding::Utf16Le;
        ParseText(Utf16ToUtf8Bytes(view.substr(2), false));
    } else if (view.starts_with("\xFE\xFF")) {
        Encoding = TEncoding::Utf16Be;
        ParseText(Utf16ToUtf8Bytes(view.substr(2), true));
    } else if (IsValidUtf8(view)) {
        Encoding = TEncoding::Utf8;
        ParseText(view);
    } else {
        Encoding = TEncoding::Ansi;
        ParseText(AnsiToUtf8(view, CodePage));
    }
}

// Every line becomes a TLine, including blanks, comments and malformed lines, so that saving
// reproduces them from Raw.
void TIniFile::ParseText(std::string_view text) {
    // Lines end at CR LF, LF or a lone CR.
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find_first_of("\r\n", start);
        std::string_view raw = text.substr(start, end == text.npos ? text.npos : end - start);
        // A CR directly followed by LF counts as one break: "a\r\nb" gives two lines, and "a\r\rb"
        // gives three. A final break adds no empty line.
        if (end == text.npos)
            start = text.size();
        else
            start =
                end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);

        TLine line;
        line.Raw = raw;
        std::string_view trimmed = Trim(raw);
        // A header needs "[" first and some "]" later; the name between them is trimmed, and text
        // after "]" is ignored. "[abc" alone is kept only as raw text.
        if (trimmed.starts_with("[")) {
            std::size_t close = trimmed.find(']');
            if (close != trimmed.npos) {
                line.Kind = TLineKind::Section;
                line.Name = Trim(trimmed.substr(1, close - 1));
            }
        } else if (!trimmed.starts_with(";")) {
            // A key needs a non-empty name before its first "="; the value is trimmed, then
            // unquoted. For example, `  Name = "  x " ` gives Name and "  x ".
            std::size_t equals = trimmed.find('=');
            std::string_view name =
                equals != trimmed.npos ? Trim(trimmed.substr(0, equals)) : std::string_view{};
            if (!name.empty()) {
                line.Kind = TLineKind::Key;
                line.Name = name;
                line.Value = Unquote(Trim(trimmed.substr(equals + 1)));
            }
        }
        Lines.push_back(std::move(line));
    }
}

// Returns the first header whose name matches; the name is not trimmed here, so callers pass it
// already trimmed.
int TIniFile::FindSection(std::string_view section) const {
    for (std::size_t i = 0; i < Lines.size(); ++i)
        if (Lines[i].Kind == TLineKind::Section && SameTextAscii(Lines[i].Name, section))
            return static_cast<int>(i);
    return -1;
}

// A section may appear under several headers, and all of them are scanned in order, so the first
// matching key in any of them wins. Keys before the first header are never found.
int TIniFile::FindKey(std::string_view section, std::string_view ident) const {
    section = Trim(section);
    ident = Trim(ident);
    bool inSection = false;
    for (std::size_t i = 0; i < Lines.size(); ++i) {
        const TLine& line = Lines[i];
        if (line.Kind == TLineKind::Section)
            inSection = SameTextAscii(line.Name, section);
        else if (inSection && line.Kind == TLineKind::Key && SameTextAscii(line.Name, ident))
            return static_cast<int>(i);
    }
    return -1;
}

// Returns the line after the last key in this section block, so new keys go before trailing blanks
// or comments. For example, with the header at 2, keys at 3 and 4, a blank at 5 and the next
// header at 6, the result is 5; with no keys, it is the line after the header.
std::size_t TIniFile::InsertionPoint(int sectionLine) const {
    std::size_t point = static_cast<std::size_t>(sectionLine) + 1;
    for (std::size_t i = point; i < Lines.size() && Lines[i].Kind != TLineKind::Section; ++i)
        if (Lines[i].Kind == TLineKind::Key)
            point = i + 1;
    return point;
}

std::string TIniFile::ReadString(std::string_view section, std::string_view ident,
                                 std::string_view defaultValue) const {
    int index = FindKey(section, ident);
    return index >= 0 ? Lines[index].Value : std::string(defaultValue);
}

std::int32_t TIniFile::ReadInteger(std::string_view section, std::string_view ident,
                                   std::int32_t defaultValue) const {
    int index = FindKey(section, ident);
    // A value that StrToIntDef cannot parse gives defaultValue.
    return index >= 0 ? StrToIntDef(Lines[index].Value, defaultValue) : defaultValue;
}

// Any non-zero integer reads as true; words such as "true" are not numbers and give the default.
bool TIniFile::ReadBool(std::string_view section, std::string_view ident, bool defaultValue) const {
    return ReadInteger(section, ident, defaultValue ? 1 : 0) != 0;
}

void TIniFile::WriteString(std::string_view section, std::string_view ident,
                           std::string_view value) {
    section = Trim(section);
    ident = Trim(ident);
    // Names that would not read back as the same section and key are refused silently, and Dirty
    // stays unchanged.
    if (section.empty() || ident.empty() || HasLineBreak(section) || HasLineBreak(ident) ||
        section.find(']') != section.npos || ident.find('=') != ident.npos ||
        ident.starts_with("[") || ident.starts_with(";"))
        return;

    TLine line;
    line.Kind = TLineKind::Key;
    // The stored Value is what parsing the written Raw would produce, so reads agree with a later
    // reload.
    line.Value = Unquote(Trim(EncodeValue(value)));
    int existing = FindKey(section, ident);
    if (existing >= 0) {
        TLine& old = Lines[existing];
        // An existing key keeps its original spelling of the name, but its original spacing is
        // lost.
        old.Raw = old.Name + "=" + EncodeValue(value);
        old.Value = line.Value;
    } else {
        line.Name = ident;
        line.Raw = line.Name + "=" + EncodeValue(value);
        int sectionLine = FindSection(section);
        if (sectionLine < 0) {
            // A new section goes at the end, after one blank line unless the file already ends
            // with a blank line.
            if (!Lines.empty() && !Trim(Lines.back().Raw).empty())
                Lines.push_back(TLine{});
            TLine header;
            header.Kind = TLineKind::Section;
            header.Name = section;
            header.Raw = "[" + header.Name + "]";
            Lines.push_back(std::move(header));
            Lines.push_back(std::move(line));
        } else {
            // Only the first header of the section receives the new key.
            Lines.insert(Lines.begin() + static_cast<std::ptrdiff_t>(InsertionPoint(sectionLine)),
                         std::move(line));
        }
    }
    Dirty = true;
}

void TIniFile::WriteInteger(std::string_view section, std::string_view ident, std::int32_t value) {
    WriteString(section, ident, std::to_string(value));
}

void TIniFile::WriteBool(std::string_view section, std::string_view ident, bool value) {
    WriteString(section, ident, value ? "1" : "0");
}

// Collects keys across every header of the section. A duplicate name, compared case-insensitively,
// keeps the first occurrence, which is the same one FindKey would read.
std::vector<std::pair<std::string, std::string>>
TIniFile::ReadSectionValues(std::string_view section) const {
    section = Trim(section);
    std::vector<std::pair<std::string, std::string>> values;
    bool inSection = false;
    for (const TLine& line : Lines) {
        if (line.Kind == TLineKind::Section) {
            inSection = SameTextAscii(line.Name, section);
        } else if (inSection && line.Kind == TLineKind::Key) {
            bool seen = false;
            for (const auto& value : values)
                seen = seen || SameTextAscii(value.first, line.Name);
            if (!seen)
                values.emplace_back(line.Name, line.Value);
        }
    }
    return values;
}

std::vector<std::string> TIniFile::ReadSection(std::string_view section) const {
    std::vector<std::string> keys;
    for (auto& value : ReadSectionValues(section))
        keys.push_back(std::move(value.first));
    return keys;
}

// Each section name is listed once, in the spelling of its first header.
std::vector<std::string> TIniFile::ReadSections() const {
    std::vector<std::string> sections;
    for (const TLine& line : Lines) {
        if (line.Kind != TLineKind::Section)
            continue;
        bool seen = false;
        for (const std::string& name : sections)
            seen = seen || SameTextAscii(name, line.Name);
        if (!seen)
            sections.push_back(line.Name);
    }
    return sections;
}

bool TIniFile::SectionExists(std::string_view section) const {
    return FindSection(Trim(section)) >= 0;
}

bool TIniFile::ValueExists(std::string_view section, std::string_view ident) const {
    return FindKey(section, ident) >= 0;
}

// Removes every matching key in all blocks of the section, whereas WriteString changes only the
// first one.
void TIniFile::DeleteKey(std::string_view section, std::string_view ident) {
    ident = Trim(ident);
    EraseWithinSection(section, [ident](const TLine& line) {
        return line.Kind == TLineKind::Key && SameTextAscii(line.Name, ident);
    });
}

// Removes each header of the section together with every line under it, comments and blanks
// included, up to the next header of another section.
void TIniFile::EraseSection(std::string_view section) {
    EraseWithinSection(section, [](const TLine&) { return true; });
}

void TIniFile::EraseWithinSection(std::string_view section,
                                  const std::function<bool(const TLine&)>& erase) {
    section = Trim(section);
    bool inSection = false;
    const std::size_t before = Lines.size();
    // The section state changes as the predicate meets each header, so a header is tested after
    // inSection is set and is removed with its block.
    std::erase_if(Lines, [&](const TLine& line) {
        if (line.Kind == TLineKind::Section)
            inSection = SameTextAscii(line.Name, section);
        return inSection && erase(line);
    });
    // Only an actual removal marks the file as changed.
    Dirty = Dirty || Lines.size() != before;
}

std::string TIniFile::EncodeText() {
    std::string text;
    // Every line is ended with CR LF on output, whatever breaks the input used, the last line
    // included.
    for (const TLine& line : Lines) {
        text += line.Raw;
        text += "\r\n";
    }
    switch (Encoding) {
    case TEncoding::Utf8:
        return text;
    case TEncoding::Utf8Bom:
        return "\xEF\xBB\xBF" + text;
    case TEncoding::Utf16Le:
        return "\xFF\xFE" + Utf8ToUtf16Bytes(text, false);
    case TEncoding::Utf16Be:
        return "\xFE\xFF" + Utf8ToUtf16Bytes(text, true);
    case TEncoding::Ansi: {
        bool lossless = false;
        std::string bytes = Utf8ToAnsi(text, CodePage, &lossless);
        if (lossless)
            return bytes;
        // If the code page cannot hold the text, the file switches to UTF-8 with a BOM, and later
        // saves keep that.
        Encoding = TEncoding::Utf8Bom;
        return "\xEF\xBB\xBF" + text;
    }
    }
    return text;
}

bool TIniFile::UpdateFile() {
    // After a failed load nothing is written, so the unread file is never replaced by an empty
    // one.
    if (LoadFailed)
        return false;
    if (!ReplaceFile(Path, EncodeText()))
        return false;
    // Dirty is cleared only on success, so a failed save is tried again by the destructor.
    Dirty = false;
    return true;
}
