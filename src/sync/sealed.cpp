/*
 * Seals and opens the shared folder's files and derives the key that does both. A passphrase is
 * NFKC-normalised and run through scrypt into a 32-byte SpaceKey. seal writes a 32-byte header
 * (4-byte magic, 12-byte random nonce, 16-byte GCM tag) followed by the AES-256-GCM ciphertext,
 * and open_sealed reads that same layout back. gzip_bytes and gunzip_bytes compress the payload
 * before sealing and expand it after opening. verify_check proves a key right by opening the
 * space's check and comparing it with the fixed marker. Every buffer that held a passphrase, key
 * or failed plaintext is cleansed before it is dropped.
 */
#include "sync/sealed.hpp"

#include "util/base64.hpp"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/rand.h>
#include <utf8proc.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace sharing {

namespace {

constexpr std::string_view magic = sealed_magic;
// 32 = 4 bytes of magic + 12 of nonce + 16 of tag, so the ciphertext always starts at offset 32.
constexpr std::size_t header = sealed_header_size;

// Used where a failure cannot be carried in the return type (no random bytes, cipher or deflate
// set-up): the process stops rather than seal with a bad nonce or return a truncated file.
[[noreturn]] void fatal(const char* what) {
    std::fprintf(stderr, "fatal: %s\n", what);
    std::abort();
}

// Frees the context on every return path; `ctx` may be null, and each caller tests it before use.
struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// Decodes one scalar value at `i`; the text is valid UTF-8 (checked by utf8proc).
std::size_t count_and_classify(std::string_view s, bool& lower, bool& upper, bool& digit,
                               bool& ok) {
    // Counts code points, not bytes: "é" is one of the 12 needed though it takes two bytes. At the
    // first undecodable sequence `ok` turns false and the count so far is returned.
    std::size_t count = 0;
    const auto* p = reinterpret_cast<const utf8proc_uint8_t*>(s.data());
    utf8proc_ssize_t left = static_cast<utf8proc_ssize_t>(s.size());
    ok = true;
    while (left > 0) {
        utf8proc_int32_t cp;
        utf8proc_ssize_t n = utf8proc_iterate(p, left, &cp);
        if (n <= 0) {
            ok = false;
            return count;
        }
        ++count;
        if (utf8proc_islower(cp))
            lower = true;
        if (utf8proc_isupper(cp))
            upper = true;
        // Only the ASCII digits 0 to 9 count as a digit.
        if (cp >= '0' && cp <= '9')
            digit = true;
        p += n;
        left -= n;
    }
    return count;
}

} // namespace

SpaceKey::SpaceKey(std::span<const std::uint8_t, 32> bytes) {
    std::memcpy(bytes_.data(), bytes.data(), 32);
}

SpaceKey::~SpaceKey() {
    // OPENSSL_cleanse is used instead of memset because it is not optimised away, even though the
    // array is about to die.
    OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

void wipe(std::string& s) {
    if (!s.empty())
        OPENSSL_cleanse(s.data(), s.size());
    // clear() keeps the capacity; only the bytes that were in use are overwritten.
    s.clear();
}

void wipe(Bytes& b) {
    if (!b.empty())
        OPENSSL_cleanse(b.data(), b.size());
    b.clear();
}

std::expected<std::string, util::Error> nfkc(std::string_view text) {
    utf8proc_uint8_t* out = nullptr;
    // Without NULLTERM the whole length is read, U+0000 included.
    utf8proc_ssize_t n = utf8proc_map(
        reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
        static_cast<utf8proc_ssize_t>(text.size()), &out,
        static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE | UTF8PROC_COMPAT));
    // A negative result is a utf8proc error code (such as invalid UTF-8), turned into its message.
    if (n < 0)
        return std::unexpected(util::Error(utf8proc_errmsg(n)));
    std::string result(reinterpret_cast<char*>(out), static_cast<std::size_t>(n));
    // The normalised passphrase is overwritten before free() so it does not linger in released
    // heap.
    OPENSSL_cleanse(out, static_cast<std::size_t>(n));
    std::free(out);
    return result;
}

std::expected<Bytes, util::Error> scrypt(std::span<const std::uint8_t> password,
                                         std::span<const std::uint8_t> salt, std::uint64_t n,
                                         std::uint32_t r, std::uint32_t p, std::size_t length) {
    // A non-null address for an empty password or salt, so the parameter never carries a null
    // pointer.
    static const std::uint8_t empty = 0;
    std::unique_ptr<EVP_KDF, decltype(&EVP_KDF_free)> kdf(EVP_KDF_fetch(nullptr, "SCRYPT", nullptr),
                                                          EVP_KDF_free);
    if (!kdf)
        return std::unexpected(util::Error("scrypt indisponible"));
    std::unique_ptr<EVP_KDF_CTX, decltype(&EVP_KDF_CTX_free)> ctx(EVP_KDF_CTX_new(kdf.get()),
                                                                  EVP_KDF_CTX_free);
    if (!ctx)
        return std::unexpected(util::Error("scrypt indisponible"));
    // The memory cap is 2^31 bytes. derive_key's N = 2^15, r = 8 needs 128 * 8 * 2^15 = 32 MiB,
    // well under it.
    std::uint64_t maxmem = 1ull << 31;
    OSSL_PARAM params[] = {
        OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_PASSWORD,
            const_cast<std::uint8_t*>(password.empty() ? &empty : password.data()),
            password.size()),
        OSSL_PARAM_construct_octet_string(
            OSSL_KDF_PARAM_SALT, const_cast<std::uint8_t*>(salt.empty() ? &empty : salt.data()),
            salt.size()),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &n),
        OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_R, &r),
        OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_P, &p),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_MAXMEM, &maxmem),
        OSSL_PARAM_construct_end()};
    Bytes out(length);
    if (EVP_KDF_derive(ctx.get(), out.data(), out.size(), params) != 1) {
        // A failed derive may leave partial output; it is cleansed before the error is returned.
        wipe(out);
        return std::unexpected(util::Error("échec de scrypt"));
    }
    return out;
}

std::expected<SpaceKey, util::Error> derive_key(std::string_view passphrase,
                                                std::span<const std::uint8_t> salt) {
    auto normal = nfkc(passphrase);
    if (!normal)
        return std::unexpected(normal.error());
    auto out = scrypt(as_bytes(*normal), salt, 1u << 15, 8, 1, 32);
    // The normalised text is wiped whether or not scrypt succeeded, before its result is even
    // checked.
    wipe(*normal);
    if (!out)
        return std::unexpected(out.error());
    SpaceKey key(std::span<const std::uint8_t, 32>(out->data(), 32));
    // The key now lives only inside SpaceKey; the vector copy is cleansed.
    wipe(*out);
    return key;
}

std::expected<void, util::Error> check_passphrase(std::string_view passphrase) {
    bool lower = false, upper = false, digit = false, ok = true;
    // For example, "Motdepasse12" has 12 code points with lower, upper and digit and passes;
    // "motdepasse12" fails the mix rule.
    std::size_t count = count_and_classify(passphrase, lower, upper, digit, ok);
    if (count < 12)
        return std::unexpected(util::Error("Au moins 12 caractères."));
    if (!lower || !upper || !digit)
        return std::unexpected(util::Error("Mélangez minuscules, majuscules et chiffres."));
    return {};
}

Bytes random_bytes(std::size_t n) {
    Bytes out(n);
    // A zero-length request returns an empty vector without calling the generator.
    if (n > 0 && RAND_bytes(out.data(), static_cast<int>(n)) != 1)
        fatal("no random bytes");
    return out;
}

Bytes seal_with_nonce(const SpaceKey& key, std::span<const std::uint8_t, 12> nonce,
                      std::span<const std::uint8_t> plaintext) {
    // GCM ciphertext has exactly the plaintext's length, so a 5-byte plaintext gives a 37-byte
    // file.
    Bytes out(header + plaintext.size());
    std::memcpy(out.data(), magic.data(), 4);
    std::memcpy(out.data() + 4, nonce.data(), 12);
    CipherCtx c;
    int len = 0;
    // The 12-byte IV length is set between choosing the cipher and giving the key and nonce, as
    // GCM set-up requires.
    if (!c.ctx || EVP_EncryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
        EVP_EncryptInit_ex(c.ctx, nullptr, nullptr, key.bytes().data(), nonce.data()) != 1)
        fatal("AES-GCM set-up failed");
    // An empty plaintext skips the update; `len` stays 0 and the file is just the header.
    if (!plaintext.empty() && EVP_EncryptUpdate(c.ctx, out.data() + header, &len, plaintext.data(),
                                                static_cast<int>(plaintext.size())) != 1)
        fatal("AES-GCM encryption failed");
    int tail = 0;
    // Final writes no bytes for GCM; the 16-byte tag is then stored at offset 16, between the
    // nonce and the ciphertext.
    if (EVP_EncryptFinal_ex(c.ctx, out.data() + header + len, &tail) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_GET_TAG, 16, out.data() + 16) != 1)
        fatal("AES-GCM encryption failed");
    return out;
}

Bytes seal(const SpaceKey& key, std::span<const std::uint8_t> plaintext) {
    Bytes nonce = random_bytes(12);
    return seal_with_nonce(key, std::span<const std::uint8_t, 12>(nonce.data(), 12), plaintext);
}

std::expected<Bytes, util::Error> open_sealed(const SpaceKey& key,
                                              std::span<const std::uint8_t> sealed) {
    // A file too short or without the magic gets its own message, told apart from a wrong key or
    // damaged data.
    if (sealed.size() < header || std::memcmp(sealed.data(), magic.data(), 4) != 0)
        return std::unexpected(util::Error("Fichier non reconnu"));
    const auto failed = [] { return std::unexpected(util::Error("Déchiffrement impossible")); };
    CipherCtx c;
    // The nonce is read from offset 4, where seal_with_nonce put it.
    if (!c.ctx || EVP_DecryptInit_ex(c.ctx, EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_IVLEN, 12, nullptr) != 1 ||
        EVP_DecryptInit_ex(c.ctx, nullptr, nullptr, key.bytes().data(), sealed.data() + 4) != 1)
        return failed();
    const std::size_t n = sealed.size() - header;
    Bytes out(n);
    int len = 0;
    if (n > 0 && EVP_DecryptUpdate(c.ctx, out.data(), &len, sealed.data() + header,
                                   static_cast<int>(n)) != 1) {
        // Decrypted but unverified bytes are wiped on every failure path.
        wipe(out);
        return failed();
    }
    // The library compares the tag; nothing is given out unless it matches.
    if (EVP_CIPHER_CTX_ctrl(c.ctx, EVP_CTRL_GCM_SET_TAG, 16,
                            const_cast<std::uint8_t*>(sealed.data() + 16)) != 1) {
        wipe(out);
        return failed();
    }
    int tail = 0;
    // Final is where a wrong key or any altered byte makes the tag check fail.
    if (EVP_DecryptFinal_ex(c.ctx, out.data() + len, &tail) != 1) {
        wipe(out);
        return failed();
    }
    return out;
}

Bytes gzip_bytes(std::span<const std::uint8_t> bytes, int level) {
    z_stream z{};
    // MAX_WBITS + 16 selects the gzip wrapper instead of zlib's.
    if (deflateInit2(&z, level, Z_DEFLATED, MAX_WBITS + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        fatal("deflateInit2 failed");
    // The whole input goes through one Z_FINISH call, so the buffer is sized to deflateBound plus
    // a margin; if the stream cannot end in one call the process stops.
    Bytes out(deflateBound(&z, bytes.size()) + 32);
    z.next_in = const_cast<Bytef*>(bytes.data());
    z.avail_in = static_cast<uInt>(bytes.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    if (deflate(&z, Z_FINISH) != Z_STREAM_END)
        fatal("deflate failed");
    // Trimmed to the bytes actually produced.
    out.resize(z.total_out);
    deflateEnd(&z);
    return out;
}

namespace {

// Inflates one gzip member. Without `out` it only counts, through a small
// buffer, so that a member that would pass `limit` costs no memory; with
// `out` it writes the whole output there (`limit` is then its size).
std::expected<std::size_t, util::Error> inflate_member(std::span<const std::uint8_t> gz,
                                                       std::uint8_t* out, std::size_t limit) {
    z_stream z{};
    if (inflateInit2(&z, MAX_WBITS + 16) != Z_OK)
        return std::unexpected(util::Error("décompresseur indisponible"));
    z.next_in = const_cast<Bytef*>(gz.data());
    // avail_in is a uInt, so the input length is clamped to UINT_MAX.
    z.avail_in = static_cast<uInt>(std::min<std::size_t>(gz.size(), UINT_MAX));
    std::array<std::uint8_t, 64 * 1024> scratch;
    std::size_t used = 0;
    for (;;) {
        if (out) {
            // One spare byte: a member longer than counted shows as an overrun.
            z.next_out = out + used;
            // The buffer must hold limit + 1 bytes; gunzip_bytes allocates exactly that.
            z.avail_out = static_cast<uInt>(limit + 1 - used);
        } else {
            z.next_out = scratch.data();
            z.avail_out = static_cast<uInt>(scratch.size());
        }
        const uInt before = z.avail_out;
        int rc = inflate(&z, Z_NO_FLUSH);
        used += before - z.avail_out;
        // In counting mode this stops as soon as the total passes the limit. A member inflating to
        // 100 MiB against 64 MiB is dropped after about one 64 KiB chunk beyond the limit.
        if (used > limit) {
            inflateEnd(&z);
            return std::unexpected(util::Error("contenu décompressé trop grand"));
        }
        // Z_STREAM_END ends the first gzip member; any bytes after it are not read.
        if (rc == Z_STREAM_END)
            break;
        if (rc == Z_OK)
            continue;
        // Z_BUF_ERROR here means the input ran out before the member's end.
        std::string text = rc == Z_BUF_ERROR  ? "fin de données inattendue"
                           : z.msg != nullptr ? z.msg
                                              : "données compressées invalides";
        inflateEnd(&z);
        return std::unexpected(util::Error(text));
    }
    inflateEnd(&z);
    return used;
}

} // namespace

std::expected<Bytes, util::Error> gunzip_bytes(std::span<const std::uint8_t> gz,
                                               std::size_t limit) {
    // The size first, then the bytes: the trailer's length cannot be trusted,
    // and growing a buffer by doubling would hold half as much again.
    auto size = inflate_member(gz, nullptr, limit);
    if (!size)
        return std::unexpected(size.error());
    // The extra byte lets the second pass notice output longer than the first pass counted. For a
    // 10-byte member the buffer is 11 bytes and is then resized to 10.
    Bytes out(*size + 1);
    auto written = inflate_member(gz, out.data(), *size);
    if (!written)
        return std::unexpected(written.error());
    out.resize(*written);
    return out;
}

bool verify_check(const SpaceKey& key, std::string_view check) {
    auto sealed = util::base64_decode(check);
    if (!sealed)
        return false;
    auto plain = open_sealed(key, *sealed);
    if (!plain)
        return false;
    // A wrong key already fails inside open_sealed on the tag; this also rejects a check that
    // opens to anything other than the exact 16-byte marker.
    return plain->size() == SPACE_CHECK_MARKER.size() &&
           std::memcmp(plain->data(), SPACE_CHECK_MARKER.data(), SPACE_CHECK_MARKER.size()) == 0;
}

} // namespace sharing
