// The text form GSettings tools use for a list of strings ("['a', 'b']", "@as []").
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel::StringListText {

// The strings of `text`, or nothing when it is not a list of strings in that form (a caller
// must then leave the setting alone rather than overwrite what it cannot read).
std::optional<std::vector<std::string>> parse(std::string_view text);

// The text form of `items`, which parse() reads back unchanged.
std::string format(const std::vector<std::string>& items);

}  // namespace ostrel::StringListText
