#pragma once

#include <string>
#include <vector>

#include "platform/PosixFile.h"

// The reason for a failed file operation, for messages shown to the user: the current
// language's text for the reasons the program reports (no space, read-only, permission, is a
// folder, not found, input/output error, exists, name too long, not an ordinary file), the
// system's own text for any other error number. Safe on any thread.
std::string SystemReasonText(int error);

// For a message about a failed commit: one line ("\n" first) for each user's file that could
// not be put back, naming it and the path where it is kept; empty when there is none.
std::string KeptFilesText(const std::vector<TKeptFile>& kept);
