#pragma once

namespace platform {

// The variable that gives the web view's processes settings of their own.
inline constexpr const char* settings_backend_variable = "GSETTINGS_BACKEND";

// The web view's processes read settings through dconf, whose connection to
// the session bus ends them when the bus goes (the session's end): the page,
// and the text it holds, would go before the close can ask for it. They get
// settings in memory instead; this process keeps its own, taken before the
// change, and the programs it opens do not inherit it. Before any thread.
void keep_web_processes_past_the_session_bus();

} // namespace platform
