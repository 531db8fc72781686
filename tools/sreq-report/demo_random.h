/* The demo data's random numbers: SplitMix64, integer arithmetic only, so
 * the same seed gives the same data on every machine and library. */
#ifndef SREQ_REPORT_DEMO_RANDOM_H
#define SREQ_REPORT_DEMO_RANDOM_H

#include <cstdint>

namespace sreq {

class DemoRandom {
public:
    explicit DemoRandom(uint64_t seed) : state_(seed) {}

    uint64_t Next() {
        uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
        return z ^ (z >> 31);
    }

    /* A whole number from 0 to bound - 1 (bound > 0). */
    int64_t Below(int64_t bound) { return static_cast<int64_t>(Next() % static_cast<uint64_t>(bound)); }

    /* A whole number from low to high, both included. */
    int64_t Between(int64_t low, int64_t high) { return low + Below(high - low + 1); }

    /* True with a chance of perMille in 1000. */
    bool Chance(int64_t perMille) { return Below(1000) < perMille; }

    /* A standard normal deviate in thousandths, approximated by the sum of
     * twelve uniform numbers (mean 0, standard deviation about 1000). */
    int64_t NormalMilli() {
        int64_t sum = 0;
        for (int i = 0; i < 12; ++i) sum += Below(1000);
        return sum - 5994;
    }

private:
    uint64_t state_;
};

}  // namespace sreq

#endif
