// What the preferences window reads and changes: the settings that have no row in the tray
// menu, and the running applications it offers by name.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

struct NamedApplication {
    std::string id;
    std::string name;
};

// Keys are settings-file keys ("placeNewWindowsAtOnce", "excludedBundleIDs", ...). Every change
// is applied by the running program at once and stored. Main thread only.
class PreferencesModel {
public:
    virtual ~PreferencesModel() = default;
    virtual bool flag(std::string_view key) = 0;
    virtual void setFlag(std::string_view key, bool on) = 0;
    virtual std::vector<std::string> applications(std::string_view key) = 0;
    virtual void setApplications(std::string_view key, const std::vector<std::string>& ids) = 0;
    // The running applications with an id, other than this program, by name.
    virtual std::vector<NamedApplication> runningApplications() = 0;
    // A running or installed application's name; the id itself when none is known.
    virtual std::string displayName(const std::string& id) = 0;
};

}  // namespace ostrel
