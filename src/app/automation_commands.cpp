/*
 * Registers the automation commands the page calls: reading the automation state, running a check,
 * changing settings under one hold of the configuration, choosing and opening the library folder,
 * and importing EPUB files. Each command that changes settings answers with a fresh snapshot.
 * `start_automation` must run once the `App` is built: it sets test-only HTTP overrides, plugs the
 * document importer into the service, then starts two detached threads, the automation loop
 * waiting on `automation_wake` and the emitter pushing state to the window.
 */
#include "app/automation_commands.hpp"

#include "app/commands.hpp"
#include "app/end_notes.hpp"
#include "automation/check.hpp"
#include "automation/import_bytes.hpp"
#include "automation/loop.hpp"
#include "config/data_dir.hpp"
#include "platform/dialogs.hpp"
#include "platform/web_window.hpp"

#include <cstdio>
#include <cstdlib>
#include <thread>

namespace app {

using nlohmann::json;

namespace {

// The state with its keys in the order the page documents.
OrderedJson snapshot(App* a) {
    return OrderedJson{a->automation->automation_snapshot()};
}

} // namespace

std::string media_links_base_from(std::string_view address) {
    auto scheme_end = address.find("://");
    if (scheme_end == std::string_view::npos)
        return std::string(address);
    // When no '/', '?' or '#' follows the authority, `rest` is npos and the whole address is kept.
    auto rest = address.find_first_of("/?#", scheme_end + 3);
    return std::string(address.substr(0, rest));
}

void register_automation_commands(CommandTable& table, App& app) {
    App* a = &app;

    table.add({"auto_state", Mode::Inline, [a](const Args&) -> Outcome { return snapshot(a); }});

    table.add({"auto_run", Mode::Task, [a](const Args&) -> Outcome {
                   automation::run_check(*a->automation);
                   return json(nullptr);
               }});

    table.add({"auto_configure", Mode::Inline, [a](const Args& args) -> Outcome {
                   auto patch = args.value("patch");
                   if (!patch)
                       return std::unexpected(patch.error());
                   // Read, merge, check and store under one hold of the
                   // configuration, so a folder chosen meanwhile is kept.
                   std::optional<std::string> refused;
                   // A bad library folder is refused only when this patch names it; otherwise a
                   // folder that was already bad does not block other settings.
                   const bool sets_library = patch->is_object() && patch->contains("libraryDir");
                   auto changed = a->config->change([&](config::DeviceConfig& c) {
                       auto merged = automation::merge_automation_patch(c.automation, *patch);
                       if (!merged)
                           refused = merged.error();
                       else if (auto problem = config::library_dir_problem(merged->library_dir);
                                problem && sets_library)
                           refused = *problem;
                       else
                           c.automation = std::move(*merged);
                   });
                   // A refusal returns before the wake, so the loop is not woken for a change that
                   // was not applied.
                   if (refused)
                       return std::unexpected(*refused);
                   // Woken before the save result is checked, because a failed save still leaves
                   // the change applied in memory.
                   a->automation_wake->notify();
                   // Applied in memory, not on disk: said, as the document's save.
                   if (!changed)
                       return std::unexpected("Enregistrement impossible : " +
                                              changed.error().message);
                   return snapshot(a);
               }});

    table.add(
        {"auto_choose_library", Mode::Chooser, [a](const Args&) -> Outcome {
             // Cancelling the dialog answers null and changes nothing.
             auto chosen =
                 platform::run_dialog({.kind = platform::DialogKind::PickFolder,
                                       .start_folder = a->config->get().automation.library_dir});
             if (!chosen)
                 return json(nullptr);
             const std::string dir = config::path_text(*chosen);
             // The chosen folder is checked before it is stored, so a refused folder leaves the
             // configuration as it was.
             if (auto problem = config::library_dir_problem(dir))
                 return std::unexpected(*problem);
             auto changed = a->config->change(
                 [&](config::DeviceConfig& c) { c.automation.library_dir = dir; });
             if (!changed)
                 return std::unexpected("Enregistrement impossible : " + changed.error().message);
             return snapshot(a);
         }});

    table.add({"auto_open_library", Mode::Inline, [a](const Args&) -> Outcome {
                   const std::string dir = a->config->get().automation.library_dir;
                   // Opening creates the folder: never in the working folder.
                   if (auto problem = config::library_dir_problem(dir))
                       return std::unexpected(*problem);
                   // Opening is refused by the check above for a folder with a problem, since
                   // opening would create it.
                   auto r = open_folder(dir);
                   if (!r)
                       return std::unexpected(r.error());
                   return json(nullptr);
               }});

    table.add({"auto_import_file", Mode::Chooser, [a](const Args&) -> Outcome {
                   auto chosen = platform::run_dialog_many(
                       {.kind = platform::DialogKind::OpenFile, .filters = {{"EPUB", {"epub"}}}});
                   if (!chosen)
                       return json(nullptr);
                   // Every file is tried; the screen says what became of each.
                   json results = json::array();
                   // Each file gets its own result entry, with either the weeks imported or the
                   // error text, so one failure does not stop the rest.
                   for (const auto& path : *chosen) {
                       json result{{"file", config::path_text(path.filename())}};
                       // One transaction: a close before its end adds no week,
                       // and the next start says so.
                       (void)mark_import(
                           a->handle.data_dir,
                           {.what = "workbook", .name = config::path_text(path.filename())});
                       auto weeks = automation::import_file(*a->automation, path);
                       (void)forget_import(a->handle.data_dir);
                       if (weeks)
                           result["weeks"] = *weeks;
                       else
                           result["error"] = weeks.error();
                       results.push_back(std::move(result));
                   }
                   return results;
               }});
}

// Test overrides apply only in automation mode; outside it the HTTP settings are left as built.
void start_automation(App& app, bool automation_mode) {
    auto service = app.automation;
    if (automation_mode) {
        // Driven by tests: a fake on this machine stands in for the publisher
        // when one is given; otherwise the build's own address is kept, so
        // that the program does and shows what its users get.
        if (const char* url = std::getenv("QUORVEL_MEDIA_LINKS_URL"))
            service->http().set_media_links_base(media_links_base_from(url));
        service->http().allow_loopback_http(true);
        // Tests shorten the transfer bounds: "<speed window s>,<longest download s>".
        if (const char* v = std::getenv("QUORVEL_TRANSFER_LIMITS")) {
            unsigned window = 0, longest = 0;
            // Both numbers must parse and be above zero, e.g. "5,60" sets a 5 s speed window and a
            // 60 s longest download; anything else leaves the limits untouched.
            if (std::sscanf(v, "%u,%u", &window, &longest) == 2 && window > 0 && longest > 0) {
                jw::api::HttpLimits limits = service->http().limits();
                limits.low_speed_time = std::chrono::seconds(window);
                limits.download_timeout = std::chrono::seconds(longest);
                service->http().set_limits(limits);
            }
        }
    }
    // The importer holds its own pointer to the document store, so it stays valid on the loop's
    // thread.
    service->set_importer([doc = app.doc](std::string_view pub, std::string_view issue,
                                          std::span<const std::uint8_t> bytes,
                                          std::string_view file) {
        return automation::import_bytes(*doc, pub, issue, bytes, file);
    });
    // The change version is read before either thread starts and handed to the emitter.
    const std::uint64_t seen = service->changes().version();
    // Detached threads hold copies of the shared pointers, so the service and wake signal stay
    // alive as long as the threads run.
    std::thread([service, wake = app.automation_wake] {
        automation::automation_loop(*service, *wake);
    }).detach();
    platform::WebWindow* window = app.handle.window;
    std::thread([service, seen, window] {
        automation::auto_state_emitter(*service, seen, [window](const nlohmann::ordered_json& s) {
            // With no window the state is computed but dropped; invalid UTF-8 in the state is
            // replaced rather than thrown while dumping.
            if (window)
                window->emit(
                    "auto:state",
                    s.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace));
        });
    }).detach();
}

} // namespace app
