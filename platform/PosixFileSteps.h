#pragma once

#include <string>
#include <sys/types.h>

// The file calls of the platform's file units, each through the test seam (SetFileStepHook),
// so that a test sees and can fail every step. Internal to platform/.
namespace posixfile {

// 0 to go on with the call, else the error number it is to fail with.
int InjectedFault(const char* call);

int Unlink(const std::string& path);
int Rename(const std::string& from, const std::string& to);
// Swaps two names in one step (renameat2 RENAME_EXCHANGE).
int Exchange(const std::string& a, const std::string& b);
int Link(const std::string& from, const std::string& to);
// Flushes a folder's entries; 0, or the system's error number.
int SyncFolder(const std::string& folder);

// True for the errors of a file system that lacks a call (exchange, links, unnamed files).
bool Unsupported(int code);

// target + marker + process id + "_" + a count of the process.
std::string MarkedName(const std::string& target, const char* marker);

// Which file a name holds: device and inode, as lstat gives them.
struct TFileId {
    dev_t Device = 0;
    ino_t Inode = 0;
    bool Known = false;
};
TFileId IdOf(const std::string& path);
// True when path names the file id stands for.
bool Holds(const std::string& path, const TFileId& id);
// True when nothing has the name.
bool NameIsFree(const std::string& path);

} // namespace posixfile
