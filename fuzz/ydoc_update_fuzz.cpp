// Decodes arbitrary bytes as an update; whatever decodes is applied to a
// document, which is then encoded and read back. The same bytes read as a
// run of length-prefixed updates are applied one transaction each, as
// updates arrive from peers one after the other.
#include "ydoc/doc.hpp"

#include <cstdint>
#include <cstdlib>

namespace {

void check_round_trip(const ydoc::Doc& d) {
    auto state = d.encode_state_as_update();
    if (!ydoc::decode_document(state))
        std::abort(); // what we write is a whole document file
    ydoc::Doc again(2);
    if (!again.apply_update(state, "disk"))
        std::abort(); // what we write must read back
    auto sv = again.read([](const ydoc::ReadTxn& t) { return t.encode_state_vector(); });
    auto diff = d.read([&](const ydoc::ReadTxn& t) { return t.encode_state_as_update(sv); });
    if (!again.apply_update(diff, "sync"))
        std::abort();
    d.read([](const ydoc::ReadTxn& t) {
        for (const char* m : {"people", "programs", "m", "p"})
            (void)t.entries(m);
    });
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (auto u = ydoc::decode_update({data, size})) {
        ydoc::Doc d(1);
        d.write("", [&](ydoc::WriteTxn& t) {
            (void)t.apply(std::move(*u));
            t.set("people", "x", ydoc::Any{std::int64_t{1}});
        });
        check_round_trip(d);
    }
    ydoc::Doc seq(3);
    std::size_t at = 0;
    for (int n = 0; at < size && n < 8; ++n) {
        std::size_t len = data[at++];
        if (len > size - at)
            break;
        (void)seq.apply_update({data + at, len}, "sync");
        at += len;
    }
    check_round_trip(seq);
    return 0;
}
