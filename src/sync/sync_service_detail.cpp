/*
 * Shared helpers for the sync service: an error whose text is an errno's description, and a
 * SHA-256 digest taken through OpenSSL's EVP interface.
 */
#include "sync/sync_service_detail.hpp"

#include "util/sys_error.hpp"

#include <openssl/evp.h>

namespace sharing::detail {

util::Error os_error(int err) {
    return util::Error(util::errno_text(err));
}

std::array<std::uint8_t, 32> digest_of(double written_at, std::string_view update) {
    std::array<std::uint8_t, 32> out{};
    unsigned int size = 0;
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    // The double's in-memory bytes are hashed before the text, so equal updates written at
    // different times give different digests; any failing step leaves done false.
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
