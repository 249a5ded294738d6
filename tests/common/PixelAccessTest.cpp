#include <gtest/gtest.h>
#include "common/PixelAccess.h"
TEST(RoundToInt, HalfAwayFromZero) { EXPECT_EQ(RoundToInt(2.5), 3); }
