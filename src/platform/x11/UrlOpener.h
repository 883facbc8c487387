// Opens a location with the desktop's handler (xdg-open), passing it as one argument of its
// own: no shell ever sees it.
#pragma once

#include <string>
#include <vector>

namespace ostrel {

class UrlOpener {
public:
    // `command` is the program and its leading arguments; the location is appended.
    explicit UrlOpener(std::vector<std::string> command = {"xdg-open"});
    virtual ~UrlOpener() = default;
    // False for an empty location, one that starts with '-' (it would read as an option), one
    // with a control character, or when the program cannot be started. The child is reaped in
    // the background.
    virtual bool open(const std::string& location);

private:
    std::vector<std::string> command;
};

}  // namespace ostrel
