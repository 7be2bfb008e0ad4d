#pragma once

// The system's Secret Service through libsecret. Every call is bounded in time
// and cancelled when the bound passes (a locked keyring may wait forever on a
// prompt); a time-out is reported like any refusal. Items are found by the
// attributes service and account.

#include <chrono>
#include <expected>
#include <optional>
#include <string>

namespace platform {

inline constexpr std::chrono::milliseconds keyring_time_bound{5000};

// The secret, nullopt when no item matches, or the store's error text.
std::expected<std::optional<std::string>, std::string>
keyring_lookup(const std::string& service, const std::string& account,
               std::chrono::milliseconds bound = keyring_time_bound);
std::expected<void, std::string>
keyring_store(const std::string& service, const std::string& account, const std::string& label,
              const std::string& secret, std::chrono::milliseconds bound = keyring_time_bound);
std::expected<void, std::string>
keyring_clear(const std::string& service, const std::string& account,
              std::chrono::milliseconds bound = keyring_time_bound);

} // namespace platform
