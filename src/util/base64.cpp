/*
 * Encodes bytes as padded standard base64 and decodes it strictly. Encoding writes straight into
 * room resized onto the output. Decoding checks each four-character group against a lookup table
 * and refuses the text at the first fault, giving only the position.
 */
#include "util/base64.hpp"

#include <array>

namespace util {

namespace {

constexpr char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Every byte outside the alphabet, '=' included, maps to -1, so padding met anywhere the decoder
// does not expect it fails as a forbidden character.
constexpr std::array<std::int8_t, 256> make_table() {
    std::array<std::int8_t, 256> t{};
    for (auto& v : t)
        v = -1;
    for (int i = 0; i < 64; ++i)
        t[static_cast<unsigned char>(alphabet[i])] = static_cast<std::int8_t>(i);
    return t;
}
constexpr auto table = make_table();

Error at(std::string_view what, std::size_t offset) {
    return Error(std::string(what) + " à la position " + std::to_string(offset));
}

} // namespace

void base64_append(std::string& out, std::span<const std::uint8_t> bytes) {
    std::size_t at = out.size();
    // Every started group of three bytes takes four characters: five bytes give (5 + 2) / 3 * 4 =
    // 8.
    out.resize(at + (bytes.size() + 2) / 3 * 4);
    char* o = out.data() + at;
    std::size_t i = 0;
    for (; i + 3 <= bytes.size(); i += 3) {
        // Three bytes fill 24 bits, read back as four 6-bit indices from the top.
        std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
        *o++ = alphabet[(v >> 18) & 63];
        *o++ = alphabet[(v >> 12) & 63];
        *o++ = alphabet[(v >> 6) & 63];
        *o++ = alphabet[v & 63];
    }
    // One or two leftover bytes are zero-filled on the right and padded to four characters with
    // '=' signs.
    std::size_t rest = bytes.size() - i;
    if (rest == 1) {
        std::uint32_t v = bytes[i] << 16;
        *o++ = alphabet[(v >> 18) & 63];
        *o++ = alphabet[(v >> 12) & 63];
        *o++ = '=';
        *o++ = '=';
    } else if (rest == 2) {
        std::uint32_t v = (bytes[i] << 16) | (bytes[i + 1] << 8);
        *o++ = alphabet[(v >> 18) & 63];
        *o++ = alphabet[(v >> 12) & 63];
        *o++ = alphabet[(v >> 6) & 63];
        *o++ = '=';
    }
}

std::string base64_encode(std::span<const std::uint8_t> bytes) {
    std::string out;
    base64_append(out, bytes);
    return out;
}

std::string base64_encode(std::string_view bytes) {
    return base64_encode(
        std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()));
}

std::expected<std::vector<std::uint8_t>, Error> base64_decode(std::string_view text) {
    if (text.size() % 4 != 0)
        return std::unexpected(Error("base64 invalide : longueur " + std::to_string(text.size()) +
                                     " non multiple de 4"));
    std::vector<std::uint8_t> out;
    out.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        std::size_t pad = 0;
        // Padding is looked for only in the final group: one '=' at the end means one missing
        // byte, two mean two.
        if (last) {
            if (text[i + 3] == '=')
                pad = text[i + 2] == '=' ? 2 : 1;
        }
        std::uint32_t v = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            // A padded position shifts in zero bits, so v still holds 24 bits and the bytes sit
            // where full groups put them.
            if (k >= 4 - pad) {
                v <<= 6;
                continue;
            }
            std::int8_t d = table[static_cast<unsigned char>(text[i + k])];
            if (d < 0)
                return std::unexpected(at("base64 invalide : caractère interdit", i + k));
            v = (v << 6) | static_cast<std::uint32_t>(d);
        }
        out.push_back(static_cast<std::uint8_t>(v >> 16));
        if (pad < 2)
            out.push_back(static_cast<std::uint8_t>(v >> 8));
        if (pad < 1)
            out.push_back(static_cast<std::uint8_t>(v));
        // Bits below the last whole byte must be zero, so one text per value.
        if ((pad == 1 && (v & 0xFF) != 0) || (pad == 2 && (v & 0xFFFF) != 0))
            return std::unexpected(at("base64 invalide : dernier symbole", i + 3 - pad));
    }
    return out;
}

} // namespace util
