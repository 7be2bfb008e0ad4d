#pragma once

// What may stand at a name the program opens, other than a regular file: a
// FIFO blocks an open, a link to a device never ends a read and swallows a
// write, a link to a file elsewhere sends the bytes to that file.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sys/stat.h>
#include <vector>

struct NameHolder {
    const char* kind;
    std::function<void(const std::filesystem::path&)> make;
};

inline const NameHolder fifo_holder{
    "FIFO", [](const std::filesystem::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }};
inline const NameHolder zero_link{"link to /dev/zero", [](const std::filesystem::path& p) {
                                      std::filesystem::create_symlink("/dev/zero", p);
                                  }};
inline const NameHolder null_link{"link to /dev/null", [](const std::filesystem::path& p) {
                                      std::filesystem::create_symlink("/dev/null", p);
                                  }};
inline const NameHolder folder_holder{
    "folder", [](const std::filesystem::path& p) { std::filesystem::create_directories(p); }};

// The text a file elsewhere holds before a link to it is made.
inline constexpr const char* elsewhere_text = "kept";

// A link to `elsewhere`, a regular file that holds `elsewhere_text`.
inline NameHolder link_elsewhere(const std::filesystem::path& elsewhere) {
    return {"link to a file elsewhere", [elsewhere](const std::filesystem::path& p) {
                std::ofstream(elsewhere) << elsewhere_text;
                std::filesystem::create_symlink(elsewhere, p);
            }};
}

// What a write must replace, never open: the FIFO, the device and the link
// to a file at `elsewhere`.
inline std::vector<NameHolder> replaced_holders(const std::filesystem::path& elsewhere) {
    return {fifo_holder, zero_link, link_elsewhere(elsewhere)};
}
