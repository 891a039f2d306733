// The reason a message gives for a failed file operation, as the user reads it in English and
// in the languages the program ships.
#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>
#include <memory>

#include "i18n/VexaLang.h"
#include "i18n/VexaLangFile.h"
#include "i18n/VexaLangReasons.h"
#include "platform/PosixFile.h"
#include "tests/support/TestData.h"

namespace {

constexpr std::uint16_t English = 1033;
constexpr std::uint16_t German = 1031;
constexpr std::uint16_t Russian = 1049;

// The program's one language manager with the shipped language files; English again after.
class SystemReason : public ::testing::Test {
protected:
    // Loads the shipped language files from the source tree next to the test data, through the
    // real parser; a missing file fails SetUp with its name.
    void SetUp() override {
        const std::filesystem::path folder =
            (testsupport::TestDataFolder() / ".." / ".." / "i18n" / "lang").lexically_normal();
        LangManager()->SetFileReader(std::make_shared<TVexaLangFileParser>());
        for (const char* file : {"Quorvex_deu.lng", "Quorvex_rus.lng"})
            ASSERT_TRUE(LangManager()->AddLanguageFile((folder / file).string())) << file;
    }
    // Switches back to English before forgetting the files and dropping the reader, so the
    // process-wide manager is left as other tests expect.
    void TearDown() override {
        LangManager()->SetCurrentLanguageID(English);
        LangManager()->ForgetLanguageFiles();
        LangManager()->SetFileReader(nullptr);
    }

    // Switches the process-wide manager, so each call leaves that language current until the next
    // one.
    static std::string ReasonIn(std::uint16_t language, int error) {
        LangManager()->SetCurrentLanguageID(language);
        return SystemReasonText(error);
    }
};

TEST_F(SystemReason, TheReportedReasonsReadInTheProgramsLanguage) {
    struct TCase {
        const char* Name;
        int Error;
        const char* InEnglish;
        const char* InGerman;
        const char* InRussian;
    };
    // EACCES and EPERM share one text in every language. NotOrdinaryFileErrno is the program's own
    // code for a path that is not an ordinary file.
    const TCase cases[] = {
        {"ENOSPC", ENOSPC, "No space left on device",
         "Auf dem Datenträger ist kein Platz mehr frei",
         "На устройстве не осталось свободного места"},
        {"EROFS", EROFS, "Read-only file system", "Das Dateisystem ist schreibgeschützt",
         "Файловая система доступна только для чтения"},
        {"EACCES", EACCES, "Permission denied", "Zugriff verweigert", "Отказано в доступе"},
        {"EPERM", EPERM, "Permission denied", "Zugriff verweigert", "Отказано в доступе"},
        {"EISDIR", EISDIR, "Is a directory", "Ist ein Ordner", "Это папка"},
        {"ENOENT", ENOENT, "No such file or directory", "Datei oder Ordner nicht gefunden",
         "Нет такого файла или папки"},
        {"EIO", EIO, "Input/output error", "Ein-/Ausgabefehler", "Ошибка ввода-вывода"},
        {"EEXIST", EEXIST, "File exists", "Die Datei existiert bereits", "Файл уже существует"},
        {"ENAMETOOLONG", ENAMETOOLONG, "File name too long", "Der Dateiname ist zu lang",
         "Слишком длинное имя файла"},
        {"not an ordinary file", NotOrdinaryFileErrno,
         "Not an ordinary file (a pipe, a device or a system file)",
         "Keine gewöhnliche Datei (eine Pipe, ein Gerät oder eine Systemdatei)",
         "Не обычный файл (канал, устройство или системный файл)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_EQ(ReasonIn(English, c.Error), c.InEnglish);
        EXPECT_EQ(ReasonIn(German, c.Error), c.InGerman);
        EXPECT_EQ(ReasonIn(Russian, c.Error), c.InRussian);
    }
}

// The program has no text of its own for the rarer errors: the system's (English) stands in
// every language.
TEST_F(SystemReason, OtherErrorsReadAsTheSystemsText) {
    struct TCase {
        const char* Name;
        int Error;
        const char* Text;
    };
    // For an unknown code the text includes the number itself, 123456 here.
    const TCase cases[] = {
        {"EFBIG", EFBIG, "File too large"},
        {"EMFILE", EMFILE, "Too many open files"},
        {"unknown", 123456, "Unknown error 123456"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // The text must be identical in all three languages, since no translation exists for these
        // codes.
        for (const std::uint16_t language : {English, German, Russian})
            EXPECT_EQ(ReasonIn(language, c.Error), c.Text) << language;
    }
}

} // namespace
