// The client-window properties the cache keeps, one row each: the atom, how much of the value
// is asked for, what a change of it means beyond the property itself, and how its value is
// decoded into the window. The cache asks for every row of a new window and for the rows a
// PropertyNotify named since; nothing else is read of a window's properties.
#pragma once

#include <xcb/xcb.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/x11/ClientWindow.h"
#include "platform/x11/PropertyDecoders.h"
#include "platform/x11/XConnection.h"

namespace ostrel {

struct WindowProperty {
    const char* name;  // for messages and tests
    xcb_atom_t (*atom)(const XAtoms& atoms);
    std::uint32_t maxWords;   // 32-bit units of value asked for
    bool placesClient;        // frame extents: the client's place in its frame follows them
    bool namesApplication;    // the window's application identity is worked out from it
    bool groupsApplications;  // which application the window counts under, or how, follows it
    // Decodes the value (an absent property included) into the window.
    void (*apply)(ClientWindow& window, const X11Props::RawProperty& value, const XAtoms& atoms);
};

inline constexpr std::size_t windowPropertyCount = 17;
extern const std::array<WindowProperty, windowPropertyCount> windowProperties;

// The first type of a _NET_WM_WINDOW_TYPE list that this program knows (the list is in order of
// preference); `unknown` when the list names only types it does not know, none when it is empty.
WindowType windowTypeOf(const std::vector<std::uint32_t>& types, const XAtoms& atoms, WindowType unknown);

// The row of the property with this atom; nothing for an atom the cache does not keep.
std::optional<std::size_t> windowPropertyRow(xcb_atom_t atom, const XAtoms& atoms);

}  // namespace ostrel
