/*
 * Test-side helpers for comparing this document implementation with the Yjs package run by node.
 * Peer starts a node child process on a script under QUORVEL_SOURCE_DIR and talks to it over two
 * pipes, one JSON request line out and one JSON reply line back per call; each wrapper names a
 * peer-side document by integer id, and update bytes cross the pipe as base64 through b64 and
 * unb64. to_json and maps_json turn this side's values into JSON, and fix_big turns the peer's
 * {"$big": digits} objects into integers, so the two sides' JSON can be compared directly.
 */
#pragma once

// Test helpers: a Yjs peer in a node child process, base64, and the JSON
// form of plain values used to compare the two implementations.

#include "ydoc/doc.hpp"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdio>
#include <spawn.h>
#include <stdexcept>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Passed to posix_spawnp so that node runs with this test process's environment.
extern char** environ;

namespace ydoc_test {

using nlohmann::json;

// Standard padded base64, three input bytes to four characters; for example {0x4d, 0x61} packs to
// 0x4d6100 and gives "TWE=". Empty input gives an empty string.
inline std::string b64(std::span<const std::uint8_t> in) {
    static const char* t = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    // Whole triples only; the one or two bytes left over are handled below with padding.
    for (; i + 2 < in.size(); i += 3) {
        unsigned v = (in[i] << 16) | (in[i + 1] << 8) | in[i + 2];
        out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], t[v & 63]};
    }
    // One leftover byte fills two characters and gets "==", two leftover bytes fill three and get
    // "=".
    if (i + 1 == in.size()) {
        unsigned v = in[i] << 16;
        out += {t[v >> 18], t[(v >> 12) & 63], '=', '='};
    } else if (i + 2 == in.size()) {
        unsigned v = (in[i] << 16) | (in[i + 1] << 8);
        out += {t[v >> 18], t[(v >> 12) & 63], t[(v >> 6) & 63], '='};
    }
    return out;
}

// Accepts any string: characters outside the alphabet, '=' and newlines included, are skipped.
// Each character adds 6 bits, and a byte is emitted whenever 8 or more are held. For "TWE=", T(19)
// and W(22) give 1238 with 12 bits, emitting 1238>>4 = 0x4d; E(4) brings 10 bits, emitting the low
// byte of 79236>>2 = 0x61; the 2 leftover bits are dropped.
inline std::vector<std::uint8_t> unb64(const std::string& s) {
    auto val = [](char c) -> int {
        if (c >= 'A' && c <= 'Z')
            return c - 'A';
        if (c >= 'a' && c <= 'z')
            return c - 'a' + 26;
        if (c >= '0' && c <= '9')
            return c - '0' + 52;
        if (c == '+')
            return 62;
        if (c == '/')
            return 63;
        return -1;
    };
    std::vector<std::uint8_t> out;
    unsigned acc = 0;
    int bits = 0;
    for (char c : s) {
        int v = val(c);
        if (v < 0)
            continue;
        // Older bits shift out of acc harmlessly, because only the low 8 bits of acc >> bits are
        // kept.
        acc = (acc << 6) | unsigned(v);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            out.push_back(std::uint8_t(acc >> bits));
        }
    }
    return out;
}

// The JSON form of a plain value, as the document store reads it.
inline json to_json(const ydoc::Any& a) {
    // Undefined and null both become JSON null, and so does a non-finite double. A whole double
    // below 9e15 in magnitude, which is under 2^53 and so converts exactly, is written as an
    // integer: 3.0 becomes 3 while 2.5 stays 2.5. Bytes become an array of small integers, lists
    // recurse, and the remaining alternative, a map, becomes an object.
    return std::visit(
        [](const auto& x) -> json {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, ydoc::Undefined> || std::is_same_v<T, std::nullptr_t>)
                return nullptr;
            else if constexpr (std::is_same_v<T, bool> || std::is_same_v<T, std::int64_t> ||
                               std::is_same_v<T, std::string>)
                return x;
            else if constexpr (std::is_same_v<T, double>) {
                if (!std::isfinite(x))
                    return nullptr;
                if (x == std::floor(x) && std::fabs(x) < 9e15)
                    return static_cast<std::int64_t>(x);
                return x;
            } else if constexpr (std::is_same_v<T, ydoc::Bytes>) {
                json j = json::array();
                for (auto b : x)
                    j.push_back(int(b));
                return j;
            } else if constexpr (std::is_same_v<T, ydoc::AnyList>) {
                json j = json::array();
                for (const auto& e : x)
                    j.push_back(to_json(e));
                return j;
            } else {
                json j = json::object();
                for (const auto& [k, e] : x)
                    j[k] = to_json(e);
                return j;
            }
        },
        a.value);
}

// Reads each named root map inside one read transaction and returns {name: {key: value}}.
inline json maps_json(const ydoc::Doc& d, const std::vector<std::string>& names) {
    json out = json::object();
    d.read([&](const ydoc::ReadTxn& t) {
        for (const auto& n : names) {
            json m = json::object();
            for (auto& [k, v] : t.entries(n))
                m[k] = to_json(v);
            out[n] = m;
        }
    });
    return out;
}

// JS writes big integers as {"$big": digits}.
inline json fix_big(const json& j) {
    // Recursive: an object whose only key is "$big" becomes an int64 via stoll, which throws on
    // non-digits or out-of-range text. For example {"$big": "1152921504606846979"} becomes 2^60+3.
    // Every other object or array is rebuilt from its fixed children.
    if (j.is_object()) {
        if (j.size() == 1 && j.contains("$big"))
            return std::stoll(j["$big"].get<std::string>());
        json o = json::object();
        for (auto& [k, v] : j.items())
            o[k] = fix_big(v);
        return o;
    }
    if (j.is_array()) {
        json a = json::array();
        for (auto& v : j)
            a.push_back(fix_big(v));
        return a;
    }
    return j;
}

// Owns the child process and both stream ends; copying is deleted because the destructor closes
// the streams and reaps the child.
class Peer {
  public:
    Peer() {
        // in carries requests to the child's stdin, and out carries the child's stdout back to the
        // parent.
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0)
            throw std::runtime_error("pipe");
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, in[0], 0);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        // The child drops its copies of the parent's ends; otherwise it would itself hold the
        // write end of its stdin and never see end of input.
        posix_spawn_file_actions_addclose(&fa, in[1]);
        posix_spawn_file_actions_addclose(&fa, out[0]);
        std::string script = std::string(QUORVEL_SOURCE_DIR) + "/tests/js/ydoc_peer.mjs";
        std::string src = QUORVEL_SOURCE_DIR;
        char* argv[] = {const_cast<char*>("node"), script.data(), src.data(), nullptr};
        if (posix_spawnp(&pid_, "node", &fa, nullptr, argv, environ) != 0)
            throw std::runtime_error("cannot start node");
        posix_spawn_file_actions_destroy(&fa);
        // The parent drops the child's ends, so that once the child exits, reads on from_ hit end
        // of file instead of blocking.
        close(in[0]);
        close(out[1]);
        to_ = fdopen(in[1], "w");
        from_ = fdopen(out[0], "r");
    }
    // Closing the request stream first lets the child see end of input before waitpid blocks on
    // its exit.
    ~Peer() {
        fclose(to_);
        fclose(from_);
        int st;
        waitpid(pid_, &st, 0);
    }
    Peer(const Peer&) = delete;
    Peer& operator=(const Peer&) = delete;

    // Throws if the child closes without replying, if the reply is not JSON, or if it carries an
    // "error" field.
    json call(const json& req) {
        std::string line = req.dump() + "\n";
        fwrite(line.data(), 1, line.size(), to_);
        // Without the flush the request could sit in the FILE buffer while both processes wait on
        // each other.
        fflush(to_);
        std::string resp;
        char buf[65536];
        while (fgets(buf, sizeof buf, from_)) {
            resp += buf;
            // fgets stops at the 64 KiB buffer size, so a longer reply line arrives in several
            // pieces that are joined here until the newline.
            if (!resp.empty() && resp.back() == '\n')
                break;
        }
        if (resp.empty())
            throw std::runtime_error("node peer closed");
        json j = json::parse(resp);
        if (j.contains("error"))
            throw std::runtime_error(j["error"].get<std::string>());
        return j;
    }

    // Convenience wrappers.
    void make(int id, std::uint32_t client) {
        call({{"op", "new"}, {"id", id}, {"client", client}});
    }
    std::vector<std::string> script(int id, const std::string& code) {
        return call({{"op", "script"}, {"id", id}, {"code", code}})["updates"];
    }
    std::vector<std::string> apply(int id, const std::vector<std::uint8_t>& u) {
        return call({{"op", "apply"}, {"id", id}, {"update", b64(u)}})["updates"];
    }
    json maps(int id, const std::vector<std::string>& names) {
        // Only the maps reply goes through fix_big; the full and load replies are returned as the
        // peer sent them.
        return fix_big(call({{"op", "maps"}, {"id", id}, {"names", names}})["maps"]);
    }
    json full(int id, const std::vector<std::string>& names) {
        return call({{"op", "full"}, {"id", id}, {"names", names}})["full"];
    }
    std::vector<std::uint8_t> state(int id) {
        return unb64(call({{"op", "state"}, {"id", id}})["update"]);
    }
    std::vector<std::uint8_t> state_vector(int id) {
        // The same "state" request as state(), read for its state-vector field instead of the
        // update.
        return unb64(call({{"op", "state"}, {"id", id}})["sv"]);
    }
    std::vector<std::uint8_t> diff(int id, const std::vector<std::uint8_t>& sv) {
        return unb64(call({{"op", "diff"}, {"id", id}, {"sv", b64(sv)}})["update"]);
    }
    std::vector<std::uint8_t> merge(const std::vector<std::vector<std::uint8_t>>& ups) {
        std::vector<std::string> in;
        for (auto& u : ups)
            in.push_back(b64(u));
        return unb64(call({{"op", "merge"}, {"updates", in}})["update"]);
    }
    // Returns the whole reply; callers pick "full" or "maps" out of it.
    json load(const std::vector<std::uint8_t>& u, const std::vector<std::string>& names) {
        return call({{"op", "load"}, {"update", b64(u)}, {"names", names}});
    }

  private:
    pid_t pid_ = 0;
    FILE* to_ = nullptr;
    FILE* from_ = nullptr;
};

} // namespace ydoc_test
