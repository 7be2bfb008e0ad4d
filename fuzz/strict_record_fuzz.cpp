// Arbitrary text read as a record two ways: straight from the text (which
// keeps only the record's own members) and through the whole tree. Both must
// give the same record or the same error.
#include "../tests/scalars_record.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    if (read_scalars_from_text(text) != read_scalars_from_tree(text))
        std::abort();
    return 0;
}
