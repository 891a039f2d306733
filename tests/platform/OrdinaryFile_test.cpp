#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <unistd.h>

#include "platform/PosixFile.h"
#include "tests/support/FifoTrap.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TempDir.h"

// A name a user gives may be a FIFO, a device, a folder or a file the kernel makes up as it is
// read (/proc, /sys): only an ordinary file is opened, and nothing waits on the name.

namespace {

using testsupport::TFifoTrap;
using testsupport::TTempDir;

TEST(OrdinaryFile, OnlyAnOrdinaryFileOpensAndNothingWaitsOnTheName) {
    TTempDir dir;
    ASSERT_TRUE(testsupport::WriteFileBytes(dir.File("plain.wav"), "RIFF"));
    TFifoTrap fifo(dir.File("pipe.wav"));
    ASSERT_TRUE(fifo.WasMade());
    std::filesystem::create_symlink(fifo.GetPath(), dir.File("link.wav"));
    std::filesystem::create_directory(dir.File("folder.wav"));
    const struct {
        const char* Name;
        std::string Path;
        int Error; // 0: it opens
    } cases[] = {
        {"ordinary file", dir.File("plain.wav"), 0},
        {"FIFO", fifo.GetPath(), NotOrdinaryFileErrno},
        {"link to a FIFO", dir.File("link.wav"), NotOrdinaryFileErrno},
        {"folder", dir.File("folder.wav"), EISDIR},
        {"character device", "/dev/null", NotOrdinaryFileErrno},
        {"proc file", "/proc/self/status", NotOrdinaryFileErrno},
        {"sysfs file", "/sys/kernel/address_bits", NotOrdinaryFileErrno},
        {"missing", dir.File("missing.wav"), ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        if (!std::filesystem::exists(c.Path) && c.Error != ENOENT)
            continue; // not on this system
        EXPECT_EQ(OrdinaryFileCheck(c.Path), c.Error == ENOENT ? 0 : c.Error);
        for (const int flags : {O_RDONLY, O_RDWR}) {
            errno = 0;
            const int fd = OpenOrdinaryFile(c.Path, flags);
            if (c.Error == 0) {
                ASSERT_GE(fd, 0) << std::strerror(errno);
                // Opened without waiting, used as usual: reads and writes wait again.
                EXPECT_EQ(::fcntl(fd, F_GETFL) & O_NONBLOCK, 0);
                ::close(fd);
            } else {
                EXPECT_EQ(fd, -1);
                EXPECT_EQ(errno, c.Error);
            }
        }
        const TPosixFile::TMode modes[] = {TPosixFile::TMode::ReadOnly,
                                           TPosixFile::TMode::ReadWrite,
                                           TPosixFile::TMode::CreateTruncate};
        for (const TPosixFile::TMode mode : modes) {
            TPosixFile file;
            const bool opens =
                c.Error == 0 || (c.Error == ENOENT && mode == TPosixFile::TMode::CreateTruncate);
            EXPECT_EQ(file.Open(c.Path, mode), opens) << static_cast<int>(mode);
        }
        std::error_code ignored;
        if (c.Error == ENOENT)
            std::filesystem::remove(c.Path, ignored);
    }
    EXPECT_FALSE(fifo.HadToRelease());
    // Refusing a FIFO leaves it as it was.
    EXPECT_TRUE(std::filesystem::is_fifo(fifo.GetPath()));
}

} // namespace
