#pragma once

#include "jw/api/download.hpp"

#include <array>
#include <openssl/evp.h>
#include <string>

// The MD5 of `s` in the publisher's lowercase hexadecimal form.
inline std::string md5_of(const std::string& s) {
    std::array<unsigned char, 16> d{};
    unsigned int n = 0;
    EVP_Digest(s.data(), s.size(), d.data(), &n, EVP_md5(), nullptr);
    return jw::api::md5_hex(d);
}
