/*
 * Appends timestamped lines to debug.log while the level is nonzero, indenting each by the current
 * nesting depth, which TDebugLogNesting raises for the life of a scope. Level and nesting are
 * process-wide atomics, and each write opens and closes the file, so no handle is held between
 * lines.
 */
#include "link/DebugLog.h"

#include <atomic>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

#include "platform/PosixFile.h"
#include "platform/SystemTime.h"

namespace {
std::atomic<std::uint8_t> LogLevel{0};
std::atomic<std::uint8_t> LogNesting{0};
} // namespace

void SetDebugLogLevel(std::uint8_t level) {
    LogLevel.store(level);
}
std::uint8_t GetDebugLogLevel() {
    return LogLevel.load();
}
std::uint8_t GetDebugLogNesting() {
    return LogNesting.load();
}
void SetDebugLogNesting(std::uint8_t level) {
    LogNesting.store(level);
}

TDebugLogNesting::TDebugLogNesting() : Saved(LogNesting.load()) {
    LogNesting.store(static_cast<std::uint8_t>(Saved + 1));
}

// Restores the depth saved at construction rather than decrementing, so nested scopes must end in
// reverse order.
TDebugLogNesting::~TDebugLogNesting() {
    LogNesting.store(Saved);
}

// Example: minute 3, second 7, millisecond 45, nesting 2 and text x give 03:07:045 followed by
// four spaces and x.
std::string FormatDebugLogLine(int minute, int second, int millisecond, std::uint8_t nesting,
                               const std::string& text) {
    char stamp[16];
    std::snprintf(stamp, sizeof stamp, "%02d:%02d:%03d ", minute, second, millisecond);
    std::string line(stamp);
    line.append(2u * nesting, ' ');
    line += text;
    return line;
}

void WriteDebugLog(const std::string& text) {
    if (LogLevel.load() == 0)
        return;
    const TSystemTime now = LocalTimeNow();
    const std::string line =
        FormatDebugLogLine(now.Minute, now.Second, now.Milliseconds, LogNesting.load(), text);
    // A FIFO or device named debug.log is skipped, never waited on.
    const int fd = OpenOrdinaryFile("debug.log", O_WRONLY | O_APPEND | O_CREAT);
    if (fd < 0)
        return;
    std::FILE* file = ::fdopen(fd, "ab");
    if (file == nullptr) {
        ::close(fd);
        return;
    }
    std::fprintf(file, "%s\r\n", line.c_str());
    std::fclose(file);
}
