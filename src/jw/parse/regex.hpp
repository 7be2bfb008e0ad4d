#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct pcre2_real_code_8;

namespace jw::parse {

// One match: byte ranges into the subject; an unset group has start npos.
struct Match {
    struct Span {
        std::size_t start = std::string_view::npos;
        std::size_t end = std::string_view::npos;
    };
    std::vector<Span> spans; // [0] is the whole match

    std::size_t start() const { return spans[0].start; }
    std::size_t end() const { return spans[0].end; }
    std::optional<std::string_view> group(std::string_view subject, std::size_t i) const;
};

// A PCRE2 pattern compiled with UTF and UCP, so that \d, \s, \w, \b and
// caseless matching follow Unicode. A subject that is not valid UTF-8 never
// matches; a scan from a later offset must go over a subject already checked.
class Regex {
  public:
    // Aborts on a pattern that does not compile: every pattern is a constant.
    // `jit` compiles to machine code, worth it for patterns used many times.
    explicit Regex(std::string_view pattern, bool jit = false);
    ~Regex();
    Regex(const Regex&) = delete;
    Regex& operator=(const Regex&) = delete;

    // The first match at or after `offset`; nothing also when the engine
    // gives up (match or depth limit), which only hostile text reaches.
    std::optional<Match> find(std::string_view subject, std::size_t offset = 0) const;
    // A match that starts exactly at `offset`.
    std::optional<Match> match_at(std::string_view subject, std::size_t offset) const;
    bool matches(std::string_view subject) const { return find(subject).has_value(); }
    // Every non-overlapping match replaced by `with`.
    std::string replace_all(std::string_view subject, std::string_view with) const;

  private:
    std::optional<Match> run(std::string_view subject, std::size_t offset, bool anchored) const;
    pcre2_real_code_8* code_;
    std::uint32_t groups_ = 0;
};

} // namespace jw::parse
