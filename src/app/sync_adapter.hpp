/*
 * Lets the document loop drive sharing through its SyncControl interface. The configuration check
 * and pending marks go to the service, and a full sync is one run of the shared runner, made on
 * the caller's thread.
 */
#pragma once

// The sharing service as the document loop sees it.

#include "docstore/doc_loop.hpp"
#include "sync/sync_runner.hpp"
#include "sync/sync_service.hpp"

#include <memory>

namespace app {

class SyncAdapter final : public docstore::SyncControl {
  public:
    SyncAdapter(std::shared_ptr<sharing::SyncService> s,
                std::shared_ptr<sharing::SyncRunner> runner)
        : sync_(std::move(s)), runner_(std::move(runner)) {}
    bool is_configured() override { return sync_->is_configured(); }
    void mark_pending() override { sync_->mark_pending(); }
    void full_sync() override { runner_->run(sharing::SyncRunner::Kind::Full); }

  private:
    std::shared_ptr<sharing::SyncService> sync_;
    std::shared_ptr<sharing::SyncRunner> runner_;
};

} // namespace app
