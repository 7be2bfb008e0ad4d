#pragma once

// The primitives under everything that goes into a shared folder: the space
// key derived from a passphrase, the passphrase rule, sealed files ("QVK1",
// AES-256-GCM with the tag before the ciphertext), gzip, and the space check.

#include "util/error.hpp"

#include <array>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace sharing {

using Bytes = std::vector<std::uint8_t>;

// The known plaintext of a space's check. Never change it: every installation
// that shares a space must seal the same 16 bytes.
inline constexpr std::string_view SPACE_CHECK_MARKER = "QUORVEL-SPACE-V1";
static_assert(SPACE_CHECK_MARKER.size() == 16);

// 32 bytes, wiped when it goes away.
class SpaceKey {
  public:
    SpaceKey() { bytes_.fill(0); }
    explicit SpaceKey(std::span<const std::uint8_t, 32> bytes);
    SpaceKey(const SpaceKey& other) : bytes_(other.bytes_) {}
    SpaceKey& operator=(const SpaceKey& other) {
        bytes_ = other.bytes_;
        return *this;
    }
    ~SpaceKey();
    const std::array<std::uint8_t, 32>& bytes() const { return bytes_; }
    std::array<std::uint8_t, 32>& bytes() { return bytes_; }
    bool operator==(const SpaceKey& other) const { return bytes_ == other.bytes_; }

  private:
    std::array<std::uint8_t, 32> bytes_;
};

// Overwrites memory that held a key or a passphrase.
void wipe(std::string& s);
void wipe(Bytes& b);

// Unicode NFKC of the whole text (an embedded U+0000 included).
std::expected<std::string, util::Error> nfkc(std::string_view text);

// scrypt (RFC 7914) through the library's KDF, any parameters.
std::expected<Bytes, util::Error> scrypt(std::span<const std::uint8_t> password,
                                         std::span<const std::uint8_t> salt, std::uint64_t n,
                                         std::uint32_t r, std::uint32_t p, std::size_t length);

// NFKC, then scrypt with N = 2^15, r = 8, p = 1, 32 bytes.
std::expected<SpaceKey, util::Error> derive_key(std::string_view passphrase,
                                                std::span<const std::uint8_t> salt);

std::expected<void, util::Error> check_passphrase(std::string_view passphrase);

Bytes random_bytes(std::size_t n);

// A sealed file: the magic, the nonce (12 bytes), the tag (16 bytes), then the
// ciphertext.
inline constexpr std::string_view sealed_magic = "QVK1";
inline constexpr std::size_t sealed_header_size = 32;

Bytes seal(const SpaceKey& key, std::span<const std::uint8_t> plaintext);
// The same with a given nonce: only for checking against published vectors.
Bytes seal_with_nonce(const SpaceKey& key, std::span<const std::uint8_t, 12> nonce,
                      std::span<const std::uint8_t> plaintext);
std::expected<Bytes, util::Error> open_sealed(const SpaceKey& key,
                                              std::span<const std::uint8_t> sealed);

// `level`: zlib's, 1 (fastest) to 9 (smallest).
Bytes gzip_bytes(std::span<const std::uint8_t> bytes, int level = 6);
// What a device copy or a package may hold once decompressed (a document of
// 200,000 entries is 16 MB); a member that would give more is refused before
// it takes the memory.
inline constexpr std::size_t max_gunzip_size = std::size_t{64} << 20;
std::expected<Bytes, util::Error> gunzip_bytes(std::span<const std::uint8_t> gz,
                                               std::size_t limit = max_gunzip_size);

bool verify_check(const SpaceKey& key, std::string_view check);

inline std::span<const std::uint8_t> as_bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

} // namespace sharing
