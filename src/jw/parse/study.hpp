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

// One study per study article of a study edition issue ("w").
std::expected<std::vector<StudyWeek>, util::Error>
parse_study_edition(std::span<const std::uint8_t> epub, std::string_view issue);

std::vector<StudyWeek> parse_study_documents(const std::vector<std::string>& documents,
                                             std::string_view issue);

} // namespace jw::parse
