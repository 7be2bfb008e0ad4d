#pragma once

#include "app/app.hpp"
#include "automation/automation_service.hpp"
#include "config/config_store.hpp"
#include "docstore/doc_store.hpp"
#include "sync/sync_service.hpp"

#include <filesystem>
#include <memory>

// The program's services over one folder, as the commands find them after a
// start with no shared folder and the automation idle.
inline void open_services(app::App& a, const std::filesystem::path& dir) {
    a.config = config::ConfigStore::load(dir, dir);
    a.doc = *docstore::DocStore::open(dir);
    a.saver = app::document_saver(a.doc);
    a.sync = std::make_shared<sharing::SyncService>(a.config, a.doc);
    a.sync_runner = std::make_shared<sharing::SyncRunner>(a.sync);
    a.automation = std::make_shared<automation::AutomationService>(a.config, a.doc, dir);
}
