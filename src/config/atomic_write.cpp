#include "config/atomic_write.hpp"

#include "config/data_dir.hpp"
#include "util/sys_error.hpp"

#include "util/fd_io.hpp"
#include "util/regular_file.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace config {

namespace {

util::Error os_error(int err) {
    return util::Error(util::errno_text(err));
}

std::expected<void, util::Error> write_all(int fd, std::span<const std::uint8_t> bytes) {
    if (int err = util::write_all(fd, bytes); err != 0) {
        return std::unexpected(os_error(err));
    }
    return {};
}

} // namespace

std::expected<void, util::Error> atomic_write(const std::filesystem::path& path,
                                              std::span<const std::uint8_t> bytes,
                                              FileAccess access,
                                              const std::filesystem::path& temp) {
    std::filesystem::path parent = path.parent_path();
    if (auto made = create_dirs(parent); !made) {
        return std::unexpected(made.error());
    }
    // Never over the files of another program that took the data folder.
    if (auto mine = check_claim_for(path); !mine) {
        return std::unexpected(mine.error());
    }
    std::filesystem::path tmp = temp;
    if (tmp.empty()) {
        tmp = path;
        tmp += ".tmp";
    }

    const bool owner = access == FileAccess::Owner;
    // A fresh file each time: whatever holds the temporary name (a file left
    // by a failed write, a FIFO or a link someone put there) is neither
    // waited on nor written through.
    auto fresh = util::create_fresh_file(tmp, owner ? 0600 : 0666);
    if (!fresh) {
        return std::unexpected(fresh.error());
    }
    const int fd = *fresh;
    auto written =
        !owner || ::fchmod(fd, 0600) == 0 ? write_all(fd, bytes) : std::unexpected(os_error(errno));
    if (written && ::fsync(fd) != 0) {
        written = std::unexpected(os_error(errno));
    }
    // What the file is once in place: how a later look tells that no one
    // else has written over it since.
    struct stat st {};
    if (written && ::fstat(fd, &st) != 0) {
        written = std::unexpected(os_error(errno));
    }
    if (::close(fd) != 0 && written) {
        written = std::unexpected(os_error(errno));
    }
    if (written && ::rename(tmp.c_str(), path.c_str()) != 0) {
        written = std::unexpected(os_error(errno));
    }
    if (!written) {
        // A partial copy would go on holding space on a full disk.
        ::unlink(tmp.c_str());
        return written;
    }
    note_written(path, st);
    // The rename itself is durable only once the folder is flushed.
    std::filesystem::path dir = parent.empty() ? std::filesystem::path(".") : parent;
    int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
    return {};
}

std::expected<void, util::Error> atomic_write(const std::filesystem::path& path,
                                              std::string_view bytes, FileAccess access,
                                              const std::filesystem::path& temp) {
    return atomic_write(
        path, std::span(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()), access,
        temp);
}

} // namespace config
