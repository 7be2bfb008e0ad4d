#pragma once

// Reading and writing the shared folder, which anyone holding the space key
// (or only write access) may fill: only regular files are opened, never in a
// way that waits, and never more than a copy's bound is read or inflated.
// What each entry of the devices folder gave is remembered by the entry's
// identity, so that a copy is read once until it changes.

#include "sync/records.hpp"
#include "sync/sealed.hpp"
#include "util/error.hpp"

#include <sys/stat.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace sharing {

// A copy larger than this is refused without being read.
inline constexpr std::size_t max_copy_size = std::size_t{64} << 20;

struct DeviceEntry {
    std::string device_id;
    std::string device_name;
    std::string user_name;
    double written_at = 0;
    bool mine = false;
    std::optional<std::string> error;
    // What the copy says of the id its computer left behind; not shown.
    std::string former_device_id;

    bool operator==(const DeviceEntry&) const = default;
};

// A file of the shared folder, read without ever waiting on it: only a
// regular file (through a link too) of at most `limit` bytes is opened, and
// the open cannot block; anything else (a FIFO, a socket, a device, a folder)
// is refused. `listed` is what stat() gave for it.
std::expected<Bytes, util::Error> read_folder_file(const std::filesystem::path& path,
                                                   const struct stat& listed, std::size_t limit);
std::expected<Bytes, util::Error> read_folder_file(const std::filesystem::path& path,
                                                   std::size_t limit);

// A package chosen by the user, read as a copy is: what is not a regular
// file, or is larger than a copy may be, is refused at once.
std::expected<Bytes, util::Error> read_package_file(const std::filesystem::path& path);

// Writes `bytes` to `path` through a temporary name of its own, so that
// nothing left or put at a fixed name can stop the write, with the user's
// default permissions (a shared folder may be read under other accounts).
std::expected<void, util::Error> write_shared_file(const std::filesystem::path& path,
                                                   std::span<const std::uint8_t> bytes);
// Removes the temporaries that writes of `path` killed half-way left.
void remove_leftover_temporaries(const std::filesystem::path& path);

// An entry of the devices folder that a pull looks at.
struct CopyEntry {
    std::filesystem::path path;
    std::string name; // as text, invalid parts replaced
    struct stat listed {};
    double modified_ms = 0;
    // Changes whenever the entry may have: a copy rewritten with the same
    // size within the file system's time granularity is still new.
    std::string identity;
};

struct CopyListing {
    std::vector<CopyEntry> entries;
    // The listing's failure; the entries before it are kept.
    std::optional<std::string> error;
};

// The entries named "*.qvk", not beginning with ".", in the listing's order;
// those that cannot be looked at are skipped.
CopyListing list_copies(const std::filesystem::path& devices);
// One entry as list_copies sees it; none when it cannot be looked at.
std::optional<CopyEntry> look_at_copy(const std::filesystem::path& path);

// The copy's record: read, opened, inflated and parsed, each step's memory
// let go before the next. The failure is the text its row shows.
std::expected<DevicePayload, std::string> read_copy(const CopyEntry& entry, const SpaceKey& key);

// The row's text of a copy that failed at `reason`.
std::string failed_copy_text(std::string_view reason);

// The row of a copy that failed.
DeviceEntry failed_entry(const CopyEntry& entry, bool mine, std::string error);

// The row each entry gave, by name, kept while its identity stays.
class CopyMemo {
  public:
    std::optional<DeviceEntry> find(const CopyEntry& entry) const;
    void remember(const CopyEntry& entry, DeviceEntry row);
    void clear();

  private:
    mutable std::mutex lock_;
    std::map<std::string, std::pair<std::string, DeviceEntry>> rows_;
};

} // namespace sharing
