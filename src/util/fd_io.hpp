#pragma once

#include <cstdint>
#include <span>
#include <string>

namespace util {

// Writes every byte to `fd`, going on after interruptions; 0 or the errno of
// the write that failed.
int write_all(int fd, std::span<const std::uint8_t> bytes);

// Appends the rest of `fd` to `out`, going on after interruptions; 0 or the
// errno of the read that failed. `Out` is std::string or a byte vector.
template <class Out> int read_all(int fd, Out& out);

} // namespace util
