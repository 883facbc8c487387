// PlacementFlush over the real PlacementStore.
#pragma once

#include "app/PlacementFlush.h"
#include "placement/PlacementStore.h"

namespace ostrel {

// Holds the store by reference, so the store must outlive this object; flushNow runs on the
// caller's thread.
class PlacementStoreFlush : public PlacementFlush {
public:
    explicit PlacementStoreFlush(PlacementStore& store) : store(store) {}
    void flushNow() override { store.flushNow(); }

private:
    PlacementStore& store;
};

}  // namespace ostrel
