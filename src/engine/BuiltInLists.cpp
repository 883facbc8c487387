// The built-in application lists: utilities excluded at first sight, applications with the wide
// focus cap, and terminals that size their windows in character cells.
#include <algorithm>

#include "engine/BuiltInLists.h"

namespace ostrel::BuiltInLists {

// Identifiers are the desktop's application identifiers: the original platform's bundle
// identifiers, and on Linux desktop-entry ids or, for programs without one, the WM_CLASS class.

const std::set<std::string>& defaultExcludedBundleIDs() {
    static const std::set<std::string> list = {
        "com.apple.MobileSMS",
        "com.apple.TextEdit",
        "com.apple.calculator",
        "com.apple.Dictionary",
        "com.apple.systempreferences",
        "com.apple.PhotoBooth",
        "com.apple.FaceTime",
        "com.apple.QuickTimePlayerX",
        "com.apple.ActivityMonitor",
        "com.apple.AppStore",
        "com.apple.Home",
        // Linux desktop utilities.
        "org.gnome.Calculator",
        "gnome-calculator",
        "org.kde.kcalc",
        "galculator",
        "xcalc",
        "XCalc",
        "xclock",
        "XClock",
        "org.gnome.TextEditor",
        "org.gnome.gedit",
        "org.gnome.Settings",
        "gnome-control-center",
        "systemsettings",
        "org.gnome.Characters",
        "org.gnome.Cheese",
        "org.gnome.Snapshot",
        "org.gnome.SystemMonitor",
        "gnome-system-monitor",
        "org.kde.plasma-systemmonitor",
        "org.gnome.Software",
        "org.kde.discover",
        "org.gnome.clocks",
        "org.gnome.Weather",
    };
    return list;
}

const std::set<std::string>& wideFocusApps() {
    static const std::set<std::string> list = {
        "com.apple.Safari",
        "com.google.Chrome",
        "org.mozilla.firefox",
        "com.microsoft.edgemac",
        "com.brave.Browser",
        "company.thebrowser.Browser",
        "com.apple.dt.Xcode",
        "com.microsoft.VSCode",
        "com.sublimetext.4",
        "com.jetbrains.intellij",
        "com.jetbrains.pycharm",
        "com.figma.Desktop",
        "com.bohemiancoding.sketch3",
        "com.adobe.Photoshop",
        "com.adobe.illustrator",
        "com.apple.FinalCut",
        "com.apple.iMovieApp",
        // Linux browsers, editors and creative tools.
        "firefox",
        "firefox-esr",
        "org.mozilla.firefox",
        "chromium",
        "chromium-browser",
        "org.chromium.Chromium",
        "google-chrome",
        "microsoft-edge",
        "brave-browser",
        "code",
        "code-oss",
        "com.visualstudio.code",
        "org.gnome.Builder",
        "sublime_text",
        "com.sublimetext.three",
        "jetbrains-idea",
        "jetbrains-idea-ce",
        "jetbrains-pycharm",
        "jetbrains-pycharm-ce",
        "jetbrains-clion",
        "jetbrains-goland",
        "jetbrains-webstorm",
        "org.gimp.GIMP",
        "gimp",
        "org.inkscape.Inkscape",
        "org.kde.krita",
        "org.kde.kdenlive",
    };
    return list;
}

const std::set<std::string>& defaultCellSnapApps() {
    static const std::set<std::string> list = {
        "com.apple.Terminal",
        "com.googlecode.iterm2",
        // Linux terminals, by desktop-entry id and by WM_CLASS class.
        "xterm",
        "XTerm",
        "debian-xterm",
        "debian-uxterm",
        "org.gnome.Terminal",
        "gnome-terminal",
        "org.gnome.Console",
        "org.gnome.Ptyxis",
        "org.kde.konsole",
        "konsole",
        "xfce4-terminal",
        "org.xfce.terminal",
        "org.wezfurlong.wezterm",
        "Alacritty",
        "kitty",
        "foot",
        "footclient",
        "urxvt",
        "URxvt",
        "rxvt-unicode",
        "lxterminal",
        "com.gexperts.Tilix",
        "tilix",
        "terminator",
        "st-256color",
        "mate-terminal",
        "qterminal",
    };
    return list;
}

bool isUtilityByCategory(const std::vector<std::string>& categories) {
    // Main categories (Utility, System, Settings...) alone cover editors and file managers too;
    // these additional ones name only small tools.
    static const std::set<std::string> utilities = {
        "Calculator", "Clock",          "Settings",     "DesktopSettings", "HardwareSettings",
        "Monitor",    "PackageManager", "CharacterMap", "Accessibility",   "Dictionary",
    };
    return std::any_of(categories.begin(), categories.end(),
                       [](const std::string& c) { return utilities.count(c) != 0; });
}

bool isTerminalByCategory(const std::vector<std::string>& categories) {
    return std::find(categories.begin(), categories.end(), "TerminalEmulator") != categories.end();
}

}  // namespace ostrel::BuiltInLists
