#pragma once

// The process's peak resident memory so far, in KiB (-1 where unknown).

#include <fstream>
#include <string>

inline long peak_resident_kib() {
    std::ifstream in("/proc/self/status");
    std::string line;
    while (std::getline(in, line))
        if (line.starts_with("VmHWM:"))
            return std::stol(line.substr(6));
    return -1;
}
