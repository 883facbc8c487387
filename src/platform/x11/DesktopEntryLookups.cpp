// Program names from /proc and where an application's entry lives.
#include "platform/x11/DesktopEntryLookups.h"

#include <filesystem>
#include <fstream>

namespace ostrel {

// Gives an empty string when neither source names the program.
std::string DesktopEntryLookups::programOf(std::int32_t pid) {
    const std::string base = "/proc/" + std::to_string(pid);
    std::error_code ec;
    // The error_code overload keeps a vanished process or an unreadable link from throwing; either
    // one falls through to the command line.
    auto exe = std::filesystem::read_symlink(base + "/exe", ec);
    if (!ec && exe.has_filename()) return exe.filename().string();
    std::ifstream cmdline(base + "/cmdline");
    std::string first;
    // Arguments there are separated by NUL, so this reads just the first: "/usr/bin/foo" becomes
    // "foo".
    if (!std::getline(cmdline, first, '\0')) return {};
    const auto slash = first.rfind('/');
    return slash == std::string::npos ? first : first.substr(slash + 1);
}

std::optional<std::string> DesktopEntryLookups::locationOf(const std::string& id) {
    auto path = entries.pathForId(id);
    if (!path) return std::nullopt;
    return path->string();
}

}  // namespace ostrel
