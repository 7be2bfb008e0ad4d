#include "platform/opener.hpp"

#include <gio/gio.h>

namespace platform {

namespace {

std::expected<void, std::string> launch(const char* uri) {
    GError* error = nullptr;
    if (g_app_info_launch_default_for_uri(uri, nullptr, &error))
        return {};
    std::string text = error ? error->message : "cannot open";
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
    return launch(url.c_str());
}

std::expected<void, std::string> open_path(const std::filesystem::path& path) {
    return launch(uri_of(path).c_str());
}

std::expected<void, std::string> reveal(const std::filesystem::path& path) {
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return std::unexpected(std::string("No such file or directory: ") + path.string());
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
    g_clear_error(&error);
    // No file manager service: open the containing folder instead.
    return open_path(path.parent_path());
}

} // namespace platform
