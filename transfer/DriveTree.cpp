#include "transfer/DriveTree.h"

#include <map>
#include <set>
#include <tuple>
#include <utility>

#include "engine/RecClassesLists.h"

namespace {

// The later of two local times, compared field by field from the year down.
bool Later(const TSystemTime& a, const TSystemTime& b) {
    const auto key = [](const TSystemTime& t) {
        return std::make_tuple(t.Year, t.Month, t.Day, t.Hour, t.Minute, t.Second, t.Milliseconds);
    };
    return key(a) > key(b);
}

} // namespace

void SplitDriveName(const std::string& fullName, std::string& folderPath, std::string& name) {
    const std::size_t slash = fullName.rfind('\\');
    if (slash == std::string::npos) {
        folderPath = '\\';
        name = fullName;
        return;
    }
    folderPath = fullName.substr(0, slash + 1);
    if (folderPath.front() != '\\')
        folderPath.insert(folderPath.begin(), '\\');
    name = fullName.substr(slash + 1);
}

std::vector<TFileListItem> DriveTreeEntries(const TCustomDriveFileList& files) {
    std::vector<TFileListItem> entries;
    // Folder path + name of every folder that has an entry of its own.
    std::set<std::string> ownFolders;
    for (int i = 0; i < files.Count(); ++i) {
        const TCustomDriveFileInfo& file = *files.GetInfo(i);
        TFileListItem entry;
        SplitDriveName(file.Name, entry.FolderPath, entry.Name);
        entry.Size = file.Size;
        entry.Time = file.Date;
        entry.IsFolder = file.Folder != 0 ? 1 : 0;
        entry.DataLink = static_cast<std::uint32_t>(i) + 1;
        if (entry.IsFolder)
            ownFolders.insert(entry.FolderPath + entry.Name + "\\");
        entries.push_back(std::move(entry));
    }
    // Every folder on the way to each entry ("\a\b\" gives "\a\" and "\a\b\"), dated by the
    // newest entry below it, in the order first met.
    std::map<std::string, std::size_t> implied;
    std::vector<TFileListItem> folders;
    for (const TFileListItem& entry : entries) {
        const std::string& path = entry.FolderPath;
        for (std::size_t end = path.find('\\', 1); end != std::string::npos;
             end = path.find('\\', end + 1)) {
            const std::string folder = path.substr(0, end + 1);
            if (ownFolders.count(folder) != 0)
                continue;
            const auto [at, fresh] = implied.emplace(folder, folders.size());
            if (fresh) {
                TFileListItem made;
                const std::string inner = folder.substr(0, folder.size() - 1);
                SplitDriveName(inner, made.FolderPath, made.Name);
                made.IsFolder = 1;
                made.Time = entry.Time;
                folders.push_back(std::move(made));
            } else if (Later(entry.Time, folders[at->second].Time)) {
                folders[at->second].Time = entry.Time;
            }
        }
    }
    entries.insert(entries.end(), folders.begin(), folders.end());
    return entries;
}
