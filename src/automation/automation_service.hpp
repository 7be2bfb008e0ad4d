#pragma once

#include "config/config_store.hpp"

#include <nlohmann/json.hpp>

#include <filesystem>
#include <memory>
#include <mutex>

namespace docstore {
class DocStore;
}

namespace automation {

// The workbook automation. Until its checks exist it only reports its
// configuration, the document's language and an idle state.
class AutomationService {
  public:
    AutomationService(std::shared_ptr<config::ConfigStore> config,
                      std::shared_ptr<docstore::DocStore> doc,
                      const std::filesystem::path& data_dir);

    // The AutoState answered to the interface.
    nlohmann::json automation_snapshot() const;

  private:
    std::shared_ptr<config::ConfigStore> config_;
    std::shared_ptr<docstore::DocStore> doc_;
    std::filesystem::path log_path_;
    mutable std::mutex state_lock_;
    nlohmann::json log_ = nlohmann::json::array();
};

} // namespace automation
