#pragma once

// Watches the direct entries of one folder (not its sub-folders) with inotify
// on a thread of its own, and calls `on_event` once per event (or error).
// Destroying the watcher stops the thread; no call follows.

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace platform {

class DirWatcher {
  public:
    static std::expected<std::unique_ptr<DirWatcher>, std::string>
    watch(const std::filesystem::path& folder, std::function<void()> on_event);
    ~DirWatcher();
    DirWatcher(const DirWatcher&) = delete;
    DirWatcher& operator=(const DirWatcher&) = delete;

  private:
    DirWatcher(int inotify_fd, int stop_fd, std::function<void()> on_event);
    void run();

    int inotify_fd_;
    int stop_fd_;
    std::function<void()> on_event_;
    std::thread thread_;
};

} // namespace platform
