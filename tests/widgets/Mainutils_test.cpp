/*
 * Checks the helpers in Mainutils: matching command-line switches, formatting seconds and bits as
 * text, the text and icon of error boxes, system error texts, file probes and the conversion of
 * file-dialog filters. Tables of cases feed most checks, and each failure names its input. Boxes
 * are captured and answered with TModalScript. The file probes use a fixture that writes small
 * files into a temporary directory, and a FIFO trap shows that no probe blocks on a pipe.
 */
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <QDir>
#include <QMessageBox>
#include <QTemporaryDir>

#include "link/RecXchange.h"
#include "platform/PosixFile.h"
#include "tests/support/FifoTrap.h"
#include "tests/support/ModalScript.h"
#include "widgets/Mainutils.h"

namespace {

// A switch matches only a whole parameter, in any case. A leading - or /, a longer word or a
// shorter prefix all fail, and so does an empty list.
TEST(ProgramMainutils, HasSwitchMatchesWholeParameterInAnyCase) {
    struct Case {
        QStringList parameters;
        const char* name;
        bool expected;
    };
    const Case cases[] = {
        {{"diag"}, "diag", true},   {{"DiAg"}, "diag", true},   {{"vemt", "DIAG"}, "diag", true},
        {{"-diag"}, "diag", false}, {{"/diag"}, "diag", false}, {{"diagnostic"}, "diag", false},
        {{"dia"}, "diag", false},   {{}, "diag", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(HasSwitchIn(c.parameters, c.name), c.expected)
            << c.parameters.join(' ').toStdString() << " / " << c.name;
}

// Hours are not wrapped at 24. For example, 3725 s is 1 h, 2 min and 5 s, giving "01:02:05", and
// 123*3600+309 gives "123:05:09".
TEST(ProgramMainutils, SecToTimeStr) {
    const std::pair<std::uint32_t, const char*> cases[] = {
        {0, "00:00:00"},
        {59, "00:00:59"},
        {3725, "01:02:05"},
        {86399, "23:59:59"},
        {123 * 3600 + 309, "123:05:09"},
        // More hours than a 16-bit count holds are still printed in full.
        {65536u * 3600u, "65536:00:00"},
    };
    for (const auto& [seconds, text] : cases)
        EXPECT_EQ(SecToTimeStr(seconds).toStdString(), text) << seconds;
}

// The width pads on the left with the zero character and never cuts digits. A width of 0 or below
// prints only the significant bits, so 0 gives an empty text. The top bit alone gives all 64
// digits.
TEST(ProgramMainutils, IntToBinStr) {
    struct Case {
        int width;
        std::uint64_t value;
        std::string expected;
    };
    const Case cases[] = {
        {8, 5, "00000101"}, {0, 5, "101"},
        {2, 5, "101"}, // never cut
        {4, 0, "0000"},     {0, 0, ""},
        {-3, 1, "1"},       {1, 0x8000000000000000ull, "1" + std::string(63, '0')},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IntToBinStr(c.width, '0', '1', c.value).toStdString(), c.expected)
            << c.width << " " << c.value;
    EXPECT_EQ(IntToBinStr(100, '0', '1', 1).size(), 64); // a width above 64 counts as 64
    EXPECT_EQ(IntToBinStr(6, '.', '#', 0b1011).toStdString(), "..#.##");
}

TEST(ProgramMainutils, TheExchangeErrorBoxNamesMessageCommandAndCode) {
    // The text is "ERROR: ", then the message, ". Cmd: ", the command, "; Error code " and the
    // code.
    EXPECT_EQ(ExceptionBoxText(TERecXchange("Time-out", 9, 6)).toStdString(),
              "ERROR: Time-out. Cmd: 9; Error code 6");
    // A message holding a percent sign is text, not a format.
    EXPECT_EQ(ExceptionBoxText(TERecXchange("50% %s", 13, 255)).toStdString(),
              "ERROR: 50% %s. Cmd: 13; Error code 255");
}

// The box of an action that failed: an exchange by its message, command and code, anything
// else by its message; both with the error icon.
TEST(ProgramMainutils, TheBoxOfAFailedActionTellsAnExchangeByItsCommandAndCode) {
    struct TCase {
        const char* Name;
        std::function<void()> Fail;
        QString Text;
    };
    const TCase cases[] = {
        {"exchange", [] { throw TERecXchange("Time-out", 9, 6); },
         "ERROR: Time-out. Cmd: 9; Error code 6"},
        {"other", [] { throw std::runtime_error("The recorder is busy"); }, "The recorder is busy"},
    };
    // The icon is captured by reference so it can be checked after the box has closed. The
    // exception reaches ShowExceptionBox through a std::exception reference, so the exchange case
    // shows that the helper tells the types apart on its own.
    for (const TCase& c : cases) {
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        TModalScript script({[&icon](QWidget* modal) {
            auto* box = qobject_cast<QMessageBox*>(modal);
            ASSERT_NE(box, nullptr);
            icon = box->icon();
            box->button(QMessageBox::Ok)->click();
        }});
        try {
            c.Fail();
        } catch (const std::exception& error) {
            ShowExceptionBox(error);
        }
        EXPECT_TRUE(script.Done()) << c.Name;
        EXPECT_EQ(script.Texts, QStringList{c.Text}) << c.Name;
        EXPECT_EQ(icon, QMessageBox::Critical) << c.Name;
    }
}

// The errno texts are compared with their usual wording, and an unknown code still gives some
// text.
TEST(ProgramMainutils, SysErrorTextIsTheNeutralSystemText) {
    EXPECT_EQ(SysErrorText(ENOENT).toStdString(), "No such file or directory");
    EXPECT_EQ(SysErrorText(EACCES).toStdString(), "Permission denied");
    EXPECT_FALSE(SysErrorText(123456).isEmpty());
}

class ProgramFileProbes : public ::testing::Test {
protected:
    // Writes text to a new file in the temporary directory and returns its path. The default "x"
    // makes a 1-byte file.
    QString Make(const char* name, const char* text = "x") {
        const QString path = Dir.filePath(name);
        std::ofstream(path.toStdString()) << text;
        return path;
    }
    QTemporaryDir Dir;
};

TEST_F(ProgramFileProbes, CanOpenFile) {
    const QString plain = Make("plain.wav");
    const QString readOnly = Make("readonly.wav");
    ::chmod(readOnly.toLocal8Bit().constData(), 0444);
    EXPECT_TRUE(CanOpenFile(plain, false));
    EXPECT_TRUE(CanOpenFile(plain, true));
    EXPECT_TRUE(CanOpenFile(readOnly, false));
    // Root bypasses permission bits, so the refusal can only be checked for other users.
    if (::geteuid() != 0) { // root writes anyway
        EXPECT_FALSE(CanOpenFile(readOnly, true));
    }
    EXPECT_FALSE(CanOpenFile(Dir.filePath("missing.wav"), false));
    EXPECT_FALSE(CanOpenFile(Dir.path(), false)); // a folder is not a file
    EXPECT_FALSE(CanOpenFile(QString(), false));
    EXPECT_TRUE(std::filesystem::exists(plain.toStdString()));
    // The size is still the single byte Make wrote, so the probe for writing did not truncate the
    // file.
    EXPECT_EQ(std::filesystem::file_size(plain.toStdString()), 1u); // probing changes nothing

    // What is no ordinary file is refused at once, with the reason; nothing waits on a FIFO.
    testsupport::TFifoTrap fifo(Dir.filePath("pipe.wav").toStdString());
    ASSERT_TRUE(fifo.WasMade());
    const struct {
        QString Path;
        int Error;
    } refused[] = {
        {Dir.filePath("missing.wav"), ENOENT},
        {Dir.path(), EISDIR},
        {QString::fromStdString(fifo.GetPath()), NotOrdinaryFileErrno},
        {QStringLiteral("/proc/self/status"), NotOrdinaryFileErrno},
        {QStringLiteral("/dev/null"), NotOrdinaryFileErrno},
    };
    // Each refused path is tried for reading and for writing. Missing gives ENOENT, a folder gives
    // EISDIR, and a FIFO, a proc file or a device give NotOrdinaryFileErrno.
    for (const auto& c : refused) {
        for (const bool forWriting : {false, true}) {
            int error = 0;
            EXPECT_FALSE(CanOpenFile(c.Path, forWriting, &error)) << c.Path.toStdString();
            EXPECT_EQ(error, c.Error) << c.Path.toStdString();
        }
    }
    // error starts at -1 to show that success writes 0 into it.
    int error = -1;
    EXPECT_TRUE(CanOpenFile(plain, false, &error));
    EXPECT_EQ(error, 0);
    // The trap was never needed to free a blocked open, so no probe waited on the FIFO.
    EXPECT_FALSE(fifo.HadToRelease());
}

TEST_F(ProgramFileProbes, GetFileLocalTimeGivesTheLastWriteTimeInLocalTime) {
    const QString path = Make("dated.wav");
    std::tm when{};
    when.tm_year = 2021 - 1900;
    when.tm_mon = 2; // March
    when.tm_mday = 14;
    when.tm_hour = 15;
    when.tm_min = 9;
    when.tm_sec = 26;
    when.tm_isdst = -1;
    // With tm_isdst at -1, mktime works out daylight saving itself. utime then sets both access
    // and modification times to that instant.
    const std::time_t stamp = std::mktime(&when); // the test sets a local wall-clock time
    const utimbuf times{stamp, stamp};
    ASSERT_EQ(::utime(path.toLocal8Bit().constData(), &times), 0);

    TSystemTime time;
    GetFileLocalTime(path, time);
    EXPECT_EQ(time.Year, 2021);
    // tm_mon counts from 0, so 2 comes back as month 3.
    EXPECT_EQ(time.Month, 3);
    EXPECT_EQ(time.Day, 14);
    EXPECT_EQ(time.DayOfWeek, 0); // a Sunday
    EXPECT_EQ(time.Hour, 15);
    EXPECT_EQ(time.Minute, 9);
    EXPECT_EQ(time.Second, 26);
}

// A missing file and a folder both leave every field as it was, including the Year and Day set
// beforehand.
TEST_F(ProgramFileProbes, GetFileLocalTimeLeavesTheTimeAloneWhenTheFileCannotBeOpened) {
    TSystemTime time;
    time.Year = 1999;
    time.Day = 7;
    const TSystemTime before = time;
    GetFileLocalTime(Dir.filePath("missing.wav"), time);
    EXPECT_EQ(time, before);
    GetFileLocalTime(Dir.path(), time);
    EXPECT_EQ(time, before);
}

// Each "description|patterns" pair becomes "description (p1 p2)", with pairs joined by ";;".
// Patterns a description already names in parentheses are not repeated. Blanks are trimmed and
// empty patterns dropped. Text without '|' is kept as it is.
TEST(ProgramMainutils, FileDialogFilterGivesEachPatternApartWithBlanks) {
    struct TCase {
        const char* In;
        const char* Out;
    };
    const TCase cases[] = {
        {"Recorder profiles (*.rpr)|*.rpr", "Recorder profiles (*.rpr)"},
        {"Profiles|*.rpr;*.def|All|*", "Profiles (*.rpr *.def);;All (*)"},
        // A translation that names two patterns in its own description.
        {"Abbilder (*.ovk;*.img)|*.ovk;*.img", "Abbilder (*.ovk *.img)"},
        {" Images |*.ovk;;*.img", "Images (*.ovk *.img)"},
        {"", ""},
        {"Odd", "Odd"},
    };
    for (const TCase& c : cases)
        EXPECT_EQ(FileDialogFilter(c.In), c.Out) << c.In;
}

} // namespace
