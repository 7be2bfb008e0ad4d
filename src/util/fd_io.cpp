/*
 * Loops over read(2) and write(2) until all data is moved, retrying on EINTR and returning the
 * failing errno.
 */
#include "util/fd_io.hpp"

#include <cerrno>
#include <unistd.h>
#include <vector>

namespace util {

int write_all(int fd, std::span<const std::uint8_t> bytes) {
    const std::uint8_t* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // A short write only advances past the bytes taken; the loop sends the rest.
        p += n;
        left -= static_cast<std::size_t>(n);
    }
    return 0;
}

template <class Out> int read_all(int fd, Out& out) {
    char buffer[64 * 1024];
    for (;;) {
        ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        // Zero bytes read means end of file: success.
        if (n == 0)
            return 0;
        out.insert(out.end(), buffer, buffer + n);
    }
}

// These two instantiations are the only element types the header's template links against.
template int read_all(int, std::string&);
template int read_all(int, std::vector<std::uint8_t>&);

} // namespace util
