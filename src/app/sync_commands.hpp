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

} // namespace app
