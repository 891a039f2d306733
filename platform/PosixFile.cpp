/*
 * Wraps the POSIX file calls the program uses so that it opens only ordinary files, and so that a
 * test can make any create, write, flush, rename or remove step fail. Each such step first asks
 * InjectedFault, which reads the hook that SetFileStepHook stores; a nonzero answer becomes errno
 * and the real call is skipped. OpenOrdinaryFile checks the name, opens it without blocking,
 * checks the descriptor, then restores blocking I/O. TPosixFile::Open uses it for every mode,
 * though CreateTemporary first tries an unnamed O_TMPFILE file that Publish later links under its
 * pending name. The posixfile helpers give the commit code renames, exchanges, links and identity
 * checks by device and inode.
 */
#include "platform/PosixFile.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>
#include <utility>

#include "platform/PosixFileSteps.h"

namespace {

// Stored with release and read with acquire, so a hook set on one thread is seen whole by calls on
// another; null means no fault is injected.
std::atomic<TFileStepHook> StepHook{nullptr};

// File systems whose files the kernel makes up as they are read: a read may wait for ever
// (/proc/kmsg) or never end, whatever size they show.
bool IsMadeUpFileSystem(unsigned long type) {
    switch (type) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case PSTOREFS_MAGIC:
    case BPF_FS_MAGIC:
    case EFIVARFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case BINFMTFS_MAGIC:
    case 0x62656570: // configfs
    case 0x65735543: // fusectl
        return true;
    default:
        return false;
    }
}

// Only a regular file passes with 0; a folder gets EISDIR and every other type, such as a FIFO, a
// device or a socket, gets NotOrdinaryFileErrno.
int TypeProblem(const struct stat& st) {
    if (S_ISREG(st.st_mode))
        return 0;
    return S_ISDIR(st.st_mode) ? EISDIR : NotOrdinaryFileErrno;
}

// 0 for an ordinary file on an ordinary file system, else the refusal's error number.
int OpenedFileProblem(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return errno;
    if (const int problem = TypeProblem(st); problem != 0)
        return problem;
    struct statfs fs {};
    // A failing fstatfs does not refuse the file: only a file system type on the list does.
    if (::fstatfs(fd, &fs) == 0 && IsMadeUpFileSystem(static_cast<unsigned long>(fs.f_type)))
        return NotOrdinaryFileErrno;
    return 0;
}

} // namespace

namespace posixfile {

// 0 when no hook is set; otherwise the hook's error number, which each wrapper below puts in errno
// before returning -1, as the real call would on failure.
int InjectedFault(const char* call) {
    const TFileStepHook hook = StepHook.load(std::memory_order_acquire);
    return hook != nullptr ? hook(call) : 0;
}

int Unlink(const std::string& path) {
    if (const int fault = InjectedFault("unlink"); fault != 0) {
        errno = fault;
        return -1;
    }
    return ::unlink(path.c_str());
}

int Rename(const std::string& from, const std::string& to) {
    if (const int fault = InjectedFault("rename"); fault != 0) {
        errno = fault;
        return -1;
    }
    return std::rename(from.c_str(), to.c_str());
}

int Exchange(const std::string& a, const std::string& b) {
    if (const int fault = InjectedFault("renameat2"); fault != 0) {
        errno = fault;
        return -1;
    }
    return ::renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
}

int Link(const std::string& from, const std::string& to) {
    if (const int fault = InjectedFault("link"); fault != 0) {
        errno = fault;
        return -1;
    }
    return ::link(from.c_str(), to.c_str());
}

// Unlike the wrappers, returns an error number (0 on success) instead of -1 with errno, and
// SyncFolderOf turns it back into errno. An injected fault comes before the open, so it opens
// nothing.
int SyncFolder(const std::string& folder) {
    if (const int fault = InjectedFault("fsync"); fault != 0)
        return fault;
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return errno;
    int result = 0;
    if (::fsync(fd) != 0)
        result = errno;
    ::close(fd);
    // A file system without a flush of its folders (some FUSE ones) has nothing to wait for.
    return result == EINVAL || result == ENOTSUP || result == EOPNOTSUPP ? 0 : result;
}

// Error numbers that mean the kernel or file system lacks the operation rather than that it
// failed; callers then fall back to a weaker way, such as a link after renameat2.
bool Unsupported(int code) {
    return code == EINVAL || code == ENOSYS || code == EOPNOTSUPP || code == ENOTSUP ||
           code == EPERM || code == EXDEV;
}

// Example: target "a.txt", marker ".tmp~", process 1234 and the third call give
// "a.txt.tmp~1234_3". One atomic counter serves every marker, so names differ within a process,
// and the process id keeps them apart between processes.
std::string MarkedName(const std::string& target, const char* marker) {
    static std::atomic<unsigned> counter{0};
    return target + marker + std::to_string(::getpid()) + "_" + std::to_string(++counter);
}

// lstat, so a symbolic link is identified as itself, not by what it points to; a name that cannot
// be looked at gives a default-constructed id.
TFileId IdOf(const std::string& path) {
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return {};
    return {st.st_dev, st.st_ino, true};
}

// An unknown id on either side never matches, so a missing name holds nothing.
bool Holds(const std::string& path, const TFileId& id) {
    const TFileId now = IdOf(path);
    return id.Known && now.Known && now.Device == id.Device && now.Inode == id.Inode;
}

// Free only when lstat reports ENOENT; any other failure, such as a permission error, counts as
// taken, so nothing is moved onto a name that could not be checked.
bool NameIsFree(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) != 0 && errno == ENOENT;
}

} // namespace posixfile

using posixfile::InjectedFault;

void SetFileStepHook(TFileStepHook hook) {
    StepHook.store(hook, std::memory_order_release);
}

// stat follows links, so a link to an ordinary file passes as that file.
int OrdinaryFileCheck(const std::string& path) {
    struct stat st {};
    // A name that cannot be looked at is left to the open, which tells why.
    if (::stat(path.c_str(), &st) != 0)
        return 0;
    if (const int problem = TypeProblem(st); problem != 0)
        return problem;
    struct statfs fs {};
    if (::statfs(path.c_str(), &fs) == 0 &&
        IsMadeUpFileSystem(static_cast<unsigned long>(fs.f_type)))
        return NotOrdinaryFileErrno;
    return 0;
}

int OpenOrdinaryFile(const std::string& path, int flags, unsigned mode) {
    // Looked at first, so that no device is opened at all: opening some has effects.
    if (const int problem = OrdinaryFileCheck(path); problem != 0) {
        errno = problem;
        return -1;
    }
    // Without waiting: the name may have become a FIFO since.
    int fd = -1;
    do {
        fd = ::open(path.c_str(), flags | O_NONBLOCK | O_NOCTTY | O_CLOEXEC,
                    static_cast<mode_t>(mode));
    } while (fd < 0 && errno == EINTR);
    if (fd < 0)
        return -1;
    // Checked again through the descriptor because the name may have been replaced between the
    // check above and the open; only this result describes what was actually opened.
    int problem = OpenedFileProblem(fd);
    if (problem == 0) {
        // O_NONBLOCK is cleared so that later reads and writes block as usual; if that fails, the
        // descriptor is closed as for any refusal.
        const int status = ::fcntl(fd, F_GETFL);
        if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0)
            problem = errno;
    }
    if (problem != 0) {
        ::close(fd);
        errno = problem;
        return -1;
    }
    return fd;
}

TPosixFile::~TPosixFile() {
    Close();
}

// The moved-from handle keeps no descriptor and no unnamed state, so its destructor closes
// nothing; PendingName moves with the descriptor it belongs to.
TPosixFile::TPosixFile(TPosixFile&& other) noexcept
    : Fd(std::exchange(other.Fd, -1)), WriteThrough(other.WriteThrough), LastErrno(other.LastErrno),
      Unnamed(std::exchange(other.Unnamed, false)), PendingName(std::move(other.PendingName)) {}

TPosixFile& TPosixFile::operator=(TPosixFile&& other) noexcept {
    if (this != &other) {
        Close();
        Fd = std::exchange(other.Fd, -1);
        WriteThrough = other.WriteThrough;
        LastErrno = other.LastErrno;
        Unnamed = std::exchange(other.Unnamed, false);
        PendingName = std::move(other.PendingName);
    }
    return *this;
}

bool TPosixFile::Open(const std::string& path, TMode mode, bool writeThrough) {
    // Closed first, so a reopened handle never leaks its old descriptor or carries over a pending
    // name.
    Close();
    int flags = 0;
    switch (mode) {
    case TMode::ReadOnly:
        flags = O_RDONLY;
        break;
    case TMode::ReadWrite:
        flags = O_RDWR;
        break;
    case TMode::CreateTruncate:
        flags = O_RDWR | O_CREAT | O_TRUNC;
        break;
    case TMode::CreateTemporary:
        // O_EXCL: the named fallback for a temporary never takes over an existing file.
        flags = O_RDWR | O_CREAT | O_EXCL;
        break;
    }
    WriteThrough = writeThrough;
    LastErrno = 0;
    if (mode == TMode::CreateTemporary) {
        // O_TMPFILE is opened on the folder, not on the name; the file gets its name only on
        // Publish.
        const std::string folder = FolderOf(path);
        RemoveStaleTemporaries(folder);
        if (const int fault = InjectedFault("open_tmpfile"); fault != 0)
            errno = fault;
        else
            Fd = ::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0644);
        // On failure, injected or real, Fd is still -1 from Close and the named open below
        // follows.
        if (Fd >= 0) {
            Unnamed = true;
            PendingName = path;
            return true;
        }
        // File systems without unnamed files (vfat, some network ones) get a named one.
    }
    if (const int fault = InjectedFault("open"); fault != 0) {
        errno = fault;
        return false;
    }
    Fd = OpenOrdinaryFile(path, flags);
    return Fd >= 0;
}

// Closing an unnamed temporary drops its pending name, so it is never published and the kernel
// frees it.
void TPosixFile::Close() {
    if (Fd >= 0) {
        ::close(Fd);
        Fd = -1;
    }
    Unnamed = false;
    PendingName.clear();
}

bool TPosixFile::Publish() {
    if (Fd < 0)
        return false;
    // A named file counts as published already. An unnamed one is linked once, after which a
    // second call returns true without linking.
    if (!Unnamed)
        return true;
    if (const int fault = InjectedFault("linkat"); fault != 0) {
        LastErrno = errno = fault;
        return false;
    }
    // Linking the descriptor's /proc entry with AT_SYMLINK_FOLLOW names the open file itself;
    // linkat never replaces an existing name, so a taken PendingName fails with EEXIST.
    const std::string self = "/proc/self/fd/" + std::to_string(Fd);
    int linked = ::linkat(AT_FDCWD, self.c_str(), AT_FDCWD, PendingName.c_str(), AT_SYMLINK_FOLLOW);
    // Without /proc, AT_EMPTY_PATH does the same where the process may use it.
    if (linked != 0 && errno == ENOENT && ::access("/proc/self/fd", F_OK) != 0)
        linked = ::linkat(Fd, "", AT_FDCWD, PendingName.c_str(), AT_EMPTY_PATH);
    if (linked != 0) {
        LastErrno = errno;
        return false;
    }
    Unnamed = false;
    return true;
}

// Each pread continues at offset plus the bytes done; end of file (0) or any error other than
// EINTR stops with the count so far. A read error leaves LastErrno untouched.
std::size_t TPosixFile::ReadAt(std::uint64_t offset, void* buffer, std::size_t size) const {
    if (Fd < 0 || (size > 0 && buffer == nullptr))
        return 0;
    auto* out = static_cast<unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::pread(Fd, out + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::size_t TPosixFile::WriteAt(std::uint64_t offset, const void* buffer, std::size_t size) {
    if (Fd < 0 || (size > 0 && buffer == nullptr))
        return 0;
    const auto* in = static_cast<const unsigned char*>(buffer);
    std::size_t done = 0;
    while (done < size) {
        // The hook is asked before every pwrite, so a test can fail a write part-way; the bytes
        // written so far are returned.
        if (const int fault = InjectedFault("write"); fault != 0) {
            LastErrno = errno = fault;
            return done;
        }
        ssize_t n = ::pwrite(Fd, in + done, size - done, static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A write that moves nothing without an error has found no room either.
            LastErrno = n < 0 ? errno : ENOSPC;
            break;
        }
        done += static_cast<std::size_t>(n);
    }
    // Written through, a byte counts once it is on the disk: after a failed flush none of
    // this call's bytes is known to be there.
    if (WriteThrough && done > 0 && !Sync())
        return 0;
    return done;
}

std::int64_t TPosixFile::Size() const {
    struct stat st {};
    if (Fd < 0 || ::fstat(Fd, &st) != 0)
        return -1;
    return static_cast<std::int64_t>(st.st_size);
}

bool TPosixFile::SetMode(unsigned mode) {
    return Fd >= 0 && ::fchmod(Fd, static_cast<mode_t>(mode)) == 0;
}

bool TPosixFile::Truncate(std::uint64_t size) {
    return Fd >= 0 && ::ftruncate(Fd, static_cast<off_t>(size)) == 0;
}

bool TPosixFile::Sync() {
    if (Fd < 0)
        return false;
    if (const int fault = InjectedFault("fdatasync"); fault != 0) {
        LastErrno = errno = fault;
        return false;
    }
    if (::fdatasync(Fd) == 0)
        return true;
    LastErrno = errno;
    return false;
}

bool FileExists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

bool RemoveFile(const std::string& path) {
    return posixfile::Unlink(path) == 0;
}

bool RenameFile(const std::string& from, const std::string& to) {
    return posixfile::Rename(from, to) == 0;
}

bool IsDirectory(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Example: "/a/b" gives "/a", "/b" gives "/" and "b" gives "."; "a/" gives "a", which is how a
// folder + "/." path names the folder itself.
std::string FolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Example: ("/", "x") gives "/x", ("a", "x") gives "a/x" and an empty folder gives "/x".
std::string JoinPath(const std::string& folder, const std::string& name) {
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

std::string MakeTemporaryName(const std::string& target) {
    return posixfile::MarkedName(target, ".tmp~");
}

bool SyncFolderOf(const std::string& path) {
    const int result = posixfile::SyncFolder(FolderOf(path));
    // errno is set only on failure, from the number SyncFolder returned.
    if (result != 0)
        errno = result;
    return result == 0;
}
