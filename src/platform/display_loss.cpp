#include "platform/display_loss.hpp"

#include <X11/Xlib.h>
#include <gdk/gdk.h>
#include <gdk/gdkx.h>

#include <cstdio>
#include <cstdlib>
#include <utility>

namespace platform {

namespace {

std::function<void()>* g_last_work = nullptr;

[[noreturn]] void finish_and_end() {
    // Once: a second loss met during the work ends at once.
    if (auto* work = std::exchange(g_last_work, nullptr)) {
        try {
            (*work)();
        } catch (...) {
        }
    }
    std::fflush(nullptr);
    std::_Exit(1);
}

// Xlib ends the program when this returns: it never does.
int on_x_io_error(Display*) {
    finish_and_end();
}

void on_closed(GdkDisplay*, gboolean is_error, gpointer) {
    if (is_error)
        finish_and_end();
}

} // namespace

void on_display_lost(std::function<void()> last_work) {
    g_last_work = new std::function<void()>(std::move(last_work));
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return;
    // GDK's own handler ends the program at once, before any work.
    if (GDK_IS_X11_DISPLAY(display))
        XSetIOErrorHandler(on_x_io_error);
    g_signal_connect(display, "closed", G_CALLBACK(on_closed), nullptr);
}

} // namespace platform
