/*
 * Reports changes to one folder from a thread of its own: watch opens an inotify descriptor and an
 * eventfd used only to stop, and the constructor hands both to a thread running run. That thread
 * polls the two descriptors and calls on_event once per inotify record, ending on the stop signal
 * or on an error. The destructor signals the eventfd and joins before closing either descriptor,
 * so the thread never polls a closed one.
 */
#include "platform/dir_watcher.hpp"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

namespace platform {

std::expected<std::unique_ptr<DirWatcher>, std::string>
DirWatcher::watch(const std::filesystem::path& folder, std::function<void()> on_event) {
    int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0)
        return std::unexpected(std::string(std::strerror(errno)));
    const std::uint32_t mask = IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_DELETE | IN_MOVED_FROM |
                               IN_MOVED_TO | IN_ATTRIB | IN_DELETE_SELF | IN_MOVE_SELF;
    // IN_ONLYDIR makes the watch fail on anything but a folder, so a file path comes back as the
    // system's error text.
    if (::inotify_add_watch(fd, folder.c_str(), mask | IN_ONLYDIR) < 0) {
        std::string text = std::strerror(errno);
        ::close(fd);
        return std::unexpected(text);
    }
    int stop = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (stop < 0) {
        std::string text = std::strerror(errno);
        ::close(fd);
        return std::unexpected(text);
    }
    return std::unique_ptr<DirWatcher>(new DirWatcher(fd, stop, std::move(on_event)));
}

DirWatcher::DirWatcher(int inotify_fd, int stop_fd, std::function<void()> on_event)
    : inotify_fd_(inotify_fd), stop_fd_(stop_fd), on_event_(std::move(on_event)) {
    thread_ = std::thread([this] { run(); });
}

DirWatcher::~DirWatcher() {
    std::uint64_t one = 1;
    (void)!::write(stop_fd_, &one, sizeof one);
    thread_.join();
    ::close(inotify_fd_);
    ::close(stop_fd_);
}

void DirWatcher::run() {
    alignas(inotify_event) char buffer[16 * 1024];
    for (;;) {
        pollfd fds[2] = {{inotify_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
        int n = ::poll(fds, 2, -1);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            on_event_(); // an error of the watcher counts as one event
            return;
        }
        // The stop signal is checked before reading, so events still queued when the destructor
        // signals are dropped without a call.
        if (fds[1].revents)
            return;
        ssize_t len = ::read(inotify_fd_, buffer, sizeof buffer);
        if (len < 0) {
            if (errno == EAGAIN || errno == EINTR)
                continue;
            on_event_();
            return;
        }
        for (ssize_t off = 0; off < len;) {
            auto* ev = reinterpret_cast<const inotify_event*>(buffer + off);
            on_event_();
            // Records vary in length: a 16-byte header plus `len` bytes of padded name, so a
            // record with len 16 moves the offset by 32.
            off += static_cast<ssize_t>(sizeof(inotify_event) + ev->len);
        }
    }
}

} // namespace platform
