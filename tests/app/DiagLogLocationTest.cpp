// Where the diagnostic log goes when the machine-wide file belongs to another account.
#include "wiring/DiagLogLocation.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include "support/TempDir.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;

TEST(DiagLogLocation, AnotherAccountsFileSendsTheLogToAFolderOfTheUsersOwn) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
    test::TempDir temp;
    const auto usual = temp.path() / "ostrel-diag.log";
    const auto own = temp.path() / "runtime" / "ostrel";
    fs::create_directories(own.parent_path());

    // Ours, or missing: the usual file.
    EXPECT_EQ(chooseDiagLog(usual, own).path, usual);
    EXPECT_EQ(chooseDiagLog(usual, own).whyNotUsual, "");

    ASSERT_EQ(::chown(usual.c_str(), 65534, 65534), 0);
    const auto chosen = chooseDiagLog(usual, own);
    EXPECT_EQ(chosen.path, own / "ostrel-diag.log");
    EXPECT_NE(chosen.whyNotUsual.find("belongs to another account"), std::string::npos) << chosen.whyNotUsual;
    EXPECT_EQ(test::modeOf(own), 0700u);
    EXPECT_EQ(test::modeOf(own / "ostrel-diag.log"), 0600u);

    // A folder of someone else's at the own name is refused too; the reason says both.
    ASSERT_EQ(::chown(own.c_str(), 65534, 65534), 0);
    const auto neither = chooseDiagLog(usual, own);
    EXPECT_EQ(neither.path, usual);
    EXPECT_NE(neither.whyNotUsual.find("another user"), std::string::npos) << neither.whyNotUsual;
}

}  // namespace
}  // namespace ostrel
