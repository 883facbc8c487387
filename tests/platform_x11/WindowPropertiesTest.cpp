// The table of kept window properties: every row found by its atom, and values decoded into
// the window through the table, the absent and malformed ones included.
#include <gtest/gtest.h>

#include <cstring>
#include <set>

#include "platform/x11/WindowProperties.h"

namespace ostrel {
namespace {

// Interned atoms with numbers of their own, clear of the predefined ones.
XAtoms fakeAtoms() {
    XAtoms a;
    xcb_atom_t next = 1000;
    for (xcb_atom_t* slot : {&a.UTF8_STRING,
                             &a.COMPOUND_TEXT,
                             &a.WM_STATE,
                             &a._NET_WM_NAME,
                             &a._NET_WM_PID,
                             &a._NET_WM_WINDOW_TYPE,
                             &a._NET_WM_STATE,
                             &a._NET_WM_ALLOWED_ACTIONS,
                             &a._NET_FRAME_EXTENTS,
                             &a._NET_WM_STRUT,
                             &a._NET_WM_STRUT_PARTIAL,
                             &a._NET_WM_WINDOW_TYPE_NORMAL,
                             &a._NET_WM_WINDOW_TYPE_DIALOG,
                             &a._NET_WM_WINDOW_TYPE_DOCK,
                             &a._NET_WM_STATE_FULLSCREEN,
                             &a._NET_WM_STATE_HIDDEN,
                             &a._NET_WM_ACTION_MOVE,
                             &a._NET_WM_ACTION_RESIZE,
                             &a._GTK_FRAME_EXTENTS,
                             &a._GTK_APPLICATION_ID,
                             &a._KDE_NET_WM_DESKTOP_FILE})
        *slot = next++;
    return a;
}

const WindowProperty& row(const char* name) {
    for (const WindowProperty& p : windowProperties)
        if (std::strcmp(p.name, name) == 0) return p;
    ADD_FAILURE() << "no row " << name;
    return windowProperties.front();
}

struct Words {
    std::vector<std::uint32_t> values;
    X11Props::RawProperty raw(std::uint32_t type) const {
        return {type, 32, {reinterpret_cast<const std::uint8_t*>(values.data()), values.size() * 4}};
    }
};

TEST(WindowProperties, EveryRowIsFoundByItsAtomAndOnlyThose) {
    const XAtoms a = fakeAtoms();
    std::set<xcb_atom_t> seen;
    for (std::size_t i = 0; i < windowProperties.size(); ++i) {
        const xcb_atom_t atom = windowProperties[i].atom(a);
        EXPECT_TRUE(seen.insert(atom).second) << windowProperties[i].name << " shares its atom";
        EXPECT_EQ(windowPropertyRow(atom, a), i) << windowProperties[i].name;
        EXPECT_GT(windowProperties[i].maxWords, 0u);
    }
    EXPECT_FALSE(windowPropertyRow(a._NET_WM_STATE_FULLSCREEN, a));  // an atom, not a kept property
    EXPECT_FALSE(windowPropertyRow(XCB_ATOM_NONE, a));
    // Titles and names get room; only frame extents move the client inside its frame.
    EXPECT_GT(row("_NET_WM_NAME").maxWords, row("_NET_WM_STATE").maxWords);
    for (const WindowProperty& p : windowProperties)
        EXPECT_EQ(p.placesClient, std::string(p.name).find("FRAME_EXTENTS") != std::string::npos) << p.name;
    // What names the application also decides the grouping; so does the window type.
    for (const WindowProperty& p : windowProperties)
        if (p.namesApplication) {
            EXPECT_TRUE(p.groupsApplications) << p.name;
        }
    EXPECT_TRUE(row("_NET_WM_WINDOW_TYPE").groupsApplications);
    EXPECT_TRUE(row("WM_CLASS").namesApplication && row("_NET_WM_PID").namesApplication);
}

TEST(WindowProperties, ValuesAreDecodedIntoTheWindowAndAbsentOnesClearIt) {
    const XAtoms a = fakeAtoms();
    ClientWindow w;
    // The first known type in the list counts.
    const Words types{{12345, a._NET_WM_WINDOW_TYPE_DIALOG, a._NET_WM_WINDOW_TYPE_NORMAL}};
    row("_NET_WM_WINDOW_TYPE").apply(w, types.raw(XCB_ATOM_ATOM), a);
    EXPECT_EQ(w.type, WindowType::dialog);
    row("_NET_WM_WINDOW_TYPE").apply(w, X11Props::RawProperty{}, a);
    EXPECT_EQ(w.type, WindowType::none);

    const Words states{{a._NET_WM_STATE_HIDDEN, XCB_ATOM_NONE}};
    row("_NET_WM_STATE").apply(w, states.raw(XCB_ATOM_ATOM), a);
    EXPECT_TRUE(w.states.hidden);
    EXPECT_FALSE(w.states.fullscreen);
    row("_NET_WM_STATE").apply(w, states.raw(XCB_ATOM_CARDINAL), a);  // wrong type: no states
    EXPECT_FALSE(w.states.hidden);

    // Allowed actions: unset means everything is allowed; a list allows only what it names.
    const Words moveOnly{{a._NET_WM_ACTION_MOVE}};
    row("_NET_WM_ALLOWED_ACTIONS").apply(w, moveOnly.raw(XCB_ATOM_ATOM), a);
    EXPECT_TRUE(w.actions.known && w.actions.move);
    EXPECT_FALSE(w.actions.resize);
    row("_NET_WM_ALLOWED_ACTIONS").apply(w, X11Props::RawProperty{}, a);
    EXPECT_TRUE(!w.actions.known && w.actions.move && w.actions.resize);

    const Words extents{{4, 4, 20, 4}};
    row("_NET_FRAME_EXTENTS").apply(w, extents.raw(XCB_ATOM_CARDINAL), a);
    EXPECT_EQ(w.netExtents, (X11Props::FrameExtents{4, 4, 20, 4}));
    row("_NET_FRAME_EXTENTS").apply(w, Words{{4, 4}}.raw(XCB_ATOM_CARDINAL), a);  // too short
    EXPECT_EQ(w.netExtents, X11Props::FrameExtents{});

    const std::string title = "Ünïcode";
    const X11Props::RawProperty text{
        a.UTF8_STRING, 8, {reinterpret_cast<const std::uint8_t*>(title.data()), title.size()}};
    row("_NET_WM_NAME").apply(w, text, a);
    EXPECT_EQ(w.netName, title);
    const char wmClass[] = "xterm\0XTerm";
    row("WM_CLASS")
        .apply(w, {XCB_ATOM_STRING, 8, {reinterpret_cast<const std::uint8_t*>(wmClass), sizeof wmClass}}, a);
    ASSERT_TRUE(w.wmClass);
    EXPECT_EQ(w.wmClass->className, "XTerm");
    row("_NET_WM_PID").apply(w, Words{{4242}}.raw(XCB_ATOM_CARDINAL), a);
    EXPECT_EQ(w.netPid, 4242);
    row("_NET_WM_STRUT_PARTIAL")
        .apply(w, Words{{0, 0, 40, 0, 0, 0, 0, 0, 0, 1919, 0, 0}}.raw(XCB_ATOM_CARDINAL), a);
    EXPECT_TRUE(w.strutPartialReserves);
}

}  // namespace
}  // namespace ostrel
