/*
 * Opens URLs, files and folders with the desktop's default handlers through GIO, and shows an item
 * in the file manager over D-Bus. launch is the single path to a handler: it drops one environment
 * variable from the launch context and turns GIO failures into French texts through
 * launch_error_text. reveal tries the file manager's ShowItems call first and falls back to
 * opening the parent folder.
 */
#include "platform/opener.hpp"

#include "platform/web_process_env.hpp"

#include "util/sys_error.hpp"
#include "util/utf8.hpp"

#include <gio/gio.h>

#include <cerrno>

namespace platform {

namespace {

// GIO's error as the user reads it: a French sentence, GIO's text after it.
std::string launch_error_text(const GError* error, util::Opened what) {
    const std::string own = error ? error->message : "";
    // Only three GIO codes get a text of their own; any other code, or an error of another domain
    // or none at all, gets the generic open-failed text with GIO's message.
    if (error && error->domain == G_IO_ERROR) {
        switch (error->code) {
        case G_IO_ERROR_NOT_SUPPORTED:
            return util::no_application_text(what, own);
        case G_IO_ERROR_NOT_FOUND:
            return util::errno_text(ENOENT);
        case G_IO_ERROR_PERMISSION_DENIED:
            return util::errno_text(EACCES);
        default:
            break;
        }
    }
    return util::open_failed_text(own);
}

std::expected<void, std::string> launch(const char* uri, util::Opened what) {
    GError* error = nullptr;
    // What the web view's processes were given is not the opened program's.
    GAppLaunchContext* context = g_app_launch_context_new();
    g_app_launch_context_unsetenv(context, settings_backend_variable);
    const bool launched = g_app_info_launch_default_for_uri(uri, context, &error);
    g_object_unref(context);
    if (launched)
        return {};
    std::string text = launch_error_text(error, what);
    g_clear_error(&error);
    return std::unexpected(text);
}

std::string uri_of(const std::filesystem::path& path) {
    GFile* file = g_file_new_for_path(path.c_str());
    char* uri = g_file_get_uri(file);
    std::string out = uri;
    g_free(uri);
    g_object_unref(file);
    return out;
}

} // namespace

std::expected<void, std::string> open_url(const std::string& url) {
    return launch(url.c_str(), util::Opened::Address);
}

std::expected<void, std::string> open_path(const std::filesystem::path& path) {
    std::error_code ec;
    // If the type cannot be read, is_directory gives false and the path is opened as a file; the
    // error code keeps it from throwing.
    const auto what =
        std::filesystem::is_directory(path, ec) ? util::Opened::Folder : util::Opened::File;
    return launch(uri_of(path).c_str(), what);
}

std::expected<void, std::string> reveal(const std::filesystem::path& path) {
    std::error_code ec;
    // Checked first so a missing item gets a not-found message naming the path rather than a D-Bus
    // or launcher error.
    if (!std::filesystem::exists(path, ec))
        return std::unexpected("Impossible d’afficher " + util::utf8_lossy(path.native()) + " : " +
                               util::errno_text(ENOENT));
    GError* error = nullptr;
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (bus) {
        const std::string uri = uri_of(path);
        const char* uris[] = {uri.c_str(), nullptr};
        GVariant* reply = g_dbus_connection_call_sync(
            bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1",
            "org.freedesktop.FileManager1", "ShowItems", g_variant_new("(^ass)", uris, ""), nullptr,
            G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &error);
        g_object_unref(bus);
        if (reply) {
            g_variant_unref(reply);
            return {};
        }
    }
    // Reached when there is no session bus or the call failed; the error from either is cleared
    // before falling back.
    g_clear_error(&error);
    // No file manager service: open the containing folder instead.
    return open_path(path.parent_path());
}

} // namespace platform
