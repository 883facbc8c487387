// From windows to applications, with a table of installed applications in place of desktop
// entries and /proc.
#include <gtest/gtest.h>

#include <map>

#include "platform/x11/ApplicationIndex.h"

namespace ostrel {
namespace {

// Checks how windows are turned into applications: which process a window belongs to, which
// installed entry identifies it, and how windows are grouped by process. The index asks this table
// wherever it needs installed entries or the program of a process, so a test fills entries and
// programs first and then passes in windows with just the properties it is about. identify writes
// its answer into the window, while applications returns a grouping that is kept until invalidate
// is called.
class TableLookups final : public ApplicationLookups {
public:
    // The entry's id is the key of the map, not a field here.
    struct Entry {
        std::string name;
        std::optional<std::string> startupWMClass;
        std::vector<std::string> categories;
        std::string program;
    };
    std::map<std::string, Entry> entries;
    std::map<std::int32_t, std::string> programs;
    std::vector<std::int32_t> programAsked;

    std::optional<std::string> idForWindow(const WindowOrigin& origin) override {
        // Three passes, strongest evidence first, so that a weak match in an early entry cannot
        // beat a strong one in a later entry. Within a pass the map's order decides: the smallest
        // id wins.
        for (const auto& [id, e] : entries)
            if (e.startupWMClass &&
                (*e.startupWMClass == origin.className || *e.startupWMClass == origin.instance))
                return id;
        for (const auto& [id, e] : entries)
            if (id == origin.instance) return id;
        // An unknown program is an empty string; without the check it would match an entry whose
        // program is empty too.
        for (const auto& [id, e] : entries)
            if (!origin.executable.empty() && e.program == origin.executable) return id;
        return std::nullopt;
    }
    std::optional<std::string> idForWindowClass(std::string_view windowClass) override {
        // An entry without a StartupWMClass is an empty optional, which equals no string, so it is
        // passed over.
        for (const auto& [id, e] : entries)
            if (e.startupWMClass == windowClass) return id;
        return std::nullopt;
    }
    std::optional<std::string> nameForId(std::string_view id) override {
        auto it = entries.find(std::string(id));
        if (it == entries.end()) return std::nullopt;
        return it->second.name;
    }
    std::vector<std::string> categoriesForId(std::string_view id) override {
        auto it = entries.find(std::string(id));
        // An unknown id and an entry without categories both give an empty list.
        return it == entries.end() ? std::vector<std::string>{} : it->second.categories;
    }
    std::string programOf(std::int32_t pid) override {
        programAsked.push_back(pid);
        auto it = programs.find(pid);
        // An empty string stands for a process that is not in the table.
        return it == programs.end() ? std::string() : it->second;
    }
};

constexpr std::uint32_t mask = 0x1FFFFF;  // the server's resource-id mask: client index above it

// A normal window with an id and perhaps a class; the tests set further properties themselves.
ClientWindow windowOf(std::uint32_t id, std::optional<X11Props::WmClass> wmClass = std::nullopt) {
    ClientWindow w;
    w.id = id;
    w.type = WindowType::normal;
    w.wmClass = std::move(wmClass);
    return w;
}

class ApplicationIndexTest : public ::testing::Test {
protected:
    // Declared before index, which is built from it. The tests fill the table after that, and the
    // index must see those later entries.
    TableLookups lookups;
    // "here" is this machine's name, the one a window's clientMachine is compared with.
    ApplicationIndex index{lookups, "here", mask};
};

TEST_F(ApplicationIndexTest, ProcessFromTheServerElseALocalPidElseOnePerClient) {
    // resPid counts even when the window names another machine. netPid counts only if the machine
    // is unset or this one, since a process number from elsewhere says nothing about local
    // processes.
    struct Case {
        const char* what;
        std::optional<std::int32_t> resPid, netPid;
        std::optional<std::string> machine;
        std::optional<std::int32_t> local;
    } cases[] = {
        {"X-Resource answer wins", 10, 20, "elsewhere", 10},
        {"_NET_WM_PID without a machine", std::nullopt, 20, std::nullopt, 20},
        {"_NET_WM_PID of this machine", std::nullopt, 20, "here", 20},
        {"_NET_WM_PID of another machine", std::nullopt, 20, "elsewhere", std::nullopt},
        {"nothing known", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        ClientWindow w = windowOf(0x00600003);
        w.resPid = c.resPid;
        w.netPid = c.netPid;
        w.clientMachine = c.machine;
        EXPECT_EQ(index.localPid(w), c.local) << c.what;
        // pidOf agrees with localPid whenever there is one; the made-up ids for the other windows
        // are checked below.
        if (c.local) {
            EXPECT_EQ(index.pidOf(w), *c.local) << c.what;
        }
    }
    // Without a process, the windows of one X client share an id, and another client's differ.
    ClientWindow a = windowOf(0x00600003), b = windowOf(0x00600010), other = windowOf(0x00800003);
    // The mask covers the low 21 bits, so 0x00600003 and 0x00600010 both belong to client 3, and
    // 0x00800003 to client 4.
    EXPECT_EQ(index.pidOf(a), ApplicationIndex::syntheticPidBase + 3);
    EXPECT_EQ(index.pidOf(a), index.pidOf(b));
    EXPECT_NE(index.pidOf(a), index.pidOf(other));
}

TEST_F(ApplicationIndexTest, IdentityFromTheNamedEntryTheClassOrTheProgram) {
    lookups.entries["org.example.Editor"] = {"Editor", "ExampleEditor", {"TextEditor"}, "editor"};
    lookups.entries["galculator"] = {"Calculator", std::nullopt, {"Calculator"}, "galculator"};
    lookups.entries["debian-xterm"] = {"XTerm", "XTerm", {"TerminalEmulator"}, "xterm"};
    lookups.entries["viewer"] = {"Viewer", std::nullopt, {}, "viewer-bin"};
    // The id viewer and the program viewer-bin differ on purpose: process 77 can lead to this
    // entry only through its program.
    lookups.programs[77] = "viewer-bin";
    // Each row gives a window's properties, then the id, name and old id expected from them. An
    // old id is expected only where the entry was found by the instance or the program, as with
    // galculator, whose class Galculator is kept beside the new id. Where the class itself becomes
    // the id, there is none.
    struct Case {
        const char* what;
        std::optional<X11Props::WmClass> wmClass;
        std::optional<std::string> gtkId, kdeFile;
        std::optional<std::int32_t> pid;
        std::optional<std::string> id, name, legacy;
    } cases[] = {
        {"StartupWMClass",
         X11Props::WmClass{"editor", "ExampleEditor"},
         {},
         {},
         {},
         "org.example.Editor",
         "Editor",
         {}},
        {"entry named like the instance; the class is the old id",
         X11Props::WmClass{"galculator", "Galculator"},
         {},
         {},
         {},
         "galculator",
         "Calculator",
         "Galculator"},
        {"the application names its entry",
         X11Props::WmClass{"x", "X"},
         "org.example.Editor",
         {},
         {},
         "org.example.Editor",
         "Editor",
         {}},
        {"a KDE desktop file, suffix and all",
         std::nullopt,
         {},
         "galculator.desktop",
         {},
         "galculator",
         "Calculator",
         {}},
        {"an unsafe name is not taken",
         X11Props::WmClass{"x", "Plain"},
         "../../etc/passwd",
         {},
         {},
         "Plain",
         "Plain",
         {}},
        {"the program's entry", X11Props::WmClass{"v", "V"}, {}, {}, 77, "viewer", "Viewer", "V"},
        {"nothing installed: the class",
         X11Props::WmClass{"xeyes", "XEyes"},
         {},
         {},
         {},
         "XEyes",
         "XEyes",
         {}},
        {"nothing at all", std::nullopt, {}, {}, {}, {}, {}, {}},
    };
    for (const Case& c : cases) {
        ClientWindow w = windowOf(1, c.wmClass);
        w.gtkApplicationId = c.gtkId;
        w.kdeDesktopFile = c.kdeFile;
        w.resPid = c.pid;
        index.identify(w);
        // These are optionals, so an empty column demands that the field is left unset, not merely
        // that it is an empty string.
        EXPECT_EQ(w.bundleIdentifier, c.id) << c.what;
        EXPECT_EQ(w.localizedName, c.name) << c.what;
        EXPECT_EQ(w.legacyIdentifier, c.legacy) << c.what;
    }
    // The class XTerm leads to the entry debian-xterm, so the categories must be looked up by the
    // id that was found and not by the instance xterm.
    ClientWindow term = windowOf(1, X11Props::WmClass{"xterm", "XTerm"});
    index.identify(term);
    EXPECT_EQ(term.categories, std::vector<std::string>{"TerminalEmulator"});
}

TEST_F(ApplicationIndexTest, OneApplicationPerProcessInAStableOrder) {
    std::unordered_map<std::uint32_t, ClientWindow> windows;
    // Stores a window under its id with a known process, which is what the grouping goes by. The
    // bundle doubles as the name.
    auto add = [&](std::uint32_t id, std::int32_t pid, WindowType type, std::optional<std::string> bundle) {
        ClientWindow w = windowOf(id);
        w.resPid = pid;
        w.type = type;
        w.bundleIdentifier = bundle;
        w.localizedName = bundle;
        windows[id] = w;
    };
    add(1, 100, WindowType::normal, "first");
    add(2, 200, WindowType::dock, "panel");
    add(3, 100, WindowType::dialog, std::nullopt);
    add(4, 300, WindowType::normal, "third");
    std::vector<std::uint32_t> list{1, 2, 3, 4, 99};  // 99: listed, not yet fetched

    const auto& apps = index.applications(list, windows);
    // Windows 1 and 3 share process 100, 2 and 4 have their own, and 99 is not in the map and so
    // makes no application.
    ASSERT_EQ(apps.size(), 3u);
    EXPECT_EQ(apps[0].app.pid, 100);
    EXPECT_EQ(apps[0].windows, (std::vector<std::uint32_t>{1, 3}));
    // Window 3 has no identifier, so the application takes the one from window 1.
    EXPECT_EQ(apps[0].app.bundleIdentifier, "first");
    EXPECT_EQ(apps[0].app.activationPolicy, ActivationPolicy::regular);
    EXPECT_EQ(apps[1].app.activationPolicy, ActivationPolicy::accessory);  // only a dock

    // The manager reorders its list: known applications keep their places; a new one comes last.
    add(5, 400, WindowType::normal, "fourth");
    // Without this the earlier grouping would be returned and window 5 would not appear.
    index.invalidate();
    const auto& again = index.applications({5, 4, 2, 1, 3}, windows);
    std::vector<std::int32_t> order;
    for (const auto& a : again) order.push_back(a.app.pid);
    // Taken in the order of the new list, the processes would come out as 400, 300, 200, 100.
    EXPECT_EQ(order, (std::vector<std::int32_t>{100, 200, 300, 400}));

    // Until something invalidates it, the grouping is kept as it was.
    windows.erase(5);
    // Window 5 is gone from both the list and the map, yet its application is still counted; only
    // the call after invalidate drops it.
    EXPECT_EQ(index.applications({4, 2, 1, 3}, windows).size(), 4u);
    index.invalidate();
    EXPECT_EQ(index.applications({4, 2, 1, 3}, windows).size(), 3u);
}

}  // namespace
}  // namespace ostrel
