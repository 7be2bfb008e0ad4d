// Decodes arbitrary bytes as an update; whatever decodes is applied to a
// document, which is then encoded and read back.
#include "ydoc/doc.hpp"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    auto u = ydoc::decode_update({data, size});
    if (!u)
        return 0;
    ydoc::Doc d(1);
    d.write("", [&](ydoc::WriteTxn& t) {
        (void)t.apply(std::move(*u));
        t.set("people", "x", ydoc::Any{std::int64_t{1}});
    });
    auto state = d.encode_state_as_update();
    ydoc::Doc again(2);
    if (!again.apply_update(state, "disk"))
        std::abort(); // what we write must read back
    d.read([](const ydoc::ReadTxn& t) {
        for (const char* m : {"people", "programs", "m", "p"})
            (void)t.entries(m);
    });
    return 0;
}
