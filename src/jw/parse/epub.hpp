#pragma once

#include "util/error.hpp"

#include <cstddef>
#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace jw::parse {

inline constexpr std::string_view EPUB_UNREADABLE = "EPUB illisible";

// Bounds of an EPUB read; real issues stay far below them.
inline constexpr std::size_t max_entry_bytes = 8u << 20;     // one decoded entry
inline constexpr std::size_t max_package_bytes = 2u << 20;   // container and package
inline constexpr std::size_t max_decoded_bytes = 32u << 20;  // all decoded entries
inline constexpr std::size_t max_document_bytes = 32u << 20; // the document list
inline constexpr std::size_t max_entries = 10000;
inline constexpr std::size_t max_spine = 5000;

// The XHTML content documents of an EPUB held in memory, in spine order,
// without navigation, cover and extracted pages. Entries are looked up by
// name and never written anywhere. "EPUB illisible" when the bytes are no ZIP
// archive, or when the archive passes the bounds above.
std::expected<std::vector<std::string>, util::Error>
epub_documents(std::span<const std::uint8_t> bytes);

} // namespace jw::parse
