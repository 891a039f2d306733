#pragma once

// Which files of a folder were opened or read, as the kernel tells it: a file's contents can
// only be read through an opening, so a folder whose files were never opened was listed from
// their names and the folder's own entries alone.
#include <algorithm>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace testsupport {

class TFileOpenWatch {
public:
    explicit TFileOpenWatch(const std::string& folder)
        : Fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (Fd >= 0)
            Watch = ::inotify_add_watch(Fd, folder.c_str(), IN_OPEN | IN_ACCESS);
    }
    ~TFileOpenWatch() {
        if (Fd >= 0)
            ::close(Fd);
    }
    TFileOpenWatch(const TFileOpenWatch&) = delete;
    TFileOpenWatch& operator=(const TFileOpenWatch&) = delete;

    bool IsWatching() const { return Fd >= 0 && Watch >= 0; }

    // The files (not folders) inside the folder that were opened or read since the last call.
    std::vector<std::string> OpenedFiles() {
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[16 * 1024];
        for (;;) {
            const ssize_t got = ::read(Fd, buffer, sizeof buffer);
            if (got <= 0)
                return names;
            for (ssize_t at = 0; at < got;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && (event->mask & IN_ISDIR) == 0) {
                    const std::string name(event->name);
                    if (std::find(names.begin(), names.end(), name) == names.end())
                        names.push_back(name);
                }
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

private:
    int Fd = -1;
    int Watch = -1;
};

} // namespace testsupport
