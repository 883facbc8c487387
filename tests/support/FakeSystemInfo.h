// What the system says about the program and the machine, as a test sets it.
#pragma once

#include <optional>
#include <string>

#include "platform/SystemInfo.h"

namespace ostrel::test {

class FakeSystemInfo : public SystemInfo {
public:
    std::optional<std::string> bundleID = "com.kelvane.ostrel";
    std::optional<std::string> version = "1.4.2";
    std::optional<std::string> bundleIdentifier() override { return bundleID; }
    std::optional<std::string> shortVersionString() override { return version; }
    std::optional<std::string> bundleVersion() override { return "142"; }
    std::string localeIdentifier() override { return "en_US"; }
    std::string osName() override { return "Linux"; }
    std::string osVersionString() override { return "test"; }
    std::string hardwareModel() override { return ""; }
};

}  // namespace ostrel::test
