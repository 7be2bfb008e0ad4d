/*
 * Registers the page's core commands on a CommandTable. Each is a lambda over the App that reads
 * its arguments through Args and answers an Outcome: JSON, OrderedJson, or one error text. They
 * cover the shared document (state, updates, merges, saves), this computer's identity, opening
 * links and folders, printing, and backup restore and export or text saving through a file dialog.
 * The Mode given to each decides its thread: dialog commands run as Chooser, doc_save as Bounded
 * through the App's BoundedSave, and the rest Inline on the window's thread.
 */
#include "app/commands.hpp"

#include "app/bounded_save.hpp"

#include "config/data_dir.hpp"
#include "platform/dialogs.hpp"
#include "platform/opener.hpp"
#include "platform/web_window.hpp"
#include "util/chosen_file.hpp"
#include "util/strict_json.hpp"
#include "util/time.hpp"

namespace app {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

// What a refused choice asks of the user.
constexpr std::string_view restore_advice =
    "Choisissez une sauvegarde de TVL (un fichier .ydoc ordinaire), par exemple dans le dossier "
    "des sauvegardes";

// Writes the string's bytes unchanged through the same chosen-file writer as exports, so its
// refusals carry the export advice.
std::expected<void, std::string> write_text(const fs::path& path, const std::string& text) {
    return util::write_chosen_file(
        path, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()),
        util::export_advice);
}

// Each failure to write the document or this computer's settings is answered with this prefix
// before the store's own cause.
std::string unsaved_text(const std::string& reason) {
    return "Enregistrement impossible : " + reason;
}

// Turns a void result into the page's null on success, or into its error text.
Outcome null_or(std::expected<void, std::string> r) {
    if (!r)
        return std::unexpected(r.error());
    return json(nullptr);
}

// A file that is no backup: named, with its folder and what to do.
std::string restore_refusal(const fs::path& chosen, const util::Error& error) {
    // The library's own refusal of an update that decodes is passed on.
    if (error.message != docstore::unreadable_update_text)
        return error.message;
    // Only the undecodable case gets this full sentence, naming the file and its folder and saying
    // the document is unchanged.
    return "Impossible de restaurer « " + config::path_text(chosen.filename()) + " » (dossier " +
           config::path_text(chosen.parent_path()) +
           ") : ce n’est pas une sauvegarde de TVL, ou elle est abîmée (" +
           docstore::unreadable_update_text +
           "). Le document n’a pas changé. Choisissez une autre sauvegarde, par exemple dans le "
           "dossier des sauvegardes.";
}

} // namespace

std::expected<void, std::string> open_folder(const fs::path& path) {
    // Any error creating the folder is ignored; only the opener's result is answered.
    std::error_code ignored;
    fs::create_directories(path, ignored);
    return platform::open_path(path);
}

void register_core_commands(CommandTable& table, App& app) {
    // The lambdas keep a raw pointer, so the App must outlive every command in the table.
    App* a = &app;

    table.add({"doc_state", Mode::Inline,
               [a](const Args&) -> Outcome { return a->doc->encode_state(); }});

    table.add({"doc_update", Mode::Inline, [a](const Args& args) -> Outcome {
                   // The update is the whole payload, either raw bytes or a JSON list of byte
                   // values; a malformed list is refused before the document is touched.
                   auto body = args.body();
                   if (!body)
                       return std::unexpected(body.error());
                   // An update the store refuses is answered with its message, and the retry below
                   // is not reached.
                   if (auto r = a->doc->apply_update(*body, "renderer"); !r)
                       return std::unexpected(r.error().message);
                   // While saving fails, every change tries again at once and
                   // the interface keeps its unsaved mark until one succeeds.
                   if (a->doc->save_error())
                       if (auto saved = a->doc->save(); !saved)
                           return std::unexpected(unsaved_text(saved.error().message));
                   // Success here does not mean the change is on disk unless a retry just ran;
                   // doc_save is the call that waits for the write.
                   return json(nullptr);
               }});

    // The notices of concurrent writes merged since the start that no
    // "doc:merge" event carried; from this call on, new ones come as events.
    table.add({"doc_merges", Mode::Inline,
               [a](const Args&) -> Outcome { return docstore::to_json(a->doc->take_notices()); }});

    // Saves now what the document holds and answers once it is on disk: the
    // page acknowledges what it received from outside only after this. A data
    // folder that does not answer within the bound gives {"pending": cause}:
    // the write goes on by itself, and the page acknowledges nothing yet.
    table.add({"doc_save", Mode::Bounded, [saver = a->saver](const Args&) -> Outcome {
                   // This runs on a thread of its own, so a data folder that stalls holds only
                   // this call, and only up to the bound.
                   auto r = saver->save_within(save_bound);
                   if (r.kind == BoundedSave::Result::Failed)
                       return std::unexpected(unsaved_text(r.failure));
                   // Pending answers an object rather than an error, so the page can tell a slow
                   // folder from a failed save.
                   if (r.kind == BoundedSave::Result::Pending)
                       return json{{"pending", save_pending_text}};
                   return json(nullptr);
               }});

    table.add({"app_info", Mode::Inline, [a](const Args&) -> Outcome {
                   auto c = a->config->get();
                   json info{{"version", QUORVEL_VERSION},
                             {"deviceId", c.device_id},
                             {"deviceName", c.device_name},
                             {"userName", c.user_name},
                             {"platform", "linux"}};
                   // Said at this start only: the next reads the new file.
                   if (const auto& notice = a->config->reset_notice())
                       info["notice"] = *notice;
                   // endNotices appears only when there are notes, so the page reads its absence
                   // as none.
                   if (!a->end_notes.empty())
                       info["endNotices"] = a->end_notes;
                   return info;
               }});

    table.add({"set_identity", Mode::Inline, [a](const Args& args) -> Outcome {
                   // Read through Args::record, so read_identity sees the raw members, duplicated
                   // keys included; its refusal comes back worded as an invalid `identity`
                   // argument.
                   auto identity = args.record<config::Identity>(
                       "identity",
                       [](const util::JsonNode& v) -> std::expected<config::Identity, std::string> {
                           auto r = config::read_identity(v);
                           if (!r)
                               return std::unexpected(r.error().message);
                           return *r;
                       });
                   if (!identity)
                       return std::unexpected(identity.error());
                   // A name not written is lost at the next start: said now,
                   // and asked about at the close.
                   auto changed = a->config->change(
                       [&](config::DeviceConfig& c) { config::apply_identity(c, *identity); });
                   // The new identity is applied in memory by change; only a failed write is
                   // answered, with the unsaved prefix.
                   if (!changed)
                       return std::unexpected(unsaved_text(changed.error().message));
                   return json(nullptr);
               }});

    table.add({"open_external", Mode::Inline, [](const Args& args) -> Outcome {
                   auto url = args.text("url");
                   if (!url)
                       return std::unexpected(url.error());
                   // Only https addresses reach the system opener; anything else, http included,
                   // gets « Adresse refusée ».
                   if (!url->starts_with("https://"))
                       return std::unexpected(std::string("Adresse refusée"));
                   return null_or(platform::open_url(*url));
               }});

    table.add({"open_path", Mode::Inline, [](const Args& args) -> Outcome {
                   auto path = args.text("path");
                   if (!path)
                       return std::unexpected(path.error());
                   // Missing folders are created first through open_folder.
                   return null_or(open_folder(fs::path(*path)));
               }});

    table.add({"show_item", Mode::Inline, [](const Args& args) -> Outcome {
                   auto path = args.text("path");
                   if (!path)
                       return std::unexpected(path.error());
                   // Unlike open_path, nothing is created before revealing.
                   return null_or(platform::reveal(fs::path(*path)));
               }});

    table.add({"print_page", Mode::Inline, [a](const Args&) -> Outcome {
                   // A missing window and a failed print give the same text.
                   if (!a->handle.window || !a->handle.window->print())
                       return std::unexpected(
                           std::string("the current webview is not the webview of a window"));
                   return json(nullptr);
               }});

    table.add({"backup_open", Mode::Inline, [a](const Args&) -> Outcome {
                   // The backup folder is made through create_private_dir before opening, and a
                   // failure to make it is answered instead.
                   if (auto made = config::create_private_dir(a->doc->backup_dir()); !made)
                       return std::unexpected(made.error().message);
                   return null_or(platform::open_path(a->doc->backup_dir()));
               }});

    table.add({"backup_restore", Mode::Chooser, [a](const Args&) -> Outcome {
                   auto chosen = platform::run_dialog({.kind = platform::DialogKind::OpenFile,
                                                       .start_folder = a->doc->backup_dir(),
                                                       .filters = {{"Sauvegarde TVL", {"ydoc"}}}});
                   // A cancelled dialog answers false rather than an error, so the page can tell
                   // it from a refused file.
                   if (!chosen)
                       return json(false);
                   // The document's size limit applies here, so an oversized choice is refused
                   // before any restore is tried.
                   auto bytes =
                       util::read_chosen_file(*chosen, docstore::max_document_size, restore_advice);
                   if (!bytes)
                       return std::unexpected(bytes.error());
                   // Restored under the origin "restore"; the answer carries the people, programs
                   // and assignments fields of the result.
                   auto restored = a->doc->restore_document(*bytes, "restore");
                   if (!restored)
                       return std::unexpected(restore_refusal(*chosen, restored.error()));
                   return json{{"people", restored->people},
                               {"programs", restored->programs},
                               {"assignments", restored->assignments}};
               }});

    table.add({"backup_export", Mode::Chooser, [a](const Args&) -> Outcome {
                   auto chosen = platform::run_dialog(
                       {.kind = platform::DialogKind::SaveFile,
                        .start_folder = a->handle.documents_dir,
                        .proposed_name = "tvl-sauvegarde-" + util::today_local() + ".ydoc",
                        .filters = {{"Sauvegarde TVL", {"ydoc"}}}});
                   // A cancelled export answers null, where a cancelled restore answers false.
                   if (!chosen)
                       return json(nullptr);
                   // The document held in memory, whatever the data folder's
                   // state: the way out when it cannot be saved there.
                   if (auto w = util::write_chosen_file(*chosen, a->doc->encode_state(),
                                                        util::export_advice);
                       !w)
                       return std::unexpected(w.error());
                   // The chosen path's text is answered so the page can say where the file went.
                   return json(config::path_text(*chosen));
               }});

    table.add({"save_text", Mode::Chooser, [a](const Args& args) -> Outcome {
                   std::string texts[4];
                   const char* keys[4] = {"name", "filter", "ext", "content"};
                   // The four texts are read in order; the first that is missing or not a string
                   // stops the command before any dialog opens.
                   for (int i = 0; i < 4; ++i) {
                       auto t = args.text(keys[i]);
                       if (!t)
                           return std::unexpected(t.error());
                       texts[i] = std::move(*t);
                   }
                   // filter names the dialog's only filter and ext is its single extension;
                   // content is written unchanged.
                   auto chosen = platform::run_dialog({.kind = platform::DialogKind::SaveFile,
                                                       .start_folder = a->handle.documents_dir,
                                                       .proposed_name = texts[0],
                                                       .filters = {{texts[1], {texts[2]}}}});
                   if (!chosen)
                       return json(nullptr);
                   if (auto w = write_text(*chosen, texts[3]); !w)
                       return std::unexpected(w.error());
                   return json(config::path_text(*chosen));
               }});

    table.add({"sync_status", Mode::Inline, [a](const Args&) -> Outcome {
                   // OrderedJson keeps the snapshot's key order on the way to the page.
                   return OrderedJson{sharing::to_json(a->sync->status_snapshot())};
               }});
}

} // namespace app
