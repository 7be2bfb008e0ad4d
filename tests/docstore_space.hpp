#pragma once

// Computers of one shared space for the merge tests: each a DocStore in its
// own folder that publishes its whole copy and takes the other members'
// copies as the sync does (apply_copy, then members_hold with the state
// vectors of the copies it holds). Notices are read only as JSON, so that
// what they carry can grow without new names here.

#include "docstore/doc_store.hpp"
#include "docstore/json_any.hpp"
#include "ydoc/doc.hpp"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace space_test {

using docstore::DocStore;
using nlohmann::json;

struct Computer {
    std::filesystem::path folder;
    std::shared_ptr<DocStore> store;
    // What it last published; empty: nothing yet.
    std::vector<std::uint8_t> copy;
    std::uint64_t copy_version = 0;
    // For each other member: the version of its copy last applied here and
    // that copy's state vector.
    std::map<std::size_t, std::pair<std::uint64_t, DocStore::StateVector>> applied;
    // Every notice it was given, oldest first.
    json notices = json::array();
};

// A member of a notice as text; "" when missing or of another type.
inline std::string text_of(const json& n, const char* key) {
    auto f = n.find(key);
    return f != n.end() && f->is_string() ? f->get<std::string>() : "";
}

// A notice's kind: "field" when it names none.
inline std::string kind_of(const json& notice) {
    auto k = notice.find("kind");
    return k != notice.end() && k->is_string() ? k->get<std::string>() : "field";
}

// The notices of `list` of this kind about this record (and field, unless
// empty).
inline json notices_about(const json& list, const std::string& kind, const std::string& key,
                          const std::string& field = "") {
    json out = json::array();
    for (const json& n : list)
        if (kind_of(n) == kind && text_of(n, "key") == key &&
            (field.empty() || text_of(n, "field") == field))
            out.push_back(n);
    return out;
}

inline DocStore::StateVector state_vector_of(const std::vector<std::uint8_t>& update) {
    auto u = ydoc::decode_update(update);
    EXPECT_TRUE(u);
    return u ? ydoc::update_state_vector(*u) : DocStore::StateVector{};
}

class Space {
  public:
    Space(std::filesystem::path root, std::size_t computers) : root_(std::move(root)) {
        for (std::size_t i = 0; i < computers; ++i) {
            Computer c;
            c.folder = root_ / ("computer-" + std::to_string(i));
            std::filesystem::create_directories(c.folder);
            computers_.push_back(std::move(c));
            open(i);
        }
    }

    std::size_t size() const { return computers_.size(); }
    Computer& operator[](std::size_t c) { return computers_.at(c); }
    DocStore& store(std::size_t c) { return *computers_.at(c).store; }

    std::optional<json> get(std::size_t c, const std::string& map, const std::string& key) {
        return store(c).get(map, key);
    }
    // A whole record saved as the page saves it.
    void put(std::size_t c, const std::string& map, const std::string& key, json value) {
        store(c).write_entries(map, {{key, std::move(value)}}, "renderer");
    }
    // The record as this computer holds it with `changes` overlaid, as an
    // editor saves it.
    void edit(std::size_t c, const std::string& map, const std::string& key, const json& changes) {
        json v = get(c, map, key).value_or(json::object());
        for (auto& [k, value] : changes.items())
            v[k] = value;
        put(c, map, key, std::move(v));
    }
    // A key removed by the page: its own document's update, sent as the page
    // sends its changes.
    void remove(std::size_t c, const std::string& map, const std::string& key) {
        ydoc::Doc page;
        ASSERT_TRUE(page.apply_update(store(c).encode_state(), "native"));
        auto before = page.read([](const ydoc::ReadTxn& t) { return t.encode_state_vector(); });
        page.write("", [&](ydoc::WriteTxn& t) { t.remove(map, key); });
        auto update =
            page.read([&](const ydoc::ReadTxn& t) { return t.encode_state_as_update(before); });
        ASSERT_TRUE(store(c).apply_update(update, "renderer"));
    }

    // Its copy written to the shared folder.
    void publish(std::size_t c) {
        Computer& me = computers_.at(c);
        me.copy = me.store->encode_state();
        ++me.copy_version;
    }
    // The copies of `from` (every other member when empty) that changed since
    // this computer last took them, then what every member listed holds.
    void pull(std::size_t c, std::vector<std::size_t> from = {}) {
        Computer& me = computers_.at(c);
        if (from.empty())
            for (std::size_t i = 0; i < size(); ++i)
                from.push_back(i);
        for (std::size_t i : from) {
            const Computer& other = computers_.at(i);
            if (i == c || other.copy.empty())
                continue;
            auto known = me.applied.find(i);
            if (known != me.applied.end() && known->second.first == other.copy_version)
                continue;
            auto sv = me.store->apply_copy(other.copy, "sync");
            ASSERT_TRUE(sv) << sv.error().message;
            me.applied[i] = {other.copy_version, std::move(*sv)};
        }
        hold(c);
    }
    // members_hold with the copies listed in the folder and not given up.
    void hold(std::size_t c) {
        Computer& me = computers_.at(c);
        std::vector<DocStore::StateVector> members;
        for (std::size_t i = 0; i < size(); ++i) {
            if (i == c || computers_[i].copy.empty() || given_up.contains(i))
                continue;
            auto known = me.applied.find(i);
            members.push_back(known != me.applied.end() ? known->second.second
                                                        : DocStore::StateVector{});
        }
        me.store->members_hold(members);
    }

    // Every computer of `active` publishes and takes the others' copies until
    // a round changes nothing.
    ::testing::AssertionResult settle(const std::vector<std::size_t>& active, int rounds = 12) {
        for (int round = 0; round < rounds; ++round) {
            std::vector<std::vector<std::uint8_t>> before;
            for (std::size_t c : active)
                before.push_back(store(c).encode_state());
            for (std::size_t c : active)
                publish(c);
            for (std::size_t c : active) {
                pull(c);
                if (::testing::Test::HasFatalFailure())
                    return ::testing::AssertionFailure() << "a copy was refused";
            }
            bool changed = false;
            for (std::size_t i = 0; i < active.size(); ++i)
                changed = changed || store(active[i]).encode_state() != before[i];
            if (!changed)
                return ::testing::AssertionSuccess();
        }
        return ::testing::AssertionFailure()
               << "the copies do not settle in " << rounds << " rounds";
    }
    ::testing::AssertionResult settle_all() {
        std::vector<std::size_t> all;
        for (std::size_t i = 0; i < size(); ++i)
            all.push_back(i);
        return settle(all);
    }

    // Whether every computer of `active` holds the same document.
    ::testing::AssertionResult same(const std::vector<std::size_t>& active) {
        const auto first = state_vector_of(store(active[0]).encode_state());
        const json people = json(store(active[0]).read_map("people"));
        for (std::size_t c : active) {
            if (state_vector_of(store(c).encode_state()) != first)
                return ::testing::AssertionFailure()
                       << "computer " << c << " holds other writes than " << active[0];
            const json mine = json(store(c).read_map("people"));
            if (!docstore::json_equal(mine, people))
                return ::testing::AssertionFailure()
                       << "people on " << c << ": " << mine.dump() << "\non " << active[0] << ": "
                       << people.dump();
        }
        return ::testing::AssertionSuccess();
    }

    // Closed after its save and opened again from its folder; the copies it
    // took are taken again.
    void restart(std::size_t c) {
        take(c);
        Computer& me = computers_.at(c);
        ASSERT_TRUE(me.store->save());
        me.store.reset();
        me.applied.clear();
        open(c);
    }
    // Closed for good, after its save.
    void close(std::size_t c) {
        take(c);
        Computer& me = computers_.at(c);
        ASSERT_TRUE(me.store->save());
        me.store.reset();
    }

    // The notices given to this computer since the last take (kept in its
    // list too).
    json take(std::size_t c) {
        Computer& me = computers_.at(c);
        json fresh = docstore::to_json(me.store->take_notices());
        for (const json& n : fresh)
            me.notices.push_back(n);
        return fresh;
    }
    void take_all() {
        for (std::size_t c = 0; c < size(); ++c)
            if (computers_[c].store)
                take(c);
    }

    // Members whose copy is too old to be waited for.
    std::set<std::size_t> given_up;

  private:
    void open(std::size_t c) {
        auto s = DocStore::open(computers_.at(c).folder);
        ASSERT_TRUE(s) << s.error().message;
        computers_[c].store = std::move(*s);
    }

    std::filesystem::path root_;
    std::vector<Computer> computers_;
};

} // namespace space_test
