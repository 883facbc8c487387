// Start at login through an XDG autostart entry in the user's autostart folder.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/LoginItemService.h"

namespace ostrel {

// The entry is "com.kelvane.ostrel.desktop". It counts as enabled when it is ours (its Exec
// names a program of our executable's file name, wherever it lives) and is not switched off
// (Hidden=true, or GNOME's X-GNOME-Autostart-enabled=false). Registering rewrites it with the
// running executable's absolute path in Exec and TryExec; unregistering deletes it.
class AutostartLoginItem : public LoginItemService {
public:
    static constexpr const char* entryFileName = "com.kelvane.ostrel.desktop";

    // `autostartFolder`: $XDG_CONFIG_HOME/autostart. `executable`: the absolute path of the
    // running binary (see runningExecutable()).
    AutostartLoginItem(std::filesystem::path autostartFolder, std::filesystem::path executable);

    LoginItemStatus status() override;
    ServiceResult registerItem() override;
    ServiceResult unregisterItem() override;

    std::filesystem::path entryPath() const { return folder / entryFileName; }

    // The absolute path of this process's binary from /proc/self/exe, without the " (deleted)"
    // mark the kernel adds once the file was replaced on disk.
    static std::optional<std::filesystem::path> runningExecutable();

    // The Exec value that runs exactly this program: one argument in double quotes with the
    // escapes of the desktop-entry format. Nothing when the path holds a control character.
    static std::optional<std::string> execValue(const std::filesystem::path& program);
    // The TryExec value for the program: its path as a string value (a backslash doubled), or
    // nothing when the path holds a control character or starts or ends with a space (the key is
    // then left out).
    static std::optional<std::string> tryExecValue(const std::filesystem::path& program);
    // Whether the program is installed: under /usr, /opt, /bin, /sbin or /snap, owned by root,
    // in a root-owned folder this user cannot write to (root itself may).
    static bool isSystemLocation(const std::filesystem::path& program);
    // The program (first argument) of an Exec value, undoing those escapes.
    static std::optional<std::string> execProgram(const std::string& value);

private:
    std::filesystem::path folder;
    std::filesystem::path executable;
};

}  // namespace ostrel
