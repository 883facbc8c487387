// The program's KWin script: loaded afresh at every start (a left-over one from a run that
// died is unloaded first, since its poll chain ended with that run) and unloaded at quit.
// Main thread; each call is one blocking round trip to KWin.
#pragma once

#include <string>

namespace ostrel {

class KWinScript {
public:
    static constexpr const char* pluginName = "ostrel";

    explicit KWinScript(std::string path) : path(std::move(path)) {}
    ~KWinScript();
    KWinScript(const KWinScript&) = delete;
    KWinScript& operator=(const KWinScript&) = delete;

    // False, and `problem` says why, when KWin refused the script.
    bool load(std::string& problem);
    void unload();

private:
    std::string path;
    bool loaded = false;
};

}  // namespace ostrel
