// Arbitrary text read as the journal of unseen writes, as a start reads
// unseen-writes.json: it is refused or read; what is read writes back to the
// same text, and merging each entry's values against each other never fails.
#include "docstore/merge3.hpp"
#include "docstore/write_journal.hpp"

#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    auto journal = docstore::WriteJournal::from_text(text);
    if (!journal)
        return 0;
    const std::string once = journal->to_text();
    auto again = docstore::WriteJournal::from_text(once);
    if (!again || again->to_text() != once)
        std::abort();
    for (const docstore::JournalEntry* e : journal->entries()) {
        const nlohmann::json theirs = e->known.empty() ? nlohmann::json() : e->known.back().value;
        (void)docstore::merge3(e->map, e->base, e->mine, theirs, e->at);
    }
    return 0;
}
