#pragma once

// What an end of the program that could not finish its work leaves in the
// data folder, and what the next start makes of it: a document that could
// not be saved, an import cut short, typed work a signal's close could not
// add.

#include "app/app.hpp"
#include "app/command.hpp"
#include "docstore/doc_store.hpp"
#include "util/error.hpp"

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace app {

// The document as it was when a signal's close could not save it.
inline constexpr const char* unsaved_file_name = "unsaved-at-exit.ydoc";
// The import under way, with how many of its rows are in the document.
inline constexpr const char* import_file_name = "import-underway.json";
// The typed work the page could not add at a signal's close.
inline constexpr const char* left_file_name = "left-at-exit.json";

// Where a close that cannot save keeps the document, in the order tried: the
// data folder, then (when that folder is full or cannot be written) the
// user's state folder, cache folder, home folder and a temporary folder that
// outlives a restart. Outside the data folder the name holds a hash of the
// data folder's path, so that two data folders never share a place.
std::vector<std::filesystem::path> rescue_places(const std::filesystem::path& data_dir);

// Keeps `state` (the whole document) for the next start at the first of
// rescue_places that takes it, and answers where; the error gives why the
// first place tried could not take it. `past_data_dir`: a data folder that
// does not answer (a frozen mount) is not tried, a write there would hang.
std::expected<std::filesystem::path, util::Error>
keep_unsaved(const std::filesystem::path& data_dir, std::span<const std::uint8_t> state,
             bool past_data_dir = false);

// When nothing could take the document: a small mark at the first place that
// takes it, so that the next start says what was lost and why.
void mark_lost(const std::filesystem::path& data_dir, std::string_view reason,
               bool past_data_dir = false);

// What the close says when the document could be kept nowhere.
std::string lost_at_exit_text(std::string_view reason);

struct ImportMark {
    std::string what; // "people" (a file), "list" (names pasted), "workbook"
    std::string name; // the imported file's name, when known
    std::uint32_t total = 0;
    std::uint32_t written = 0;
};

// Records `mark` while its import is under way; forget_import once it ended.
std::expected<void, util::Error> mark_import(const std::filesystem::path& data_dir,
                                             const ImportMark& mark);
std::expected<void, util::Error> forget_import(const std::filesystem::path& data_dir);

// A form the page held at a signal's close and could not add: its kind as
// the page names it ("away", "talk", "contact", "person", "week", "import",
// "list", "guest") and whose it was ("" when nobody's yet).
struct LeftWork {
    std::string work;
    std::string who;
};

// Records `left` for the next start, replacing what an earlier close left.
std::expected<void, util::Error> mark_left(const std::filesystem::path& data_dir,
                                           const std::vector<LeftWork>& left);

// The sentence that names `left` at the next start.
std::string left_note(const LeftWork& left);

// "1 200" as the page writes it (fr-FR: a narrow no-break space per group).
std::string grouped(std::uint32_t n);

// At start, before the page asks: the documents kept by the last end (at any
// of rescue_places) are merged into `doc` and removed once it is saved, an
// import it cut is read; each gives the text to tell. A kept document that
// cannot be taken back is left where it is and said once (while it stays the
// same file).
std::vector<std::string> take_end_notes(const std::filesystem::path& data_dir,
                                        docstore::DocStore& doc);

// import_mark {mark: {what, total, written}}: the page's import under way and
// how many of its rows the native side holds; import_done {}: it ended. A
// mark whose rows are all written tells nothing at the next start.
// held_left {left: [{work, who}]}: typed work a signal's close could not add.
void register_end_note_commands(CommandTable& table, App& app);

} // namespace app
