// Identity, processes and the grouping of windows into applications.
#include "platform/x11/ApplicationIndex.h"

#include <map>
#include <set>
#include <utility>

namespace ostrel {

namespace {

// Cuts one trailing ".desktop", so "org.example.App.desktop" becomes "org.example.App". The strict
// size test leaves an id that is nothing but the suffix whole, so a non-empty id never becomes
// empty.
std::string withoutDesktopSuffix(std::string id) {
    constexpr std::string_view suffix = ".desktop";
    if (id.size() > suffix.size() && id.compare(id.size() - suffix.size(), suffix.size(), suffix) == 0)
        id.resize(id.size() - suffix.size());
    return id;
}

}  // namespace

ApplicationIndex::ApplicationIndex(ApplicationLookups& l, std::string host, std::uint32_t mask)
    : lookups(l), hostName(std::move(host)), resourceIdMask(mask) {}

std::optional<std::int32_t> ApplicationIndex::localPid(const ClientWindow& w) const {
    // Needs no host check, unlike the property below, and so wins even when WM_CLIENT_MACHINE
    // names another machine.
    if (w.resPid) return w.resPid;
    // _NET_WM_PID means something only on the machine that set it.
    if (w.netPid && (!w.clientMachine || *w.clientMachine == hostName)) return w.netPid;
    return std::nullopt;
}

std::int32_t ApplicationIndex::pidOf(const ClientWindow& w) const {
    if (auto pid = localPid(w)) return *pid;
    // A mask of all ones wraps to 0 when 1 is added, and the fallback to 1 avoids dividing by
    // zero. With mask 0x1FFFFF the unit is 0x200000, so window 0x3A00007 gives 0x3A00000 /
    // 0x200000 = 0x1D and the pid 0x4000001D. Keeping 20 bits holds the sum at or below
    // 0x400FFFFF, inside the signed range.
    const std::uint32_t unit = (resourceIdMask + 1) != 0 ? (resourceIdMask + 1) : 1;
    return syntheticPidBase + static_cast<std::int32_t>(((w.id & ~resourceIdMask) / unit) & 0xFFFFF);
}

void ApplicationIndex::identify(ClientWindow& w) const {
    // An application that names its desktop entry is taken at its word, when the name is safe.
    std::optional<std::string> named;
    // The GTK property is tried first; an unsafe name there does not end the search, the KDE one
    // still gets its turn.
    for (const auto* property : {&w.gtkApplicationId, &w.kdeDesktopFile}) {
        if (!*property) continue;
        std::string candidate = withoutDesktopSuffix(**property);
        if (DesktopEntries::isSafeId(candidate)) {
            named = candidate;
            break;
        }
    }
    const std::string className = w.wmClass ? w.wmClass->className : std::string();
    const std::string instance = w.wmClass ? w.wmClass->instance : std::string();
    const std::optional<std::int32_t> pid = localPid(w);
    std::optional<std::string> id = named;
    if (!id && (w.wmClass || pid))
        id = lookups.idForWindow({instance, className, pid ? lookups.programOf(*pid) : ""});
    std::optional<std::string> name;
    std::vector<std::string> categories;
    if (id) {
        name = lookups.nameForId(*id);
        categories = lookups.categoriesForId(*id);
    }
    // The class stands in only after the entry lookups, so an identifier taken from it brings no
    // categories.
    if (!id && !className.empty()) id = className;
    if (!name && !className.empty()) name = className;

    // Earlier releases knew only StartupWMClass and otherwise took the class itself.
    std::optional<std::string> legacy = named;
    if (!legacy && !className.empty()) legacy = lookups.idForWindowClass(className);
    if (!legacy && !instance.empty()) legacy = lookups.idForWindowClass(instance);
    if (!legacy && !className.empty()) legacy = className;
    // Kept only when it differs from the current identifier; a window that named its entry
    // therefore never has one.
    if (legacy == id) legacy.reset();

    w.bundleIdentifier = id;
    w.localizedName = name;
    w.legacyIdentifier = legacy;
    w.categories = std::move(categories);
}

const std::vector<ApplicationWindows>& ApplicationIndex::applications(
    const std::vector<std::uint32_t>& clientList,
    const std::unordered_map<std::uint32_t, ClientWindow>& windows) {
    // The arguments are ignored while the cache is fresh, so a change to the client list or to a
    // window shows only after invalidate(). The returned reference is to the member that the next
    // regrouping rewrites.
    if (!stale) return cached;
    stale = false;
    std::map<std::int32_t, std::vector<std::uint32_t>> byPid;
    std::vector<std::int32_t> firstSeen;
    for (std::uint32_t id : clientList) {
        auto it = windows.find(id);
        if (it == windows.end()) continue;
        const std::int32_t pid = pidOf(it->second);
        auto& list = byPid[pid];
        if (list.empty()) firstSeen.push_back(pid);
        list.push_back(id);
    }
    // Applications already known keep their places; new ones follow in the order first seen.
    std::vector<std::int32_t> next;
    // With order {10, 20, 30} and windows now from 30, 40 and 10, the result is {10, 30, 40}. A
    // process left without windows loses its place and rejoins at the end.
    for (std::int32_t pid : order)
        if (byPid.count(pid)) next.push_back(pid);
    const std::set<std::int32_t> known(next.begin(), next.end());
    for (std::int32_t pid : firstSeen)
        if (!known.count(pid)) next.push_back(pid);
    order = next;

    cached.clear();
    for (std::int32_t pid : order) {
        ApplicationWindows info;
        info.app.pid = pid;
        info.windows = byPid[pid];
        bool ordinary = false;
        for (std::uint32_t id : info.windows) {
            // Cannot throw: only ids found in `windows` were grouped above.
            const ClientWindow& w = windows.at(id);
            ordinary = ordinary || w.isOrdinary();
            // The first window in client-list order that has an identifier decides for the whole
            // process.
            if (!info.app.bundleIdentifier && w.bundleIdentifier)
                info.app.bundleIdentifier = w.bundleIdentifier;
            if (!info.app.localizedName && w.localizedName) info.app.localizedName = w.localizedName;
            // Taken only from a window sharing the chosen identifier, so that one process with
            // windows of two identities does not mix them; categories follow the same rule.
            if (!info.app.legacyIdentifier && w.legacyIdentifier &&
                w.bundleIdentifier == info.app.bundleIdentifier)
                info.app.legacyIdentifier = w.legacyIdentifier;
            if (info.app.categories.empty() && w.bundleIdentifier == info.app.bundleIdentifier)
                info.app.categories = w.categories;
        }
        // A single ordinary window is enough to make the application regular.
        info.app.activationPolicy = ordinary ? ActivationPolicy::regular : ActivationPolicy::accessory;
        cached.push_back(std::move(info));
    }
    return cached;
}

}  // namespace ostrel
