#pragma once

#include "app/bounded_save.hpp"
#include "app/typing_holder.hpp"
#include "automation/automation_service.hpp"
#include "config/config_store.hpp"
#include "docstore/doc_store.hpp"
#include "sync/relay_forwarder.hpp"
#include "sync/sync_runner.hpp"
#include "sync/sync_service.hpp"

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class WebWindow;
}

namespace app {

// The handle commands use to reach the system around the window.
struct Handle {
    platform::WebWindow* window = nullptr;
    std::filesystem::path data_dir;
    // The user's Documents folder; empty when the system reports none.
    std::filesystem::path documents_dir;
};

// Everything long-lived on the native side, built once at start.
struct App {
    std::shared_ptr<config::ConfigStore> config;
    std::shared_ptr<docstore::DocStore> doc;
    // Every save of `doc` a caller waits for, one write at a time: a data
    // folder that stops answering holds its thread, never the caller.
    std::shared_ptr<BoundedSave> saver;
    std::shared_ptr<sharing::SyncService> sync;
    // Every push and pull goes through it: one run at a time.
    std::shared_ptr<sharing::SyncRunner> sync_runner;
    std::shared_ptr<automation::AutomationService> automation;
    // The HTTP client used only by `relay_request`.
    std::shared_ptr<sharing::RelayClient> relay_client;
    // Given by auto_configure, awaited by the automation loop.
    std::shared_ptr<automation::WakeSignal> automation_wake =
        std::make_shared<automation::WakeSignal>();
    Handle handle;
    // What the last end of the program left to tell at this start.
    std::vector<std::string> end_notes;
    // What the page holds typed and not recorded, for a page loaded again.
    TypingHolder typing;
};

} // namespace app
