#include "jw/parse/regex.hpp"

#include <pcre2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>

namespace jw::parse {

std::optional<std::string_view> Match::group(std::string_view subject, std::size_t i) const {
    if (i >= spans.size() || spans[i].start == std::string_view::npos) {
        return std::nullopt;
    }
    return subject.substr(spans[i].start, spans[i].end - spans[i].start);
}

Regex::Regex(std::string_view pattern, bool jit) {
    int err = 0;
    PCRE2_SIZE at = 0;
    code_ = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                          PCRE2_UTF | PCRE2_UCP, &err, &at, nullptr);
    if (code_ == nullptr) {
        std::fprintf(stderr, "bad pattern constant at %zu\n", static_cast<std::size_t>(at));
        std::abort();
    }
    // The compiled machine code is several times faster; without it (JIT not
    // available) the interpreter gives the same results.
    if (jit) {
        (void)pcre2_jit_compile(code_, PCRE2_JIT_COMPLETE);
    }
    if (pcre2_pattern_info(code_, PCRE2_INFO_CAPTURECOUNT, &groups_) != 0 || groups_ >= 16) {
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
    // One match block per thread, large enough for every pattern's groups.
    thread_local std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> block(
        pcre2_match_data_create(16, nullptr), &pcre2_match_data_free);
    pcre2_match_data* data = block.get();
    if (data == nullptr) {
        std::abort();
    }
    // A scan from the start has the engine check the whole subject once (an
    // invalid one never matches); later offsets of the same scan skip the
    // check, which would otherwise make a scan quadratic.
    std::uint32_t options = (offset > 0 ? PCRE2_NO_UTF_CHECK : 0) | (anchored ? PCRE2_ANCHORED : 0);
    auto subject_ptr = reinterpret_cast<PCRE2_SPTR>(subject.data());
    int rc = pcre2_match(code_, subject_ptr, subject.size(), offset, options, data, nullptr);
    if (rc == PCRE2_ERROR_JIT_STACKLIMIT) {
        // The machine code ran out of its small stack: the interpreter decides.
        rc = pcre2_match(code_, subject_ptr, subject.size(), offset, options | PCRE2_NO_JIT, data,
                         nullptr);
    }
    std::optional<Match> out;
    if (rc > 0) {
        Match m;
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data);
        std::uint32_t pairs = std::min(pcre2_get_ovector_count(data), groups_ + 1);
        m.spans.resize(pairs);
        for (std::uint32_t i = 0; i < pairs; ++i) {
            if (i < static_cast<std::uint32_t>(rc) && ov[2 * i] != PCRE2_UNSET) {
                m.spans[i] = {ov[2 * i], ov[2 * i + 1]};
            }
        }
        out = std::move(m);
    }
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
