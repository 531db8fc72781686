#include <gtest/gtest.h>
#include "platform.h"
TEST(Placeholder, Builds) { EXPECT_TRUE(true); }
