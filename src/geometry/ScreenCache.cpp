// Display snapshot and the targets computed from it. The lock only guards swapping the
// snapshot pointer; platform calls and arithmetic happen outside it.
#include "geometry/ScreenCache.h"

#include <algorithm>

#include "geometry/OstrelGeo.h"

namespace ostrel {

// Holds a snapshot of the displays and answers questions about window frames from it. refresh()
// builds a new snapshot from the provider and swaps it in, while a query works on the one it
// fetched, so its frames and axisY belong together. Frames are flipped with that axisY between
// accessibility and display space. Until the first refresh() the snapshot has no displays, and
// targets come back as nothing.
ScreenCache::ScreenCache(DisplayProvider& provider)
    : provider(provider), current(std::make_shared<const Snapshot>()) {}

void ScreenCache::refresh() {
    auto next = std::make_shared<Snapshot>();
    for (const ScreenInfo& screen : provider.screens()) {
        Display d;
        d.frame = screen.frame;
        d.visibleFrame = screen.visibleFrame;
        bool isBuiltIn = false;
        double physWidthMM = 0;
        if (screen.displayNumber) {
            const std::uint32_t number = *screen.displayNumber;
            auto uuid = provider.displayUUID(number);
            // Without a platform uuid, display number 5 becomes "did:5". A screen with no number
            // keeps an empty uuid, which configSignature() skips and owningDisplayAX() answers
            // with nothing.
            d.uuid = uuid ? *uuid : "did:" + std::to_string(number);
            isBuiltIn = provider.isBuiltIn(number);
            physWidthMM = provider.physicalSizeMM(number).width;
        }
        // Keeps the divisor of the aspect ratio at 1 or more.
        const double height = screen.frame.height() <= 1 ? 1 : screen.frame.height();
        d.displayClass = OstrelGeo::displayClass(screen.frame.width() / height, isBuiltIn,
                                                 screen.visibleFrame.width(), physWidthMM);
        next->displays.push_back(std::move(d));
    }
    // The first display's top edge is the mirror axis, so the order of provider.screens() matters.
    next->axisY = next->displays.empty() ? 0 : next->displays.front().frame.maxY();

    std::shared_ptr<const Snapshot> published = std::move(next);
    // After the swap, published holds the old snapshot. It is declared before the guard and so
    // destroyed after it, which lets the old displays be freed outside the lock.
    std::lock_guard<std::mutex> guard(lock);
    current.swap(published);
}

std::shared_ptr<const ScreenCache::Snapshot> ScreenCache::snapshot() {
    std::lock_guard<std::mutex> guard(lock);
    return current;
}

const ScreenCache::Display* ScreenCache::owning(const Snapshot& s, const Rect& axFrame) {
    if (s.displays.empty()) return nullptr;
    const Rect w = OstrelGeo::flip(axFrame, s.axisY);
    const Display* best = nullptr;
    // Starting below zero lets an overlap of 0 win, so a frame off every display goes to the first
    // one.
    double bestArea = -1;
    for (const Display& d : s.displays) {
        const double area = d.frame.intersectionArea(w);
        if (area > bestArea) {
            best = &d;
            bestArea = area;
        }
    }
    return best ? best : &s.displays.front();
}

std::string ScreenCache::configSignature() {
    auto s = snapshot();
    std::vector<std::string> uuids;
    for (const Display& d : s->displays) {
        if (!d.uuid.empty()) uuids.push_back(d.uuid);
    }
    // Makes the signature independent of the order in which the displays are listed.
    std::sort(uuids.begin(), uuids.end());
    std::string signature;
    for (const std::string& uuid : uuids) {
        if (!signature.empty()) signature += '+';
        signature += uuid;
    }
    return signature;
}

std::optional<ScreenCache::OwningDisplay> ScreenCache::owningDisplayAX(const Rect& forAXFrame) {
    auto s = snapshot();
    const Display* d = owning(*s, forAXFrame);
    if (!d || d->uuid.empty()) return std::nullopt;
    return OwningDisplay{d->uuid, OstrelGeo::flip(d->visibleFrame, s->axisY)};
}

std::optional<DisplayClass> ScreenCache::owningClassAX(const Rect& forAXFrame) {
    auto s = snapshot();
    const Display* d = owning(*s, forAXFrame);
    if (!d) return std::nullopt;
    return d->displayClass;
}

std::optional<Rect> ScreenCache::visibleFrameAX(const std::string& uuid) {
    auto s = snapshot();
    for (const Display& d : s->displays) {
        if (d.uuid == uuid) return OstrelGeo::flip(d.visibleFrame, s->axisY);
    }
    return std::nullopt;
}

std::optional<Rect> ScreenCache::maximizeTargetAX(const Rect& forAXFrame) {
    auto s = snapshot();
    const Display* d = owning(*s, forAXFrame);
    if (!d) return std::nullopt;
    return OstrelGeo::flip(d->visibleFrame, s->axisY);
}

std::optional<Rect> ScreenCache::smartPlaceTargetAX(const Rect& f, bool sizeFixed, double topInset,
                                                    double fillW, double fillH) {
    auto owner = owningDisplayAX(f);
    if (!owner) return std::nullopt;
    const Rect& vf = owner->vfAX;
    double w = f.width();
    double h = f.height();
    if (!sizeFixed) {
        // The fill shares are minimums: a window already larger keeps its size here.
        w = std::max(w, fillW * vf.width());
        h = std::max(h, fillH * vf.height());
    }
    // The limit applies to fixed-size windows too. For a visible frame of 1000 by 800 at the
    // origin and the default arguments, a resizable 500 by 700 window becomes 620 by 700 at x 190,
    // y 12.
    w = std::min(w, vf.width());
    h = std::min(h, vf.height() - topInset);
    return Rect(vf.minX() + (vf.width() - w) * 0.5, vf.minY() + topInset, w, h);
}

bool ScreenCache::isOnScreenAX(const Rect& f, double minCoverage) {
    auto s = snapshot();
    // Also keeps the division below from a zero area.
    if (s->displays.empty() || !(f.width() > 0) || !(f.height() > 0)) return false;
    const Rect w = OstrelGeo::flip(f, s->axisY);
    double covered = 0;
    // Shares add up across displays: 60% on one and 30% on another passes the default 0.7. Whole
    // frames count here, not visible frames.
    for (const Display& d : s->displays) covered += d.frame.intersectionArea(w);
    return minCoverage <= covered / (f.width() * f.height());
}

std::vector<DisplayClass> ScreenCache::displayClasses() {
    std::vector<DisplayClass> classes;
    for (const Display& d : snapshot()->displays) classes.push_back(d.displayClass);
    return classes;
}

}  // namespace ostrel
