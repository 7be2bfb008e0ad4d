#include "platform/single_instance.hpp"

#include "util/sys_error.hpp"

#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <mutex>
#include <sys/file.h>
#include <sys/stat.h>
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

constexpr const char* object_path = "/app/quorvel/Instance";
constexpr const char* interface_name = "app.quorvel.Instance";
constexpr const char* interface_xml = "<node><interface name='app.quorvel.Instance'>"
                                      "<method name='Present'><arg type='b' direction='out'/>"
                                      "</method></interface></node>";

guint g_owner = 0;
GtkWindow* g_window = nullptr;

void on_method(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant*,
               GDBusMethodInvocation* invocation, gpointer) {
    const bool shown = g_window != nullptr;
    if (shown)
        gtk_window_present(g_window);
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(b)", shown));
}

const GDBusInterfaceVTable vtable = {on_method, nullptr, nullptr, {}};

int try_lock(const std::filesystem::path& lock, ClaimFailure& failure) {
    // Kept open (and so locked) until the process ends; not passed to the
    // web view's processes.
    int fd = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        failure = {false, util::errno_text(errno)};
        return -1;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        failure = {err == EWOULDBLOCK, util::errno_text(err)};
        return -1;
    }
    return fd;
}

// The lock this process holds: its file stays open for the process's life.
struct Held {
    std::mutex mutex;
    int fd = -1;
};

Held& held() {
    static Held h;
    return h;
}

// Keeps `fd` as the lock held; the one it replaces (a file removed with its
// folder) is let go.
void hold(int fd) {
    std::lock_guard lock(held().mutex);
    if (held().fd >= 0)
        ::close(held().fd);
    held().fd = fd;
}

} // namespace

std::expected<void, ClaimFailure> claim_data_dir(const std::filesystem::path& dir, int wait_ms) {
    const std::filesystem::path folder = dir.empty() ? std::filesystem::path(".") : dir;
    ClaimFailure failure;
    int fd = try_lock(folder / lock_name, failure);
    for (int waited = 0; fd < 0 && failure.held && waited < wait_ms; waited += 100) {
        g_usleep(100 * 1000);
        fd = try_lock(folder / lock_name, failure);
    }
    if (fd < 0)
        return std::unexpected(failure);
    // The lock file may be left from an earlier run: make sure new files can
    // still be made here, as every save needs.
    std::string probe = (folder / ".write-check-XXXXXX").string();
    int pfd = ::mkstemp(probe.data());
    if (pfd < 0) {
        int err = errno;
        ::close(fd);
        return std::unexpected(ClaimFailure{false, util::errno_text(err)});
    }
    ::close(pfd);
    ::unlink(probe.c_str());
    hold(fd);
    return {};
}

std::expected<Claim, ClaimFailure> check_claim(const std::filesystem::path& dir,
                                               const std::function<bool()>& may_take_back) {
    const std::filesystem::path lock = (dir.empty() ? std::filesystem::path(".") : dir) / lock_name;
    // One check at a time: two writers must not both claim a new lock file.
    std::lock_guard guard(held().mutex);
    const ClaimFailure taken{true, util::errno_text(EWOULDBLOCK)};
    struct stat path_st {};
    if (::stat(lock.c_str(), &path_st) == 0) {
        struct stat own {};
        if (held().fd >= 0 && ::fstat(held().fd, &own) == 0 && own.st_dev == path_st.st_dev &&
            own.st_ino == path_st.st_ino)
            return Claim::Kept;
        // Another file under the name: whether a program holds it is what
        // counts, not whether it is the file this process made.
        if (!may_take_back)
            return std::unexpected(taken);
        int fd = ::open(lock.c_str(), O_RDWR | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0)
            return std::unexpected(taken);
        struct stat st {};
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            ::close(fd);
            return std::unexpected(taken);
        }
        // Held now, so no program can start on the folder while its files
        // are compared.
        if (!may_take_back()) {
            ::close(fd);
            return std::unexpected(taken);
        }
        if (held().fd >= 0)
            ::close(held().fd);
        held().fd = fd;
        return Claim::Again;
    }
    if (errno != ENOENT)
        return std::unexpected(ClaimFailure{false, util::errno_text(errno)});
    // Removed (with its folder, maybe made again since): claimed again here.
    ClaimFailure failure;
    int fd = try_lock(lock, failure);
    if (fd < 0)
        return std::unexpected(failure);
    if (held().fd >= 0)
        ::close(held().fd);
    held().fd = fd;
    return Claim::Again;
}

bool bring_forward(const std::filesystem::path& dir) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return false;
    GVariant* reply = g_dbus_connection_call_sync(
        bus, bus_name(dir).c_str(), object_path, interface_name, "Present", nullptr,
        G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NO_AUTO_START, 5000, nullptr, nullptr);
    g_object_unref(bus);
    if (!reply)
        return false;
    gboolean shown = FALSE;
    g_variant_get(reply, "(b)", &shown);
    g_variant_unref(reply);
    return shown;
}

void serve_bring_forward(const std::filesystem::path& dir, GtkWindow* window) {
    GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
    if (!bus)
        return;
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(interface_xml, nullptr);
    // Both kept for the life of the process.
    if (g_dbus_connection_register_object(bus, object_path, node->interfaces[0], &vtable, nullptr,
                                          nullptr, nullptr) == 0) {
        g_dbus_node_info_unref(node);
        g_object_unref(bus);
        return;
    }
    g_window = window;
    g_owner = g_bus_own_name_on_connection(bus, bus_name(dir).c_str(),
                                           G_BUS_NAME_OWNER_FLAGS_DO_NOT_QUEUE, nullptr, nullptr,
                                           nullptr, nullptr);
}

void stop_serving() {
    g_window = nullptr;
    if (g_owner != 0) {
        g_bus_unown_name(g_owner);
        g_owner = 0;
    }
}

} // namespace platform
