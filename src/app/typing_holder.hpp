#pragma once

// What the page is typing and has not recorded yet, named as the page names
// it for the user (« une absence pour Anne Roy »), held in memory only: a
// page loaded again after its web process ended reads it and says what was
// lost with the process.

#include "app/command.hpp"

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

namespace app {

class TypingHolder {
  public:
    // Far more than the forms a page holds at once, each a short phrase.
    static constexpr std::size_t max_entries = 32;
    static constexpr std::size_t max_entry_size = 1024;

    // Replaces what is held; an entry over max_entry_size is skipped, and
    // only the first max_entries are kept.
    void hold(const std::vector<std::string>& forms);
    std::vector<std::string> held() const;

  private:
    mutable std::mutex mutex_;
    std::vector<std::string> forms_;
};

// typing_report {forms: [text]}: what the page holds typed now;
// typing_held {}: the last report, [text].
void register_typing_commands(CommandTable& table, TypingHolder& holder);

} // namespace app
