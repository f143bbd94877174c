// A small anti-aliased 2D painter for the head icons: filled shapes described by signed
// distances, painted in order over a transparent RGBA canvas (straight alpha, sRGB colours).
// Coordinates are fractions of the canvas side, x to the right and y down from the top-left,
// so a design draws the same at any size.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "platform/assets/picture.h"

namespace velmo::icons {

struct Color {
    uint8_t r, g, b, a = 255;
};

struct Point {
    float x, y;
};

class Canvas {
public:
    explicit Canvas(int side);

    // Paints `color` where `distance` (in canvas fractions, negative inside) is below zero,
    // with one pixel of soft edge.
    void fill(const std::function<float(Point)>& distance, Color color);

    void circle(Point c, float r, Color color);
    // An ellipse turned by `degrees` (clockwise on screen).
    void ellipse(Point c, float rx, float ry, Color color, float degrees = 0.0f);
    void triangle(Point a, Point b, Point c, Color color);
    // A line of width 2r with round ends.
    void line(Point a, Point b, float r, Color color);
    // A rectangle of half-size (hx, hy) with corners rounded by `radius`.
    void box(Point c, float hx, float hy, float radius, Color color);
    void polygon(const std::vector<Point>& points, Color color);

    PixelImage image() const;

private:
    int side_;
    std::vector<float> rgba_;  // premultiplied, linear in sRGB values (as painters blend)
};

}  // namespace velmo::icons
