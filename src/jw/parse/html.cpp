/*
 * Decides from the raw markup, before any parse, whether a content document stays within the depth
 * and tag bounds. It does so with a scanner that follows the HTML5 tokenizer and tree builder only
 * as far as needed to track which elements stay open. Accepted markup is parsed with gumbo, and
 * the tree is flattened by an explicit stack of frames into one vector of elements and one buffer
 * of all text. Each element records its parent, its previous sibling element and a byte range of
 * that buffer covering all its descendant text. leaf_blocks later filters that vector without any
 * recursion.
 */
#include "jw/parse/html.hpp"

#include "jw/parse/text.hpp"

#include <gumbo.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace jw::parse {

namespace {

bool ascii_alpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
// The five characters the HTML tokenizer separates attributes with; a vertical tab is not among
// them.
bool html_space(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r';
}

// Linear search: the sets are small constants.
template <std::size_t N>
bool one_of(std::string_view name, const std::array<std::string_view, N>& set) {
    return std::find(set.begin(), set.end(), name) != set.end();
}

// Elements without end tags: their start tag never enters the open stack, so they add no depth.
constexpr std::array<std::string_view, 16> void_tags{
    "area", "base", "br",    "col",    "embed", "hr",  "img",    "input",
    "link", "meta", "param", "source", "track", "wbr", "keygen", "basefont"};
// Formatting elements are counted a second time against the depth, since the tree builder can
// recreate them inside later elements.
constexpr std::array<std::string_view, 14> formatting_tags{
    "a",    "b", "big",   "code",   "em",     "font", "i",
    "nobr", "s", "small", "strike", "strong", "tt",   "u"};
// The tokenizer reads the content of these as text, so markup inside them opens nothing and the
// scanner jumps to their end tag.
constexpr std::array<std::string_view, 8> raw_text_tags{"script", "style",  "textarea", "title",
                                                        "xmp",    "iframe", "noembed",  "noframes"};

// Elements that an end tag of another name does not close through.
bool is_special(std::string_view name) {
    static constexpr std::string_view special[] = {
        "address", "applet",     "area",     "article",    "aside",     "base",     "basefont",
        "bgsound", "blockquote", "body",     "br",         "button",    "caption",  "center",
        "col",     "colgroup",   "dd",       "details",    "dir",       "div",      "dl",
        "dt",      "embed",      "fieldset", "figcaption", "figure",    "footer",   "form",
        "frame",   "frameset",   "h1",       "h2",         "h3",        "h4",       "h5",
        "h6",      "head",       "header",   "hgroup",     "hr",        "html",     "iframe",
        "img",     "input",      "keygen",   "li",         "link",      "listing",  "main",
        "marquee", "menu",       "meta",     "nav",        "noembed",   "noframes", "noscript",
        "object",  "ol",         "p",        "param",      "plaintext", "pre",      "script",
        "section", "select",     "source",   "style",      "summary",   "table",    "tbody",
        "td",      "template",   "textarea", "tfoot",      "th",        "thead",    "title",
        "tr",      "track",      "ul",       "wbr",        "xmp",       "svg"};
    return std::find(std::begin(special), std::end(special), name) != std::end(special);
}

// Compares lower-cased bytes of `s` from `at` against `prefix`, which must already be lower case;
// needs at <= s.size(), and the subtraction form of the length test cannot overflow.
bool starts_with_ci(std::string_view s, std::size_t at, std::string_view prefix) {
    if (s.size() - at < prefix.size()) {
        return false;
    }
    for (std::size_t k = 0; k < prefix.size(); ++k) {
        if (std::tolower(static_cast<unsigned char>(s[at + k])) != prefix[k]) {
            return false;
        }
    }
    return true;
}

// Reads a tag from `i` (just after its name) to after its closing ">", going
// over quoted attribute values as the HTML tokenizer does. Sets
// `self_closing` for "/>". Returns the end of the text when the tag is cut off.
std::size_t skip_tag(std::string_view s, std::size_t i, bool& self_closing) {
    self_closing = false;
    const std::size_t n = s.size();
    while (i < n) {
        char c = s[i];
        if (html_space(c)) {
            ++i;
        } else if (c == '>') {
            return i + 1;
        } else if (c == '/') {
            ++i;
            if (i < n && s[i] == '>') {
                self_closing = true;
                return i + 1;
            }
        } else {
            // Attribute name (its first character may be "=").
            ++i;
            // The name ends at whitespace, "/", ">" or "=", so "=" only counts as a name character
            // in first position.
            while (i < n && !html_space(s[i]) && s[i] != '/' && s[i] != '>' && s[i] != '=') {
                ++i;
            }
            while (i < n && html_space(s[i])) {
                ++i;
            }
            if (i < n && s[i] == '=') {
                ++i;
                while (i < n && html_space(s[i])) {
                    ++i;
                }
                // A ">" inside quotes does not end the tag: `<a title="x>y">` is read through to
                // its last ">".
                if (i < n && (s[i] == '"' || s[i] == '\'')) {
                    std::size_t close = s.find(s[i], i + 1);
                    // An unclosed quote swallows the rest of the text.
                    if (close == std::string_view::npos) {
                        return n;
                    }
                    i = close + 1;
                } else {
                    // An unquoted value keeps a "/", so `<a href=x/>` is not self-closing.
                    while (i < n && !html_space(s[i]) && s[i] != '>') {
                        ++i;
                    }
                }
            }
        }
    }
    return n;
}

// Reads the tag name at `i`, lowering ASCII letters, and leaves `i` just after it; callers have
// already checked that a letter starts it.
std::string lower_name(std::string_view s, std::size_t& i) {
    std::string name;
    while (i < s.size() && !html_space(s[i]) && s[i] != '/' && s[i] != '>') {
        name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(s[i]))));
        ++i;
    }
    return name;
}

} // namespace

bool html_within_bounds(std::string_view s) {
    // Names of the elements the parser would hold open, innermost last.
    std::vector<std::string> open;
    std::size_t foreign = 0;    // svg and math elements open
    std::size_t formatting = 0; // formatting elements that the parser may reopen
    std::size_t tags = 0;
    std::size_t end_tags = 0;
    const std::size_t n = s.size();
    std::size_t i = 0;
    // Text between tags is skipped; each step starts at the next "<".
    while ((i = s.find('<', i)) != std::string_view::npos) {
        if (s.compare(i, 4, "<!--") == 0) {
            // "<!-->" and "<!--->" end at once; otherwise "-->" or "--!>".
            if (s.compare(i + 4, 1, ">") == 0) {
                i += 5;
                continue;
            }
            if (s.compare(i + 4, 2, "->") == 0) {
                i += 6;
                continue;
            }
            // The comment ends at whichever closer comes first; with neither, it runs to the end
            // of the text.
            std::size_t a = s.find("-->", i + 4);
            std::size_t b = s.find("--!>", i + 4);
            std::size_t end = std::min(a == std::string_view::npos ? n : a + 3,
                                       b == std::string_view::npos ? n : b + 4);
            i = end;
        } else if (foreign > 0 && s.compare(i, 9, "<![CDATA[") == 0) {
            std::size_t end = s.find("]]>", i + 9);
            i = end == std::string_view::npos ? n : end + 3;
        } else if (s.compare(i, 2, "<!") == 0 || s.compare(i, 2, "<?") == 0 ||
                   (s.compare(i, 2, "</") == 0 && i + 2 < n && !ascii_alpha(s[i + 2]))) {
            std::size_t end = s.find('>', i + 2);
            i = end == std::string_view::npos ? n : end + 1;
        } else if (s.compare(i, 2, "</") == 0) {
            // Each end tag searches the open elements: their number is bounded.
            if (++end_tags > max_html_tags) {
                return false;
            }
            i += 2;
            std::string name = lower_name(s, i);
            bool self_closing = false;
            i = skip_tag(s, i, self_closing);
            // An end tag of a formatting name releases one count whether or not it matches an open
            // element, never going below zero.
            if (formatting > 0 && one_of(name, formatting_tags)) {
                --formatting;
            }
            // The end tag of a special element closes up to it; any other
            // closes only through elements that are not special, as the
            // parser does (it ignores the tag otherwise).
            auto it = open.rbegin();
            const bool special_end = is_special(name);
            // With open [div, span, b], the end tag "div" passes b and span, since it is special,
            // and closes div. The end tag "span" with open [span, div] stops at div, which is
            // special, and is ignored.
            while (it != open.rend() && *it != name && (special_end || !is_special(*it))) {
                ++it;
            }
            if (it != open.rend() && *it == name) {
                // The index of the matched element from the bottom. With open [html, body, div,
                // p], matching p gives keep 3 and leaves [html, body, div].
                std::size_t keep = static_cast<std::size_t>(open.rend() - it) - 1;
                // Every svg or math dropped with the closed elements leaves foreign content.
                for (std::size_t k = keep; k < open.size(); ++k) {
                    if (open[k] == "svg" || open[k] == "math") {
                        --foreign;
                    }
                }
                open.resize(keep);
            }
        } else if (i + 1 < n && ascii_alpha(s[i + 1])) {
            if (++tags > max_html_tags) {
                return false;
            }
            i += 1;
            std::string name = lower_name(s, i);
            bool self_closing = false;
            i = skip_tag(s, i, self_closing);
            // Void elements, and self-closing tags in foreign content, never stay open. Outside
            // it, "/>" on another element is ignored and the element stays open.
            if (one_of(name, void_tags) || (foreign > 0 && self_closing)) {
                continue;
            }
            // Everything after plaintext is text, so nothing can nest further.
            if (foreign == 0 && name == "plaintext") {
                return true;
            }
            if (foreign == 0 && one_of(name, raw_text_tags)) {
                // Its content is text up to its own end tag.
                std::string close = "</" + name;
                std::size_t at = i;
                // With no matching end tag, the rest of the text is inside the element. Otherwise
                // the scan resumes on that end tag, which the end-tag branch counts.
                while (at < n && !starts_with_ci(s, at, close)) {
                    at = s.find('<', at + 1);
                    if (at == std::string_view::npos) {
                        at = n;
                    }
                }
                i = at;
                continue;
            }
            if (one_of(name, formatting_tags)) {
                ++formatting;
            }
            if (name == "svg" || name == "math") {
                ++foreign;
            }
            open.push_back(std::move(name));
            // Depth counts open elements plus open formatting ones again. After 400 divs, 56 open
            // b elements give 456 + 56 = 512, still allowed; a 57th gives 457 + 57 = 514 and
            // fails.
            if (open.size() + formatting > max_html_depth) {
                return false;
            }
        } else {
            ++i;
        }
    }
    return true;
}

// Exact, lower-case match on the same names that BLOCK_TAG_RE matches caselessly.
bool is_block_tag(std::string_view tag) {
    static constexpr std::array<std::string_view, 7> blocks{"h1", "h2",  "h3", "h4",
                                                            "p",  "div", "li"};
    return one_of(tag, blocks);
}

std::optional<HtmlDoc> HtmlDoc::parse(std::string_view html) {
    if (!html_within_bounds(html)) {
        return std::nullopt;
    }
    GumboOptions options = kGumboDefaultOptions;
    options.max_errors = 0; // the errors are not used; do not collect them
    GumboOutput* output = gumbo_parse_with_options(&options, html.data(), html.size());
    if (output == nullptr) {
        return std::nullopt;
    }
    HtmlDoc doc;
    // A frame walks one node's children. `element` is that node's index (npos for the document),
    // and `last_child` is the last element child seen so far, which gives prev_sibling.
    struct Frame {
        const GumboVector* children;
        unsigned int next;
        std::size_t element;
        std::size_t last_child;
    };
    std::vector<Frame> stack;
    // The root frame has element npos, so top-level elements get parent npos.
    stack.push_back({&output->document->v.document.children, 0, npos, npos});
    while (!stack.empty()) {
        // `top` refers into `stack` and is last used before the push at the end of the element
        // case, which may reallocate.
        Frame& top = stack.back();
        // All children are done. The element's text range now ends at the current buffer size,
        // covering every descendant's text.
        if (top.next == top.children->length) {
            std::size_t done = top.element;
            stack.pop_back();
            if (done != npos) {
                Element& el = doc.elements_[done];
                el.text_end = doc.all_text_.size();
                // Children finish before their parents, so block_below climbs the whole ancestor
                // chain one level per finished element.
                if (el.parent != npos && (el.block_below || is_block_tag(el.tag))) {
                    doc.elements_[el.parent].block_below = true;
                }
            }
            continue;
        }
        const auto* node = static_cast<const GumboNode*>(top.children->data[top.next++]);
        switch (node->type) {
        // Text-like nodes append to the one buffer in document order; comments and other nodes
        // fall to the default case.
        case GUMBO_NODE_TEXT:
        case GUMBO_NODE_WHITESPACE:
        case GUMBO_NODE_CDATA:
            doc.all_text_.append(node->v.text.text);
            break;
        case GUMBO_NODE_ELEMENT:
        case GUMBO_NODE_TEMPLATE: {
            const GumboElement& ge = node->v.element;
            Element el;
            // An unknown tag takes its name from the source text, lower-cased ASCII.
            if (ge.tag != GUMBO_TAG_UNKNOWN) {
                el.tag = gumbo_normalized_tagname(ge.tag);
            } else {
                GumboStringPiece name = ge.original_tag;
                gumbo_tag_from_original_text(&name);
                for (std::size_t k = 0; k < name.length; ++k) {
                    el.tag.push_back(
                        static_cast<char>(std::tolower(static_cast<unsigned char>(name.data[k]))));
                }
            }
            if (const GumboAttribute* cls = gumbo_get_attribute(&ge.attributes, "class")) {
                el.cls = cls->value;
            }
            // Text nodes are no siblings here: prev_sibling is the previous element child.
            el.parent = top.element;
            el.prev_sibling = top.last_child;
            el.text_begin = doc.all_text_.size();
            std::size_t index = doc.elements_.size();
            top.last_child = index;
            doc.elements_.push_back(std::move(el));
            // Descends depth-first, so the buffer order matches the document order.
            stack.push_back({&ge.children, 0, index, npos});
            break;
        }
        default:
            break;
        }
    }
    // Tag and class were copied into std::string, so nothing refers into gumbo's output once it is
    // freed.
    gumbo_destroy_output(&options, output);
    // Eight times the text plus 1 MiB: a document with 100 KB of text may hand out about 1.8 MiB
    // before budget_spent turns true.
    doc.budget_ = 8 * doc.all_text_.size() + (1u << 20);
    return doc;
}

// Repeated calls for the same element count again; the counter is mutable so const readers can
// charge it.
std::string_view HtmlDoc::text(std::size_t i) const {
    const Element& el = elements_[i];
    handed_out_ += el.text_end - el.text_begin;
    return std::string_view(all_text_).substr(el.text_begin, el.text_end - el.text_begin);
}

// Indices come out ascending, that is in document order; tag names compare exactly and in lower
// case.
std::vector<std::size_t> HtmlDoc::select(std::initializer_list<std::string_view> tags) const {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < elements_.size(); ++i) {
        if (std::find(tags.begin(), tags.end(), elements_[i].tag) != tags.end()) {
            out.push_back(i);
        }
    }
    return out;
}

std::vector<std::size_t> leaf_blocks(const HtmlDoc& doc) {
    std::vector<std::size_t> out;
    const auto& els = doc.elements();
    for (std::size_t i = 0; i < els.size(); ++i) {
        const HtmlDoc::Element& el = els[i];
        // Only block elements with no block element below them are leaves.
        if (!is_block_tag(el.tag) || el.block_below) {
            continue;
        }
        // The space keeps the two class lists apart: own "foot" and parent "note" joined without
        // it would read "footnote" and match NOTE_CLASS_RE.
        std::string class_text = el.cls + " ";
        if (el.parent != HtmlDoc::npos && BLOCK_TAG_RE().matches(els[el.parent].tag)) {
            class_text += els[el.parent].cls;
        }
        if (NOTE_CLASS_RE().matches(class_text)) {
            continue;
        }
        out.push_back(i);
    }
    return out;
}

} // namespace jw::parse
