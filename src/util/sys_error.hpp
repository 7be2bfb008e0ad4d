#pragma once

// The texts a French user reads when the system or the network fails: a
// French sentence for the common causes, then the component's own text in
// parentheses. One table for curl results, one for errno values (their own
// text in French too), and the opener's own causes.

#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>

namespace util {

// A curl result (a CURLcode) with curl's own text: its error buffer, or
// curl_easy_strerror when the buffer is empty.
std::string curl_error_text(int code, std::string_view own_text);

// An errno value: the French sentence, then the system's own text in
// French. Every errno value shown to the user goes through here.
std::string errno_text(int err);

// What the system's opener was asked to open.
enum class Opened { Folder, File, Address };

// The system has no application to open it, with the opener's own text.
std::string no_application_text(Opened what, std::string_view own_text);

// Any other failure of the system's opener, with its own text.
std::string open_failed_text(std::string_view own_text);

// A failure of std::filesystem or of a stream: errno values through the table,
// other categories with their own message.
std::string error_code_text(const std::error_code& ec);

// An answer larger than our cap of `cap_bytes`.
std::string answer_too_large_text(std::uint64_t cap_bytes);

// An answer that arrived but cannot be read, with the reader's text.
std::string answer_unreadable_text(std::string_view own_text);

} // namespace util
