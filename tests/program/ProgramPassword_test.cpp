// The access password as the program asks for it: over image files whose header holds a
// password or none, switched between as the connection menu does.
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>
#include <string>

#include <QFile>
#include <QLineEdit>
#include <QPushButton>

#include "engine/RecClassesSettings.h"
#include "link/ImageFile.h"
#include "link/RecXchange.h"
#include "tests/program/ProgramFixture.h"
#include "tests/support/ModalScript.h"
#include "tests/support/WindowImages.h"
#include "widgets/PassDlg.h"

namespace {

// Stores the password in an image's header as the recorder keeps it, with the header's CRC.
void SetImagePassword(const std::string& path, const std::string& password) {
    QFile file(QString::fromStdString(path));
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    TImageHeader header{};
    ASSERT_EQ(file.read(reinterpret_cast<char*>(header.data()), ImageHeaderSize),
              qint64(ImageHeaderSize));
    const std::optional<TPasswordField> field = MakePasswordField(password);
    ASSERT_TRUE(field.has_value());
    std::copy_n(field->begin(), TCheckPwRecord::PasswordSize, header.begin() + ImgPasswordOfs);
    const std::uint16_t crc = ImageHeaderCrc(header);
    header[ImgCrcOfs] = static_cast<std::uint8_t>(crc);
    header[ImgCrcOfs + 1] = static_cast<std::uint8_t>(crc >> 8);
    ASSERT_TRUE(file.seek(0));
    ASSERT_EQ(file.write(reinterpret_cast<const char*>(header.data()), ImageHeaderSize),
              qint64(ImageHeaderSize));
}

// A step that types the password into the prompt and presses OK.
TModalScript::TStep TypePassword(const QString& password, int& asked) {
    return [&asked, password](QWidget* modal) {
        auto* prompt = qobject_cast<TPasswordDlg*>(modal);
        ASSERT_NE(prompt, nullptr) << "expected the password prompt";
        ++asked;
        prompt->Password->setText(password);
        prompt->OKBtn->click();
    };
}

class ProgramPassword : public TProgramFixture {
protected:
    void SetUp() override {
        TProgramFixture::SetUp();
        MakeImage(Locked(), {1.0});
        SetImagePassword(Locked(), "4711");
        MakeImage(Open(), {1.0, 1.0});
    }

    // The program started on an image file; the script answers what it asks meanwhile.
    TfrmQuorvMain& StartOn(const std::string& image) {
        ProgramOptions.ConnectType = ConnImageFile;
        ProgramOptions.ImageFileName = QString::fromStdString(image);
        return StartProgram().frmQuorvMain;
    }
    // Connected to the image, its content read.
    static bool ConnectedTo(TfrmQuorvMain& main, int records) {
        return WaitInEventLoop([&] {
            return main.IsConnected() && !main.IsBusy() && main.RecordList().Count() == records;
        });
    }

    std::string Locked() const { return Folder.filePath("locked.ovk").toStdString(); }
    std::string Open() const { return Folder.filePath("open.ovk").toStdString(); }
};

TEST_F(ProgramPassword, ARecorderWithoutPasswordOpensAfterOneWithAPassword) {
    int asked = 0;
    {
        TModalScript script({TypePassword("4711", asked)});
        TfrmQuorvMain& main = StartOn(Locked());
        ASSERT_TRUE(ConnectedTo(main, 1));
        EXPECT_EQ(asked, 1);
        EXPECT_EQ(script.Unexpected, 0);
    }
    TfrmQuorvMain& main = Forms->frmQuorvMain;
    {
        // The remembered password fails there; the empty one opens it, and nothing is asked.
        TModalScript script;
        main.OpenImageFile(QString::fromStdString(Open()));
        EXPECT_TRUE(ConnectedTo(main, 2));
        EXPECT_EQ(script.Unexpected, 0) << "asked for a password the recorder does not have";
    }
    {
        // The password that opened the first recorder went with the empty one's success: back
        // there, it is asked for again, once, and opens it.
        TModalScript script({TypePassword("4711", asked)});
        main.OpenImageFile(QString::fromStdString(Locked()));
        EXPECT_TRUE(ConnectedTo(main, 1));
        EXPECT_EQ(asked, 2);
        EXPECT_EQ(script.Unexpected, 0);
    }
}

} // namespace
