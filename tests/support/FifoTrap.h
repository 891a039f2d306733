#pragma once

// A FIFO where a test gives the program a file name, and a guard that keeps a test from
// hanging on it: an open of a FIFO waits until the other end comes. Should the code under
// test wait on it past the limit, the guard comes as the other end, which ends the wait (a
// reader sees an empty file, a writer's bytes are drained), and notes that it had to.
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "tests/support/BoundedWait.h"

namespace testsupport {

class TFifoTrap {
public:
    explicit TFifoTrap(std::string path, std::chrono::milliseconds limit = WaitLimit)
        : Path(std::move(path)) {
        Made = ::mkfifo(Path.c_str(), 0600) == 0;
        Guard = std::thread([this, limit] { Watch(limit); });
    }
    ~TFifoTrap() {
        {
            std::lock_guard lock(Mutex);
            Done = true;
        }
        Wake.notify_all();
        Guard.join();
        ::unlink(Path.c_str());
    }
    TFifoTrap(const TFifoTrap&) = delete;
    TFifoTrap& operator=(const TFifoTrap&) = delete;

    const std::string& GetPath() const { return Path; }
    bool WasMade() const { return Made; }
    // True when the code under test waited on the FIFO past the limit.
    bool HadToRelease() const { return Released.load(); }

private:
    void Watch(std::chrono::milliseconds limit) {
        std::unique_lock lock(Mutex);
        if (Wake.wait_for(lock, limit, [this] { return Done; }))
            return;
        int heldReader = -1;
        while (!Done) {
            if (heldReader < 0) {
                // Succeeds only while a reader has the FIFO open or waits to; closing it
                // again ends the reader's wait with an empty file.
                if (const int fd = ::open(Path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
                    fd >= 0) {
                    Released = true;
                    ::close(fd);
                }
                // A writer that waits goes on once a reader comes; one that is there leaves
                // no end of file to read. The reader stays, so its writes find room.
                const int fd = ::open(Path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
                char sink[4096];
                const ssize_t got = fd >= 0 ? ::read(fd, sink, sizeof sink) : 0;
                if (got > 0 || (got < 0 && errno == EAGAIN)) {
                    Released = true;
                    heldReader = fd;
                } else if (fd >= 0) {
                    ::close(fd);
                }
            } else {
                char sink[4096];
                while (::read(heldReader, sink, sizeof sink) > 0) {
                }
            }
            Wake.wait_for(lock, std::chrono::milliseconds(10), [this] { return Done; });
        }
        if (heldReader >= 0)
            ::close(heldReader);
    }

    std::string Path;
    bool Made = false;
    std::atomic<bool> Released{false};
    std::mutex Mutex;
    std::condition_variable Wake;
    bool Done = false;
    std::thread Guard;
};

} // namespace testsupport
