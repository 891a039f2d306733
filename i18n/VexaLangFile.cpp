/*
 * Loads and writes language files: the file is read whole under a size cap, decoded to UTF-8 by
 * its byte-order mark, split into lines, and each line parsed into a TVexaLang_CompTranslations.
 * Lines before any section header are parameters, lines under [$CONSTANTS] become constants, and
 * lines under any other header become numbered translations of that section. The parameters-only
 * mode stops at the first section header, which is how ReadLanguageId gets the language id without
 * parsing the rest. The constants section can be written back as lines, and a program's folder can
 * be searched for its language files.
 */
#include "i18n/VexaLangFile.h"

#include <cerrno>
#include <charconv>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

#include "i18n/VexaLangError.h"
#include "i18n/VexaLangEscape.h"
#include "i18n/VexaLangManager.h"
#include "platform/CodePage.h"
#include "platform/PosixFile.h"

namespace {

// Matched ignoring ASCII case, so [$constants] also opens the constants area.
constexpr std::string_view ConstantsSectionName = "$CONSTANTS";

// Every byte up to and including space counts as blank, so tabs, CR and other control bytes are
// trimmed too; bytes of 0x80 and above are kept, leaving UTF-8 text whole.
std::string_view TrimBlanksAndControls(std::string_view text) {
    std::size_t begin = 0, end = text.size();
    while (begin < end && static_cast<unsigned char>(text[begin]) <= ' ')
        ++begin;
    while (end > begin && static_cast<unsigned char>(text[end - 1]) <= ' ')
        --end;
    return text.substr(begin, end - begin);
}

bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return CompareTextAscii(a, b) == 0;
}

// Pairs bytes into UTF-16 code units in the given order: little-endian bytes 41 00 give U+0041,
// big-endian 00 41 give the same.
std::u16string Utf16FromBytes(std::string_view bytes, bool bigEndian) {
    std::u16string units;
    units.reserve(bytes.size() / 2 + 1);
    std::size_t i = 0;
    for (; i + 1 < bytes.size(); i += 2) {
        const auto first = static_cast<unsigned char>(bytes[i]);
        const auto second = static_cast<unsigned char>(bytes[i + 1]);
        units.push_back(bigEndian ? static_cast<char16_t>(first << 8 | second)
                                  : static_cast<char16_t>(second << 8 | first));
    }
    if (i < bytes.size()) // a file cut inside its last character
        units.push_back(u'\uFFFD');
    return units;
}

// A line's text is split at CR, LF and CR LF, as the framework's string list does.
std::vector<std::string_view> SplitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n')
            continue;
        lines.push_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            ++i;
        start = i + 1;
    }
    if (start < text.size())
        lines.push_back(text.substr(start));
    return lines;
}

// A decimal integer with an optional sign; false when the text is anything else or does
// not fit 32 bits.
bool ParseDecimalId(std::string_view text, std::int32_t& value) {
    // std::from_chars takes a leading minus but not a plus, so a plus is removed here; "+" alone
    // then fails as empty.
    if (!text.empty() && text.front() == '+')
        text.remove_prefix(1);
    if (text.empty())
        return false;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

// Where the entries of the lines read so far go.
struct TParseState {
    enum class TArea { Header, Constants, Component };
    // Header is the area before any section line; its entries are the file's parameters.
    TArea Area = TArea::Header;
    // Non-null whenever Area is Component, since both are set together on a section line.
    TVexaLang_CompTranslation* Section = nullptr;
};

// Returns false when the parse is to stop (a section header in parameters-only mode).
bool ParseLine(std::string_view line, TVexaLang_CompTranslations& target, bool parametersOnly,
               TParseState& state) {
    line = TrimBlanksAndControls(line);
    if (line.empty() || line.front() == ';')
        return true;
    if (line.front() == '[') {
        if (parametersOnly)
            return false;
        // A header needs at least one character between brackets: "[]" or "[abc" is skipped and
        // the previous area stays in force.
        if (line.size() > 2 && line.back() == ']') {
            const std::string name(TrimBlanksAndControls(line.substr(1, line.size() - 2)));
            if (EqualsIgnoringAsciiCase(name, ConstantsSectionName)) {
                state.Area = TParseState::TArea::Constants;
                state.Section = nullptr;
            } else {
                state.Area = TParseState::TArea::Component;
                state.Section = &target.AddSection(name);
            }
        }
        return true;
    }
    // Lines without "=" are skipped; the split is at the first "=", so a value may itself contain
    // "=".
    const std::size_t equals = line.find('=');
    if (equals == std::string_view::npos)
        return true;
    const std::string_view name = TrimBlanksAndControls(line.substr(0, equals));
    const std::string_view value = TrimBlanksAndControls(line.substr(equals + 1));
    if (name.empty())
        return true;
    switch (state.Area) {
    case TParseState::TArea::Header:
        // Parameters are stored as written, while constants and translations have their escapes
        // undone.
        target.SetParameter(std::string(name), std::string(value));
        break;
    case TParseState::TArea::Constants:
        target.Constants().Add(std::string(name), UnescapeControlChars(value));
        break;
    case TParseState::TArea::Component: {
        std::int32_t id = 0;
        // A name that is not a decimal number, or is 0 or negative, is skipped without error.
        if (ParseDecimalId(name, id) && id > 0)
            state.Section->Add(id, UnescapeControlChars(value));
        break;
    }
    }
    return true;
}

std::string SystemErrorText(const char* what, const std::string& fileName, int error) {
    return std::string(what) + " \"" + fileName + "\": " + std::strerror(error);
}

// Reads the whole file into memory, throwing EVexaLangError with the file's name on any failure.
std::string ReadWholeFile(const std::string& fileName) {
    // Never waits on the name: a FIFO or device named like a language file is refused.
    const int fd = OpenOrdinaryFile(fileName, O_RDONLY);
    // Both refusals give the same text as the later regular-file check on the open descriptor.
    if (fd < 0 && (errno == NotOrdinaryFileErrno || errno == EISDIR))
        throw EVexaLangError("Cannot open file \"" + fileName + "\": not a regular file");
    if (fd < 0)
        throw EVexaLangError(SystemErrorText("Cannot open file", fileName, errno));
    // Closes the descriptor on every return and throw below.
    struct TCloser {
        int Fd;
        ~TCloser() { ::close(Fd); }
    } closer{fd};
    struct stat info {};
    if (::fstat(fd, &info) != 0)
        throw EVexaLangError(SystemErrorText("Cannot read file", fileName, errno));
    if (!S_ISREG(info.st_mode))
        throw EVexaLangError("Cannot open file \"" + fileName + "\": not a regular file");
    // Rejects a file whose size already exceeds MaxLanguageFileSize before reading any of it.
    if (static_cast<std::uintmax_t>(info.st_size) > MaxLanguageFileSize)
        throw EVexaLangError("Language file \"" + fileName + "\" is too large");
    std::string bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A read interrupted by a signal is retried rather than reported.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw EVexaLangError(SystemErrorText("Cannot read file", fileName, errno));
        if (got == 0)
            break;
        // The file may grow after the size check; the limit holds all the same.
        if (bytes.size() + static_cast<std::size_t>(got) > MaxLanguageFileSize)
            throw EVexaLangError("Language file \"" + fileName + "\" is too large");
        bytes.append(buffer, static_cast<std::size_t>(got));
    }
    return bytes;
}

} // namespace

// The mark chooses the decoding and is removed: EF BB BF means UTF-8, FF FE little-endian UTF-16,
// FE FF big-endian UTF-16; text without a mark is converted from the system code page, even if it
// is UTF-8.
std::string DecodeLanguageFileText(std::string_view bytes) {
    if (bytes.starts_with("\xEF\xBB\xBF")) {
        bytes.remove_prefix(3);
        // Malformed sequences become U+FFFD so that later steps see valid UTF-8 only.
        std::string out;
        out.reserve(bytes.size());
        // DecodeUtf8 advances pos past each sequence it reads, so the loop always ends.
        for (std::size_t pos = 0; pos < bytes.size();)
            AppendUtf8(out, DecodeUtf8(bytes, pos));
        return out;
    }
    if (bytes.starts_with("\xFF\xFE"))
        return Utf16ToUtf8(Utf16FromBytes(bytes.substr(2), false));
    if (bytes.starts_with("\xFE\xFF"))
        return Utf16ToUtf8(Utf16FromBytes(bytes.substr(2), true));
    return AnsiToUtf8(bytes, SystemCodePage);
}

void ParseLanguageText(std::string_view text, TVexaLang_CompTranslations& target,
                       bool parametersOnly) {
    // Entries parsed before a failing line stay in target.
    const std::vector<std::string_view> lines = SplitLines(text);
    TParseState state;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        try {
            if (!ParseLine(lines[index], target, parametersOnly, state))
                return;
        } catch (const std::exception& error) {
            throw EVexaLangError("Loading translations failed.\r\nLine " + std::to_string(index) +
                                 ": " + error.what());
        }
    }
}

void LoadLanguageFile(const std::string& fileName, TVexaLang_CompTranslations& target,
                      bool parametersOnly) {
    // Failures while reading or decoding propagate as they are, without a line number.
    ParseLanguageText(DecodeLanguageFileText(ReadWholeFile(fileName)), target, parametersOnly);
}

// Appends the [$CONSTANTS] header and one escaped name=value line per constant whose flags share
// no bit with excludeFlags; excludeFlags 0 writes every constant. Escaping lets the value read
// back through UnescapeControlChars.
void WriteConstantsSource(const TVexaLang_Constants& constants, std::uint8_t excludeFlags,
                          std::vector<std::string>& lines) {
    lines.push_back('[' + std::string(ConstantsSectionName) + ']');
    for (int i = 0; i < constants.Count(); ++i) {
        const TVexaLang_Constant& constant = constants.Item(i);
        if ((constant.Flags & excludeFlags) == 0)
            lines.push_back(constant.Name + "=" + EscapeControlChars(constant.Value));
    }
}

std::uint16_t TVexaLangFileParser::ReadLanguageId(const std::string& fileName) {
    TVexaLang_CompTranslations header;
    // Parses only the lines before the first section header; the translations are discarded once
    // the id is taken.
    LoadLanguageFile(fileName, header, true);
    return header.LanguageId();
}

std::unique_ptr<TVexaLang_CompTranslations>
TVexaLangFileParser::LoadTranslations(const std::string& fileName) {
    auto translations = std::make_unique<TVexaLang_CompTranslations>();
    LoadLanguageFile(fileName, *translations, false);
    return translations;
}

// For a program at /opt/app/tool this searches /opt/app for tool_*.lng, after making the parser
// the manager's reader for the files it finds.
int ScanProgramLanguageFiles(TVexaLanguageManager& manager, const std::string& programFile) {
    const std::filesystem::path program(programFile);
    manager.SetFileReader(std::make_shared<TVexaLangFileParser>());
    return manager.FindLanguageFiles(program.parent_path().string(),
                                     program.stem().string() + "_*.lng", false);
}
