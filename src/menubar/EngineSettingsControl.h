// The engine's settings and out-of-turn operations as the tray menu uses them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace ostrel {

// What the status item reads and changes on the engine. MaximizeEngine provides all of it
// (through MaximizeEngineSettingsControl); tests give the menu a fake so that they do not
// depend on the engine's internals. Every operation is safe to call from the main thread.
class EngineSettingsControl {
public:
    virtual ~EngineSettingsControl() = default;

    virtual bool paused() = 0;
    virtual void setPaused(bool value) = 0;
    virtual void persistPaused() = 0;
    virtual bool topCenterMode() = 0;
    virtual void setTopCenterMode(bool value) = 0;
    virtual void persistTopCenterMode() = 0;
    virtual bool focusSizeBigDisplays() = 0;
    virtual void setFocusSizeBigDisplays(bool value) = 0;
    virtual void persistFocusSizeBigDisplays() = 0;

    virtual bool excludesBundleID(const std::string& bid) = 0;
    virtual bool topCentersBundleID(const std::string& bid) = 0;
    virtual bool maximizesBundleID(const std::string& bid) = 0;
    virtual std::vector<std::string> excludedBundleIDs() = 0;
    virtual void toggleExclusion(const std::string& bid) = 0;
    virtual void toggleTopCenter(const std::string& bid) = 0;
    virtual void toggleMaximizeApp(const std::string& bid) = 0;

    // Queued on the engine's own queue; return at once.
    virtual void maximizeAllNow() = 0;
    virtual void reevaluateAll() = 0;
    virtual std::int64_t cannotFillCount() = 0;
    // The program's own bundle identifier as the engine knows it; empty when it has none.
    virtual std::string selfBundleID() = 0;
};

}  // namespace ostrel
