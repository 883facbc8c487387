// The opener hands the location over as one argument, untouched by any shell.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/x11/UrlOpener.h"
#include "support/TempDir.h"

namespace ostrel {
namespace {

TEST(UrlOpener, PassesTheLocationAsOneArgument) {
    test::TempDir temp;
    const std::filesystem::path& dir = temp.path();
    UrlOpener touch({"touch"});
    // Spaces, a semicolon and $() would each change a shell command; here they are a file name.
    const auto target = dir / "a b;$(false).txt";
    ASSERT_TRUE(touch.open(target.string()));
    bool made = false;
    for (int i = 0; i < 500 && !made; ++i) {
        made = std::filesystem::exists(target);
        if (!made) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(made);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()),
              1);
}

TEST(UrlOpener, RefusesWhatWouldReadAsAnOptionOrCannotStart) {
    UrlOpener opener({"true"});
    for (const char* bad : {"", "--manual", "-x", "file:///a\nb"}) EXPECT_FALSE(opener.open(bad)) << bad;
    EXPECT_TRUE(opener.open("https://example.org/"));
    UrlOpener missing({"/nonexistent/opener"});
    EXPECT_FALSE(missing.open("https://example.org/"));
}

}  // namespace
}  // namespace ostrel
