// Arbitrary text read as space.json; what is accepted is written again and
// must read back equal.
#include "sync/records.hpp"

#include <cmath>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto s = sharing::parse_space_file(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!s || !std::isfinite(s->created_at))
        return 0;
    auto again = sharing::parse_space_file(sharing::space_file_text(*s));
    if (!again || *again != *s)
        std::abort();
    return 0;
}
