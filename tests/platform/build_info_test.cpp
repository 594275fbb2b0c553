/*
 * Checks that the platform library links and returns its fixed identifying string.
 */
#include <gtest/gtest.h>

#include <string_view>

namespace platform {
const char* build_info();
}

TEST(PlatformBuild, LibraryLinks) { EXPECT_EQ(std::string_view(platform::build_info()), "tarnbeck platform layer"); }
