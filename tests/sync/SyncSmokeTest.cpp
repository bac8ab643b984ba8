/*
 * Passes whenever the test program builds, links and starts up.
 */
#include <gtest/gtest.h>
TEST(SyncBuild, Links) { SUCCEED(); }
