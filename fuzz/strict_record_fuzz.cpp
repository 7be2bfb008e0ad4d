// Arbitrary text read as a record two ways: straight from the text (which
// keeps only the record's own members) and through the whole tree. Both must
// give the same record or the same error.
#include "util/strict_json.hpp"

#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

struct Scalars {
    std::string name = "default";
    bool on = true;
    std::uint32_t count = 7;
    std::optional<std::string> note;
    std::string must;
    bool operator==(const Scalars&) const = default;
};

template <typename Read> std::expected<Scalars, util::Error> read_scalars(Read read) {
    Scalars s;
    auto r = read(std::initializer_list<util::Field>{
        util::field("must", s.must, util::Missing::Required), util::field("name", s.name),
        util::field("on", s.on), util::field("count", s.count), util::field("note", s.note)});
    if (!r)
        return std::unexpected(r.error());
    return s;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto tree = read_scalars([&](std::initializer_list<util::Field> fields) {
        auto node = util::parse_strict_json(text);
        return node ? util::read_record(*node, "Scalars", 1, fields)
                    : std::expected<void, util::Error>(std::unexpected(node.error()));
    });
    auto direct = read_scalars([&](std::initializer_list<util::Field> fields) {
        return util::read_record_text(text, "Scalars", 1, fields);
    });
    if (direct != tree)
        std::abort();
    return 0;
}
