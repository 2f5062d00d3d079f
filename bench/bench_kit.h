// What the benchmarks share: the wall clock, the best of repeated timings, and the values of
// the sample records the table benchmarks fill (a name, one of five cities, an amount).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace bench {

// Seconds on the steady clock.
inline double now() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The best of the timings of a part (0 when it was not measured).
struct Timing {
    double best = 0;
    template <class F>
    void add(F f) {
        double t0 = now();
        f();
        double t = now() - t0;
        if (best == 0 || t < best) best = t;
    }
};

inline constexpr const char* kCities[] = {"MOSCOW", "KAZAN", "TVER", "OMSK", "PERM"};

// The values of sample record i: "NAME<i>", the city i % 5, and an amount from 0 to 999.99
// spread over the records.
inline std::string sample_name(int i) { return "NAME" + std::to_string(i); }
inline const char* sample_city(int i) { return kCities[i % 5]; }
inline double sample_amount(int i) { return (static_cast<int64_t>(i) * 7919 % 100000) / 100.0; }

}  // namespace bench
