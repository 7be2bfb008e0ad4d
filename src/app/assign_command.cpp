/*
 * Registers the `auto_assign` command, which reads its `req` argument as an assignment request,
 * stamps it with an author made from the configured user and device names and the current time,
 * then reads the schedule inputs and writes any proposed assignments inside one document
 * transaction on "main".
 */
#include "app/assign_command.hpp"

#include "schedule/auto_assign.hpp"
#include "util/time.hpp"

namespace app {

using nlohmann::json;

void register_assign_command(CommandTable& table, App& app) {
    App* a = &app;
    table.add(
        {"auto_assign", Mode::Inline, [a](const Args& args) -> Outcome {
             auto req = args.record<schedule::AssignRequest>(
                 "req", [](const util::JsonNode& v) { return schedule::read_assign_request(v); });
             // A malformed `req` returns its reading error before the document is touched.
             if (!req)
                 return std::unexpected(req.error());
             const auto cfg = a->config->get();
             const std::string author = schedule::assignment_author(cfg.user_name, cfg.device_name);
             const double now = util::now_ms();
             // Read and write in one transaction: nothing written in
             // between can be overwritten by a stale proposal.
             return a->doc->transact("main", [&](docstore::DocTxn& txn) -> Outcome {
                 auto inputs = schedule::read_schedule_inputs(
                     txn.read_map("programs"), txn.read_map("people"), txn.read_map("assignments"),
                     txn.get("settings", "auxClass"), txn.get("settings", "familyApart"));
                 auto outcome = schedule::run_auto_assign(inputs, *req, now, author);
                 // Proposals with no writes leave the transaction without a write, and only the
                 // result is returned.
                 if (!outcome.writes.empty())
                     txn.write_entries("assignments", std::move(outcome.writes));
                 return std::move(outcome.result);
             });
         }});
}

} // namespace app
