/*
 * Runs a document save on a detached thread and lets each caller wait for it only until its own
 * deadline. The two sides share one State under a single mutex: `started` counts saves launched,
 * `finished` counts saves ended, and `last_failure` holds the latest outcome. A caller first waits
 * for any save already running, then launches its own and waits until `finished` reaches that
 * save's number. The writer thread holds its own copies of the state pointer and the save
 * function, so it can end after the BoundedSave is gone.
 */
#include "app/bounded_save.hpp"

#include "docstore/doc_store.hpp"

#include <thread>

namespace app {

BoundedSave::BoundedSave(std::function<std::expected<void, std::string>()> save,
                         std::function<bool()> needed)
    : save_(std::move(save)), needed_(std::move(needed)) {}

BoundedSave::Result BoundedSave::save_within(std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    std::unique_lock lock(state_->mutex);
    std::optional<std::uint64_t> mine;
    for (;;) {
        // Only one save runs at a time, so saves end in the order they were numbered, and finished
        // >= mine means ours has ended.
        if (mine && state_->finished >= *mine) {
            // A later save than ours may have ended since: it holds ours too.
            if (state_->last_failure)
                return {Result::Failed, *state_->last_failure};
            return {Result::Saved, {}};
        }
        if (!state_->running) {
            // What a save that started before this call holds is not known:
            // once it ended, one more runs unless nothing is left to write.
            if (!needed_())
                return {Result::Saved, {}};
            state_->running = true;
            mine = ++state_->started;
            std::thread([state = state_, save = save_] {
                auto saved = save();
                std::lock_guard done(state->mutex);
                state->running = false;
                ++state->finished;
                // Each save overwrites the outcome, so a success clears an earlier failure.
                state->last_failure =
                    saved ? std::nullopt : std::optional<std::string>(saved.error());
                state->done.notify_all();
            }).detach();
        }
        // With no save of our own yet, this waits for the one under way. For example, with started
        // 3 and finished 2, it wakes at finished 3 and then loops to start ours.
        const std::uint64_t awaited = mine ? *mine : state_->started;
        if (!state_->done.wait_until(lock, deadline, [&] { return state_->finished >= awaited; }))
            return {Result::Pending, {}};
    }
}

std::shared_ptr<BoundedSave> document_saver(std::shared_ptr<docstore::DocStore> doc) {
    return std::make_shared<BoundedSave>(
        [doc]() -> std::expected<void, std::string> {
            if (auto saved = doc->save(); !saved)
                return std::unexpected(saved.error().message);
            return {};
        },
        [doc] { return doc->unsaved() || doc->save_error().has_value(); });
}

} // namespace app
