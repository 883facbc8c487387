// Which realisation the program starts on.
#include <gtest/gtest.h>

#include "wiring/BackendChoice.h"

namespace ostrel {
namespace {

TEST(BackendChoice, WaylandSessionsGoToTheirCompositorsAgent) {
    struct Case {
        std::optional<std::string> session, display;
        bool kwin, gnome;
        Backend backend;
    };
    const std::optional<std::string> none;
    const Case cases[] = {
        {"x11", ":0", true, true, Backend::x11},         // an X11 session, whatever runs on the bus
        {none, "wayland-0", true, false, Backend::x11},  // no session type: as before
        {"wayland", none, true, false, Backend::x11},    // no Wayland display to speak of
        {"wayland", "", true, false, Backend::x11},
        {"wayland", "wayland-0", true, false, Backend::kwin},
        {"wayland", "wayland-0", false, true, Backend::gnomeShell},
        {"wayland", "wayland-0", true, true, Backend::kwin},
        {"wayland", "wayland-0", false, false, Backend::unsupportedWayland},
    };
    for (const Case& c : cases) {
        std::vector<std::string> asked;
        const auto onBus = [&](const std::string& name) {
            asked.push_back(name);
            return name == "org.kde.KWin" ? c.kwin : name == "org.gnome.Shell" && c.gnome;
        };
        EXPECT_EQ(chooseBackend(c.session, c.display, onBus), c.backend)
            << c.session.value_or("-") << " " << c.display.value_or("-") << " " << c.kwin << c.gnome;
        // Outside a Wayland session the bus is never asked.
        if (c.backend == Backend::x11) EXPECT_TRUE(asked.empty());
    }
}

}  // namespace
}  // namespace ostrel
