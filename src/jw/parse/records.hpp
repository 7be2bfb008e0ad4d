#pragma once

#include <nlohmann/json.hpp>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jw::parse {

enum class Section : std::uint8_t { treasures, apply, living };
enum class PartKind : std::uint8_t { talk, gems, reading, student, discussion, living, cbs };

std::string_view to_string(Section s);
std::string_view to_string(PartKind k);

// One numbered part of a midweek programme.
struct WorkbookPart {
    std::uint32_t n = 0;
    Section section = Section::treasures;
    PartKind kind = PartKind::living;
    std::string title;
    std::uint32_t minutes = 0;
    std::optional<std::string> detail;
    bool male_only = false;

    bool operator==(const WorkbookPart&) const = default;
};

// The midweek programme of one week.
struct WorkbookWeek {
    std::string week_of;
    std::string label;
    std::string bible_reading;
    std::array<std::uint32_t, 3> songs{0, 0, 0};
    std::vector<WorkbookPart> parts;
    std::string source;

    bool operator==(const WorkbookWeek&) const = default;
};

// The weekend study of one week.
struct StudyWeek {
    std::string week_of;
    std::string wt_title;
    std::optional<std::uint32_t> wt_song;

    bool operator==(const StudyWeek&) const = default;
};

// The `midweek` value of a programme entry: label, bibleReading, songs,
// parts and source (weekOf is the entry's key, not part of it).
nlohmann::json to_json(const WorkbookWeek& week);
nlohmann::json to_json(const WorkbookPart& part);

} // namespace jw::parse
