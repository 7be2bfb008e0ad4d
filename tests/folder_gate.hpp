#pragma once

// A shared folder that stops answering: every push and pull waits at the
// gate (SyncService::set_folder_gate) until it is opened.

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>

struct Gate {
    std::mutex mutex;
    std::condition_variable cv;
    bool open = true;
    int waiting = 0;
    // Every push and pull that reached the gate.
    int passes = 0;
    // The most pushes and pulls ever held at once.
    int max_waiting = 0;

    void pass() {
        std::unique_lock lock(mutex);
        ++waiting;
        ++passes;
        max_waiting = std::max(max_waiting, waiting);
        cv.notify_all();
        cv.wait(lock, [this] { return open; });
        --waiting;
    }
    void set(bool o) {
        std::lock_guard lock(mutex);
        open = o;
        cv.notify_all();
    }
    bool someone_waits_within(std::chrono::milliseconds d) {
        std::unique_lock lock(mutex);
        return cv.wait_for(lock, d, [this] { return waiting > 0; });
    }
    int most_waiting() {
        std::lock_guard lock(mutex);
        return max_waiting;
    }
    int passed() {
        std::lock_guard lock(mutex);
        return passes;
    }
};
