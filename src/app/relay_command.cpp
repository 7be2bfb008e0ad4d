/*
 * Registers the relay_request command. It reads a method, a path and a token as texts and an
 * optional body from the page's arguments, and hands them as one RelayCall to
 * sharing::relay_request with the app's relay client and document. The answer then goes back to
 * the page either as bytes or as JSON.
 */
#include "app/relay_command.hpp"

#include "sync/relay_forwarder.hpp"

namespace app {

void register_relay_command(CommandTable& table, App& app) {
    // The command holds a raw pointer, so app must outlive every command in the table.
    App* a = &app;
    table.add({"relay_request", Mode::Task, [a](const Args& args) -> Outcome {
                   // The first argument that cannot be read stops the command with its own error,
                   // so the relay is never called with part of a call.
                   auto method = args.text("method");
                   if (!method)
                       return std::unexpected(method.error());
                   auto path = args.text("path");
                   if (!path)
                       return std::unexpected(path.error());
                   auto token = args.text("token");
                   if (!token)
                       return std::unexpected(token.error());
                   auto body = args.optional_value("body");
                   if (!body)
                       return std::unexpected(body.error());
                   auto answer = sharing::relay_request(
                       *a->relay_client, *a->doc,
                       sharing::RelayCall{std::move(*method), std::move(*path), std::move(*token),
                                          std::move(*body)});
                   if (!answer)
                       return std::unexpected(answer.error());
                   // A list travels as bytes, its items' texts as they came.
                   if (answer->items)
                       return Reply(sharing::to_page_bytes(std::move(*answer)));
                   // An answer without a list of items goes back as JSON.
                   return sharing::to_json(std::move(*answer));
               }});
}

} // namespace app
