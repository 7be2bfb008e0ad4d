/*
 * Turns the write journal into the on-disk log and reads either the log or the older array form
 * back into a `WriteJournal`. Three line builders each produce one compact JSON line ending in a
 * line feed. `journal_lines` joins them for pending changes, and `journal_text` builds a whole
 * file after the header. `read_journal_text` picks the form by the first non-blank byte, then
 * checks each line strictly with `line_object` and replays it through `apply_line`. Both read
 * paths finish with `take_changes` so that the loaded journal has nothing pending.
 */
#include "docstore/journal_log.hpp"

#include "util/strict_json.hpp"

namespace docstore {

using nlohmann::json;

namespace {

std::string dump(const json& j) {
    // Compact output with non-ASCII kept as is; the replace handler puts U+FFFD in place of
    // invalid UTF-8 in a string instead of throwing.
    return j.dump(-1, ' ', false, json::error_handler_t::replace);
}

} // namespace

std::string journal_entry_line(const JournalKey& k, const std::optional<json>& entry) {
    // A present entry is written whole, while an absent one only needs its map and key to be
    // retired on replay.
    if (entry)
        return dump(json{{"set", *entry}}) + '\n';
    return dump(json{{"retire", {{"map", k.first}, {"key", k.second}}}}) + '\n';
}

std::string journal_chain_line(const JournalKey& k, const json& links) {
    return dump(json{{"chain", {{"map", k.first}, {"key", k.second}, {"links", links}}}}) + '\n';
}

std::string journal_extra_line(const std::string& name, const std::optional<json>& value) {
    json line = {{"extra", name}};
    // Without a value the line has the single member `extra`, which `apply_line` reads as a
    // removal.
    if (value)
        line["value"] = *value;
    return dump(line) + '\n';
}

namespace {

// The members of a line's object, refused when one is given twice.
std::expected<json, util::Error> line_object(std::string_view line) {
    auto node = util::parse_strict_json(line);
    if (!node)
        return std::unexpected(node.error());
    const auto* members = std::get_if<util::JsonNode::Members>(&node->value);
    if (!members)
        return std::unexpected(util::Error("journal line is not an object"));
    // The converted object holds one member per key, so a repeated key collapses:
    // `{"set":1,"set":2}` parses to two members but converts to one, and the counts differ.
    json out = util::to_json(*node);
    if (out.size() != members->size())
        return std::unexpected(util::Error("journal line repeats a member"));
    return out;
}

// Each form must hold exactly its own members; `{"set":…,"x":1}` fits no branch and is reported
// malformed.
std::expected<void, util::Error> apply_line(WriteJournal& journal, const json& line) {
    const util::Error malformed("journal line malformed");
    if (line.size() == 1 && line.contains("set")) {
        auto entry = WriteJournal::entry_from_json(line["set"]);
        if (!entry)
            return std::unexpected(entry.error());
        journal.put(std::move(*entry));
        return {};
    }
    if (line.size() == 1 && line.contains("retire")) {
        const json& r = line["retire"];
        if (!r.is_object() || r.size() != 2 || !r.contains("map") || !r.contains("key") ||
            !r["map"].is_string() || !r["key"].is_string())
            return std::unexpected(malformed);
        journal.retire(r["map"].get<std::string>(), r["key"].get<std::string>());
        return {};
    }
    if (line.size() == 1 && line.contains("chain")) {
        const json& c = line["chain"];
        if (!c.is_object() || c.size() != 3 || !c.contains("map") || !c.contains("key") ||
            !c["map"].is_string() || !c["key"].is_string() || !c.contains("links"))
            return std::unexpected(malformed);
        // A failure from `set_chain` is returned, so the reader stops at this line like at any
        // other bad one.
        return journal.set_chain({c["map"].get<std::string>(), c["key"].get<std::string>()},
                                 c["links"]);
    }
    auto extra = line.find("extra");
    if (extra != line.end() && extra->is_string() &&
        (line.size() == 1 || (line.size() == 2 && line.contains("value")))) {
        auto value = line.find("value");
        return journal.set_extra(extra->get<std::string>(),
                                 value == line.end() ? std::nullopt : std::optional(*value));
    }
    return std::unexpected(malformed);
}

// The form earlier builds wrote: every entry in one array.
std::expected<JournalRead, util::Error> read_array(std::string_view text) {
    auto node = util::parse_strict_json(text);
    if (!node)
        return std::unexpected(node.error());
    json all = util::to_json(*node);
    if (!all.is_array())
        return std::unexpected(util::Error("journal is not a list"));
    JournalRead out;
    for (const json& e : all) {
        auto entry = WriteJournal::entry_from_json(e);
        if (!entry)
            return std::unexpected(entry.error());
        out.journal.put(std::move(*entry));
    }
    // The puts above recorded changes; clearing them keeps the freshly read journal from looking
    // unsaved.
    out.journal.take_changes();
    // The array form cannot be appended to, so the next save must write the file whole in log
    // form.
    out.appendable = false;
    return out;
}

} // namespace

std::expected<JournalRead, util::Error> read_journal_text(std::string_view text) {
    // Checked before any parsing, so an oversized file costs no further work.
    if (text.size() > max_journal_file_size)
        return std::unexpected(util::Error("journal too large"));
    // Leading blanks are skipped; empty or all-blank text finds no position and then fails for
    // lack of a header.
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first != std::string_view::npos && text[first] == '[')
        return read_array(text);
    const auto header_end = text.find('\n');
    if (header_end == std::string_view::npos)
        return std::unexpected(util::Error("journal has no header"));
    auto header = line_object(text.substr(0, header_end));
    // The header must equal this one-member object exactly; any extra member or other value
    // refuses the file.
    if (!header || *header != json{{"unseenWrites", 1}})
        return std::unexpected(util::Error("not a journal of unseen writes"));
    JournalRead out;
    std::size_t at = header_end + 1;
    while (at < text.size()) {
        const auto end = text.find('\n', at);
        // Text that ends in a line feed leaves the loop through its condition instead; only a last
        // line without one reaches here.
        if (end == std::string_view::npos) {
            out.appendable = false; // torn by a crash while appending
            break;
        }
        auto line = line_object(text.substr(at, end - at));
        // Lines applied before the failing one stay in the journal; only this line and those after
        // it are dropped.
        if (!line || !apply_line(out.journal, *line)) {
            out.appendable = false; // damaged: what follows is left out
            break;
        }
        at = end + 1;
    }
    out.journal.take_changes();
    return out;
}

std::string journal_lines(const JournalChanges& changes) {
    std::string out;
    // Entries come first, then chains, then extras, each group in its container's order.
    for (const auto& [k, entry] : changes.entries)
        out += journal_entry_line(k, entry);
    for (const auto& [k, links] : changes.chains)
        out += journal_chain_line(k, links);
    for (const auto& [name, value] : changes.extras)
        out += journal_extra_line(name, value);
    return out;
}

std::string journal_text(const WriteJournal& journal) {
    std::string out(journal_header_line);
    for (const JournalEntry* e : journal.entries())
        out += journal_entry_line({e->map, e->key}, WriteJournal::entry_json(*e));
    for (const JournalKey& k : journal.chain_keys())
        out += journal_chain_line(k, journal.chain_json(k));
    // The extras are an object, so `items()` visits names in ascending key order, making the
    // rewritten file repeatable.
    const nlohmann::json extras = journal.extras();
    for (const auto& [name, value] : extras.items())
        out += journal_extra_line(name, value);
    return out;
}

} // namespace docstore
