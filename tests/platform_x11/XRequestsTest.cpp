// Which X errors are told, and how, without a server: a connection that failed still keeps
// and tells the errors handed to it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/x11/XRequests.h"

namespace ostrel {
namespace {

// Hands made-up errors to XRequests and checks which of them reach the log callback and what is
// remembered. An error that only means the window is gone updates the last code and the count but
// stays out of the log.
constexpr std::uint8_t badValue = 2, badWindow = 3, badMatch = 8, badDrawable = 9;
constexpr std::uint8_t configureWindow = 12, getGeometry = 14, copyArea = 62;

// Fields left at zero show up in the description as minor code 0 in "12.0" and as sequence 0.
xcb_generic_error_t errorOf(std::uint8_t code, std::uint8_t major) {
    xcb_generic_error_t error{};
    error.error_code = code;
    error.major_code = major;
    error.resource_id = 0x1e00004;
    return error;
}

TEST(XRequests, OnlyAGoneWindowIsQuiet) {
    EXPECT_TRUE(XRequests::meansWindowGone(badWindow, configureWindow));
    // GetGeometry takes any drawable, so a vanished window is reported as BadDrawable there. For
    // CopyArea the same code does not count as a gone window.
    EXPECT_TRUE(XRequests::meansWindowGone(badDrawable, getGeometry));
    EXPECT_FALSE(XRequests::meansWindowGone(badDrawable, copyArea));
    EXPECT_FALSE(XRequests::meansWindowGone(badMatch, configureWindow));
    EXPECT_FALSE(XRequests::meansWindowGone(badValue, configureWindow));

    xcb_generic_error_t error = errorOf(badMatch, configureWindow);
    EXPECT_EQ(XRequests::describe(error), "X error BadMatch of request 12.0 on 0x1e00004 (sequence 0)");
    error.error_code = 200;  // an extension's
    EXPECT_NE(XRequests::describe(error).find("error 200"), std::string::npos);
}

TEST(XRequests, ErrorsAreKeptAndAllButAGoneWindowAreTold) {
    XConnection conn("no display here");
    ASSERT_FALSE(conn.ok());
    std::vector<std::string> told;
    XRequests requests(conn, [&told](const std::string& line) { told.push_back(line); });
    EXPECT_FALSE(requests.lastErrorCode());

    requests.note(errorOf(badWindow, configureWindow));
    requests.note(errorOf(badDrawable, getGeometry));
    EXPECT_TRUE(told.empty());
    // The second error replaced the first although neither was told.
    EXPECT_EQ(requests.lastErrorCode(), badDrawable);

    requests.note(errorOf(badValue, configureWindow));
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find("BadValue"), std::string::npos);
    EXPECT_EQ(requests.lastErrorCode(), badValue);
    // Two quiet errors and one told error make three.
    EXPECT_EQ(requests.errorCount(), 3u);

    XRequests silent(conn, {});  // no log: kept all the same
    silent.note(errorOf(badMatch, configureWindow));
    EXPECT_EQ(silent.lastErrorCode(), badMatch);
}

}  // namespace
}  // namespace ostrel
