// The window-attribute seam over the simulated world: application and window elements, attribute
// reads and writes with each window's behaviours applied per call, and the waiting that writes
// to windows that never answer would cost.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include "platform/WindowAccess.h"
#include "platform/sim/SimWorld.h"

namespace ostrel {

class SimWindowAccess : public WindowAccess {
public:
    explicit SimWindowAccess(SimWorld& world) : world(world) {}

    Element element(SimWindowId window) { return Element{this, window}; }
    // The window an element names, if it is one of this world's windows (gone or not).
    std::optional<SimWindowId> windowOf(const Element& element) const;

    // Each call naming a window counts as one read or write of it (readCount/writeCount) and as
    // one of the calls a disappearing window still answers.
    std::optional<AttributeValue> copyAttribute(const Element& element, std::string_view attribute) override;
    bool setAttribute(const Element& element, std::string_view attribute,
                      const AttributeValue& value) override;
    bool isAttributeSettable(const Element& element, std::string_view attribute) override;
    // Carried out window after window, but timed as requests all under way together.
    std::vector<std::optional<Rect>> applyFrames(const std::vector<FrameWrite>& writes) override;
    // The facts straight from the model under one lock: one read and one call of the window.
    std::optional<WindowFacts> readWindow(const Element& window) override;
    Element applicationElement(std::int32_t pid) override;
    std::optional<std::int32_t> processID(const Element& element) override;
    void setGlobalTimeout(float seconds) override;

private:
    std::optional<AttributeValue> applicationAttribute(std::int32_t pid, std::string_view attribute);
    bool takeWrite(SimWindowRecord& window, std::string_view attribute, const AttributeValue& value);

    SimWorld& world;
};

}  // namespace ostrel
