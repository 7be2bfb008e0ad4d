#pragma once

#include "app/command.hpp"
#include "platform/web_window.hpp"

#include <asio/thread_pool.hpp>

namespace app {

// Turns one ipc request into a command call and answers it exactly once:
// inline commands here, task commands on `tasks`, sharing commands on
// `sharing`, chooser and bounded commands each on a thread of its own.
void dispatch(const CommandTable& table, asio::thread_pool& tasks, asio::thread_pool& sharing,
              std::string name, const std::string& content_type, Bytes body,
              platform::Responder responder);

// The wire form of an answer: status, content type, body.
struct WireReply {
    int status;
    std::string content_type;
    Bytes body;
};
// Raw bytes from this size on travel gzip-compressed, as "application/gzip".
inline constexpr std::size_t compress_from = 64 * 1024;
WireReply to_wire(const Outcome& outcome);

// Reads the body and runs the command on the calling thread.
Outcome run_command(const Command& command, const std::string& content_type, Bytes body);

} // namespace app
