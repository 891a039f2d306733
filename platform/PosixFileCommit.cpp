// Putting finished files in place over the user's, and cleaning up after runs that were
// killed or failed half-way.

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/PosixFile.h"
#include "platform/PosixFileSteps.h"

using namespace posixfile;

namespace {

// The markers of the names this unit gives, after the name they stand beside:
//   ".tmp~"  a temporary: a file being made, or a replaced old file about to go
//   ".old~"  a set-aside old file while its new one takes the name
//   ".kept~" a user's file that a failed commit could not put back
constexpr const char* TempMarker = ".tmp~";
constexpr const char* AsideMarker = ".old~";
constexpr const char* KeptMarker = ".kept~";

// The process id in a "~PID" or "~PID_N" suffix, 0 when the suffix is not one.
pid_t SuffixProcess(const std::string& suffix) {
    std::size_t digits = 0;
    while (digits < suffix.size() && suffix[digits] >= '0' && suffix[digits] <= '9')
        ++digits;
    if (digits == 0 || digits > 9)
        return 0;
    if (digits < suffix.size()) {
        if (suffix[digits] != '_' || digits + 1 == suffix.size())
            return 0;
        for (std::size_t i = digits + 1; i < suffix.size(); ++i)
            if (suffix[i] < '0' || suffix[i] > '9')
                return 0;
    }
    return static_cast<pid_t>(std::atoi(suffix.substr(0, digits).c_str()));
}

bool ProcessIsGone(pid_t pid) {
    return pid > 0 && pid != ::getpid() && ::kill(pid, 0) != 0 && errno == ESRCH;
}

// What a later run does with a dead run's leftover of one marker; true when it was handled.
bool CleanUp(const std::string& path, const std::string& target, const char* marker) {
    const bool targetFree = NameIsFree(target);
    if (std::strcmp(marker, TempMarker) == 0)
        return Unlink(path) == 0;
    // Set aside or kept: the user's file goes back to a free name.
    if (targetFree)
        return Rename(path, target) == 0;
    // A set-aside file whose name holds the new file is the replaced old one. A kept file
    // stays: whatever holds its name now is not ours to replace.
    return std::strcmp(marker, AsideMarker) == 0 && Unlink(path) == 0;
}

} // namespace

int RemoveStaleTemporaries(const std::string& folder) {
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr)
        return 0;
    std::vector<std::string> names;
    while (const dirent* entry = ::readdir(dir))
        names.emplace_back(entry->d_name);
    ::closedir(dir);
    int handled = 0;
    for (const std::string& name : names) {
        for (const char* marker : {TempMarker, AsideMarker, KeptMarker}) {
            const std::size_t at = name.rfind(marker);
            if (at == std::string::npos || at == 0)
                continue;
            if (!ProcessIsGone(SuffixProcess(name.substr(at + std::strlen(marker)))))
                continue;
            const std::string path = folder + "/" + name;
            struct stat st {};
            if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode))
                continue;
            if (CleanUp(path, folder + "/" + name.substr(0, at), marker))
                ++handled;
        }
    }
    // A clean-up the disk loses is done again by the next run.
    if (handled > 0)
        SyncFolderOf(folder + "/.");
    return handled;
}

bool PlaceNewFile(const std::string& tempName, const std::string& target) {
    if (const int fault = InjectedFault("renameat2"); fault != 0)
        errno = fault;
    else if (::renameat2(AT_FDCWD, tempName.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) ==
             0)
        return true;
    if (!Unsupported(errno))
        return false;
    // A second name never replaces a file either; the temporary name goes afterwards.
    if (Link(tempName, target) == 0) {
        Unlink(tempName);
        return true;
    }
    if (!Unsupported(errno))
        return false;
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) {
        errno = EEXIST;
        return false;
    }
    return Rename(tempName, target) == 0;
}

namespace {

// One CommitFiles call. Files are told apart by their identity (device and inode), not by
// the name they are expected under: after a step that failed, the names say nothing sure.
class TCommit {
public:
    TCommit(const std::vector<TPendingFile>& files, TCommitError* error);
    bool Run();

private:
    // How a target took its new file, which says how to undo and finish it.
    enum class TWay {
        Placed,    // no target before: the pending file was renamed to it
        Exchanged, // swapped with the old file, which now waits under the temporary name
        Linked,    // the old file got a second name (Aside), then the new one replaced it
        SetAside,  // no links here: the old file was renamed to Aside first
        Replaced,  // one file without exchange: renamed over the old one, no way back
    };
    struct TStep {
        const TPendingFile* File = nullptr;
        TFileId Old; // the user's file under the target's name before the commit
        TFileId New; // the pending file
        TWay Way = TWay::Placed;
        std::string Aside;
    };

    bool PutInPlace(TStep& step);
    bool FlushFolders();
    void RemoveReplacedFiles();
    bool Fail(const std::string& target, int code);
    void Undo(const TStep& step);
    void PutBack(const TStep& step, const std::string& where);
    void RemovePendingFiles();

    const std::vector<TPendingFile>& Files;
    TCommitError* Error;
    std::vector<TStep> Pending; // one per file, in order
    std::size_t Done = 0;       // steps of Pending done, to undo
    std::string FailedTarget;
    int FailedCode = 0;
    std::vector<TKeptFile> Kept;
};

TCommit::TCommit(const std::vector<TPendingFile>& files, TCommitError* error)
    : Files(files), Error(error) {
    for (const TPendingFile& file : files) {
        TStep step;
        step.File = &file;
        step.New = IdOf(file.TempName);
        Pending.push_back(step);
    }
}

bool TCommit::Run() {
    for (TStep& step : Pending) {
        if (!PutInPlace(step))
            return Fail(FailedTarget, FailedCode);
        ++Done;
    }
    // The new names must be on the disk before the old files go: a failed flush is a failed
    // commit, and the old files are still there to come back.
    if (!FlushFolders())
        return Fail(FailedTarget, FailedCode);
    RemoveReplacedFiles();
    return true;
}

bool TCommit::PutInPlace(TStep& step) {
    const std::string& target = step.File->Target;
    const std::string& temp = step.File->TempName;
    const auto failed = [&](int code) {
        FailedTarget = target;
        FailedCode = code;
        return false;
    };
    struct stat st {};
    if (::lstat(target.c_str(), &st) != 0) {
        if (errno != ENOENT)
            return failed(errno);
        step.Way = TWay::Placed;
        return Rename(temp, target) == 0 || failed(errno);
    }
    if (S_ISDIR(st.st_mode))
        return failed(EISDIR);
    step.Old = {st.st_dev, st.st_ino, true};
    if (Exchange(temp, target) == 0) {
        step.Way = TWay::Exchanged;
        return true;
    }
    if (!Unsupported(errno))
        return failed(errno);
    // One file needs no way back: a plain rename replaces it atomically.
    if (Files.size() == 1) {
        step.Way = TWay::Replaced;
        return Rename(temp, target) == 0 || failed(errno);
    }
    step.Aside = MarkedName(target, AsideMarker);
    if (Link(target, step.Aside) == 0) {
        step.Way = TWay::Linked;
        if (Rename(temp, target) == 0)
            return true;
        const int code = errno;
        // The aside is a second name of the user's file, which its own name still holds.
        if (Holds(target, step.Old))
            Unlink(step.Aside);
        else
            PutBack(step, step.Aside);
        return failed(code);
    }
    if (!Unsupported(errno))
        return failed(errno);
    // Neither exchange nor links (vfat): for an instant the old file has only its aside
    // name, which RemoveStaleTemporaries gives back after a kill.
    step.Way = TWay::SetAside;
    if (Rename(target, step.Aside) != 0)
        return failed(errno);
    if (Rename(temp, target) == 0)
        return true;
    const int code = errno;
    PutBack(step, step.Aside);
    return failed(code);
}

bool TCommit::FlushFolders() {
    std::set<std::string> folders;
    for (const TPendingFile& file : Files)
        folders.insert(FolderOf(file.Target));
    for (const std::string& folder : folders) {
        if (const int code = SyncFolder(folder); code != 0) {
            for (const TPendingFile& file : Files)
                if (FolderOf(file.Target) == folder) {
                    FailedTarget = file.Target;
                    break;
                }
            FailedCode = code;
            return false;
        }
    }
    return true;
}

void TCommit::RemoveReplacedFiles() {
    // An old file that cannot be removed waits under a temporary or aside name, which the
    // next run removes.
    for (const TStep& step : Pending) {
        if (step.Way == TWay::Exchanged && Holds(step.File->TempName, step.Old))
            Unlink(step.File->TempName);
        else if (step.Way == TWay::Linked || step.Way == TWay::SetAside)
            Unlink(step.Aside);
    }
}

bool TCommit::Fail(const std::string& target, int code) {
    for (std::size_t i = Done; i-- > 0;)
        Undo(Pending[i]);
    RemovePendingFiles();
    if (Error != nullptr)
        *Error = {target, code != 0 ? code : EIO, Kept};
    return false;
}

void TCommit::Undo(const TStep& step) {
    const std::string& name = step.File->Target;
    const std::string& temp = step.File->TempName;
    switch (step.Way) {
    case TWay::Placed:
        // No user's file had the name: the new file only has to go.
        if (Holds(name, step.New) && Rename(name, temp) != 0)
            Unlink(name);
        return;
    case TWay::Exchanged:
        if (Holds(temp, step.Old) && Exchange(temp, name) != 0)
            PutBack(step, temp);
        return;
    case TWay::Linked:
        // The new file keeps a name of its own for RemovePendingFiles; it may also just go.
        if (Holds(name, step.New))
            Link(name, temp);
        PutBack(step, step.Aside);
        return;
    case TWay::SetAside:
        if (Holds(name, step.New))
            Rename(name, temp);
        PutBack(step, step.Aside);
        return;
    case TWay::Replaced:
        return;
    }
}

// Brings the user's file from where back under its name. A new file of this commit in the
// way goes; any other file under the name is left alone. What does not get back is never
// removed: it goes to a kept name that a later run gives back once the name is free.
void TCommit::PutBack(const TStep& step, const std::string& where) {
    const std::string& name = step.File->Target;
    if (!Holds(where, step.Old))
        return; // already back, or gone from where this commit put it: nothing to move
    const auto nameIsOurs = [&] { return NameIsFree(name) || Holds(name, step.New); };
    if (nameIsOurs() && Rename(where, name) == 0)
        return;
    if (Holds(name, step.New) && Unlink(name) == 0 && Rename(where, name) == 0)
        return;
    std::string kept = where;
    // A temporary or set-aside name would be removed by the next run.
    if (const std::string keptName = MarkedName(name, KeptMarker); Rename(where, keptName) == 0) {
        kept = keptName;
        if (Holds(name, step.New))
            Unlink(name);
        if (NameIsFree(name) && Rename(kept, name) == 0)
            return;
    }
    Kept.push_back({name, kept});
}

void TCommit::RemovePendingFiles() {
    for (const TStep& step : Pending) {
        const std::string& temp = step.File->TempName;
        if (Holds(temp, step.New))
            Unlink(temp);
        // A pending file left under its target's name, where no user's file was.
        else if (step.Way == TWay::Placed && !step.Old.Known && Holds(step.File->Target, step.New))
            Unlink(step.File->Target);
    }
}

} // namespace

bool CommitFiles(const std::vector<TPendingFile>& files, TCommitError* error) {
    return TCommit(files, error).Run();
}
