#include "app/commands.hpp"

namespace app {

using nlohmann::json;

void register_core_commands(CommandTable& table) {
    table.add({"app_info", Mode::Inline, [](const Args&) -> Outcome {
                   return json{{"version", QUORVEL_VERSION},
                               {"deviceId", ""},
                               {"deviceName", ""},
                               {"userName", ""},
                               {"platform", "linux"}};
               }});
}

} // namespace app
