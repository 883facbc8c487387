// The one wait of the end-to-end tests: polls a condition until it holds or a time passes.
// The time is a bound for a stuck run, never the thing waited for: each condition reads the
// outcome from the server, the bus or the program, so a loaded machine only makes it later.
#pragma once

#include <functional>
#include <string>

namespace ostrel::e2e {

// Polls `check` every 20 ms, running `tick` (when given) before each try, until it holds or
// `timeoutSeconds` pass; on failure prints what `describe` says about the last value seen.
// Returns whether it held.
bool eventually(const std::function<bool()>& check, double timeoutSeconds,
                const std::function<std::string()>& describe = {}, const std::function<void()>& tick = {});

// The same, for a probe that writes what it saw into `lastSeen` (kept for the failure message).
bool eventually(const std::function<bool(std::string&)>& probe, double timeoutSeconds, std::string& lastSeen,
                const std::function<void()>& tick = {});

}  // namespace ostrel::e2e
