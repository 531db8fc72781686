/* The random numbers of the tests' and benchmarks' generated data: the demo
 * data's SplitMix64, so every data set is the same on every machine and
 * library, with the few draws they need beside its own. */
#ifndef TESTS_SUPPORT_TEST_RANDOM_H
#define TESTS_SUPPORT_TEST_RANDOM_H

#include <cstdint>

#include "demo_random.h"

namespace testsupport {

class Random : public sreq::DemoRandom {
public:
    using DemoRandom::DemoRandom;

    /* A double in [0, 1), from the top 53 bits. */
    double Unit() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
    /* A double in [low, high). */
    double Value(double low, double high) { return low + (high - low) * Unit(); }
    /* True with a chance of `percent` in 100. */
    bool Percent(int percent) { return Between(1, 100) <= percent; }
};

}  // namespace testsupport

#endif
