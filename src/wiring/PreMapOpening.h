// The engine's opening policy applied to what the X reader knows of a window before its map.
#pragma once

#include "engine/MaximizeEngine.h"
#include "platform/x11/PreMapPlacer.h"

namespace ostrel {

// What the window gets before its map by the engine's latest published policy. Reads the
// published snapshot only: callable from the X reader thread, never waits for the engine.
PreMapPlacement preMapPlacementFor(MaximizeEngine& engine, const PreMapWindow& window);

}  // namespace ostrel
