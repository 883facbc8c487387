// The misbehaving X client: raw property writes and the catalogue of hostile windows.
#include "HostileClient.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <random>

namespace ostrel::e2e {

namespace {

// Puts windows with broken properties beside a window manager, using raw xcb requests on one
// connection. A recipe from catalogue() goes to make(), which creates the window, spoils it, maps
// it and may spoil it again; the recipes' writes end in setProperty(), which sends type, format
// and bytes as given. burst() and the churn thread add windows that come and go. That thread works
// through a HostileClient of its own, so the atom cache is not shared between threads, and the two
// sides meet at the atomics churning and churnCount. xcb queues requests, so they need a flush or
// a round trip to go out.
constexpr xcb_atom_t atomAtom = XCB_ATOM_ATOM;
constexpr xcb_atom_t cardinal = XCB_ATOM_CARDINAL;
constexpr xcb_atom_t string = XCB_ATOM_STRING;
constexpr xcb_atom_t sizeHintsType = XCB_ATOM_WM_SIZE_HINTS;
constexpr std::uint32_t everySizeFlag = 16 | 32 | 64 | 128 | 256 | 512;  // min max inc aspect base gravity

// WM_NORMAL_HINTS in its full 18-word form: flags, four obsolete words, min, max, increment,
// two aspect ratios, base size and gravity.
std::vector<std::uint32_t> hints(std::uint32_t flags, std::int64_t minW, std::int64_t minH, std::int64_t maxW,
                                 std::int64_t maxH, std::int64_t incW, std::int64_t incH, std::int64_t baseW,
                                 std::int64_t baseH, std::uint32_t gravity) {
    // Taking 64-bit values lets a recipe pass both negative numbers and 0xffffffff; the cast keeps
    // the low 32 bits, so -100 goes out as 0xffffff9c, which a signed reader sees as -100 again.
    auto w = [](std::int64_t v) { return static_cast<std::uint32_t>(v); };
    return {flags,   0,       0, 0, 0, w(minW), w(minH),  w(maxW),  w(maxH),
            w(incW), w(incH), 1, 1, 1, 1,       w(baseW), w(baseH), gravity};
}

std::vector<std::uint32_t> repeated(std::uint32_t v, std::size_t n) {
    return std::vector<std::uint32_t>(n, v);
}

}  // namespace

// When the display can't be reached, conn stays null and connected() tells; creating windows and
// writing properties need a live connection. xcb_connect returns an object even on failure, which
// has to be disconnected all the same.
HostileClient::HostileClient(const std::string& display) : displayName(display) {
    int screenNumber = 0;
    xcb_connection_t* c = xcb_connect(display.c_str(), &screenNumber);
    if (xcb_connection_has_error(c)) {
        xcb_disconnect(c);
        return;
    }
    conn = c;
    auto it = xcb_setup_roots_iterator(xcb_get_setup(conn));
    for (int i = 0; i < screenNumber && it.rem; ++i) xcb_screen_next(&it);
    rootWindow = it.data->root;
    whitePixel = it.data->white_pixel;
    visual = it.data->root_visual;
}

HostileClient::~HostileClient() {
    // The churn thread uses this object's members, and destroying a std::thread that is still
    // joinable ends the process, so the thread is joined before anything goes away.
    stopChurn();
    if (conn) xcb_disconnect(conn);
}

xcb_atom_t HostileClient::atom(const std::string& name) {
    if (auto it = atoms.find(name); it != atoms.end()) return it->second;
    auto cookie = xcb_intern_atom(conn, 0, static_cast<std::uint16_t>(name.size()), name.c_str());
    xcb_atom_t a = XCB_ATOM_NONE;
    if (auto* reply = xcb_intern_atom_reply(conn, cookie, nullptr)) {
        a = reply->atom;
        std::free(reply);
    }
    atoms[name] = a;
    return a;
}

void HostileClient::sync() {
    if (!conn) return;
    // The server handles a connection's requests in order, so the reply to this small one shows
    // that the earlier ones are done.
    std::free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));
}

xcb_window_t HostileClient::create(const Rect& r, const std::string& title) {
    const xcb_window_t w = xcb_generate_id(conn);
    // The values follow the order of their mask bits, background pixel before event mask, as the
    // protocol demands. Structure events are what tell churnLoop() that someone moved or resized a
    // window.
    const std::uint32_t values[] = {whitePixel, XCB_EVENT_MASK_STRUCTURE_NOTIFY};
    xcb_create_window(conn, XCB_COPY_FROM_PARENT, w, rootWindow, static_cast<std::int16_t>(r.minX()),
                      static_cast<std::int16_t>(r.minY()),
                      static_cast<std::uint16_t>(std::max(1.0, r.width())),
                      static_cast<std::uint16_t>(std::max(1.0, r.height())), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      visual, XCB_CW_BACK_PIXEL | XCB_CW_EVENT_MASK, values);
    setTitle(w, title);
    // The length is given because the text holds NULs: seven letters and a NUL, twice, make 16
    // bytes. Without it the string would end at the first NUL.
    setBytes(w, "WM_CLASS", string, std::string("hostile\0Hostile\0", 16));
    return w;
}

std::vector<xcb_window_t> HostileClient::make(const HostileCase& c) {
    const xcb_window_t w = create(c.rect, "hostile: " + c.what);
    const xcb_window_t partner = c.pair ? create(c.rect, "hostile partner: " + c.what) : 0;
    if (c.beforeMap) c.beforeMap(*this, w, partner);
    map(w);
    if (partner) map(partner);
    // Sends the map requests off, so the pause below is time the manager really has; left in xcb's
    // buffer, they could go out only after it.
    sync();
    if (c.afterMap) {
        // After the manager reparented and decorated it, which is when it writes its own values.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        c.afterMap(*this, w, partner);
        sync();
    }
    ++madeCount;
    std::vector<xcb_window_t> out{w};
    if (partner) out.push_back(partner);
    return out;
}

void HostileClient::map(xcb_window_t w) { xcb_map_window(conn, w); }
void HostileClient::unmap(xcb_window_t w) { xcb_unmap_window(conn, w); }
void HostileClient::destroy(xcb_window_t w) { xcb_destroy_window(conn, w); }

void HostileClient::setProperty(xcb_window_t w, const std::string& name, xcb_atom_t type, std::uint8_t format,
                                const void* data, std::size_t bytes) {
    const xcb_atom_t property = atom(name);
    // The request counts its length in units of the format, not in bytes: 72 bytes in format 16
    // are 36 units. The slice size divides by 4, so no unit is split between two requests.
    const std::size_t unit = format == 32 ? 4 : format == 16 ? 2 : 1;
    // 64 KiB slices stay far below the core protocol's request limit.
    const std::size_t slice = 65536;
    const auto* p = static_cast<const std::uint8_t*>(data);
    std::size_t done = 0;
    std::uint8_t mode = XCB_PROP_MODE_REPLACE;
    // The body runs once even for zero bytes, which is how an empty value such as the empty pid
    // gets written: the property then exists with a length of 0.
    do {
        const std::size_t n = std::min(slice, bytes - done);
        xcb_change_property(conn, mode, w, property, type, format, static_cast<std::uint32_t>(n / unit),
                            p + done);
        done += n;
        mode = XCB_PROP_MODE_APPEND;
    } while (done < bytes);
}

void HostileClient::setWords(xcb_window_t w, const std::string& name, xcb_atom_t type,
                             const std::vector<std::uint32_t>& v) {
    setProperty(w, name, type, 32, v.data(), v.size() * 4);
}

void HostileClient::setBytes(xcb_window_t w, const std::string& name, xcb_atom_t type,
                             const std::string& bytes) {
    setProperty(w, name, type, 8, bytes.data(), bytes.size());
}

void HostileClient::setTitle(xcb_window_t w, const std::string& bytes) {
    setBytes(w, "_NET_WM_NAME", atom("UTF8_STRING"), bytes);
    setBytes(w, "WM_NAME", string, bytes);
}

void HostileClient::burst(int count) {
    std::vector<xcb_window_t> windows;
    for (int i = 0; i < count; ++i) {
        const double x = 40 + (i * 7) % 1200, y = 40 + (i * 11) % 700;
        const xcb_window_t w = create(Rect(x, y, 160, 120), "burst " + std::to_string(i));
        map(w);
        windows.push_back(w);
    }
    // Separate loops keep the windows from being taken down until the last one is mapped, and the
    // flush sends the maps off before the first unmap is queued.
    xcb_flush(conn);
    for (xcb_window_t w : windows) unmap(w);
    for (xcb_window_t w : windows) destroy(w);
    sync();
}

void HostileClient::startChurn() {
    if (churning.exchange(true)) return;
    churnThread = std::thread([this] { churnLoop(); });
}

void HostileClient::stopChurn() {
    // Joins before returning, so startChurn() may be called again afterwards. The thread looks at
    // the flag once per pass, so the wait can include that pass's sleeps, up to 40 ms and 25 ms.
    if (!churning.exchange(false)) return;
    if (churnThread.joinable()) churnThread.join();
}

void HostileClient::churnLoop() {
    HostileClient own(displayName);
    if (!own.connected()) return;
    std::mt19937 rng(std::random_device{}());
    std::vector<xcb_window_t> waitingForAWrite;
    while (churning.load()) {
        const int kind = std::uniform_int_distribution<int>(0, 2)(rng);
        const xcb_window_t w =
            own.create(Rect(300, 200, 400, 300), "churn " + std::to_string(churnCount.load()));
        own.map(w);
        // Without this flush the map would sit in the buffer during the sleep of kind 1, and
        // create, map and destroy would reach the server together.
        xcb_flush(own.conn);
        if (kind == 0) {
            own.destroy(w);  // gone before anyone could read it
        } else if (kind == 1) {
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::uniform_int_distribution<int>(1, 40)(rng)));
            own.destroy(w);
        } else {
            waitingForAWrite.push_back(w);
        }
        // Whoever moves or resizes one of the waiting windows finds it gone straight after.
        while (xcb_generic_event_t* event = xcb_poll_for_event(own.conn)) {
            // The mask drops the bit that marks events sent with SendEvent, so the synthetic
            // ConfigureNotify a window manager sends counts as a move as well.
            if ((event->response_type & 0x7F) == XCB_CONFIGURE_NOTIFY) {
                const auto* configure = reinterpret_cast<xcb_configure_notify_event_t*>(event);
                // Events can still arrive for windows of the other kinds or for ones already
                // destroyed, so a window is destroyed here only while it is on the list.
                auto it = std::find(waitingForAWrite.begin(), waitingForAWrite.end(), configure->window);
                if (it != waitingForAWrite.end()) {
                    own.destroy(*it);
                    waitingForAWrite.erase(it);
                }
            }
            std::free(event);
        }
        // None waits for ever: the oldest goes once a handful are waiting.
        if (waitingForAWrite.size() > 6) {
            // When a seventh window waits, the front one, pushed first, is dropped, so at most six
            // are carried into the next pass.
            own.destroy(waitingForAWrite.front());
            waitingForAWrite.erase(waitingForAWrite.begin());
        }
        xcb_flush(own.conn);
        churnCount.fetch_add(1);
        std::this_thread::sleep_for(
            std::chrono::milliseconds(std::uniform_int_distribution<int>(2, 25)(rng)));
    }
    for (xcb_window_t w : waitingForAWrite) own.destroy(w);
    own.sync();
}

std::vector<HostileCase> HostileClient::catalogue(std::int32_t otherUsersPid) {
    using C = HostileClient;
    std::vector<HostileCase> cases;
    auto add = [&](std::string what, HostileCase::Damage before, HostileCase::Damage after = {}) {
        // Leaves pair and rect at their defaults, a single window of 320x240 at 200,150; cases
        // that need something else are pushed directly.
        cases.push_back(HostileCase{std::move(what), std::move(before), std::move(after)});
    };

    // WM_NORMAL_HINTS
    add("size hints truncated to three words", [](C& c, xcb_window_t w, xcb_window_t) {
        // 48 is 16 | 32, so the flags promise a minimum and a maximum, but the minimum starts at
        // the sixth word and the value ends at the third.
        c.setWords(w, "WM_NORMAL_HINTS", sizeHintsType, {48, 10, 10});
    });
    add("size hints of type STRING",
        [](C& c, xcb_window_t w, xcb_window_t) { c.setBytes(w, "WM_NORMAL_HINTS", string, "min 10x10"); });
    add("size hints in format 16", [](C& c, xcb_window_t w, xcb_window_t) {
        // 36 units of 16 bits are 72 bytes, the size of a proper 18-word value, so a check of the
        // byte count alone does not tell them apart.
        const std::vector<std::uint16_t> v(36, 7);
        c.setProperty(w, "WM_NORMAL_HINTS", sizeHintsType, 16, v.data(), v.size() * 2);
    });
    add("size hints all zero with every flag", [](C& c, xcb_window_t w, xcb_window_t) {
        c.setWords(w, "WM_NORMAL_HINTS", sizeHintsType, hints(everySizeFlag, 0, 0, 0, 0, 0, 0, 0, 0, 0));
    });
    add("negative sizes and increments", [](C& c, xcb_window_t w, xcb_window_t) {
        c.setWords(w, "WM_NORMAL_HINTS", sizeHintsType,
                   hints(everySizeFlag, -100, -100, -1, -1, -8, -16, -5, -5, 1));
    });
    // Beyond what the protocol can size a window to. (Near 2^31, openbox itself goes down.)
    add("enormous sizes and increments", [](C& c, xcb_window_t w, xcb_window_t) {
        c.setWords(w, "WM_NORMAL_HINTS", sizeHintsType,
                   hints(everySizeFlag, 40000, 40000, 0xffffffff, 0xffffffff, 40000, 40000, 40000, 40000,
                         0xffffffff));
    });
    add("minimum above maximum", [](C& c, xcb_window_t w, xcb_window_t) {
        c.setWords(w, "WM_NORMAL_HINTS", sizeHintsType, hints(16 | 32, 3000, 3000, 50, 50, 0, 0, 0, 0, 0));
    });
    // The flags 16 | 64 | 256 announce minimum, increment and base. From a base of 1 the permitted
    // widths are 1, 30001 and so on, so an ordinary target size can't be met exactly.
    add("increments of 30000", [](C& c, xcb_window_t w, xcb_window_t) {
        c.setWords(w, "WM_NORMAL_HINTS", sizeHintsType,
                   hints(16 | 64 | 256, 1, 1, 0, 0, 30000, 30000, 1, 1, 0));
    });

    // Struts
    add("partial strut truncated to five words", [](C& c, xcb_window_t w, xcb_window_t) {
        c.setWords(w, "_NET_WM_STRUT_PARTIAL", cardinal, {0, 0, 500, 0, 0});
    });
    add("partial strut of type ATOM", [](C& c, xcb_window_t w, xcb_window_t) {
        c.setWords(w, "_NET_WM_STRUT_PARTIAL", atomAtom, {0, 0, 500, 0, 0, 0, 0, 0, 0, 1919, 0, 0});
    });
    add("partial strut in format 8", [](C& c, xcb_window_t w, xcb_window_t) {
        // 48 bytes match twelve 32-bit words in length; read that way, each would be 0x7f7f7f7f,
        // or 2139062143.
        c.setBytes(w, "_NET_WM_STRUT_PARTIAL", cardinal, std::string(48, '\x7f'));
    });
    add("strut of type STRING",
        [](C& c, xcb_window_t w, xcb_window_t) { c.setBytes(w, "_NET_WM_STRUT", string, "top 500"); });

    // Frame extents: the manager writes _NET_FRAME_EXTENTS itself, so those are spoiled after it.
    add("frame extents truncated", {}, [](C& c, xcb_window_t w, xcb_window_t) {
        c.setWords(w, "_NET_FRAME_EXTENTS", cardinal, {5, 5});
    });
    add("frame extents of type STRING", {},
        [](C& c, xcb_window_t w, xcb_window_t) { c.setBytes(w, "_NET_FRAME_EXTENTS", string, "1 1 29 1"); });
    add("frame extents enormous", {}, [](C& c, xcb_window_t w, xcb_window_t) {
        c.setWords(w, "_NET_FRAME_EXTENTS", cardinal, repeated(100000, 4));
    });
    add("frame extents just below the plausible limit", {}, [](C& c, xcb_window_t w, xcb_window_t) {
        c.setWords(w, "_NET_FRAME_EXTENTS", cardinal, repeated(4000, 4));
    });
    add("client-side extents truncated",
        [](C& c, xcb_window_t w, xcb_window_t) { c.setWords(w, "_GTK_FRAME_EXTENTS", cardinal, {10}); });
    add("client-side extents of type ATOM", [](C& c, xcb_window_t w, xcb_window_t) {
        c.setWords(w, "_GTK_FRAME_EXTENTS", atomAtom, repeated(10, 4));
    });
    add("client-side extents enormous", [](C& c, xcb_window_t w, xcb_window_t) {
        c.setWords(w, "_GTK_FRAME_EXTENTS", cardinal, repeated(0xffffffff, 4));
    });
    add("client-side extents larger than the window", [](C& c, xcb_window_t w, xcb_window_t) {
        // Taking these off the 320x240 window would leave a width of 320 - 8000 = -7680 and a
        // height of 240 - 8000 = -7760.
        c.setWords(w, "_GTK_FRAME_EXTENTS", cardinal, repeated(4000, 4));
    });

    // Titles
    add("a title of one mebibyte", [](C& c, xcb_window_t w, xcb_window_t) {
        std::string title;
        // The arrow is three bytes, so the text stops at 349525 arrows or 1048575 bytes, one short
        // of the mebibyte. setTitle() writes it to two properties, each in 16 slices.
        title.reserve(1 << 20);
        while (title.size() + 3 <= (1 << 20)) title += "\xE2\x86\x92";  // →
        c.setTitle(w, title);
    });
    add("a title that is not UTF-8", [](C& c, xcb_window_t w, xcb_window_t) {
        // In order: bytes that never occur in UTF-8, an overlong slash, the surrogate U+D800, a
        // code point past U+10FFFF, and a sequence cut off after two of its three bytes.
        c.setTitle(w, "bad \xff\xfe \xc0\xaf \xed\xa0\x80 \xf4\x90\x80\x80 \xe2\x82");
    });
    add("a title with line breaks and bars", [](C& c, xcb_window_t w, xcb_window_t) {
        c.setTitle(w, "evil\nINJECTED-LINE|cfg|x\r\nINJECTED-CR|\n");
    });
    add("a title with a NUL inside", [](C& c, xcb_window_t w, xcb_window_t) {
        c.setTitle(w, std::string("before\0INJECTED-AFTER-NUL", 25));
    });
    add("a title of type CARDINAL", [](C& c, xcb_window_t w, xcb_window_t) {
        c.setWords(w, "_NET_WM_NAME", cardinal, {0x41414141, 0x0a0a0a0a});
        c.setWords(w, "WM_NAME", cardinal, {0x41414141});
    });
    add("an empty title", [](C& c, xcb_window_t w, xcb_window_t) { c.setTitle(w, ""); });

    // Identities
    add("a class without terminators",
        [](C& c, xcb_window_t w, xcb_window_t) { c.setBytes(w, "WM_CLASS", string, "noterminator"); });
    add("a class of 64 KiB", [](C& c, xcb_window_t w, xcb_window_t) {
        const std::string part(32768, 'k');
        c.setBytes(w, "WM_CLASS", string, part + '\0' + part + '\0');
    });
    add("a class that walks out of its folder", [](C& c, xcb_window_t w, xcb_window_t) {
        c.setBytes(w, "WM_CLASS", string,
                   std::string("../../../../etc/passwd\0../../../../etc/passwd\0", 46));
    });
    add("application ids that are paths", [](C& c, xcb_window_t w, xcb_window_t) {
        c.setBytes(w, "_GTK_APPLICATION_ID", c.atom("UTF8_STRING"), "../../../etc/shadow");
        c.setBytes(w, "_KDE_NET_WM_DESKTOP_FILE", c.atom("UTF8_STRING"), "/etc/passwd");
    });
    add("a class naming a desktop entry with a command", [](C& c, xcb_window_t w, xcb_window_t) {
        // The test installs ostreltrap.desktop with StartupWMClass=OstrelTrap, whose command
        // creates a marker file; it then expects no marker at the end.
        c.setBytes(w, "WM_CLASS", string, std::string("ostreltrap\0OstrelTrap\0", 22));
    });

    // Process ids
    add("pid 0", [](C& c, xcb_window_t w, xcb_window_t) { c.setWords(w, "_NET_WM_PID", cardinal, {0}); });
    // The pid is captured by value because the recipe runs after this function has returned. A
    // value of 0 or less makes it name pid 1, init, instead.
    add("the pid of another user's process", [otherUsersPid](C& c, xcb_window_t w, xcb_window_t) {
        c.setWords(w, "_NET_WM_PID", cardinal,
                   {static_cast<std::uint32_t>(otherUsersPid > 0 ? otherUsersPid : 1)});
    });
    add("a pid beyond any process",
        [](C& c, xcb_window_t w, xcb_window_t) { c.setWords(w, "_NET_WM_PID", cardinal, {0x7fffffff}); });
    add("pid -1",
        [](C& c, xcb_window_t w, xcb_window_t) { c.setWords(w, "_NET_WM_PID", cardinal, {0xffffffff}); });
    add("a pid of type STRING",
        [](C& c, xcb_window_t w, xcb_window_t) { c.setBytes(w, "_NET_WM_PID", string, "4242"); });
    add("an empty pid",
        [](C& c, xcb_window_t w, xcb_window_t) { c.setWords(w, "_NET_WM_PID", cardinal, {}); });

    // Owners and types
    add("transient for itself",
        [](C& c, xcb_window_t w, xcb_window_t) { c.setWords(w, "WM_TRANSIENT_FOR", XCB_ATOM_WINDOW, {w}); });
    // Pushed directly because add() can't set pair. make() creates the partner before this runs,
    // so both ids are known when each window is named as the other's owner.
    cases.push_back(HostileCase{"two windows transient for each other",
                                [](C& c, xcb_window_t w, xcb_window_t partner) {
                                    c.setWords(w, "WM_TRANSIENT_FOR", XCB_ATOM_WINDOW, {partner});
                                    c.setWords(partner, "WM_TRANSIENT_FOR", XCB_ATOM_WINDOW, {w});
                                },
                                {},
                                true});
    add("transient for a window that does not exist", [](C& c, xcb_window_t w, xcb_window_t) {
        // This is the highest id the protocol allows, as the top three bits of a resource id are
        // zero.
        c.setWords(w, "WM_TRANSIENT_FOR", XCB_ATOM_WINDOW, {0x1fffffff});
    });
    add("transient for the root", [](C& c, xcb_window_t w, xcb_window_t) {
        c.setWords(w, "WM_TRANSIENT_FOR", XCB_ATOM_WINDOW, {c.root()});
    });
    add("a window type of unknown atoms", [](C& c, xcb_window_t w, xcb_window_t) {
        c.setWords(w, "_NET_WM_WINDOW_TYPE", atomAtom, {0xdeadbeef, 12345, 0});
    });
    add("a window type of type CARDINAL", [](C& c, xcb_window_t w, xcb_window_t) {
        c.setWords(w, "_NET_WM_WINDOW_TYPE", cardinal, {1, 2, 3});
    });
    add("window states of unknown atoms", [](C& c, xcb_window_t w, xcb_window_t) {
        c.setWords(w, "_NET_WM_STATE", atomAtom, {0xdeadbeef, 0, 0xffffffff});
    });
    add("allowed actions of type STRING",
        [](C& c, xcb_window_t w, xcb_window_t) { c.setBytes(w, "_NET_WM_ALLOWED_ACTIONS", string, "move"); });

    // Geometry at the edges of what the protocol carries.
    cases.push_back(HostileCase{"a window of one pixel", {}, {}, false, Rect(10, 10, 1, 1)});
    cases.push_back(
        HostileCase{"a window far outside the screen", {}, {}, false, Rect(32000, 32000, 200, 200)});
    // 32767 is the largest signed 16-bit value, so with a manager's frame around it the outer size
    // goes past that range.
    cases.push_back(HostileCase{"a window of the largest size", {}, {}, false, Rect(0, 0, 32767, 32767)});
    return cases;
}

}  // namespace ostrel::e2e
