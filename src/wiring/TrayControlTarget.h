// The control commands and the preferences, carried out by the tray menu's own commands.
#pragma once

#include <functional>
#include <string>

#include "app/ControlCommands.h"
#include "platform/PreferencesModel.h"

namespace ostrel {

class MaximizeEngine;
class Permissions;
class StatusItemController;
class UserDefaults;
class Workspace;

// pause and resume are the menu's togglePause, maximizeAll the menu's maximizeAll, each with
// the usage event the menu sends; a setting with a menu row is changed through that row's
// command, the others are stored and handed to the engine. `tray` returns the tray controller,
// or null while it does not exist; commands then change nothing, so the control server should
// listen only once launch has built the controller. Main thread only.
class TrayControlTarget : public ControlTarget, public PreferencesModel {
public:
    // `logPath` is the diagnostic log in use; `settingsNotSaved` says why the settings are not
    // on disk (empty when they are).
    TrayControlTarget(std::function<StatusItemController*()> tray, MaximizeEngine& engine,
                      Permissions& permissions, UserDefaults& defaults, Workspace& workspace,
                      std::string logPath = {}, std::function<std::string()> settingsNotSaved = {});

    void pause() override;
    void resume() override;
    void maximizeAll() override;
    StatusReport status() override;
    void quit() override;
    SettingValue setting(const SettingInfo& setting) override;
    std::string changeSetting(const SettingInfo& setting, const SettingValue& value) override;
    std::vector<WindowLine> windows() override;
    bool openPreferences() override;
    // A tick of the engine's, then the round trip set with setServerRoundTrip (none until then).
    void sync(std::function<void()> done) override;
    // A round trip to the window server on the connection the engine writes through; called on
    // the engine queue.
    void setServerRoundTrip(std::function<void()> roundTrip) { serverRoundTrip = std::move(roundTrip); }
    // A window server that reports through an agent: after the round trip one more tick runs
    // before `sync` answers, so that it has seen everything reported before the round trip.
    void setTickAfterRoundTrip(bool on) { tickAfterRoundTrip = on; }
    // What `status` tells an untrusted user to do (GNOME: install the extension, log in again).
    void setUntrustedAdvice(std::function<std::string()> advice) { untrustedAdvice = std::move(advice); }
    // How openPreferences() shows the window; set once the window exists.
    void setPreferencesOpener(std::function<void()> opener) { preferencesOpener = std::move(opener); }

    bool flag(std::string_view key) override;
    void setFlag(std::string_view key, bool on) override;
    std::vector<std::string> applications(std::string_view key) override;
    void setApplications(std::string_view key, const std::vector<std::string>& ids) override;
    std::vector<NamedApplication> runningApplications() override;
    std::string displayName(const std::string& id) override;

private:
    std::function<StatusItemController*()> tray;
    MaximizeEngine& engine;
    Permissions& permissions;
    UserDefaults& defaults;
    Workspace& workspace;
    std::string logPath;
    std::function<std::string()> settingsNotSaved;
    std::function<std::string()> untrustedAdvice;
    std::function<void()> preferencesOpener;
    std::function<void()> serverRoundTrip;
    bool tickAfterRoundTrip = false;
};

}  // namespace ostrel
