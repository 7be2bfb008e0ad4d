#include "util/regular_file.hpp"

#include "util/fd_io.hpp"
#include "util/sys_error.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <string>
#include <unistd.h>

namespace util {

std::expected<std::vector<std::uint8_t>, Error>
read_regular_file(const std::filesystem::path& path, const struct stat& listed, std::size_t limit) {
    if (!S_ISREG(listed.st_mode))
        return std::unexpected(Error(std::string(not_regular_text)));
    if (static_cast<std::uint64_t>(listed.st_size) > limit)
        return std::unexpected(Error(std::string(too_large_text)));
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return std::unexpected(Error(errno_text(errno)));
    struct stat st;
    // The entry may have been replaced since it was listed.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_dev != listed.st_dev ||
        st.st_ino != listed.st_ino) {
        ::close(fd);
        return std::unexpected(Error("fichier remplacé pendant la lecture"));
    }
    std::vector<std::uint8_t> out(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(st.st_size), limit) + 1);
    std::size_t used = 0;
    for (;;) {
        if (used == out.size()) {
            if (out.size() > limit)
                break;
            out.resize(std::min(out.size() * 2, limit + 1));
        }
        ssize_t n = ::read(fd, out.data() + used, out.size() - used);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return std::unexpected(Error(errno_text(err)));
        }
        if (n == 0)
            break;
        used += static_cast<std::size_t>(n);
    }
    ::close(fd);
    if (used > limit)
        return std::unexpected(Error(std::string(too_large_text)));
    out.resize(used);
    return out;
}

std::expected<std::vector<std::uint8_t>, Error> read_regular_file(const std::filesystem::path& path,
                                                                  std::size_t limit) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return std::unexpected(Error(errno_text(errno)));
    return read_regular_file(path, st, limit);
}

namespace {

Error not_regular(const struct stat& st) {
    // A folder is said as the system says it.
    return Error(S_ISDIR(st.st_mode) ? errno_text(EISDIR) : std::string(not_regular_text));
}

} // namespace

namespace {

// A name beside `target` that no other write of this process or another uses.
std::filesystem::path temp_beside(const std::filesystem::path& target) {
    static std::atomic<unsigned> count{0};
    std::filesystem::path tmp = target;
    tmp.replace_filename("." + target.filename().native() + "." + std::to_string(::getpid()) + "-" +
                         std::to_string(count++) + ".tmp");
    return tmp;
}

} // namespace

std::expected<void, Error> write_regular_file(const std::filesystem::path& path,
                                              std::span<const std::uint8_t> bytes, mode_t mode) {
    // Told before anything is opened: opening a device may already act on it.
    struct stat st;
    std::filesystem::path target = path;
    bool replacing = false;
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return std::unexpected(not_regular(st));
        // Through a link, the file it leads to is the one replaced.
        std::error_code ec;
        auto real = std::filesystem::canonical(path, ec);
        if (ec)
            return std::unexpected(Error(error_code_text(ec)));
        target = real;
        replacing = true;
    } else if (errno != ENOENT) {
        return std::unexpected(Error(errno_text(errno)));
    }
    // The new copy is written whole beside the target and only then put in
    // its place: a failure (a full disk) leaves the older file as it was.
    const std::filesystem::path tmp = temp_beside(target);
    auto fresh = create_fresh_file(tmp, mode);
    if (!fresh)
        return std::unexpected(fresh.error());
    const int fd = *fresh;
    int err = 0;
    // A replaced file keeps the permissions it had.
    if (replacing && ::fchmod(fd, st.st_mode & 07777) != 0)
        err = errno;
    if (err == 0)
        err = write_all(fd, bytes);
    if (err == 0 && ::fsync(fd) != 0)
        err = errno;
    if (::close(fd) != 0 && err == 0)
        err = errno;
    std::optional<Error> refused;
    if (err != 0)
        refused = Error(errno_text(err));
    // Something other than a regular file put in its place since is not
    // replaced either.
    struct stat now;
    if (!refused && ::stat(target.c_str(), &now) == 0 && !S_ISREG(now.st_mode))
        refused = not_regular(now);
    if (!refused && ::rename(tmp.c_str(), target.c_str()) != 0)
        refused = Error(errno_text(errno));
    if (refused) {
        ::unlink(tmp.c_str());
        return std::unexpected(*refused);
    }
    // The rename itself is durable only once the folder is flushed.
    std::filesystem::path dir = target.parent_path();
    int dfd = ::open(dir.empty() ? "." : dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

std::expected<int, Error> create_fresh_file(const std::filesystem::path& path, mode_t mode) {
    ::unlink(path.c_str());
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0)
        return std::unexpected(Error(errno_text(errno)));
    return fd;
}

} // namespace util
