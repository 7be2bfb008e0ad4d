#pragma once

// The sharing service as the document loop sees it.

#include "docstore/doc_loop.hpp"
#include "sync/sync_service.hpp"

#include <memory>

namespace app {

class SyncAdapter final : public docstore::SyncControl {
  public:
    explicit SyncAdapter(std::shared_ptr<sharing::SyncService> s) : sync_(std::move(s)) {}
    bool is_configured() override { return sync_->is_configured(); }
    void mark_pending() override { sync_->mark_pending(); }
    void full_sync() override { sync_->full_sync(); }

  private:
    std::shared_ptr<sharing::SyncService> sync_;
};

} // namespace app
