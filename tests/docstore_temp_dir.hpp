/*
 * Gives each test an empty folder under the system temp directory, named after suite, test and
 * process, and removes it afterwards; static helpers read and write whole files as binary.
 */
#pragma once

// A fresh folder per test, removed afterwards.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>

class TempDirTest : public ::testing::Test {
  protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::filesystem::temp_directory_path() /
              ("quorvel-" + std::string(info->test_suite_name()) + "-" + info->name() + "-" +
               std::to_string(::getpid()));
        // Clears anything left under the same name by an earlier run.
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
    }
    void TearDown() override { std::filesystem::remove_all(dir); }

    static std::string slurp(const std::filesystem::path& p) {
        std::ifstream in(p, std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }
    static std::vector<std::uint8_t> bytes_of(const std::filesystem::path& p) {
        std::string s = slurp(p);
        return {s.begin(), s.end()};
    }
    static void put(const std::filesystem::path& p, std::string_view content) {
        std::ofstream(p, std::ios::binary) << content;
    }

    std::filesystem::path dir;
};
