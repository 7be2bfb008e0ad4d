#pragma once

// A small tmpfs mounted for one test and filled: a real full disk. Mounting
// needs the right to (root in the test runs); without it the test is skipped
// and says why.

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <unistd.h>
#include <vector>

class SmallFs {
  public:
    SmallFs() = default;
    SmallFs(const SmallFs&) = delete;
    SmallFs& operator=(const SmallFs&) = delete;
    ~SmallFs() {
        if (mounted_)
            ::umount2(at_.c_str(), MNT_DETACH);
    }

    // Empty string when mounted, else why not.
    std::string mount(const std::filesystem::path& at, std::size_t kib) {
        std::filesystem::create_directories(at);
        const std::string options = "size=" + std::to_string(kib) + "k,mode=0755";
        if (::mount("tmpfs", at.c_str(), "tmpfs", 0, options.c_str()) != 0)
            return std::string("tmpfs: ") + std::strerror(errno);
        at_ = at;
        mounted_ = true;
        return {};
    }

    // Writes a filler file until the system says the disk is full.
    void fill() {
        const int fd = ::open((at_ / "filler").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ASSERT_GE(fd, 0);
        const std::vector<char> block(4096, 'x');
        for (;;) {
            const ssize_t n = ::write(fd, block.data(), block.size());
            if (n < 0) {
                EXPECT_EQ(errno, ENOSPC);
                break;
            }
        }
        ::close(fd);
    }

    void free_space() { std::filesystem::remove(at_ / "filler"); }

  private:
    std::filesystem::path at_;
    bool mounted_ = false;
};

// The names in `dir`, sorted.
inline std::vector<std::string> names_in(const std::filesystem::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(dir))
        out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}
