// GCC instruments with -fsanitize-coverage=trace-pc, which libFuzzer's
// runtime refuses; build.sh renames those calls to ydoc_fuzz_trace_pc, which
// maps each call site to one of libFuzzer's 8-bit counters. Built without
// instrumentation.
#include <cstddef>
#include <cstdint>

extern "C" void __sanitizer_cov_8bit_counters_init(std::uint8_t* start, std::uint8_t* stop);
extern "C" void __sanitizer_cov_pcs_init(const std::uintptr_t* start, const std::uintptr_t* stop);

namespace {
constexpr std::size_t kSlots = 1 << 16;
std::uint8_t counters[kSlots];
std::uintptr_t pcs[2 * kSlots];

struct Register {
    Register() {
        for (std::size_t i = 0; i < kSlots; ++i)
            pcs[2 * i] = i + 1;
        __sanitizer_cov_8bit_counters_init(counters, counters + kSlots);
        __sanitizer_cov_pcs_init(pcs, pcs + 2 * kSlots);
    }
} registered;
} // namespace

extern "C" void ydoc_fuzz_trace_pc() {
    auto pc = reinterpret_cast<std::uintptr_t>(__builtin_return_address(0));
    std::uint64_t h = pc * 0x9E3779B97F4A7C15ull;
    ++counters[h >> 48];
}

// GCC traces floating-point comparisons too; libFuzzer has no hooks for them.
extern "C" void __sanitizer_cov_trace_cmpf(float, float) {}
extern "C" void __sanitizer_cov_trace_cmpd(double, double) {}
