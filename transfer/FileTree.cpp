/*
 * Lists a local folder tree in the flat form the transfer lists use. Each entry carries its name,
 * a "\"-separated folder path relative to the listed folder, a size and a local modification time.
 * ScanFolderTree clears the target, adds the named folder itself as the first entry when it has a
 * name, and lets one TFolderScanner walk the tree depth first. The scanner appends each entry
 * before recursing into it, so a folder always precedes its content, and it stores in a folder's
 * Size the number of entries directly inside it. The total returned counts only the bytes of
 * regular files.
 */
#include "transfer/FileTree.h"

#include <dirent.h>
#include <filesystem>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace {

using TDirectoryId = std::pair<dev_t, ino_t>;

TSystemTime LocalCalendarTime(const struct timespec& stamp) {
    // Nanoseconds are cut to whole milliseconds: 999999999 ns gives 999.
    return LocalSystemTime(stamp.tv_sec, static_cast<unsigned>(stamp.tv_nsec / 1000000));
}

// Only folders and regular files are entries: a pipe or a device would hang the copy that
// reads it, and a dangling link has nothing to copy.
bool EntryFromFileSystem(const std::string& path, const std::string& name, TFileListItem& entry,
                         struct stat& info) {
    // stat follows links, so a link to a file or folder yields its target's entry, and a dangling
    // link fails here.
    if (stat(path.c_str(), &info) != 0) {
        return false;
    }
    const bool isFolder = S_ISDIR(info.st_mode);
    if (!isFolder && !S_ISREG(info.st_mode)) {
        return false;
    }
    entry = TFileListItem{};
    entry.Name = name;
    entry.IsFolder = isFolder ? 1 : 0;
    // A folder starts at size 0; the scanner later stores its entry count there.
    entry.Size = isFolder ? 0 : static_cast<std::int64_t>(info.st_size);
    entry.Time = LocalCalendarTime(info.st_mtim);
    entry.DataLink = 0;
    return true;
}

class TFolderScanner {
public:
    explicit TFolderScanner(std::vector<TFileListItem>& target) : Target(target) {}

    std::int64_t Total = 0;

    // Lists the folder's entries into the target; returns how many it found directly inside.
    std::int64_t ScanFolder(const std::string& absolute, const std::string& relative,
                            const TDirectoryId& id) {
        // When opendir fails, for example for lack of permission, the folder is still listed by
        // its parent but shows 0 entries.
        const std::unique_ptr<DIR, int (*)(DIR*)> folder(opendir(absolute.c_str()), closedir);
        if (!folder) {
            return 0;
        }
        // A link back to a folder being scanned would never end.
        OnPath.insert(id);
        std::int64_t count = 0;
        while (const dirent* found = readdir(folder.get())) {
            const std::string name = found->d_name;
            if (name == "." || name == "..") {
                continue;
            }
            TFileListItem entry;
            struct stat info {};
            const std::string path = absolute + name;
            if (!EntryFromFileSystem(path, name, entry, info)) {
                continue;
            }
            ++count;
            // A folder's Size is still 0 here, so Total grows only by file sizes.
            Total += entry.Size;
            entry.FolderPath = relative;
            // An index is kept, not a reference, because the recursive call appends to Target and
            // may reallocate it.
            const std::size_t index = Target.size();
            Target.push_back(entry);
            const TDirectoryId childId{info.st_dev, info.st_ino};
            // A folder already on the current chain is listed but not entered, so its size stays
            // 0.
            if (entry.IsFolder && OnPath.count(childId) == 0) {
                // The absolute path gains "/" while the relative path gains "\": relative "\rec\"
                // and name "day" give "\rec\day\".
                const std::int64_t inside = ScanFolder(path + "/", relative + name + "\\", childId);
                Target[index].Size = inside;
            }
        }
        OnPath.erase(id);
        return count;
    }

private:
    std::vector<TFileListItem>& Target;
    std::set<TDirectoryId> OnPath;
};

// The folder's own name, also for "." and paths ending in "..".
std::string OwnName(const std::string& folder) {
    std::filesystem::path path(folder);
    std::string name = path.filename().string();
    // "/data/rec/." has the filename ".", and the canonical form supplies "rec"; when
    // canonicalising fails the path comes back empty, the name is empty and the caller does not
    // list the root.
    if (name.empty() || name == "." || name == "..") {
        std::error_code error;
        name = std::filesystem::weakly_canonical(path, error).filename().string();
    }
    return name;
}

} // namespace

std::int64_t ScanFolderTree(const std::string& root, std::vector<TFileListItem>* target) {
    if (target == nullptr) {
        return 0;
    }
    target->clear();
    if (root.empty()) {
        return 0; // no folder named; never the whole file system
    }
    std::string absolute = root;
    if (absolute.back() != '/') {
        absolute += '/';
    }
    std::string own = absolute;
    // Trailing slashes are stripped for OwnName and the root entry, but a lone "/" is kept:
    // "/data/rec//" gives "/data/rec".
    while (own.size() > 1 && own.back() == '/') {
        own.pop_back();
    }

    TFolderScanner scanner(*target);
    std::string relative = "\\";
    TFileListItem rootEntry;
    struct stat info {};
    bool rootListed = false;
    const std::string ownName = OwnName(own);
    // Neither "/" nor a folder without a usable name is listed itself; its content then sits
    // directly under "\".
    if (own != "/" && !ownName.empty() && EntryFromFileSystem(own, ownName, rootEntry, info) &&
        rootEntry.IsFolder) {
        rootEntry.FolderPath = '\\';
        rootListed = true;
        target->push_back(rootEntry);
        relative = "\\" + ownName + "\\";
    } else if (stat(absolute.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
        return 0;
    }
    const std::int64_t count = scanner.ScanFolder(absolute, relative, {info.st_dev, info.st_ino});
    if (rootListed) {
        // front() is the root entry, pushed first into the cleared target; its Size becomes its
        // direct entry count, as for any other folder.
        target->front().Size = count;
    }
    return scanner.Total;
}

// "\a\b\" gives "a\b"; an empty text or one made only of backslashes gives "".
std::string TrimBackslashes(const std::string& text) {
    const std::size_t first = text.find_first_not_of('\\');
    if (first == std::string::npos) {
        return {};
    }
    const std::size_t last = text.find_last_not_of('\\');
    return text.substr(first, last - first + 1);
}

// An empty text gives "\".
std::string AddBackslash(const std::string& text) {
    if (text.empty() || text.back() != '\\') {
        return text + '\\';
    }
    return text;
}
