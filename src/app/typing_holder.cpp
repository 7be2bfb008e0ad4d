/*
 * Holds the page's latest report of typed but unrecorded forms in memory and hands it back on
 * request. Both inline commands reach one TypingHolder through a raw pointer, so the holder must
 * outlive the command table. hold filters its input outside the lock and then swaps the whole list
 * in, so a reader sees either the old list or the new one.
 */
#include "app/typing_holder.hpp"

#include "util/strict_json.hpp"

#include <nlohmann/json.hpp>

namespace app {

void TypingHolder::hold(const std::vector<std::string>& forms) {
    std::vector<std::string> kept;
    for (const auto& form : forms) {
        // Only kept entries count toward the cap. Of 40 forms with 8 oversized among the first 40,
        // the 32 that fit are all kept.
        if (kept.size() == max_entries)
            break;
        if (form.size() <= max_entry_size)
            kept.push_back(form);
    }
    std::lock_guard lock(mutex_);
    forms_ = std::move(kept);
}

std::vector<std::string> TypingHolder::held() const {
    std::lock_guard lock(mutex_);
    return forms_;
}

void register_typing_commands(CommandTable& table, TypingHolder& holder) {
    TypingHolder* h = &holder;
    table.add({"typing_report", Mode::Inline, [h](const Args& args) -> Outcome {
                   auto forms = args.record<std::vector<std::string>>(
                       "forms",
                       [](const util::JsonNode& v)
                           -> std::expected<std::vector<std::string>, std::string> {
                           std::vector<std::string> out;
                           if (auto r = util::read_value(v, out); !r)
                               return std::unexpected(r.error().message);
                           return out;
                       });
                   // A malformed "forms" value returns the reading error and leaves the held list
                   // as it was.
                   if (!forms)
                       return std::unexpected(forms.error());
                   h->hold(*forms);
                   return nlohmann::json(nullptr);
               }});
    table.add({"typing_held", Mode::Inline,
               [h](const Args&) -> Outcome { return nlohmann::json(h->held()); }});
}

} // namespace app
