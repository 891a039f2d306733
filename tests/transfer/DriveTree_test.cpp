/*
 * Checks how DriveTreeEntries turns the recorder's flat drive list, whose names carry
 * backslash-separated folders, into rows with a folder path, a name, a folder flag and a data
 * link. MakeList builds the list from plain triples, and Rows flattens each entry into one text,
 * so a whole tree compares in one equality. The cases show the listed entries first, linked 1, 2,
 * ... in list order, then the folders only implied by a path, with link 0.
 */
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#include "engine/RecClassesLists.h"
#include "engine/RecClassesUtils.h"
#include "transfer/DriveTree.h"

namespace {

struct TDriveFile {
    const char* Name;
    bool Folder;
    std::uint32_t Time; // Unix seconds
};

// Files get size 10 and folders size 0; the order of the vector is the order of the list, which
// the rows show as data links 1, 2, ...
TDriveFileList MakeList(const std::vector<TDriveFile>& files) {
    TDriveFileList list;
    for (const TDriveFile& file : files) {
        auto info = std::make_unique<TDriveFileInfo>();
        info->Name = file.Name;
        info->Folder = file.Folder ? 1 : 0;
        info->Size = file.Folder ? 0 : 10;
        info->Date = UnixTimeToSystemTime(file.Time);
        list.Add(std::move(info));
    }
    return list;
}

// "folder path|name|F or -|data link" of every entry, in order.
std::vector<std::string> Rows(const std::vector<TFileListItem>& entries) {
    std::vector<std::string> rows;
    for (const TFileListItem& e : entries)
        rows.push_back(e.FolderPath + "|" + e.Name + "|" + (e.IsFolder ? "F" : "-") + "|" +
                       std::to_string(e.DataLink));
    return rows;
}

TEST(DriveTree, EveryFolderANameImpliesIsListedOnceWithoutAnEntryOfItsOwn) {
    struct TCase {
        const char* Name;
        std::vector<TDriveFile> Files;
        std::vector<std::string> Rows;
    };
    // In the nested case a\b has its own entry (link 2) and is not made again, while a and a\b\c
    // are added with link 0, each under its parent's path.
    const TCase cases[] = {
        {"files at the root only",
         {{"ReadMe.txt", false, 10}, {"b.bin", false, 20}},
         {"\\|ReadMe.txt|-|1", "\\|b.bin|-|2"}},
        {"a file in a folder without an entry (the demo's Docs)",
         {{"ReadMe.txt", false, 10}, {"Docs\\Call list.csv", false, 20}},
         {"\\|ReadMe.txt|-|1", "\\Docs\\|Call list.csv|-|2", "\\|Docs|F|0"}},
        {"a folder with its own entry is not made again",
         {{"Docs", true, 5}, {"Docs\\a.txt", false, 20}},
         {"\\|Docs|F|1", "\\Docs\\|a.txt|-|2"}},
        {"nested folders, only the inner one has an entry",
         {{"a\\b\\c\\x.txt", false, 20}, {"a\\b", true, 5}},
         {"\\a\\b\\c\\|x.txt|-|1", "\\a\\|b|F|2", "\\|a|F|0", "\\a\\b\\|c|F|0"}},
        {"two files in one implied folder give one folder",
         {{"m\\1.wav", false, 20}, {"m\\2.wav", false, 30}},
         {"\\m\\|1.wav|-|1", "\\m\\|2.wav|-|2", "\\|m|F|0"}},
        {"a leading backslash names the same folder",
         {{"\\m\\1.wav", false, 20}, {"m\\2.wav", false, 30}},
         {"\\m\\|1.wav|-|1", "\\m\\|2.wav|-|2", "\\|m|F|0"}},
        {"names differing in case are two folders, as the recorder's names are",
         {{"Docs\\a", false, 20}, {"docs\\b", false, 30}},
         {"\\Docs\\|a|-|1", "\\docs\\|b|-|2", "\\|Docs|F|0", "\\|docs|F|0"}},
        {"an empty list", {}, {}},
    };
    for (const TCase& c : cases) {
        const TDriveFileList list = MakeList(c.Files);
        EXPECT_EQ(Rows(DriveTreeEntries(list)), c.Rows) << c.Name;
    }
}

TEST(DriveTree, AnImpliedFolderIsDatedByTheNewestEntryBelowIt) {
    const TDriveFileList list = MakeList(
        {{"a\\old.txt", false, 1000}, {"a\\b\\new.txt", false, 5000}, {"a\\mid.txt", false, 3000}});
    const std::vector<TFileListItem> entries = DriveTreeEntries(list);
    // Three files, then the implied folders a and b after them.
    ASSERT_EQ(entries.size(), 5u);
    EXPECT_EQ(entries[3].Name, "a");
    // a is dated 5000 from a\b\new.txt, two levels down, not only from its direct files at 1000
    // and 3000.
    EXPECT_EQ(entries[3].Time, UnixTimeToSystemTime(5000));
    EXPECT_EQ(entries[4].Name, "b");
    EXPECT_EQ(entries[4].Time, UnixTimeToSystemTime(5000));
    EXPECT_EQ(entries[3].Size, 0);
}

} // namespace
