#pragma once

#include <string>
#include <vector>

#include "transfer/FileTree.h"

class TCustomDriveFileList;

// A drive file's name split at its last "\" into folder path and file name; the path always
// begins and ends with "\" ("\" for a name without a folder).
void SplitDriveName(const std::string& fullName, std::string& folderPath, std::string& name);

// The flash-drive area as a flat folder tree: one entry per drive file (its data link the
// file's index in the list + 1), then one folder entry (data link 0) for every folder that a
// name implies but that has no entry of its own, so that every file can be reached. Other
// software, and a folder entry lost on the recorder, leave such names behind.
std::vector<TFileListItem> DriveTreeEntries(const TCustomDriveFileList& files);
