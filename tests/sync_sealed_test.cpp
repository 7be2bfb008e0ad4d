/*
 * Exercises the sealing layer through fixed-value and edge-case tests: scrypt and derive_key
 * against known outputs, NFKC normalisation and the passphrase rules, the sealed-file format, gzip
 * with an output bound, and the space check marker. Helpers in the anonymous namespace build
 * repeatable keys and render bytes as lowercase hex, so results compare as strings. The sealed
 * layout the tests rely on is a four-byte magic, a twelve-byte nonce, the ciphertext and a
 * sixteen-byte tag, so a sealed file is 32 bytes longer than its plaintext. Error messages are
 * compared as exact French strings, so rewording them breaks these tests.
 */
#include "sync/sealed.hpp"

#include "gzip_of_zeros.hpp"
#include "peak_resident.hpp"
#include "util/base64.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <fstream>
#include <vector>

#include <string>

using namespace sharing;

namespace {

// Writes each byte as two lowercase hex digits, high nibble first: 0xab becomes "ab", and an empty
// span gives an empty string.
std::string hex(std::span<const std::uint8_t> b) {
    static const char* d = "0123456789abcdef";
    std::string s;
    for (auto c : b) {
        s += d[c >> 4];
        s += d[c & 15];
    }
    return s;
}

// Every one of the 32 key bytes equals fill, so key_of(3) and key_of(4) are distinct keys that
// stay the same on every run.
SpaceKey key_of(std::uint8_t fill) {
    std::array<std::uint8_t, 32> k;
    k.fill(fill);
    return SpaceKey(k);
}

// Copies the characters byte for byte, with no terminator added.
Bytes bytes(std::string_view s) {
    return Bytes(s.begin(), s.end());
}

} // namespace

TEST(Scrypt, MatchesRfc7914AndTheSpaceParameters) {
    struct Case {
        std::string password, salt;
        std::uint64_t n;
        std::uint32_t r, p;
        std::size_t len;
        std::string expected;
    };
    // Each row holds the password, salt, cost n, block size r, parallelism p, output length and
    // expected hex; the first two rows test the primitive alone.
    const Case cases[] = {
        {"", "", 16, 1, 1, 64,
         "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442fcd0069ded0948f8326a75"
         "3a0fc81f17e8d3e0fb2e0d3628cf35e20c38d18906"},
        {"password", "NaCl", 1024, 8, 16, 64,
         "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b3731622eaf30d92e22a3886ff109"
         "279d9830dac727afb94a83ee6d8360cbdfa2cc0640"},
        {"password", "NaCl", 32768, 8, 1, 32,
         "3fa85118fffe9732da7f4c63ef61f5c6458144d036401f8829dd4e5b2c50c51f"},
    };
    for (const auto& c : cases) {
        auto out = scrypt(as_bytes(c.password), as_bytes(c.salt), c.n, c.r, c.p, c.len);
        // Dereferencing a failed result below would be undefined, hence ASSERT rather than EXPECT.
        ASSERT_TRUE(out);
        EXPECT_EQ(hex(*out), c.expected);
    }
    // derive_key is the last case.
    auto key = derive_key("password", as_bytes("NaCl"));
    ASSERT_TRUE(key);
    EXPECT_EQ(hex(key->bytes()),
              "3fa85118fffe9732da7f4c63ef61f5c6458144d036401f8829dd4e5b2c50c51f");
}

TEST(DeriveKey, NormalisesCompatibilityFormsOnly) {
    const Bytes salt(16, 7);
    // All passphrases share one salt, so equal hex means normalisation mapped both inputs to the
    // same text.
    auto k = [&](std::string_view p) { return hex(derive_key(p, salt)->bytes()); };
    EXPECT_EQ(k("\xef\xac\x81nal-Key-2024"), k("final-Key-2024")); // ligature fi
    EXPECT_EQ(k("\xef\xbc\xa1"
                "bc-def-12345"),
              k("Abc-def-12345")); // full-width A
    // Compatibility folding must not trim whitespace or fold case: a leading or trailing space, or
    // a lower-case first letter, gives a different key.
    EXPECT_NE(k(" Abc-def-12345"), k("Abc-def-12345"));
    EXPECT_NE(k("Abc-def-12345 "), k("Abc-def-12345"));
    EXPECT_NE(k("abc-def-12345"), k("Abc-def-12345"));
}

TEST(Nfkc, KeepsAnEmbeddedNul) {
    // The explicit length is needed because the literal holds a NUL; building from the pointer
    // alone would stop after 'a'.
    const std::string with_nul("a\0\xef\xac\x81", 5);
    auto n = nfkc(with_nul);
    ASSERT_TRUE(n);
    // The NUL survives and the ligature becomes two letters, giving four bytes.
    EXPECT_EQ(*n, std::string("a\0fi", 4));
    // Composition also applies: e followed by a combining acute becomes one precomposed character.
    EXPECT_EQ(*nfkc("e\xcc\x81"), "\xc3\xa9"); // composed
}

TEST(CheckPassphrase, CountsScalarValuesAndUnicodeCase) {
    const std::string short_text = "Au moins 12 caractères.";
    const std::string mix = "Mélangez minuscules, majuscules et chiffres.";
    // Each pair is a passphrase and the exact message expected, empty when it must pass; length is
    // counted in scalar values rather than bytes, and case and digits come from Unicode properties
    // rather than ASCII ranges.
    const std::pair<std::string, std::string> cases[] = {
        {"Abcdefghij1", short_text}, // 11
        {"Abcdefghijk1", ""},        // 12
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\x89"
         "1",
         ""}, // é×10 É 1: 12 chars
        {"\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9\xc3\xa9"
         "1",
         short_text},                  // 6 chars, 11 bytes
        {"abcdefghijkL", mix},         // no digit
        {"abcdefghijk\xd9\xa3L", mix}, // Arabic-Indic digit only
        {"abcdefghijk1", mix},         // no upper
        {"ABCDEFGHIJK1", mix},         // no lower
        {"\xc3\x9f\xc3\x9f\xc3\x9f\xc3\x9f\xc3\x9f\xc3\x9f\xc3\x9f\xc3\x9f\xc3\x9f\xc3\x9fZ1",
         ""}, // ß
        {"\xc2\xaa\xc2\xaa\xc2\xaa\xc2\xaa\xc2\xaa\xc2\xaa\xc2\xaa\xc2\xaa\xc2\xaa\xc2\xaaZ1",
         ""}, // ª
        {"abcdefghij\xe2\x92\xb6"
         "1",
         ""}, // Ⓐ is upper-case
        {"abcdefghij\xc7\x85"
         "1",
         mix},                  // ǅ is neither
        {"           Aa1", ""}, // spaces count
    };
    for (const auto& [pass, error] : cases) {
        auto r = check_passphrase(pass);
        // Streamed text is built only when the expectation fails, so r.error() is read only when r
        // holds an error.
        if (error.empty())
            EXPECT_TRUE(r) << pass << " " << r.error().message;
        else {
            ASSERT_FALSE(r) << pass;
            EXPECT_EQ(r.error().message, error) << pass;
        }
    }
}

TEST(Sealed, MatchesThePublishedGcmVectors) {
    // A zero nonce makes the output fixed so it can be compared with known bytes; seal picks a
    // fresh nonce itself, as the next test shows.
    const std::array<std::uint8_t, 12> nonce{};
    const SpaceKey zero = key_of(0);
    Bytes s = seal_with_nonce(zero, nonce, Bytes(16, 0));
    // Sixteen plaintext bytes give 48: four magic, twelve nonce, sixteen ciphertext and sixteen
    // tag, matching the offsets checked next.
    ASSERT_EQ(s.size(), 48u);
    EXPECT_EQ(std::string(s.begin(), s.begin() + 4), "QVK1");
    EXPECT_EQ(hex(std::span(s).subspan(4, 12)), "000000000000000000000000");
    EXPECT_EQ(hex(std::span(s).subspan(16, 16)), "d0d1c8a799996bf0265b98b5d48ab919");
    EXPECT_EQ(hex(std::span(s).subspan(32)), "cea7403d4d606b6e074ec5d3baf39d18");
    Bytes empty = seal_with_nonce(zero, nonce, {});
    // With no plaintext only the header and tag remain: the magic's hex, 24 zero digits for the
    // nonce, then the tag.
    EXPECT_EQ(hex(empty), "51564b31" + std::string(24, '0') + "530f8afbc74536b9a963b4f1c4cb738b");
    EXPECT_EQ(*open_sealed(zero, s), Bytes(16, 0));
}

TEST(Sealed, OpensOnlyUntouchedFilesUnderTheirKey) {
    const SpaceKey k = key_of(3);
    const Bytes plain = bytes("the whole document");
    Bytes s = seal(k, plain);
    EXPECT_EQ(s.size(), plain.size() + 32);
    EXPECT_NE(seal(k, plain), s); // a new nonce every time
    EXPECT_EQ(*open_sealed(k, seal(k, plain)), plain);
    EXPECT_EQ(*open_sealed(k, s), plain);
    // Flipping the low bit of each byte in turn: damage in the first four bytes is reported as an
    // unrecognised file, and damage anywhere else, nonce and tag included, as a failed decryption.
    for (std::size_t i = 0; i < s.size(); ++i) {
        Bytes t = s;
        t[i] ^= 0x01;
        auto r = open_sealed(k, t);
        ASSERT_FALSE(r) << i;
        EXPECT_EQ(r.error().message, i < 4 ? "Fichier non reconnu" : "Déchiffrement impossible");
    }
    EXPECT_EQ(open_sealed(key_of(4), s).error().message, "Déchiffrement impossible");
    // Removing or adding a trailing byte moves where the tag is read from, so authentication fails
    // rather than the format check.
    Bytes cut(s.begin(), s.end() - 1);
    EXPECT_EQ(open_sealed(k, cut).error().message, "Déchiffrement impossible");
    Bytes longer = s;
    longer.push_back(0);
    EXPECT_EQ(open_sealed(k, longer).error().message, "Déchiffrement impossible");
    Bytes e = seal(k, {});
    EXPECT_EQ(e.size(), 32u);
    EXPECT_EQ(*open_sealed(k, e), Bytes{});
    // Thirty-one bytes are fewer than magic, nonce and tag together, so the input is refused as
    // unrecognised before any decryption; a different version magic gets the same message.
    EXPECT_EQ(open_sealed(k, Bytes(e.begin(), e.end() - 1)).error().message, "Fichier non reconnu");
    EXPECT_EQ(open_sealed(k, bytes("QVK2" + std::string(40, 'x'))).error().message,
              "Fichier non reconnu");
}

TEST(Gzip, WritesAPlainHeaderAndRoundTrips) {
    // Even empty input yields a 10-byte header and an 8-byte trailer, hence the 18-byte minimum.
    for (std::string s : {std::string(), std::string("a"), std::string(100000, 'z')}) {
        Bytes gz = gzip_bytes(as_bytes(s));
        ASSERT_GE(gz.size(), 18u);
        // Magic, deflate, no flags, mtime 0, no extra flags at level 6, Unix.
        EXPECT_EQ(hex(std::span(gz).first(10)), "1f8b0800000000000003");
        auto back = gunzip_bytes(gz);
        ASSERT_TRUE(back);
        EXPECT_EQ(std::string(back->begin(), back->end()), s);
    }
}

TEST(Gzip, RefusesTruncatedAndDamagedInput) {
    Bytes gz = gzip_bytes(as_bytes(std::string(5000, 'q') + "tail"));
    // Cuts land at the start, inside the header, at its end, mid-stream, before the trailer and
    // one byte short; each must fail rather than return partial data.
    for (std::size_t cut : {std::size_t(0), std::size_t(5), std::size_t(10), gz.size() / 2,
                            gz.size() - 8, gz.size() - 1}) {
        auto r = gunzip_bytes(std::span(gz).first(cut));
        EXPECT_FALSE(r) << cut;
    }
    Bytes bad = gz;
    // The trailer is a four-byte CRC-32 followed by a four-byte length, so size minus 6 falls
    // inside the checksum.
    bad[bad.size() - 6] ^= 0xff; // checksum
    EXPECT_FALSE(gunzip_bytes(bad));
    EXPECT_FALSE(gunzip_bytes(as_bytes("not gzip at all")));
}

TEST(Gzip, StopsAtTheOutputBound) {
    const struct {
        std::size_t size, limit;
        bool accepted;
    } cases[] = {{1000, 1000, true}, {1001, 1000, false},   {0, 0, true},
                 {1, 0, false},      {70000, 65536, false}, {65536, 65536, true}};
    for (const auto& c : cases) {
        auto r = gunzip_bytes(gzip_of_zeros(c.size), c.limit);
        EXPECT_EQ(r.has_value(), c.accepted) << c.size << " / " << c.limit;
        if (r)
            EXPECT_EQ(r->size(), c.size);
        else
            EXPECT_EQ(r.error().message, "contenu décompressé trop grand");
    }
}

TEST(Gzip, ABombIsRefusedWithoutTakingItsSize) {
    // About 1 MB that would give 1 GiB, its trailer telling the truth.
    const Bytes bomb = gzip_of_zeros(std::size_t{1} << 30);
    ASSERT_LT(bomb.size(), 1100000u);
    // Peak resident memory is sampled around the call; growth under 32 MiB shows the output was
    // never allocated at the size the trailer declares.
    const long before = peak_resident_kib();
    auto r = gunzip_bytes(bomb);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "contenu décompressé trop grand");
    EXPECT_LT(peak_resident_kib() - before, 32 * 1024) << "KiB";
    // Just under the bound it is read whole.
    auto under = gunzip_bytes(gzip_of_zeros(max_gunzip_size));
    ASSERT_TRUE(under);
    EXPECT_EQ(under->size(), max_gunzip_size);
}

TEST(VerifyCheck, TrueOnlyForTheMarkerUnderTheKey) {
    const SpaceKey k = key_of(9);
    // verify_check must decode the base64, open it under the key and compare the plaintext with
    // the marker exactly.
    const std::string good = util::base64_encode(seal(k, as_bytes(SPACE_CHECK_MARKER)));
    EXPECT_TRUE(verify_check(k, good));
    EXPECT_FALSE(verify_check(key_of(8), good));
    // A string one character short, or one that is not base64 at all, yields false rather than an
    // error.
    EXPECT_FALSE(verify_check(k, good.substr(1)));
    EXPECT_FALSE(verify_check(k, "not base64!"));
    // These plaintexts open correctly under the right key but differ from the marker, so
    // successful decryption alone is not enough.
    EXPECT_FALSE(verify_check(k, util::base64_encode(seal(k, as_bytes("QUORVEL-SPACE-V2")))));
    EXPECT_FALSE(verify_check(k, util::base64_encode(seal(k, as_bytes("QUORVEL-SPACE-V1x")))));
    // Sixty-four base64 characters are 48 bytes: 32 bytes of framing plus a 16-byte marker.
    EXPECT_EQ(good.size(), 64u);
}
