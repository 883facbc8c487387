// Everything the engine reaches the world through, handed to it at construction.
#pragma once

#include <string>

namespace ostrel {

class WindowAccess;
class Workspace;
class ScreenCache;
class DragMonitor;
class PlacementStore;
class UserDefaults;
class DiagnosticLog;
class EventTracker;
class WindowList;
class Clock;
class SerialQueue;
class Trust;

// References only: the caller owns every collaborator and keeps it alive longer than the engine.
struct EngineCollaborators {
    WindowAccess& windowAccess;
    Workspace& workspace;
    ScreenCache& screens;
    DragMonitor& dragMonitor;
    PlacementStore& placements;
    UserDefaults& defaults;
    DiagnosticLog& diag;
    EventTracker& tracker;
    WindowList& windowList;
    Clock& clock;
    // The engine's own serial queue: every tick, evaluation and frame write runs on it.
    SerialQueue& queue;
    // The program's own bundle identifier (empty when it has none); never managed.
    std::string selfBundleID;
    // Whether windows may be touched at all; asked at every tick.
    Trust& trust;
};

}  // namespace ostrel
