// Names the user gives that are no ordinary files (a FIFO, a file of /proc), with the forms
// built as the program's entry builds them: each is refused with its reason, nothing waits on
// it, and the window's event loop keeps turning, at this start and the next.
#include <filesystem>
#include <gtest/gtest.h>
#include <string>

#include <QMessageBox>
#include <QTimer>

#include "engine/Recinterface.h"
#include "i18n/VexaLang.h"
#include "platform/PosixFile.h"
#include "tests/program/ProgramFixture.h"
#include "tests/support/FifoTrap.h"
#include "tests/support/ModalScript.h"
#include "ui/SoundInfoFrm.h"
#include "widgets/Mainutils.h"

namespace {

using testsupport::TFifoTrap;

// Counts the turns of the event loop.
class TTicker {
public:
    TTicker() {
        QObject::connect(&Timer, &QTimer::timeout, [this] { ++Ticks; });
        Timer.start(10);
    }
    // True once the loop has turned many more times: nothing holds the window up.
    bool KeepsTurning() {
        const int seen = Ticks;
        return WaitInEventLoop([&] { return Ticks > seen + 100; });
    }

private:
    QTimer Timer;
    int Ticks = 0;
};

class ProgramNoOrdinaryFiles : public TProgramFixture {
protected:
    // The proc file a stored image name may point at; /proc/kmsg waits for ever when read.
    static std::string ProcFile() {
        return std::filesystem::exists("/proc/kmsg") ? "/proc/kmsg" : "/proc/self/status";
    }
    QString Refusal(const QString& name) const { return CantOpenText(name, NotOrdinaryFileErrno); }
};

TEST_F(ProgramNoOrdinaryFiles, AStoredImageThatIsNoFileIsRefusedAtEachStartWithoutWaiting) {
    TFifoTrap fifo(Folder.filePath(QStringLiteral("memory.ovk")).toStdString());
    ASSERT_TRUE(fifo.WasMade());
    const struct {
        const char* Name;
        std::string Image;
    } cases[] = {{"fifo", fifo.GetPath()}, {"proc file", ProcFile()}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        WriteSettings(
            QByteArray("[Settings]\r\nConnectType=1\r\n[OtherSettings]\r\nImageFileName=") +
            QByteArray::fromStdString(c.Image) + "\r\n");
        const QString name = QString::fromStdString(std::filesystem::path(c.Image).filename());
        // The name stays in the settings file: the next start is refused the same way.
        for (int start = 1; start <= 2; ++start) {
            SCOPED_TRACE(start);
            Forms.reset();
            ProgramOptions = TProgramOptions{};
            TModalScript boxes({ClickButton(QMessageBox::Ok)});
            TTicker ticker;
            TfrmQuorvMain& main = StartProgram().frmQuorvMain;
            ASSERT_TRUE(WaitInEventLoop([&] { return boxes.Done(); }));
            EXPECT_EQ(boxes.Texts, QStringList{Refusal(name)});
            // The polls go on, each refused at once, and tell nothing more.
            EXPECT_TRUE(ticker.KeepsTurning());
            EXPECT_FALSE(main.IsConnected());
            EXPECT_EQ(boxes.Texts.size(), 1);
            EXPECT_EQ(boxes.Unexpected, 0);
            EXPECT_EQ(ProgramOptions.ConnectType, ConnImageFile);
        }
    }
    Forms.reset();
    EXPECT_FALSE(fifo.HadToRelease());
}

TEST_F(ProgramNoOrdinaryFiles, APickedImageOrSoundFileThatIsNoFileIsRefusedAndNotStored) {
    TfrmQuorvMain& main = StartProgram().frmQuorvMain;
    TFifoTrap fifo(Folder.filePath(QStringLiteral("pipe.ovk")).toStdString());
    TFifoTrap wave(Folder.filePath(QStringLiteral("pipe.wav")).toStdString());
    ASSERT_TRUE(fifo.WasMade() && wave.WasMade());
    const std::int32_t kind = ProgramOptions.ConnectType;
    const QString image = ProgramOptions.ImageFileName;
    TTicker ticker;
    for (const QString& path :
         {QString::fromStdString(fifo.GetPath()), QString::fromStdString(ProcFile())}) {
        SCOPED_TRACE(path.toStdString());
        TModalScript boxes({ClickButton(QMessageBox::Ok)});
        main.OpenImageFile(path);
        ASSERT_TRUE(WaitInEventLoop([&] { return boxes.Done(); }));
        EXPECT_EQ(boxes.Texts, QStringList{Refusal(QFileInfo(path).fileName())});
        EXPECT_EQ(ProgramOptions.ConnectType, kind);
        EXPECT_EQ(ProgramOptions.ImageFileName, image);
        EXPECT_FALSE(ProgramOptions.RecentFiles.contains(path));
    }
    // The sound information of a WAV that is a FIFO, as the window's action opens it.
    {
        TModalScript boxes({ClickButton(QMessageBox::Ok)});
        main.FormSeams().ShowSoundInfo(QString::fromStdString(wave.GetPath()));
        ASSERT_TRUE(WaitInEventLoop([&] { return boxes.Done(); }));
        ASSERT_EQ(boxes.Texts.size(), 1);
        EXPECT_TRUE(boxes.Texts[0].endsWith(
            QStringLiteral("\n") + QString::fromStdString(GetLangConstant("ReasonNotOrdinaryStr"))))
            << boxes.Texts[0].toStdString();
    }
    EXPECT_TRUE(ticker.KeepsTurning());
    EXPECT_FALSE(fifo.HadToRelease());
    EXPECT_FALSE(wave.HadToRelease());
}

} // namespace
