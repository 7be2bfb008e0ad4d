#include "app/dispatch.hpp"

#include "sync/sealed.hpp"

#include <asio/post.hpp>

#include <thread>

namespace app {

using nlohmann::json;

WireReply to_wire(const Outcome& outcome) {
    if (!outcome) {
        const auto& e = outcome.error();
        return {400, "text/plain; charset=utf-8", Bytes(e.begin(), e.end())};
    }
    if (auto* bytes = std::get_if<Bytes>(&*outcome)) {
        // The web view hands a scheme's answer to the page in small pieces,
        // each a round through both processes: a large document reached the
        // page faster compressed, even counting the compression.
        if (bytes->size() >= compress_from)
            return {200, "application/gzip", sharing::gzip_bytes(*bytes, 1)};
        return {200, "application/octet-stream", *bytes};
    }
    if (auto* ordered = std::get_if<OrderedJson>(&*outcome)) {
        std::string text =
            ordered->value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
        return {200, "application/json", Bytes(text.begin(), text.end())};
    }
    std::string text =
        std::get<json>(*outcome).dump(-1, ' ', false, json::error_handler_t::replace);
    return {200, "application/json", Bytes(text.begin(), text.end())};
}

Outcome run_command(const Command& command, const std::string& content_type, Bytes body) {
    const bool text = !content_type.starts_with("application/octet-stream");
    const std::string raw = text ? std::string(body.begin(), body.end()) : std::string();
    auto payload = read_payload(content_type, std::move(body));
    if (!payload)
        return std::unexpected(payload_fault_text(command.name, payload.error()));
    Args args(command.name, *payload, raw);
    return command.run(args);
}

namespace {

void answer(platform::Responder& responder, const Outcome& outcome) {
    auto wire = to_wire(outcome);
    responder.reply(wire.status, std::move(wire.content_type), std::move(wire.body));
}

} // namespace

void dispatch(const CommandTable& table, asio::thread_pool& tasks, asio::thread_pool& sharing,
              std::string name, const std::string& content_type, Bytes body,
              platform::Responder responder) {
    const Command* command = table.find(name);
    if (!command) {
        answer(responder, std::unexpected(not_found_text(name)));
        return;
    }
    if (command->mode == Mode::Inline) {
        answer(responder, run_command(*command, content_type, std::move(body)));
        return;
    }
    auto work = [command, content_type, body = std::move(body),
                 responder = std::move(responder)]() mutable {
        answer(responder, run_command(*command, content_type, std::move(body)));
    };
    if (command->mode == Mode::Chooser || command->mode == Mode::Bounded) {
        // A person or a run starts these one by one: a thread each costs
        // little, and a dialog left open or a disk that never answers holds
        // only its own.
        std::thread(std::move(work)).detach();
        return;
    }
    asio::post(command->mode == Mode::Sharing ? sharing : tasks, std::move(work));
}

} // namespace app
