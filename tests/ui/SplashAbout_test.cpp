/*
 * Tests for the splash form and the About box. The splash tests write JPEG pictures into a
 * temporary directory under chosen names. They check that TfrmSplash shows only a readable
 * picture, at that picture's size, without renaming the file, and finds it by a path relative to
 * the current directory. The About tests pass build-date strings and version numbers to
 * ParseBuildDate and AboutVersionText. They then show a TAboutBox and compare its labels with the
 * language constants.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>

#include "i18n/VexaLang.h"
#include "tests/support/FifoTrap.h"
#include "ui/About.h"
#include "ui/Splash.h"

namespace {

// A temporary current directory for the test's lifetime.
class TCurrentDirectory {
public:
    // The current directory is saved before switching, so the destructor can put it back even when
    // a failed assertion ends the test early.
    explicit TCurrentDirectory(const QString& path) : Saved(QDir::currentPath()) {
        QDir::setCurrent(path);
    }
    ~TCurrentDirectory() { QDir::setCurrent(Saved); }

private:
    QString Saved;
};

class SplashPicture : public ::testing::Test {
protected:
    // QTemporaryDir can fail to create its directory, and every later path is built on
    // Temp.path(), so the test stops here instead.
    void SetUp() override { ASSERT_TRUE(Temp.isValid()); }

    // The picture is always JPEG-encoded whatever extension name carries, so a ".spl" file holds
    // JPEG data; a failed save is recorded, but the path is still returned.
    QString WriteJpeg(const QString& name, QSize size) {
        QImage picture(size, QImage::Format_RGB32);
        picture.fill(QColor(30, 90, 160));
        const QString path = QDir(Temp.path()).filePath(name);
        EXPECT_TRUE(picture.save(path, "JPEG"));
        return path;
    }

    QTemporaryDir Temp;
};

TEST_F(SplashPicture, JpegUnderSplExtensionIsShownAtItsSizeAndKeepsItsName) {
    const QString path = WriteJpeg("Quorvex.spl", QSize(240, 120));
    TfrmSplash splash(nullptr, path);
    EXPECT_TRUE(splash.HasPicture());
    EXPECT_TRUE(splash.isVisible());
    EXPECT_EQ(splash.size(), QSize(240, 120)) << "the form takes the picture's size";
    EXPECT_TRUE(splash.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_FALSE(QFile::exists(QDir(Temp.path()).filePath("Quorvex.jpg"))) << "no renaming";
}

// Three paths must give no picture: a ".spl" name that was never written (only the ".jpg" beside
// it exists), a file of plain text, and a FIFO.
TEST_F(SplashPicture, MissingOrUnreadablePictureLeavesTheSplashHidden) {
    const QString jpgOnly = WriteJpeg("Quorvex.jpg", QSize(50, 50));
    const QString garbage = QDir(Temp.path()).filePath("Broken.spl");
    QFile file(garbage);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("this is not a picture");
    file.close();

    // A FIFO of the picture's name is not waited on.
    testsupport::TFifoTrap fifo(QDir(Temp.path()).filePath("Fifo.spl").toStdString());
    ASSERT_TRUE(fifo.WasMade());

    for (const QString& path : {QDir(Temp.path()).filePath("Quorvex.spl"), garbage,
                                QString::fromStdString(fifo.GetPath())}) {
        TfrmSplash splash(nullptr, path);
        EXPECT_FALSE(splash.HasPicture()) << path.toStdString();
        EXPECT_FALSE(splash.isVisible());
        // show() is called here to check that it cannot make a pictureless splash visible, not
        // only that the constructor leaves it hidden.
        splash.show();
        EXPECT_FALSE(splash.isVisible()) << "an empty splash never appears";
    }
    EXPECT_TRUE(QFile::exists(jpgOnly)) << "a .jpg picture keeps its name";
    EXPECT_TRUE(QFile::exists(garbage));
    // The trap reports whether it had to free something left waiting on the FIFO; false means each
    // construction returned on its own.
    EXPECT_FALSE(fifo.HadToRelease());
}

TEST_F(SplashPicture, PictureIsLookedUpInTheCurrentDirectoryByTheProgramsName) {
    // completeBaseName drops only the last suffix, so a program file "app.test.bin" would give
    // "app.test.spl".
    const QString expectedName =
        QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName() + ".spl";
    EXPECT_EQ(TfrmSplash::SplashPicturePath(), expectedName);
    EXPECT_TRUE(QFileInfo(TfrmSplash::SplashPicturePath()).isRelative());

    // The picture is written into Temp, which is not the current directory until inTemp switches
    // to it.
    WriteJpeg(expectedName, QSize(64, 32));
    {
        TCurrentDirectory inTemp(Temp.path());
        TfrmSplash splash;
        EXPECT_TRUE(splash.HasPicture());
    }
    // elsewhere is declared before inOther, so at the end inOther restores the directory before
    // elsewhere removes its folder.
    QTemporaryDir elsewhere;
    TCurrentDirectory inOther(elsewhere.path());
    TfrmSplash splash;
    EXPECT_FALSE(splash.HasPicture()) << "another current directory has no picture";
}

// ParseBuildDate reads "Mmm d yyyy" with any run of blanks between and around the fields. An
// unknown month, an impossible day, a missing or non-numeric field, or a trailing word makes it
// return false.
TEST(AboutBox, BuildDatesReadWithOneOrMoreBlanks) {
    const struct {
        const char* text;
        QDate expected; // invalid: does not read
    } cases[] = {
        {"Jan 27 2012", QDate(2012, 1, 27)},
        {"Jan  7 2026", QDate(2026, 1, 7)},
        {"Dec 31 1999", QDate(1999, 12, 31)},
        {" Feb  1 2024 ", QDate(2024, 2, 1)},
        {"Feb 30 2020", QDate()},
        {"Foo 1 2020", QDate()},
        {"Jan 2020", QDate()},
        {"", QDate()},
        {"Jan x 2020", QDate()},
        {"Jan 1 2020 extra", QDate()},
    };
    for (const auto& c : cases) {
        QDate date;
        EXPECT_EQ(ParseBuildDate(c.text, date), c.expected.isValid()) << c.text;
        if (c.expected.isValid()) {
            EXPECT_EQ(date, c.expected) << c.text;
        }
    }
    QDate compiled;
    // The program's own build-date string must read as well, or the version line would show it
    // unformatted.
    EXPECT_TRUE(ParseBuildDate(ProgramBuildDate, compiled)) << ProgramBuildDate;
}

// The date as every date of the program reads in the language.
TEST(AboutBox, VersionLineHasNumbersAndTheProgramsDate) {
    const QLocale english(QLocale::English, QLocale::UnitedStates);
    // The date in parentheses uses the locale's short date format: 01/27/2012 in US English,
    // 07.01.2026 in German.
    EXPECT_EQ(AboutVersionText("Version", 0x0001001C, "Jan 27 2012", english),
              "Version 1.0.28 (01/27/2012)");
    EXPECT_EQ(AboutVersionText("Version", 0x00020A05, "Jan  7 2026", english),
              "Version 2.10.5 (01/07/2026)");
    const QLocale german(QLocale::German, QLocale::Germany);
    EXPECT_EQ(AboutVersionText("Version", 0x0001001C, "Jan  7 2026", german),
              "Version 1.0.28 (07.01.2026)");
    EXPECT_EQ(AboutVersionText("Version", 0x0001001C, "sometime", english),
              "Version 1.0.28 (sometime)")
        << "a date that does not read is shown as it is";
}

TEST(AboutBox, ShowingFillsNameAndVersionFromTheTextConstants) {
    TAboutBox box;
    EXPECT_EQ(box.windowTitle(), "About");
    box.show();
    // The labels are checked only after the window is exposed.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_EQ(box.ProductName->text().toStdString(), GetLangConstant("AppNameStr"));
    const QString prefix = QString::fromStdString(GetLangConstant("VersionStr")) + " 1.0.28 (";
    EXPECT_TRUE(box.Version->text().startsWith(prefix)) << box.Version->text().toStdString();
    EXPECT_TRUE(box.Version->text().endsWith(")"));
    // Children are found by object name, so renaming one of them in the form breaks this lookup.
    for (const char* name : {"OKButton", "ProductName", "Version", "Copyright", "Comments"}) {
        EXPECT_NE(box.findChild<QWidget*>(name), nullptr) << name;
    }
}

} // namespace
