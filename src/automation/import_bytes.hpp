#pragma once

#include "docstore/doc_store.hpp"
#include "util/error.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string_view>

namespace automation {

// Parses an EPUB issue and writes its weeks; the number of weeks written.
std::expected<std::size_t, util::Error> import_bytes(docstore::DocStore& doc, std::string_view pub,
                                                     std::string_view issue,
                                                     std::span<const std::uint8_t> bytes);

} // namespace automation
