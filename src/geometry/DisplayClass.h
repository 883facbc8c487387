// The three kinds of display the engine tells apart, and their text form outside the program.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace ostrel {

enum class DisplayClass { builtInSmall, largeExternal, ultrawide };

// The case's name, used as the "display_class" property of usage events.
std::string rawValue(DisplayClass displayClass);
// The case whose name is exactly `raw`; nothing for any other text.
std::optional<DisplayClass> displayClassFromRaw(std::string_view raw);

}  // namespace ostrel
