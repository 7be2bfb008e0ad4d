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

std::array<std::uint8_t, 32> digest_of(double written_at, std::string_view update) {
    std::array<std::uint8_t, 32> out{};
    unsigned int size = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    const bool done = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1 &&
                      EVP_DigestUpdate(ctx, &written_at, sizeof written_at) == 1 &&
                      EVP_DigestUpdate(ctx, update.data(), update.size()) == 1 &&
                      EVP_DigestFinal_ex(ctx, out.data(), &size) == 1;
    EVP_MD_CTX_free(ctx);
    if (!done)
        out.fill(0xff); // matches no push: the copy is merged, which is always safe
    return out;
}

} // namespace sharing::detail
