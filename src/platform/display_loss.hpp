#pragma once

#include <functional>

namespace platform {

// Runs `last_work` when the connection to the display is lost (the X server
// or the compositor gone), then ends the program: the page cannot be asked
// any more, but what the native side holds can still be written. GTK thread,
// after gtk_init.
void on_display_lost(std::function<void()> last_work);

} // namespace platform
