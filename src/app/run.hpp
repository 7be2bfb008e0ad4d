#pragma once

namespace app {

// Builds the window and the native services, then runs the event loop until
// the process ends. Returns the process exit status.
int run(int argc, char** argv);

} // namespace app
