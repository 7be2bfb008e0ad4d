#define G_SETTINGS_ENABLE_BACKEND
#include "platform/web_process_env.hpp"

#include <gio/gio.h>
#include <gio/gsettingsbackend.h>

#include <cstdlib>

namespace platform {

void keep_web_processes_past_the_session_bus() {
    // The user's own choice of backend is theirs.
    if (std::getenv(settings_backend_variable))
        return;
    // This process's backend is chosen once, at its first use: now.
    g_object_unref(g_settings_backend_get_default());
    setenv(settings_backend_variable, "memory", 1);
}

} // namespace platform
