// A process that rewrites the placement file as fast as it can, reporting each finished write
// with one byte on standard output, until it is killed.
#include <unistd.h>

#include <cstdint>

#include "WriterPattern.h"
#include "placement/PlacementStore.h"
#include "platform/sim/ManualClock.h"
#include "platform/sim/ManualQueue.h"

int main(int argc, char** argv) {
    using namespace ostrel;
    if (argc != 2) return 2;
    ManualClock clock;
    ManualQueue queue(clock);
    PlacementStore store(argv[1], queue);
    store.loadIfNeeded();
    for (std::uint64_t generation = 1;; ++generation) {
        store.removeAll();
        const std::size_t n = WriterPattern::recordsIn(generation);
        for (std::size_t i = 0; i < n; ++i) {
            const double f = static_cast<double>(i) / static_cast<double>(n);
            store.put(WriterPattern::key(i), PlacementRecord{"6F1E2A40-0000-4000-8000-00000000AB12",
                                                             {f, f / 3, 1 - f, 0.5},
                                                             static_cast<double>(generation)});
        }
        store.flushNow();
        const char done = 'w';
        if (::write(STDOUT_FILENO, &done, 1) != 1) return 1;
    }
}
