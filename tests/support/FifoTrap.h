#pragma once

// A FIFO where a test gives the program a file name, and a guard that keeps a test from
// hanging on it: an open or a read of a FIFO waits until a writer comes. Should the code under
// test wait on it past the limit, the guard keeps opening and closing the FIFO's writing end,
// which ends every such wait (the reader sees an empty file), and notes that it had to.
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
        while (!Done) {
            // Succeeds only while a reader has the FIFO open or waits to.
            const int fd = ::open(Path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                Released = true;
                ::close(fd);
            }
            Wake.wait_for(lock, std::chrono::milliseconds(10), [this] { return Done; });
        }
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
