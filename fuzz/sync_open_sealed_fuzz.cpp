// Arbitrary bytes opened as a sealed file under a fixed key: refused with one
// of the two texts, never a plaintext. The same bytes as a space check, and a
// real seal of them must open to them again.
#include "sync/sealed.hpp"
#include "util/base64.hpp"

#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::array<std::uint8_t, 32> raw{};
    raw[0] = 7;
    const sharing::SpaceKey key(raw);
    std::span<const std::uint8_t> in(data, size);
    auto r = sharing::open_sealed(key, in);
    if (r)
        std::abort(); // a tag cannot be forged by chance
    if (r.error().message != "Fichier non reconnu" &&
        r.error().message != "Déchiffrement impossible")
        std::abort();
    if (sharing::verify_check(key, std::string(reinterpret_cast<const char*>(data), size)))
        std::abort();
    auto sealed = sharing::seal(key, in);
    auto back = sharing::open_sealed(key, sealed);
    if (!back || *back != sharing::Bytes(data, data + size))
        std::abort();
    return 0;
}
