// EngineSettingsControl over the real MaximizeEngine: each call forwards to the engine unchanged.
#pragma once

#include "menubar/EngineSettingsControl.h"

namespace ostrel {

// Lets code written against EngineSettingsControl drive the real engine, by holding a reference to
// it and overriding every operation of the interface. The forward declaration is enough because
// only a reference is stored here; the member definitions need the full engine type, so users of
// this header do not.
class MaximizeEngine;

class MaximizeEngineSettingsControl : public EngineSettingsControl {
public:
    explicit MaximizeEngineSettingsControl(MaximizeEngine& engine) : engine(engine) {}

    bool paused() override;
    void setPaused(bool value) override;
    void persistPaused() override;
    bool topCenterMode() override;
    void setTopCenterMode(bool value) override;
    void persistTopCenterMode() override;
    bool focusSizeBigDisplays() override;
    void setFocusSizeBigDisplays(bool value) override;
    void persistFocusSizeBigDisplays() override;

    bool excludesBundleID(const std::string& bid) override;
    bool topCentersBundleID(const std::string& bid) override;
    bool maximizesBundleID(const std::string& bid) override;
    std::vector<std::string> excludedBundleIDs() override;
    void toggleExclusion(const std::string& bid) override;
    void toggleTopCenter(const std::string& bid) override;
    void toggleMaximizeApp(const std::string& bid) override;

    void maximizeAllNow() override;
    void reevaluateAll() override;
    std::int64_t cannotFillCount() override;
    std::string selfBundleID() override;

private:
    // Borrowed, not owned: the engine must outlive this object, and the reference cannot be
    // pointed at another engine later.
    MaximizeEngine& engine;
};

}  // namespace ostrel
