#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

// The bytes of tests/fixtures/<relative>; a missing or empty file fails the test.
inline std::string fixture_file(const std::string& relative) {
    std::ifstream in(std::string(QUORVEL_FIXTURES) + "/" + relative, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    EXPECT_FALSE(ss.str().empty()) << relative;
    return ss.str();
}
