#include "platform/single_instance.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr const char* lock_name = "tvl.lock";

// A bus name of its own for each data folder: the application identifier and
// a digest of the folder's absolute path.
std::string bus_name(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::path abs =
        std::filesystem::weakly_canonical(std::filesystem::absolute(dir), ec);
    if (ec)
        abs = std::filesystem::absolute(dir, ec);
    const std::string& native = abs.native();
    gchar* digest = g_compute_checksum_for_data(
        G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(native.data()), native.size());
    std::string name = "app.quorvel.meetings.d" + std::string(digest, 16);
    g_free(digest);
    return name;
}

std::string object_path(const std::string& name) {
    std::string path = "/" + name;
    for (char& c : path)
        if (c == '.')
            c = '/';
    return path;
}

void on_activate(GApplication*, gpointer window) {
    gtk_window_present(GTK_WINDOW(window));
}

} // namespace

std::expected<void, ClaimFailure> claim_data_dir(const std::filesystem::path& dir) {
    const std::filesystem::path lock = (dir.empty() ? std::filesystem::path(".") : dir) / lock_name;
    // Kept open (and so locked) until the process ends; not passed to the
    // web view's processes.
    int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0)
        return std::unexpected(ClaimFailure{false, std::strerror(errno)});
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            return std::unexpected(ClaimFailure{true, std::strerror(err)});
        return std::unexpected(ClaimFailure{false, std::strerror(err)});
    }
    // The lock file may be left from an earlier run: make sure new files can
    // still be made here, as every save needs.
    std::string probe = ((dir.empty() ? std::filesystem::path(".") : dir) / ".write-check-XXXXXX");
    int pfd = ::mkstemp(probe.data());
    if (pfd < 0) {
        int err = errno;
        ::close(fd);
        return std::unexpected(ClaimFailure{false, std::strerror(err)});
    }
    ::close(pfd);
    ::unlink(probe.c_str());
    return {};
}

bool bring_forward(const std::filesystem::path& dir) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return false;
    const std::string name = bus_name(dir);
    GVariantBuilder none;
    g_variant_builder_init(&none, G_VARIANT_TYPE("a{sv}"));
    GVariant* reply = g_dbus_connection_call_sync(
        bus, name.c_str(), object_path(name).c_str(), "org.freedesktop.Application", "Activate",
        g_variant_new("(a{sv})", &none), nullptr, G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr,
        nullptr);
    g_object_unref(bus);
    if (!reply)
        return false;
    g_variant_unref(reply);
    return true;
}

void serve_bring_forward(const std::filesystem::path& dir, GtkWindow* window) {
    const std::string name = bus_name(dir);
    GApplication* app = g_application_new(name.c_str(), static_cast<GApplicationFlags>(0));
    g_signal_connect(app, "activate", G_CALLBACK(on_activate), window);
    // Kept for the life of the process; a failure leaves only the message
    // window to a second start.
    if (!g_application_register(app, nullptr, nullptr))
        g_object_unref(app);
}

} // namespace platform
