// Plain geometry values: points, sizes and rectangles in 64-bit floating-point points.
// A rectangle is always read through its standardised edges, so a negative width or height
// stored by someone else never changes what minX/maxX/width mean.
#pragma once

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace ostrel {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    Point origin;
    Size size;

    Rect() = default;
    Rect(double x, double y, double w, double h) : origin{x, y}, size{w, h} {}
    Rect(Point o, Size s) : origin(o), size(s) {}

    double minX() const { return std::min(origin.x, origin.x + size.width); }
    double minY() const { return std::min(origin.y, origin.y + size.height); }
    double width() const { return std::fabs(size.width); }
    double height() const { return std::fabs(size.height); }
    double maxX() const { return minX() + width(); }
    double maxY() const { return minY() + height(); }
    double area() const { return width() * height(); }

    // Rectangles that do not meet have no intersection; ones that only touch at an edge meet
    // in a rectangle of zero area.
    std::optional<Rect> intersection(const Rect& other) const {
        const double x0 = std::max(minX(), other.minX());
        const double y0 = std::max(minY(), other.minY());
        const double x1 = std::min(maxX(), other.maxX());
        const double y1 = std::min(maxY(), other.maxY());
        if (x1 < x0 || y1 < y0) return std::nullopt;
        return Rect(x0, y0, x1 - x0, y1 - y0);
    }

    // Area of the intersection, 0 when the rectangles do not meet.
    double intersectionArea(const Rect& other) const {
        auto i = intersection(other);
        return i ? i->area() : 0.0;
    }

    // Edge-exclusive on the maximum side, as a pointer hit test expects.
    bool contains(Point p) const { return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY(); }

    // Exact comparison is for tests and bookkeeping only; decisions use OstrelGeo::approxEqual.
    friend bool operator==(const Rect&, const Rect&) = default;
};

}  // namespace ostrel
