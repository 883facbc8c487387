// The applications whose windows size in character cells: the built-in terminals, those stored
// in the settings and those learned while running. Engine queue only; carries no lock.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace ostrel {

class UserDefaults;
class DiagnosticLog;
struct EngineTuning;

class CellSnapList {
public:
    CellSnapList(UserDefaults& defaults, DiagnosticLog& diag, const EngineTuning& tuning);

    // Stored applications add to the built-in ones; they never remove any. Only as many as
    // learning could have added are taken, so a list grown by hand does not lift the bound.
    void load();
    // Whether the application sizes in cells, under either of its identifiers.
    bool contains(const std::string& bid, const std::optional<std::string>& earlierBid = std::nullopt) const;
    // Adds a learned application and stores the list, within its bound.
    void learn(const std::string& bid);
    // A learned entry under the earlier identifier moves to `bid` (stored at once), so that the
    // application is known by one identifier there as everywhere.
    void adoptEarlier(const std::string& bid, const std::string& earlierBid);
    // The list becomes the built-in applications plus `bundleIDs`; storing is the caller's.
    void setExtra(const std::vector<std::string>& bundleIDs);

    std::set<std::string>& entries() { return apps; }

private:
    void store();

    UserDefaults& defaults;
    DiagnosticLog& diag;
    const EngineTuning& tuning;
    std::set<std::string> apps;
    // Learned entries (those not on the built-in list), and whether the line saying the list is
    // full was logged.
    std::size_t learnedCount = 0;
    bool fullLogged = false;
};

}  // namespace ostrel
