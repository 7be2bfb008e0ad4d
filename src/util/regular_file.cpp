#include "util/regular_file.hpp"

#include "util/fd_io.hpp"
#include "util/sys_error.hpp"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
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

std::expected<void, Error> write_regular_file(const std::filesystem::path& path,
                                              std::span<const std::uint8_t> bytes, mode_t mode) {
    // Told before anything is opened: opening a device may already act on it.
    struct stat st;
    if (::stat(path.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode))
            return std::unexpected(not_regular(st));
    } else if (errno != ENOENT) {
        return std::unexpected(Error(errno_text(errno)));
    }
    // Not truncated at the open: what is there is only known after it.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOCTTY | O_CLOEXEC, mode);
    if (fd < 0) {
        // A FIFO put there since, with no reader.
        if (errno == ENXIO)
            return std::unexpected(Error(std::string(not_regular_text)));
        return std::unexpected(Error(errno_text(errno)));
    }
    auto fail = [fd](int err) {
        ::close(fd);
        return std::unexpected(Error(errno_text(err)));
    };
    if (::fstat(fd, &st) != 0)
        return fail(errno);
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return std::unexpected(not_regular(st));
    }
    if (::ftruncate(fd, 0) != 0)
        return fail(errno);
    if (int err = write_all(fd, bytes); err != 0)
        return fail(err);
    if (::fsync(fd) != 0)
        return fail(errno);
    if (::close(fd) != 0)
        return std::unexpected(Error(errno_text(errno)));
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
