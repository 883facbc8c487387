// From windows to applications: which process a window belongs to, which installed
// application it is (its desktop entry, else its class), and the running applications in a
// stable order with their windows. Pure: it reads the cached windows and asks the lookups,
// never the X server.
//
// Threads: none of its own; the window cache calls it under the cache's lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/Workspace.h"
#include "platform/x11/ApplicationLookups.h"
#include "platform/x11/ClientWindow.h"

namespace ostrel {

struct ApplicationWindows {
    RunningApplication app;
    std::vector<std::uint32_t> windows;  // in the client list's order
};

class ApplicationIndex {
public:
    // Process ids given to windows whose process is unknown: this base plus the X client's
    // index, so that one client's windows stay together.
    static constexpr std::int32_t syntheticPidBase = 0x40000000;

    // `hostName`: this machine's, which _NET_WM_PID is good for. `resourceIdMask`: the server's
    // (the bits of a resource id its client chooses). `lookups` must outlive this object.
    ApplicationIndex(ApplicationLookups& lookups, std::string hostName, std::uint32_t resourceIdMask);

    // The window's process when it runs on this machine: the X-Resource extension's answer,
    // else _NET_WM_PID when WM_CLIENT_MACHINE is absent or this machine.
    std::optional<std::int32_t> localPid(const ClientWindow& window) const;
    // The local process, else a synthetic id shared by the windows of one X client.
    std::int32_t pidOf(const ClientWindow& window) const;
    // Works out the window's identity (bundleIdentifier, localizedName, legacyIdentifier,
    // categories) from its desktop-entry properties, class and program.
    void identify(ClientWindow& window) const;

    // Something that decides the grouping changed: the next applications() groups again.
    void invalidate() { stale = true; }
    // One entry a process, in first-seen order kept from one call to the next, each with its
    // windows in the client list's order; windows not in `windows` are skipped.
    const std::vector<ApplicationWindows>& applications(
        const std::vector<std::uint32_t>& clientList,
        const std::unordered_map<std::uint32_t, ClientWindow>& windows);

private:
    ApplicationLookups& lookups;
    std::string hostName;
    std::uint32_t resourceIdMask;
    std::vector<std::int32_t> order;
    std::vector<ApplicationWindows> cached;
    bool stale = true;
};

}  // namespace ostrel
