#pragma once

// Ends the test program with a failure when a guarded stretch of a test does not end in time.
// A call that blocks the thread for good (a read that never returns) cannot be bounded from
// that thread; without this it would hold the whole run until its time-out.
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <utility>

#include "tests/support/BoundedWait.h"

namespace testsupport {

class TWatchdog {
public:
    explicit TWatchdog(std::string what, std::chrono::seconds limit = 2 * WaitLimit)
        : What(std::move(what)), Thread([this, limit] { Guard(limit); }) {}
    ~TWatchdog() {
        {
            const std::lock_guard<std::mutex> lock(Mutex);
            Done = true;
        }
        Ended.notify_one();
        Thread.join();
    }
    TWatchdog(const TWatchdog&) = delete;
    TWatchdog& operator=(const TWatchdog&) = delete;

private:
    void Guard(std::chrono::seconds limit) {
        std::unique_lock<std::mutex> lock(Mutex);
        if (Ended.wait_for(lock, limit, [this] { return Done; }))
            return;
        std::fprintf(stderr, "FAILED: %s did not end within %lld s\n", What.c_str(),
                     static_cast<long long>(limit.count()));
        std::fflush(stderr);
        std::_Exit(EXIT_FAILURE);
    }

    std::string What;
    std::mutex Mutex;
    std::condition_variable Ended;
    bool Done = false;
    std::thread Thread;
};

} // namespace testsupport
