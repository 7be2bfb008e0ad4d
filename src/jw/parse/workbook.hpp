#pragma once

#include "jw/parse/records.hpp"
#include "util/error.hpp"

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace jw::parse {

// One week per content document of a midweek workbook issue ("mwb").
std::expected<std::vector<WorkbookWeek>, util::Error>
parse_workbook(std::span<const std::uint8_t> epub, std::string_view issue);

std::vector<WorkbookWeek> parse_midweek_documents(const std::vector<std::string>& documents,
                                                  std::string_view issue);

} // namespace jw::parse
