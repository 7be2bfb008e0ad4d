#pragma once

#include "app/app.hpp"
#include "app/command.hpp"

#include <memory>

namespace app {

// The system keyring as the sharing service stores space keys in it.
std::shared_ptr<sharing::CredentialStore> system_credential_store();

// Registers the sharing commands, watches the space's devices folder, and
// starts the pull loop and the status emitter on threads of their own.
void start_sync(CommandTable& table, App& app);

// Automation runs only: while the file named by QUORVEL_SYNC_HANG_FILE
// exists, every push and pull waits before touching the shared folder, as
// with a network share that stops answering.
void inject_sync_faults(App& app);

} // namespace app
