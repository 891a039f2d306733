/*
 * Checks the naming of downloaded recordings. ExpandFileNameMask fills a mask's bracketed tokens,
 * FormatMaskDateTime renders the date and time letters inside them, and SanitizeFileName makes the
 * result a single name. MakeRecordFileName and DownloadFileName put these together, for a
 * recording or for plain values. Every case uses one fixed time, March5, so that the expected
 * texts can be written out.
 */
#include <gtest/gtest.h>

#include "engine/RecClassesLists.h"
#include "i18n/VexaLang.h"
#include "transfer/FileNameMask.h"

namespace {

TSystemTime Time(int year, int month, int day, int hour, int minute, int second, int ms = 0) {
    TSystemTime t;
    t.Year = static_cast<std::uint16_t>(year);
    t.Month = static_cast<std::uint16_t>(month);
    t.Day = static_cast<std::uint16_t>(day);
    t.Hour = static_cast<std::uint16_t>(hour);
    t.Minute = static_cast<std::uint16_t>(minute);
    t.Second = static_cast<std::uint16_t>(second);
    t.Milliseconds = static_cast<std::uint16_t>(ms);
    return t;
}

// 14:07:09.042 on 5 March 2011: the 42 milliseconds show as 042 under zzz, and the day gives Sat
// and Saturday.
const TSystemTime March5 = Time(2011, 3, 5, 14, 7, 9, 42);
const std::string DefaultMask = "file_[rn]_([yyyy]_[mm]_[dd]-[hh_nn_ss])_[sn].wav";

// The mask used when none is set comes from the language constant DefFNMaskStr, which must match
// the text the cases below expand.
TEST(FileNameMask, DefaultMaskIsTheBuiltInDefaultText) {
    EXPECT_EQ(GetLangConstant("DefFNMaskStr"), DefaultMask);
}

struct TMaskCase {
    const char* Name;
    std::string Mask;
    std::uint32_t VoicePart;
    std::string CallText;
    std::string Expected;
};

class FileNameMaskExpand : public ::testing::TestWithParam<TMaskCase> {};

// Every case expands with record number 12 and serial SN123OCV345.
TEST_P(FileNameMaskExpand, ExpandsTokens) {
    const TMaskCase& c = GetParam();
    EXPECT_EQ(ExpandFileNameMask(c.Mask, March5, "SN123OCV345", 12, c.VoicePart, c.CallText),
              c.Expected);
}

// Tokens ignore case. [rn] gives 12, or 12_3 with voice part 3. An unclosed bracket is dropped and
// its text kept, so abc[rn gives abcrn; a stray ] is copied and [] vanishes. Inserted texts lose
// their separators and line breaks: ../etc/x\y plus a newline gives .._etc_x_y_, while the mask's
// own | stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileNameMaskExpand,
    ::testing::Values(TMaskCase{"Default", DefaultMask, NoVoicePart, "",
                                "file_12_(2011_03_05-14_07_09)_SN123OCV345.wav"},
                      TMaskCase{"VoicePartNumberFollowsRecord", "[rn]", 3, "", "12_3"},
                      TMaskCase{"VoicePartZero", "[rn]", 0, "", "12_0"},
                      TMaskCase{"TokenCaseIgnored", "[Rn][rN][RN]-[sN]-[Ei]", NoVoicePart, "In 555",
                                "121212-SN123OCV345-In 555"},
                      TMaskCase{"UpperCaseDateTokens", "[YYYY]_[MM]_[DD]-[HH_NN_SS]", NoVoicePart,
                                "", "2011_03_05-14_07_09"},
                      TMaskCase{"UnclosedTokenIsPlainText", "abc[rn", NoVoicePart, "", "abcrn"},
                      TMaskCase{"UnclosedAfterTokens", "[rn]x[yy", NoVoicePart, "", "12xyy"},
                      TMaskCase{"NoBrackets", "plain.wav", NoVoicePart, "x", "plain.wav"},
                      TMaskCase{"StrayClosingBracketCopied", "a]b[rn]]", NoVoicePart, "", "a]b12]"},
                      TMaskCase{"EmptyCallText", "x[ei]y", NoVoicePart, "", "xy"},
                      TMaskCase{"EmptyToken", "a[]b", NoVoicePart, "", "ab"},
                      TMaskCase{"OfferedShort", OfferedFileNameMasks[1], NoVoicePart, "",
                                "file_12_(110305-140709)_SN123OCV345.wav"},
                      TMaskCase{"OfferedMonthName", OfferedFileNameMasks[2], NoVoicePart, "",
                                "recorded 05 March 2011 at 14.07.09.wav"},
                      TMaskCase{"OfferedWithCall", OfferedFileNameMasks[0], NoVoicePart, "Out 0123",
                                "file_12 Out 0123 (2011_03_05-14_07_09)_SN123OCV345.wav"},
                      TMaskCase{"SeparatorsInsideInsertedTextsNeutralised", "[ei]|[sn]",
                                NoVoicePart, "../etc/x\\y\n", ".._etc_x_y_|SN123OCV345"}),
    [](const auto& info) { return std::string(info.param.Name); });

struct TFormatCase {
    const char* Format;
    const char* Expected;
};

// Letters ignore case, and m right after an hour means minutes: hh:mm gives 14:07, while mm alone
// gives the month 03. Text in single or double quotes is copied without its quotes, and characters
// such as _ - . and space pass through.
TEST(FileNameMask, DateTimeFormatLetters) {
    const TFormatCase cases[] = {
        {"yyyy", "2011"},
        {"yy", "11"},
        {"y", "11"},
        {"mm", "03"},
        {"m", "3"},
        {"mmm", "Mar"},
        {"mmmm", "March"},
        {"dd", "05"},
        {"d", "5"},
        {"ddd", "Sat"},
        {"dddd", "Saturday"},
        {"hh", "14"},
        {"nn", "07"},
        {"ss", "09"},
        {"zzz", "042"},
        {"hh:mm", "14:07"},
        {"hh.nn.ss", "14.07.09"},
        {"'day' d", "day 5"},
        {"\"mm\"mm", "mm03"},
        {"_- .", "_- ."},
        {"HhNnSs", "140709"},
    };
    for (const TFormatCase& c : cases)
        EXPECT_EQ(FormatMaskDateTime(c.Format, March5), c.Expected) << c.Format;
}

// Slashes, backslashes and control characters such as tab and DEL become _, and UTF-8 letters
// stay. Tracing ../../x.wav: the two leading dots give __, the first slash gives _, the inner ..
// stays, and the last slash gives _, so the result is ___.._x.wav.
TEST(FileNameMask, SanitizeKeepsSafeNamesAndNeutralisesPaths) {
    const TFormatCase cases[] = {
        {"file_12_(2011_03_05-14_07_09)_SN.wav", "file_12_(2011_03_05-14_07_09)_SN.wav"},
        {"recorded 05 March 2011 at 14.07.09.wav", "recorded 05 March 2011 at 14.07.09.wav"},
        {"Caf\xc3\xa9 call.wav", "Caf\xc3\xa9 call.wav"},
        {"a..b.wav", "a..b.wav"},
        {"../../x.wav", "___.._x.wav"},
        {"sub\\x.wav", "sub_x.wav"},
        {"tab\there\x7f", "tab_here_"},
        // A leading dot would hide the file: the dots a name starts with become "_".
        {"..", "__"},
        {".", "_"},
        {".hidden.wav", "_hidden.wav"},
        {"...x.", "___x."},
        {"x.", "x."},
        {"", "_"},
    };
    for (const TFormatCase& c : cases)
        EXPECT_EQ(SanitizeFileName(c.Format), c.Expected) << c.Format;
}

// A recording is named with the time the caller passes (14:07:09, not its start of 14:00:00). A
// voice part uses its parent's number and its own start and call text: 12_3, then 14_20_30, then
// an empty call text between two underscores.
TEST(FileNameMask, RecordTakesCallersTimeVoicePartItsOwn) {
    TSoundFileInfo recording;
    recording.Number = 12;
    recording.Start = Time(2011, 3, 5, 14, 0, 0);
    recording.CallText = "In 555";
    TSoundFileInfo part;
    part.Number = 3;
    part.Parent = &recording;
    part.Start = Time(2011, 3, 5, 14, 20, 30);
    part.CallText = "";

    const std::string mask = "[rn]_[hh_nn_ss]_[ei]_[sn]";
    EXPECT_EQ(MakeRecordFileName(recording, March5, "S1", mask), "12_14_07_09_In 555_S1");
    EXPECT_EQ(MakeRecordFileName(part, March5, "S1", mask), "12_3_14_20_30__S1");
}

// Separators typed in the mask are neutralised after expansion, an empty mask gives _, and a mask
// without date tokens gives the same name for any time.
TEST(FileNameMask, MaskWithSeparatorsStaysInTheTargetFolder) {
    TSoundFileInfo recording;
    recording.Number = 7;
    EXPECT_EQ(MakeRecordFileName(recording, March5, "S", "../[rn]/x.wav"), "___7_x.wav");
    EXPECT_EQ(MakeRecordFileName(recording, March5, "S", ""), "_");
    EXPECT_EQ(MakeRecordFileName(recording, March5, "S", "[rn].wav"),
              MakeRecordFileName(recording, Time(2020, 1, 1, 0, 0, 0), "S", "[rn].wav"));
}

// What the download writes and the settings dialog shows come from one function: a table of
// masks with odd characters, for a recording and in the raw format.
TEST(FileNameMask, DownloadFileNameIsTheRecordsNameMadeSafe) {
    struct TCase {
        const char* Mask;
        const char* CallText;
        bool Raw;
        const char* Expected;
    };
    // With Raw set, x[rn].wav and x[rn] both give x1.raw, while .wav alone gives _wav.raw.
    // Characters such as : * ? < > | and quotes are kept; only separators, control characters and
    // leading dots change.
    const TCase cases[] = {
        {"../up_[rn]_x.wav", "", false, "___up_1_x.wav"},
        {".[rn].wav", "", false, "_1.wav"},
        {"[ei].wav", ".. In", false, "__ In.wav"},
        {"[ei][rn].wav", "a/b\\c", false, "a_b_c1.wav"},
        {"rec [rn]:*?<>|\"'.wav", "", false, "rec 1:*?<>|\"'.wav"},
        {"  [rn] \xc3\xa9\xe2\x82\xac.wav", "", false, "  1 \xc3\xa9\xe2\x82\xac.wav"},
        {"tab\t[rn]\n.wav", "", false, "tab_1_.wav"},
        {"", "", false, "_"},
        {"..", "", false, "__"},
        {"[rn", "", false, "rn"},
        {"x[rn].wav", "", true, "x1.raw"},
        {"x[rn]", "", true, "x1.raw"},
        {"../[rn].wav", "", true, "___1.raw"},
        {".wav", "", true, "_wav.raw"},
    };
    // DownloadFileName from plain values, and MakeRecordFileName from a recording numbered 1 with
    // the same call text, must give the same name in every case.
    for (const TCase& c : cases) {
        EXPECT_EQ(DownloadFileName(c.Mask, March5, "S", 1, NoVoicePart, c.CallText, c.Raw),
                  c.Expected)
            << c.Mask;
        TSoundFileInfo recording;
        recording.Number = 1;
        recording.CallText = c.CallText;
        EXPECT_EQ(MakeRecordFileName(recording, March5, "S", c.Mask, c.Raw), c.Expected) << c.Mask;
    }
}

} // namespace
