// The built-in application lists, shared by every engine, and what an application's own
// categories say about it.
#pragma once

#include <set>
#include <string>
#include <vector>

namespace ostrel::BuiltInLists {

// Small utilities excluded at first sight (seeded into the exclusions once).
const std::set<std::string>& defaultExcludedBundleIDs();
// Applications whose focus size is the wide one.
const std::set<std::string>& wideFocusApps();
// Terminals that size their windows in character cells.
const std::set<std::string>& defaultCellSnapApps();
// A small utility (a calculator, clock, settings panel, system monitor...) by its categories.
bool isUtilityByCategory(const std::vector<std::string>& categories);
// A terminal by its categories.
bool isTerminalByCategory(const std::vector<std::string>& categories);

}  // namespace ostrel::BuiltInLists
