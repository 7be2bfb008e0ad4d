#pragma once

#include "docstore/doc_store.hpp"
#include "util/error.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>

namespace automation {

// Parses an EPUB issue and writes its weeks; the number of weeks written (0
// when every week read was already there). A file in which no week can be
// read is refused, naming `file`: it is not up to date.
std::expected<std::size_t, util::Error> import_bytes(docstore::DocStore& doc, std::string_view pub,
                                                     std::string_view issue,
                                                     std::span<const std::uint8_t> bytes,
                                                     std::string_view file);

// "Aucune semaine trouvée dans <file>".
std::string no_week_text(std::string_view file);

} // namespace automation
