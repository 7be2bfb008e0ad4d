#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace docstore {
class DocStore;
}

namespace app {

// Saves on a thread of its own and waits for it within a bound: a data
// folder that stops answering (a frozen or vanished mount) holds that thread
// only, never the caller. One write at a time: a caller that comes while one
// is under way waits for that one, within its own bound, before it starts
// another.
class BoundedSave {
  public:
    // `save` writes what the document holds; `needed` says whether anything
    // is left to write (changes not saved, or a failure to try again).
    BoundedSave(std::function<std::expected<void, std::string>()> save,
                std::function<bool()> needed);

    struct Result {
        enum Kind { Saved, Failed, Pending } kind;
        // The failure's text; empty unless Failed.
        std::string failure;
    };

    // Saved once a save started after this call (or none needed) is on disk;
    // Failed with its text; Pending when `bound` passed first (the write goes
    // on and the next call waits for it).
    Result save_within(std::chrono::milliseconds bound);

  private:
    struct State {
        std::mutex mutex;
        std::condition_variable done;
        bool running = false;
        std::uint64_t started = 0;
        std::uint64_t finished = 0;
        std::optional<std::string> last_failure;
    };
    std::function<std::expected<void, std::string>()> save_;
    std::function<bool()> needed_;
    // Shared with the writing thread, which may outlive this object.
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// The document's saves that a caller waits for: the page's, the close's.
std::shared_ptr<BoundedSave> document_saver(std::shared_ptr<docstore::DocStore> doc);

} // namespace app
