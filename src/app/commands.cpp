#include "app/commands.hpp"

#include "config/data_dir.hpp"
#include "platform/dialogs.hpp"
#include "platform/opener.hpp"
#include "platform/web_window.hpp"
#include "util/strict_json.hpp"
#include "util/sys_error.hpp"
#include "util/time.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>

namespace app {

using nlohmann::json;
namespace fs = std::filesystem;

namespace {

std::string system_error_text(int err) {
    return util::errno_text(err);
}

// A plain write, replacing the file.
std::expected<void, std::string> write_file(const fs::path& path,
                                            std::span<const std::uint8_t> bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out)
        return std::unexpected(system_error_text(errno));
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (!out)
        return std::unexpected(system_error_text(errno));
    return {};
}

std::expected<std::vector<std::uint8_t>, std::string> read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return std::unexpected(system_error_text(errno));
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                    std::istreambuf_iterator<char>());
    if (in.bad())
        return std::unexpected(system_error_text(errno));
    return bytes;
}

std::string unsaved_text(const std::string& reason) {
    return "Enregistrement impossible : " + reason;
}

Outcome null_or(std::expected<void, std::string> r) {
    if (!r)
        return std::unexpected(r.error());
    return json(nullptr);
}

} // namespace

std::expected<void, std::string> open_folder(const fs::path& path) {
    std::error_code ignored;
    fs::create_directories(path, ignored);
    return platform::open_path(path);
}

void register_core_commands(CommandTable& table, App& app) {
    App* a = &app;

    table.add({"doc_state", Mode::Inline,
               [a](const Args&) -> Outcome { return a->doc->encode_state(); }});

    table.add({"doc_update", Mode::Inline, [a](const Args& args) -> Outcome {
                   auto body = args.body();
                   if (!body)
                       return std::unexpected(body.error());
                   if (auto r = a->doc->apply_update(*body, "renderer"); !r)
                       return std::unexpected(r.error().message);
                   // While saving fails, every change tries again at once and
                   // the interface keeps its unsaved mark until one succeeds.
                   if (a->doc->save_error())
                       if (auto saved = a->doc->save(); !saved)
                           return std::unexpected(unsaved_text(saved.error().message));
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
                   if (!a->end_notes.empty())
                       info["endNotices"] = a->end_notes;
                   return info;
               }});

    table.add({"set_identity", Mode::Inline, [a](const Args& args) -> Outcome {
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
                   if (!changed)
                       return std::unexpected(unsaved_text(changed.error().message));
                   return json(nullptr);
               }});

    table.add({"open_external", Mode::Inline, [](const Args& args) -> Outcome {
                   auto url = args.text("url");
                   if (!url)
                       return std::unexpected(url.error());
                   if (!url->starts_with("https://"))
                       return std::unexpected(std::string("Adresse refusée"));
                   return null_or(platform::open_url(*url));
               }});

    table.add({"open_path", Mode::Inline, [](const Args& args) -> Outcome {
                   auto path = args.text("path");
                   if (!path)
                       return std::unexpected(path.error());
                   return null_or(open_folder(fs::path(*path)));
               }});

    table.add({"show_item", Mode::Inline, [](const Args& args) -> Outcome {
                   auto path = args.text("path");
                   if (!path)
                       return std::unexpected(path.error());
                   return null_or(platform::reveal(fs::path(*path)));
               }});

    table.add({"print_page", Mode::Inline, [a](const Args&) -> Outcome {
                   if (!a->handle.window || !a->handle.window->print())
                       return std::unexpected(
                           std::string("the current webview is not the webview of a window"));
                   return json(nullptr);
               }});

    table.add({"backup_open", Mode::Inline, [a](const Args&) -> Outcome {
                   if (auto made = config::create_private_dir(a->doc->backup_dir()); !made)
                       return std::unexpected(made.error().message);
                   return null_or(platform::open_path(a->doc->backup_dir()));
               }});

    table.add({"backup_restore", Mode::Task, [a](const Args&) -> Outcome {
                   auto chosen = platform::run_dialog({.kind = platform::DialogKind::OpenFile,
                                                       .start_folder = a->doc->backup_dir(),
                                                       .filters = {{"Sauvegarde TVL", {"ydoc"}}}});
                   if (!chosen)
                       return json(false);
                   auto bytes = read_file(*chosen);
                   if (!bytes)
                       return std::unexpected(bytes.error());
                   if (auto r = a->doc->apply_document(*bytes, "restore"); !r)
                       return std::unexpected(r.error().message);
                   return json(true);
               }});

    table.add({"backup_export", Mode::Task, [a](const Args&) -> Outcome {
                   auto chosen = platform::run_dialog(
                       {.kind = platform::DialogKind::SaveFile,
                        .start_folder = a->handle.documents_dir,
                        .proposed_name = "tvl-sauvegarde-" + util::today_local() + ".ydoc",
                        .filters = {{"Sauvegarde TVL", {"ydoc"}}}});
                   if (!chosen)
                       return json(nullptr);
                   if (auto r = a->doc->save(); !r)
                       return std::unexpected(r.error().message);
                   if (auto w = write_file(*chosen, a->doc->encode_state()); !w)
                       return std::unexpected(w.error());
                   return json(config::path_text(*chosen));
               }});

    table.add({"save_text", Mode::Task, [a](const Args& args) -> Outcome {
                   std::string texts[4];
                   const char* keys[4] = {"name", "filter", "ext", "content"};
                   for (int i = 0; i < 4; ++i) {
                       auto t = args.text(keys[i]);
                       if (!t)
                           return std::unexpected(t.error());
                       texts[i] = std::move(*t);
                   }
                   auto chosen = platform::run_dialog({.kind = platform::DialogKind::SaveFile,
                                                       .start_folder = a->handle.documents_dir,
                                                       .proposed_name = texts[0],
                                                       .filters = {{texts[1], {texts[2]}}}});
                   if (!chosen)
                       return json(nullptr);
                   const std::string& content = texts[3];
                   if (auto w = write_file(
                           *chosen, std::span(reinterpret_cast<const std::uint8_t*>(content.data()),
                                              content.size()));
                       !w)
                       return std::unexpected(w.error());
                   return json(config::path_text(*chosen));
               }});

    table.add({"sync_status", Mode::Inline, [a](const Args&) -> Outcome {
                   return OrderedJson{sharing::to_json(a->sync->status_snapshot())};
               }});
}

} // namespace app
