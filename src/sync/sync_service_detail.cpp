#include "sync/sync_service_detail.hpp"

#include "util/fd_io.hpp"
#include "util/sys_error.hpp"

#include <cerrno>
#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

namespace sharing::detail {

namespace fs = std::filesystem;

util::Error os_error(int err) {
    return util::Error(util::errno_text(err));
}

std::expected<void, util::Error> write_plain(const fs::path& path,
                                             std::span<const std::uint8_t> b) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0)
        return std::unexpected(os_error(errno));
    if (int err = util::write_all(fd, b); err != 0) {
        ::close(fd);
        return std::unexpected(os_error(err));
    }
    if (::close(fd) != 0)
        return std::unexpected(os_error(errno));
    return {};
}

std::array<std::uint8_t, 32> digest_of(std::string_view text) {
    std::array<std::uint8_t, 32> out{};
    unsigned int size = 0;
    if (EVP_Digest(text.data(), text.size(), out.data(), &size, EVP_sha256(), nullptr) != 1)
        out.fill(0xff); // matches no push: the copy is merged, which is always safe
    return out;
}

} // namespace sharing::detail
