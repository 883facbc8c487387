// Which file the diagnostic log goes to: the usual machine-wide name, or, when that is not ours
// to use (another account's file, a planted link), a file in a folder of this user's own.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace ostrel {

struct DiagLogLocation {
    std::filesystem::path path;
    // Why the usual file is not used; empty when it is.
    std::string whyNotUsual;
};

// `usual` when it can be used; else "ostrel-diag.log" in `ownFolder` (made private to the user
// when missing). When neither can be used, `usual` with the reason: lines are then lost, as
// they would be anywhere.
DiagLogLocation chooseDiagLog(const std::filesystem::path& usual, const std::filesystem::path& ownFolder);

}  // namespace ostrel
