// What the engine can tell about one window it sees: for the user who asks why a window was
// left alone.
#pragma once

#include <cstdint>
#include <string>

namespace ostrel {

struct WindowReport {
    enum class Handling {
        maximized,
        centred,
        userArranged,
        customPlacement,
        excluded,
        cannotFill,
        notApplicationWindow,
        notYetPlaced,
    };
    std::uint64_t windowID = 0;
    std::string applicationID;  // empty when the application has none
    std::string title;
    Handling handling = Handling::notYetPlaced;
    // The last decision in a user's words, naming the menu item or setting that changes it.
    std::string reason;
};

// "maximized", "centred", "your arrangement", "custom placement", "excluded", "cannot fill",
// "not an application window", "not placed yet".
const char* handlingName(WindowReport::Handling handling);

}  // namespace ostrel
