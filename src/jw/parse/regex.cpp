#include "jw/parse/regex.hpp"

#include "util/utf8.hpp"

#include <pcre2.h>

#include <cstdio>
#include <cstdlib>

namespace jw::parse {

std::optional<std::string_view> Match::group(std::string_view subject, std::size_t i) const {
    if (i >= spans.size() || spans[i].start == std::string_view::npos) {
        return std::nullopt;
    }
    return subject.substr(spans[i].start, spans[i].end - spans[i].start);
}

Regex::Regex(std::string_view pattern) {
    int err = 0;
    PCRE2_SIZE at = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                          PCRE2_UTF | PCRE2_UCP, &err, &at, nullptr);
    if (code_ == nullptr) {
        std::fprintf(stderr, "bad pattern constant at %zu\n", static_cast<std::size_t>(at));
        std::abort();
    }
}

Regex::~Regex() {
    pcre2_code_free(code_);
}

std::optional<Match> Regex::run(std::string_view subject, std::size_t offset, bool anchored) const {
    if (offset > subject.size()) {
        return std::nullopt;
    }
    // A scan from the start checks the subject once; later offsets of the same
    // scan skip the check, which would otherwise make a scan quadratic.
    if (offset == 0 && !util::is_valid_utf8(subject)) {
        return std::nullopt;
    }
    pcre2_match_data* data = pcre2_match_data_create_from_pattern(code_, nullptr);
    if (data == nullptr) {
        std::abort();
    }
    std::uint32_t options = PCRE2_NO_UTF_CHECK | (anchored ? PCRE2_ANCHORED : 0);
    int rc = pcre2_match(code_, reinterpret_cast<PCRE2_SPTR>(subject.data()), subject.size(),
                         offset, options, data, nullptr);
    std::optional<Match> out;
    if (rc > 0) {
        Match m;
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
        std::uint32_t pairs = pcre2_get_ovector_count(data);
        m.spans.resize(pairs);
        for (std::uint32_t i = 0; i < pairs; ++i) {
            if (i < static_cast<std::uint32_t>(rc) && ov[2 * i] != PCRE2_UNSET) {
                m.spans[i] = {ov[2 * i], ov[2 * i + 1]};
            }
        }
        out = std::move(m);
    }
    pcre2_match_data_free(data);
    return out;
}

std::optional<Match> Regex::find(std::string_view subject, std::size_t offset) const {
    return run(subject, offset, false);
}

std::optional<Match> Regex::match_at(std::string_view subject, std::size_t offset) const {
    return run(subject, offset, true);
}

std::string Regex::replace_all(std::string_view subject, std::string_view with) const {
    std::string out;
    out.reserve(subject.size());
    std::size_t pos = 0;
    while (pos <= subject.size()) {
        auto m = find(subject, pos);
        if (!m) {
            break;
        }
        out.append(subject.substr(pos, m->start() - pos));
        out.append(with);
        if (m->end() == m->start()) {
            // An empty match: copy one character and go on after it.
            if (m->end() >= subject.size()) {
                pos = subject.size() + 1;
                break;
            }
            std::size_t next = m->end() + 1;
            while (next < subject.size() &&
                   (static_cast<unsigned char>(subject[next]) & 0xC0) == 0x80) {
                ++next;
            }
            out.append(subject.substr(m->end(), next - m->end()));
            pos = next;
        } else {
            pos = m->end();
        }
    }
    if (pos < subject.size()) {
        out.append(subject.substr(pos));
    }
    return out;
}

} // namespace jw::parse
