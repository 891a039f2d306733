#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <gtest/gtest.h>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/PosixFile.h"
#include "tests/support/FileBytes.h"
#include "tests/support/TempDir.h"

// A child process commits new files over the user's while the file-step seam fails calls of
// the commit, faults in a row included; the child is then gone, as a run that ended is.
// Afterwards, and after the next run has cleaned the folder, each of the user's files is
// whole under its name, or under the kept name the commit reported, and nothing that held a
// user's file was removed.

namespace {

using testsupport::ReadFileBytes;
using testsupport::WriteFileBytes;

// Two names hold the user's files, the third is new: a split download over an older one.
const std::vector<std::string> Names = {"1.wav", "1_0001.wav", "1_0002.wav"};
const std::set<std::string> UsersNames = {"1.wav", "1_0001.wav"};

std::string OldText(const std::string& name) {
    return "old " + name + std::string(300, 'o');
}

std::string NewText(const std::string& name) {
    return "new " + name + std::string(500, 'n');
}

// The child's faults; set before the fork, read by its hook.
struct TFaults {
    std::map<std::string, int> Missing; // calls the file system lacks, with their error
    std::set<int> FailAt;               // the commit's hooked calls that fail (from 1), any kind
    std::map<std::string, std::set<int>> FailCallAt; // the n-th call of a kind that fails
};
const TFaults* Faults = nullptr;
int Calls = 0;
std::map<std::string, int> CallsOfKind;

int FaultHook(const char* call) {
    ++Calls;
    const int ofKind = ++CallsOfKind[call];
    if (const auto missing = Faults->Missing.find(call); missing != Faults->Missing.end())
        return missing->second;
    if (Faults->FailAt.count(Calls) != 0)
        return EIO;
    if (const auto kind = Faults->FailCallAt.find(call);
        kind != Faults->FailCallAt.end() && kind->second.count(ofKind) != 0)
        return EIO;
    return 0;
}

struct TOutcome {
    bool Committed = false;
    int HookedCalls = 0;
    std::vector<TKeptFile> Kept;
};

// Writes the new files as a download does, then commits them under the faults; what the
// commit said comes back through a pipe.
TOutcome CommitInChild(const testsupport::TTempDir& dir, const TFaults& faults) {
    int channel[2];
    EXPECT_EQ(::pipe(channel), 0);
    Faults = &faults;
    const pid_t child = ::fork();
    EXPECT_GE(child, 0) << std::strerror(errno);
    if (child == 0) {
        ::close(channel[0]);
        std::vector<TPendingFile> pending;
        for (const std::string& name : Names) {
            const std::string target = dir.File(name);
            const std::string temp = MakeTemporaryName(target);
            TPosixFile file;
            const std::string text = NewText(name);
            if (!file.Open(temp, TPosixFile::TMode::CreateTemporary) ||
                !file.WriteExact(0, text.data(), text.size()) || !file.Sync() || !file.Publish())
                ::_exit(2);
            pending.push_back({temp, target});
        }
        SetFileStepHook(FaultHook);
        TCommitError error;
        const bool committed = CommitFiles(pending, &error);
        SetFileStepHook(nullptr);
        std::string report = std::to_string(committed) + "\n" + std::to_string(Calls) + "\n";
        for (const TKeptFile& kept : error.Kept)
            report += kept.Target + "\n" + kept.Where + "\n";
        const bool sent = ::write(channel[1], report.data(), report.size()) ==
                          static_cast<ssize_t>(report.size());
        ::_exit(sent ? 0 : 3);
    }
    ::close(channel[1]);
    std::string report;
    char buffer[4096];
    for (ssize_t got; (got = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        report.append(buffer, static_cast<std::size_t>(got));
    ::close(channel[0]);
    int status = 0;
    EXPECT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    TOutcome outcome;
    std::vector<std::string> lines;
    for (std::size_t from = 0, to; (to = report.find('\n', from)) != std::string::npos;
         from = to + 1)
        lines.push_back(report.substr(from, to - from));
    if (lines.size() < 2)
        return outcome;
    outcome.Committed = lines[0] == "1";
    outcome.HookedCalls = std::stoi(lines[1]);
    for (std::size_t i = 2; i + 1 < lines.size(); i += 2)
        outcome.Kept.push_back({lines[i], lines[i + 1]});
    return outcome;
}

void PrepareUsersFiles(const testsupport::TTempDir& dir) {
    std::filesystem::remove_all(dir.Path);
    std::filesystem::create_directory(dir.Path);
    for (const std::string& name : UsersNames)
        ASSERT_TRUE(WriteFileBytes(dir.File(name), OldText(name)));
}

std::map<std::string, std::string> FolderContents(const testsupport::TTempDir& dir) {
    std::map<std::string, std::string> contents;
    for (const auto& entry : std::filesystem::directory_iterator(dir.Path))
        contents[entry.path().filename().string()] = ReadFileBytes(entry.path());
    return contents;
}

const std::string* KeptWhere(const TOutcome& outcome, const std::string& name) {
    for (const TKeptFile& kept : outcome.Kept)
        if (std::filesystem::path(kept.Target).filename() == name)
            return &kept.Where;
    return nullptr;
}

// Each of the user's files, right after the commit: whole under its name, or under the kept
// name reported for it; a committed download has every new file under its name.
void ExpectWholeAfterTheCommit(const testsupport::TTempDir& dir, const TOutcome& outcome) {
    const std::map<std::string, std::string> contents = FolderContents(dir);
    for (const std::string& name : Names) {
        SCOPED_TRACE(name);
        const auto at = contents.find(name);
        if (outcome.Committed) {
            ASSERT_NE(at, contents.end());
            EXPECT_EQ(at->second, NewText(name));
            continue;
        }
        if (UsersNames.count(name) == 0)
            continue;
        if (const std::string* kept = KeptWhere(outcome, name)) {
            EXPECT_EQ(ReadFileBytes(*kept), OldText(name)) << *kept;
            continue;
        }
        ASSERT_NE(at, contents.end()) << "the user's file is gone and no kept name was told";
        EXPECT_EQ(at->second, OldText(name));
    }
}

struct TFileSystem {
    const char* Name;
    TFaults Lacks; // Missing only
    friend void PrintTo(const TFileSystem& fs, std::ostream* out) { *out << fs.Name; }
};

class CommitFaults : public ::testing::TestWithParam<TFileSystem> {};

// Every pair of the commit's file calls failing, each in every order a run meets them.
TEST_P(CommitFaults, AnyTwoFailedCallsLeaveEachUserFileWholeUnderItsName) {
    testsupport::TTempDir dir;
    PrepareUsersFiles(dir);
    const TOutcome clean = CommitInChild(dir, GetParam().Lacks);
    ASSERT_TRUE(clean.Committed);
    ASSERT_GE(clean.HookedCalls, 4);
    // The undo makes calls of its own; faults there count as much as in the steps undone.
    const int calls = clean.HookedCalls + 8;
    int failedCommits = 0;
    for (int first = 1; first <= calls; ++first) {
        for (int second = first; second <= calls; ++second) {
            SCOPED_TRACE("faults at calls " + std::to_string(first) + " and " +
                         std::to_string(second));
            PrepareUsersFiles(dir);
            TFaults faults = GetParam().Lacks;
            faults.FailAt = {first, second};
            const TOutcome outcome = CommitInChild(dir, faults);
            failedCommits += outcome.Committed ? 0 : 1;
            // Two faults never take a user's file from its name.
            EXPECT_TRUE(outcome.Kept.empty());
            ExpectWholeAfterTheCommit(dir, outcome);
            RemoveStaleTemporaries(dir.Path.string());
            std::map<std::string, std::string> expected;
            for (const std::string& name : Names) {
                if (outcome.Committed)
                    expected[name] = NewText(name);
                else if (UsersNames.count(name) != 0)
                    expected[name] = OldText(name);
            }
            EXPECT_EQ(FolderContents(dir), expected) << "after the next run";
        }
    }
    EXPECT_GT(failedCommits, 0);
}

INSTANTIATE_TEST_SUITE_P(
    FileSystems, CommitFaults,
    ::testing::Values(TFileSystem{"Exchange", {}},
                      TFileSystem{"NoExchange", {{{"renameat2", EINVAL}}, {}, {}}},
                      TFileSystem{"NoExchangeNorLinks",
                                  {{{"renameat2", EINVAL}, {"link", EPERM}}, {}, {}}}),
    [](const auto& info) { return std::string(info.param.Name); });

// Runs of faults longer than two, on a file system with exchange. The clean commit's calls:
// renameat2 1.wav, renameat2 1_0001.wav, rename 1_0002.wav, fsync, unlink, unlink. The second
// exchange fails, then the exchange that undoes the first; what follows is the way back of
// the user's 1.wav from the temporary name that holds it.
TEST(CommitFaultsInARow, TheUsersFileIsNeverRemovedAndGoesBackOnceItsNameIsFree) {
    const struct {
        const char* Name;
        std::map<std::string, std::set<int>> FailCallAt;
        bool KeptAfterTheCommit; // 1.wav is not under its name right after the commit
        bool BackAfterTheNextRun;
    } cases[] = {
        // Renamed back over the new part.
        {"undoFails", {{"renameat2", {2, 3}}}, false, true},
        // The new part is removed, then the user's file renamed back.
        {"renameBackFails", {{"renameat2", {2, 3}}, {"rename", {1}}}, false, true},
        // Kept, the new part removed, the kept file renamed back.
        {"removingTheNewPartFails",
         {{"renameat2", {2, 3}}, {"rename", {1}}, {"unlink", {1}}},
         false,
         true},
        // Kept, and its name left free for the next run.
        {"keptUntilTheNextRun",
         {{"renameat2", {2, 3}}, {"rename", {1, 3}}, {"unlink", {1}}},
         true,
         true},
        // Kept, while the new part stays under its name: the kept file is never removed.
        {"keptWhileItsNameIsTaken",
         {{"renameat2", {2, 3}}, {"rename", {1, 3}}, {"unlink", {1, 2}}},
         true,
         false},
        // No rename at all: the user's file stays under the temporary name, which the commit
        // reports and leaves alone.
        {"noRenameWorks",
         {{"renameat2", {2, 3}}, {"rename", {1, 2, 3, 4}}, {"unlink", {1}}},
         true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        testsupport::TTempDir dir;
        PrepareUsersFiles(dir);
        TFaults faults;
        faults.FailCallAt = c.FailCallAt;
        const TOutcome outcome = CommitInChild(dir, faults);
        EXPECT_FALSE(outcome.Committed);
        ExpectWholeAfterTheCommit(dir, outcome);
        EXPECT_EQ(ReadFileBytes(dir.File("1_0001.wav")), OldText("1_0001.wav"));
        const std::string* kept = KeptWhere(outcome, "1.wav");
        ASSERT_EQ(kept != nullptr, c.KeptAfterTheCommit);
        if (kept != nullptr) {
            EXPECT_EQ(std::filesystem::path(*kept).parent_path(), dir.Path);
            EXPECT_EQ(outcome.Kept.size(), 1u);
        }
        if (std::string(c.Name) == "noRenameWorks")
            continue; // the next run's clean-up of temporaries is not the point here
        RemoveStaleTemporaries(dir.Path.string());
        const std::string now = ReadFileBytes(dir.File("1.wav"));
        if (c.BackAfterTheNextRun) {
            EXPECT_EQ(now, OldText("1.wav"));
            EXPECT_EQ(FolderContents(dir).size(), 2u);
        } else {
            ASSERT_NE(kept, nullptr);
            EXPECT_EQ(ReadFileBytes(*kept), OldText("1.wav")) << "the kept file went";
        }
    }
}

} // namespace
