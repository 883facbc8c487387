// Facts about this program (from the build) and this machine (read once, at construction).
#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "platform/SystemInfo.h"

namespace ostrel {

class LinuxSystemInfo : public SystemInfo {
public:
    struct Build {
        std::string bundleIdentifier;  // empty: none
        std::string shortVersion;      // empty: none
        std::string buildVersion;      // empty: none
    };
    // Where the machine facts come from; tests point these at fixtures.
    struct Sources {
        std::filesystem::path osRelease = "/etc/os-release";
        std::filesystem::path osReleaseFallback = "/usr/lib/os-release";
        std::filesystem::path productName = "/sys/devices/virtual/dmi/id/product_name";
        // The value of the locale category in effect (setlocale query), or nothing to ask the C library.
        std::optional<std::string> localeName;
    };

    explicit LinuxSystemInfo(Build build);
    LinuxSystemInfo(Build build, Sources sources);

    std::optional<std::string> bundleIdentifier() override;
    std::optional<std::string> shortVersionString() override;
    std::optional<std::string> bundleVersion() override;
    std::string localeIdentifier() override { return locale; }
    std::string osName() override { return "Linux"; }
    std::string osVersionString() override { return osVersion; }
    std::string hardwareModel() override { return model; }

    // "en_US.UTF-8" -> "en_US", "de_DE@euro" -> "de_DE"; "C", "POSIX" or nothing -> "en_US_POSIX".
    static std::string localeIdentifierFrom(const std::string& localeName);
    // The PRETTY_NAME value of an os-release text, with its shell quoting undone; nothing when
    // the text has none.
    static std::optional<std::string> prettyName(const std::string& osReleaseText);

private:
    Build build;
    std::string locale;
    std::string osVersion;
    std::string model;
};

}  // namespace ostrel
