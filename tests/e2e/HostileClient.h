// An X client that misbehaves on purpose: windows whose properties hold truncated, mistyped,
// zero, negative and enormous values, titles that are huge, not UTF-8 or full of line breaks,
// identities that point outside their folders, pids that are not the client's, owner chains
// that loop, windows that vanish while they are being listed, read or written, and bursts of
// hundreds of windows. Each case is a named recipe, so a test can apply them all and a failure
// names the property that caused it.
//
//   HostileClient evil(desk.display());
//   for (const auto& c : HostileClient::catalogue()) evil.make(c);
//   evil.startChurn();  ...  evil.stopChurn();
#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "core/Rect.h"

namespace ostrel::e2e {

class HostileClient;

// One hostile window: what it is called in reports and how its properties are spoiled.
// `beforeMap` runs on the unmapped window, `afterMap` once the manager had its say (for the
// properties a manager writes itself, such as _NET_FRAME_EXTENTS). A case with `pair` set gets
// a second window, handed to both as `partner` (0 otherwise), for owner loops.
struct HostileCase {
    using Damage = std::function<void(HostileClient&, xcb_window_t w, xcb_window_t partner)>;
    std::string what;
    Damage beforeMap;
    Damage afterMap;
    bool pair = false;
    Rect rect{200, 150, 320, 240};
};

class HostileClient {
public:
    explicit HostileClient(const std::string& display);
    ~HostileClient();
    HostileClient(const HostileClient&) = delete;
    HostileClient& operator=(const HostileClient&) = delete;

    bool connected() const { return conn != nullptr; }

    // Every malformed or extreme window the suite tries. `otherUsersPid` is the pid of a process
    // of another user (0 when there is none to name).
    static std::vector<HostileCase> catalogue(std::int32_t otherUsersPid);

    // A window with an ordinary title and class, not mapped yet.
    xcb_window_t create(const Rect& r, const std::string& title);
    // Makes the case's window (and partner), maps it and applies its after-map damage.
    std::vector<xcb_window_t> make(const HostileCase& c);
    void map(xcb_window_t w);
    void unmap(xcb_window_t w);
    void destroy(xcb_window_t w);

    // Raw property writes. Values of any size are sent in slices, appended one after the other.
    void setProperty(xcb_window_t w, const std::string& name, xcb_atom_t type, std::uint8_t format,
                     const void* data, std::size_t bytes);
    void setWords(xcb_window_t w, const std::string& name, xcb_atom_t type,
                  const std::vector<std::uint32_t>& v);
    void setBytes(xcb_window_t w, const std::string& name, xcb_atom_t type, const std::string& bytes);
    // The same text as _NET_WM_NAME (UTF8_STRING) and WM_NAME (STRING).
    void setTitle(xcb_window_t w, const std::string& bytes);
    xcb_atom_t atom(const std::string& name);
    xcb_window_t root() const { return rootWindow; }
    // Waits until the server has handled everything sent so far.
    void sync();

    // Maps `count` windows as fast as the connection takes them, then unmaps and destroys them.
    void burst(int count);

    // A thread of its own connection that keeps making windows and destroying them again: some
    // right after mapping, some a few milliseconds later, some the moment anyone moves or
    // resizes them (in the middle of the mover's write and read-back).
    void startChurn();
    void stopChurn();
    long churned() const { return churnCount.load(); }

    // Windows made so far, partners and burst windows not counted.
    long made() const { return madeCount; }

private:
    void churnLoop();

    xcb_connection_t* conn = nullptr;
    xcb_window_t rootWindow = 0;
    std::uint32_t whitePixel = 0;
    xcb_visualid_t visual = 0;
    std::map<std::string, xcb_atom_t> atoms;
    long madeCount = 0;

    std::string displayName;
    std::thread churnThread;
    std::atomic<bool> churning{false};
    std::atomic<long> churnCount{0};
};

}  // namespace ostrel::e2e
