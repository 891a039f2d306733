// The image-file connection as the program runs it: its forms built by the program's entry,
// the real timer and idle passes polling the recorder once a second.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>

#include <QLabel>
#include <QMessageBox>

#include "engine/RecClasses.h"
#include "i18n/VexaLang.h"
#include "link/ImageFile.h"
#include "platform/ByteOrder.h"
#include "tests/program/ProgramFixture.h"
#include "tests/support/ModalScript.h"

namespace {

// Counts the connection polls the window makes.
class TCountingRecorder : public TRecorder {
public:
    TCountingRecorder(std::uint32_t kind, TRecorderUi& ui) : TRecorder(kind, ui) {}
    bool IsConnected() override {
        ++Polls;
        return TRecorder::IsConnected();
    }
    static inline std::atomic<int> Polls{0};
};

// Bytes this process has read from files so far, as the kernel counts them.
std::uint64_t BytesReadByProcess() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "rchar:")
            return value;
    ADD_FAILURE() << "no read count in /proc/self/io";
    return 0;
}

// A valid header claiming 65,535 pages of 65,535 bytes a block over a sparse 9 GiB file
// without a data start: a header that made every poll read the file for half a minute.
void WriteHugeGeometryImage(const std::string& path) {
    TImageHeader header;
    header.fill(0xFF);
    PutU16(&header[ImgFirstRecBlockOfs], 1);
    PutU16(&header[ImgPageSizeOfs], 65535);
    PutU16(&header[ImgPagesPerBlockOfs], 65535);
    PutU32(&header[ImgFirstStoredBlockOfs], 0);
    PutU16(&header[ImgCrcOfs], ImageHeaderCrc(header));
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(header.data()), header.size());
    std::filesystem::resize_file(path, 9ull << 30);
}

class ProgramImageFile : public TProgramFixture {};

// The window keeps polling the image once a second; the user is told once that it cannot
// be used, and each poll reads a bounded part of the file.
TEST_F(ProgramImageFile, AnImageWithAHugeGeometryIsRefusedAndToldOfOnce) {
    const std::string image = Folder.filePath(QStringLiteral("huge.ovk")).toStdString();
    WriteHugeGeometryImage(image);
    ProgramOptions.ConnectType = ConnImageFile;
    ProgramOptions.ImageFileName = QString::fromStdString(image);
    TCountingRecorder::Polls = 0;
    TModalScript script({ClickButton(QMessageBox::Ok)}, TModalScript::TScope::MessageBoxes);
    const std::uint64_t before = BytesReadByProcess();

    Forms = std::make_unique<TProgramForms>();
    TfrmQuorvMain& main = Forms->frmQuorvMain;
    main.SetRecorderFactory([](std::uint32_t kind) -> TCustomRecorder* {
        return new TCountingRecorder(kind, InstalledRecorderUi());
    });
    Forms->Start(Folder.filePath(QStringLiteral("Quorvex")));
    ASSERT_TRUE(WaitInEventLoop([] { return TCountingRecorder::Polls >= 4; }));
    const int polls = TCountingRecorder::Polls;

    EXPECT_TRUE(script.Done());
    EXPECT_EQ(script.Unexpected, 0); // a second box would have been closed by the script
    ASSERT_EQ(script.Texts.size(), 1);
    EXPECT_EQ(script.Texts[0],
              QString::fromStdString(FormatLangConstant("ImageUnusableStr", image)));
    EXPECT_FALSE(main.IsConnected());
    EXPECT_FALSE(main.Widgets().lbErrorState->isHidden()); // the recorder is not found
    // The start reads the program's own files too; the polls add a bounded read each.
    EXPECT_LE(BytesReadByProcess() - before,
              (polls + 1) * (ImageDataStartSearchBytes + (1u << 20)) + (64u << 20));
    EXPECT_EQ(std::filesystem::file_size(image), 9ull << 30);
}

} // namespace
