#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace jw::parse {

// The elements of a content document, flattened in document order once the
// HTML5 parse is done, so that no walk over them recurses.
class HtmlDoc {
  public:
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

    struct Element {
        std::string tag;                 // lower-case local name
        std::string cls;                 // raw class attribute, empty when absent
        std::size_t parent = npos;       // npos when the parent is no element
        std::size_t prev_sibling = npos; // nearest preceding sibling element
        std::size_t text_begin = 0;      // element text, as a range of all_text
        std::size_t text_end = 0;
        bool block_below = false; // some descendant matches the leaf selector
    };

    // Nothing when the document is nested deeper, or has more tags, than the
    // bounds below: such a document is unreadable.
    static std::optional<HtmlDoc> parse(std::string_view html);

    const std::vector<Element>& elements() const { return elements_; }
    // The element's text: every text node below it, in order, no separator.
    // Counts what it hands out against the document's reading budget.
    std::string_view text(std::size_t i) const;
    // True once the texts handed out pass several times the document's own
    // text: only nested hostile markup gets there, and its reading stops.
    bool budget_spent() const { return handed_out_ > budget_; }

    // The first element of the given tag (document order), and the next ones.
    std::vector<std::size_t> select(std::initializer_list<std::string_view> tags) const;

  private:
    std::string all_text_;
    std::vector<Element> elements_;
    mutable std::size_t handed_out_ = 0;
    std::size_t budget_ = 0;
};

// Nesting and tag bounds, decided on the raw text before the HTML parser runs
// (the parser slows with the square of the depth and frees its tree by
// recursion).
inline constexpr std::size_t max_html_depth = 512;
inline constexpr std::size_t max_html_tags = 20000; // start tags, and end tags

bool html_within_bounds(std::string_view html);

bool is_block_tag(std::string_view tag);

// The leaf text blocks: elements of "h1, h2, h3, h4, p, div, li" with no such
// element below them and no note class on them or on a block parent.
std::vector<std::size_t> leaf_blocks(const HtmlDoc& doc);

} // namespace jw::parse
