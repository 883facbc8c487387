// Text form of DisplayClass.
#include "geometry/DisplayClass.h"

namespace ostrel {

// Maps each display class to a fixed word and back. displayClassFromRaw() compares against
// rawValue(), so the spellings live in one place, but a new class must also join its list.
std::string rawValue(DisplayClass displayClass) {
    switch (displayClass) {
        case DisplayClass::builtInSmall:
            return "builtInSmall";
        case DisplayClass::largeExternal:
            return "largeExternal";
        case DisplayClass::ultrawide:
            return "ultrawide";
    }
    return "builtInSmall";
}

std::optional<DisplayClass> displayClassFromRaw(std::string_view raw) {
    for (DisplayClass c :
         {DisplayClass::builtInSmall, DisplayClass::largeExternal, DisplayClass::ultrawide}) {
        if (raw == rawValue(c)) return c;
    }
    return std::nullopt;
}

}  // namespace ostrel
