#include "util/regular_file.hpp"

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

} // namespace util
