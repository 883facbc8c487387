// What the window manager's name and its answers to the writes say about who arranges windows.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/x11/ManagerConduct.h"

namespace ostrel {
namespace {

TEST(ManagerConduct, TilingManagersAreKnownByTheNameTheyAnnounce) {
    for (const char* name : {"i3", "herbstluftwm", "bspwm", "HerbstluftWM", "xmonad"})
        EXPECT_TRUE(ManagerConduct::isTilingManagerName(name)) << name;
    for (const char* name :
         {"Openbox", "Xfwm4", "Fluxbox", "IceWM 3.3.1 (Linux/x86_64)", "awesome", "", "i3-like"})
        EXPECT_FALSE(ManagerConduct::isTilingManagerName(name)) << name;
}

TEST(ManagerConduct, AnswersToTheWritesTellAManagerThatArrangesWindowsItself) {
    // h: a request carried out, r: one answered with the frame the window had.
    struct Case {
        const char* answers;
        bool arranges;
    };
    const Case cases[] = {
        {"", false},       {"r", true},  // the very first request refused: the manager's own layout holds
        {"h", false},      {"hrr", false}, {"hrrr", true},  // a floating layout switched to tiling
        {"hrrhrr", false}, {"rh", true},  // decided: a request carried out later does not undo it
    };
    for (const auto& c : cases) {
        ManagerConduct conduct;
        conduct.managerSeen(7, "awesome");
        for (const char* a = c.answers; *a; ++a)
            *a == 'h' ? conduct.requestHonoured() : conduct.requestRefused();
        EXPECT_EQ(conduct.arrangesWindows(), c.arranges) << c.answers;
    }
}

TEST(ManagerConduct, ANewManagerStartsAfreshAndItsNameIsKeptPrintable) {
    ManagerConduct conduct;
    conduct.managerSeen(7, "awesome");
    conduct.requestRefused();
    ASSERT_TRUE(conduct.arrangesWindows());
    conduct.managerSeen(7, "awesome");  // the same manager asked again
    EXPECT_TRUE(conduct.arrangesWindows());
    conduct.managerSeen(9, "Openbox");
    EXPECT_FALSE(conduct.arrangesWindows());
    EXPECT_EQ(conduct.managerName(), std::optional<std::string>("Openbox"));

    conduct.managerSeen(11, "i3");
    EXPECT_TRUE(conduct.arrangesWindows());
    conduct.managerGone();
    EXPECT_FALSE(conduct.arrangesWindows());
    EXPECT_EQ(conduct.managerName(), std::nullopt);

    conduct.managerSeen(12, "evil\nstatus: ok" + std::string(80, 'x'));
    const auto name = conduct.managerName();
    ASSERT_TRUE(name);
    EXPECT_EQ(name->find('\n'), std::string::npos);
    EXPECT_EQ(name->size(), 64u);
}

}  // namespace
}  // namespace ostrel
