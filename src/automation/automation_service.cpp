#include "automation/automation_service.hpp"

#include "docstore/doc_store.hpp"

namespace automation {

AutomationService::AutomationService(std::shared_ptr<config::ConfigStore> config,
                                     std::shared_ptr<docstore::DocStore> doc,
                                     const std::filesystem::path& data_dir)
    : config_(std::move(config)), doc_(std::move(doc)),
      log_path_(data_dir / "automation-log.json") {}

nlohmann::json AutomationService::automation_snapshot() const {
    std::lock_guard lock(state_lock_);
    return nlohmann::json{{"running", false},
                          {"lastRun", nullptr},
                          {"nextRun", nullptr},
                          {"items", nlohmann::json::array()},
                          {"log", log_},
                          {"config", nlohmann::json(config::to_json(config_->get().automation))},
                          {"language", doc_->language()}};
}

} // namespace automation
