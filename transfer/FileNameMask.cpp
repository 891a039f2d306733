/*
 * Turns a name mask into a download file name. ExpandFileNameMask walks the mask's bracketed
 * tokens: the serial, record number and call text fill the fixed tokens, and every other token
 * goes to FormatMaskDateTime, which reads it as a date/time format one run of equal letters at a
 * time. DownloadFileName then passes the result through SanitizeFileName and, for the raw format,
 * swaps the extension. MakeRecordFileName chooses the number and time that a recording or a voice
 * part supplies. The helpers keep no state, and each call works only on its arguments.
 */
#include "transfer/FileNameMask.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "engine/RecClassesLists.h"

namespace {

// Indexed by month - 1; MonthName checks the range 1..12 before indexing.
constexpr const char* MonthNames[] = {"January",   "February", "March",    "April",
                                      "May",       "June",     "July",     "August",
                                      "September", "October",  "November", "December"};
// Indexed by weekday with Sunday at 0, the numbering that DayName's formula yields.
constexpr const char* DayNames[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                    "Thursday", "Friday", "Saturday"};

std::string UpperAscii(std::string text) {
    for (char& c : text)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Zero-padded to at least digits places but never cut: Number(7, 2) gives "07", Number(2024, 2)
// gives "2024", which is why the two-digit year is reduced modulo 100 first.
std::string Number(unsigned value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*u", digits, value);
    return buffer;
}

// shortName keeps the first three letters, so "September" gives "Sep"; an out-of-range month gives
// an empty text instead of reading past the table.
std::string MonthName(unsigned month, bool shortName) {
    if (month < 1 || month > 12)
        return {};
    std::string name = MonthNames[month - 1];
    return shortName ? name.substr(0, 3) : name;
}

// Day of week from the date itself: the stored field may be unset.
std::string DayName(const TSystemTime& time, bool shortName) {
    if (time.Month < 1 || time.Month > 12 || time.Day < 1 || time.Day > 31)
        return {};
    const std::int64_t days = DaysFromCivil(time.Year, time.Month, time.Day);
    // days counts from the day the trailing comment names, so day 0 gives (0 + 11) % 7 = 4,
    // Thursday; the + 11 lifts a negative remainder back into range, so day -1 gives (-1 + 11) % 7
    // = 3, Wednesday.
    const int weekday = static_cast<int>(((days % 7) + 11) % 7); // 1970-01-01 was a Thursday
    std::string name = DayNames[weekday];
    return shortName ? name.substr(0, 3) : name;
}

// Counts the characters from at onward that match upperLetter in either case. The caller passes
// the upper form of format[at], so the result is at least 1 and FormatMaskDateTime always
// advances.
std::size_t RunLength(const std::string& format, std::size_t at, char upperLetter) {
    std::size_t n = 0;
    while (at + n < format.size() &&
           std::toupper(static_cast<unsigned char>(format[at + n])) == upperLetter)
        ++n;
    return n;
}

// Separators and control characters become "_": an inserted text stays inside one name.
std::string NeutraliseSeparators(std::string text) {
    for (char& c : text) {
        const auto byte = static_cast<unsigned char>(c);
        // Both separators are caught whatever the platform, along with control bytes 0x00-0x1F and
        // DEL.
        if (c == '/' || c == '\\' || byte < 0x20 || byte == 0x7F)
            c = '_';
    }
    return text;
}

} // namespace

std::string FormatMaskDateTime(const std::string& format, const TSystemTime& time) {
    std::string out;
    // Set after an "h" run and kept across characters that fall to the default case, so in "hh:mm"
    // the "mm" means minutes; in "hh dd mm" the day run clears it and "mm" means the month again.
    bool lastWasHour = false;
    std::size_t i = 0;
    while (i < format.size()) {
        const char c = format[i];
        if (c == '"' || c == '\'') {
            const std::size_t close = format.find(c, i + 1);
            // An unclosed quote copies the rest of the format, so "'at" gives "at"; a closed one
            // such as "'h'" gives a literal "h" rather than the hour.
            const std::size_t end = close == std::string::npos ? format.size() : close;
            out.append(format, i + 1, end - i - 1);
            i = close == std::string::npos ? end : close + 1;
            continue;
        }
        const char letter = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        const std::size_t n = RunLength(format, i, letter);
        switch (letter) {
        case 'Y':
            // One or two y give the last two digits (2024 gives "24"); three or more give four
            // digits.
            out += n <= 2 ? Number(time.Year % 100, 2) : Number(time.Year, 4);
            break;
        case 'M':
            // The hour's claim covers only m and mm, so "hh mmm" still gives a short month name.
            if (lastWasHour && n <= 2)
                out += Number(time.Minute, n == 1 ? 1 : 2);
            else if (n <= 2)
                out += Number(time.Month, n == 1 ? 1 : 2);
            else
                out += MonthName(time.Month, n == 3);
            break;
        case 'D':
            if (n <= 2)
                out += Number(time.Day, n == 1 ? 1 : 2);
            else
                out += DayName(time, n == 3);
            break;
        case 'H':
            out += Number(time.Hour, n == 1 ? 1 : 2);
            break;
        case 'N':
            out += Number(time.Minute, n == 1 ? 1 : 2);
            break;
        case 'S':
            out += Number(time.Second, n == 1 ? 1 : 2);
            break;
        case 'Z':
            // One or two z print the milliseconds unpadded (5 gives "5"); three or more pad to
            // three digits (5 gives "005").
            out += Number(time.Milliseconds, n < 3 ? 1 : 3);
            break;
        default:
            // Any other character is copied with its whole run, and i skips past the run in one
            // step.
            out.append(n, c);
            i += n;
            continue; // separators keep an hour's claim on a following "m"
        }
        lastWasHour = letter == 'H';
        i += n;
    }
    return out;
}

std::string SanitizeFileName(const std::string& name) {
    std::string out = NeutraliseSeparators(name);
    // Leading dots are counted: "..x" gives 2 and becomes "__x". An all-dot name gives npos, which
    // is clamped to its size, so ".." becomes "__".
    const std::size_t dots = std::min(out.find_first_not_of('.'), out.size());
    out.replace(0, dots, dots, '_');
    // Only an empty input can reach "_" here, since the replacement never shortens the text.
    return out.empty() ? "_" : out;
}

std::string ExpandFileNameMask(const std::string& mask, const TSystemTime& time,
                               const std::string& serialText, std::uint16_t recordNumber,
                               std::uint32_t voicePart, const std::string& callText) {
    std::string result;
    std::size_t i = 0;
    while (i < mask.size()) {
        const std::size_t open = mask.find('[', i);
        if (open == std::string::npos) {
            result.append(mask, i, std::string::npos);
            break;
        }
        result.append(mask, i, open - i);
        // A token ends at the first "]" after its "["; for "a[b" no "]" follows, so "b" is copied
        // and the result is "ab".
        const std::size_t close = mask.find(']', open + 1);
        if (close == std::string::npos) {
            result.append(mask, open + 1, std::string::npos);
            break;
        }
        const std::string token = mask.substr(open + 1, close - open - 1);
        const std::string upper = UpperAscii(token);
        if (upper == "SN") {
            result += NeutraliseSeparators(serialText);
        } else if (upper == "RN") {
            result += std::to_string(recordNumber);
            // Record 12 with voice part 3 gives "12_3"; a whole recording gives just "12".
            if (voicePart != NoVoicePart)
                result += '_' + std::to_string(voicePart);
        } else if (upper == "EI") {
            // An [ei] with no call text adds nothing, so the mask characters on either side of it
            // end up next to each other.
            if (!callText.empty())
                result += NeutraliseSeparators(callText);
        } else {
            // An empty "[]" formats to nothing; an unknown word such as "[take]" is still read
            // letter by letter as a format.
            result += FormatMaskDateTime(token, time);
        }
        i = close + 1;
    }
    return result;
}

std::string DownloadFileName(const std::string& mask, const TSystemTime& time,
                             const std::string& serialText, std::uint16_t recordNumber,
                             std::uint32_t voicePart, const std::string& callText, bool raw) {
    // The mask itself may hold separators; the name stays inside the target folder.
    std::string name = SanitizeFileName(
        ExpandFileNameMask(mask, time, serialText, recordNumber, voicePart, callText));
    if (raw)
        name = name.substr(0, std::min(name.rfind('.'), name.size())) + ".raw";
    return name;
}

std::string MakeRecordFileName(const TCustomSoundFileInfo& entry, const TSystemTime& time,
                               const std::string& serialText, const std::string& mask, bool raw) {
    // A voice part passes its parent's number, its own Number as the part and its own Start time;
    // the time argument is ignored in this case.
    if (entry.Parent != nullptr)
        return DownloadFileName(mask, entry.Start, serialText, entry.Parent->Number, entry.Number,
                                entry.CallText, raw);
    return DownloadFileName(mask, time, serialText, entry.Number, NoVoicePart, entry.CallText, raw);
}
