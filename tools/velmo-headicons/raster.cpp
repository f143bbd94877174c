/*
 * Turns each shape into a function giving the signed distance from a point to its edge, and passes
 * it to one fill routine that samples it at every pixel centre. Coverage follows from the distance
 * and blends the colour over what is already there. The canvas holds premultiplied floats through
 * all the painting, and only the export divides by alpha and rounds to bytes.
 */
#include "raster.h"

#include <algorithm>
#include <cmath>

namespace velmo::icons {
namespace {

float length(Point p) { return std::hypot(p.x, p.y); }

float segmentDistance(Point p, Point a, Point b) {
    const Point ab{b.x - a.x, b.y - a.y}, ap{p.x - a.x, p.y - a.y};
    const float span = ab.x * ab.x + ab.y * ab.y;
    // Clamping t to the segment gives lines their round ends. When a and b coincide, t is 0 and
    // the result is the distance to that point, without a division by zero.
    const float t = span > 0.0f ? std::clamp((ap.x * ab.x + ap.y * ab.y) / span, 0.0f, 1.0f) : 0.0f;
    return length({ap.x - ab.x * t, ap.y - ab.y * t});
}

// Distance to a closed polygon, negative inside (even-odd crossings).
float polygonDistance(Point p, const std::vector<Point>& points) {
    float nearest = 1e9f;
    bool inside = false;
    // j trails i and starts at the last point, so the closing edge is included.
    for (size_t i = 0, j = points.size() - 1; i < points.size(); j = i++) {
        const Point a = points[j], b = points[i];
        nearest = std::min(nearest, segmentDistance(p, a, b));
        // The two strict comparisons differ only when the edge crosses the height of p, so a
        // horizontal edge never reaches the division.
        if ((b.y > p.y) != (a.y > p.y) && p.x < (a.x - b.x) * (p.y - b.y) / (a.y - b.y) + b.x) inside = !inside;
    }
    return inside ? -nearest : nearest;
}

}  // namespace

Canvas::Canvas(int side) : side_(side), rgba_(static_cast<size_t>(side * side * 4), 0.0f) {}

void Canvas::fill(const std::function<float(Point)>& distance, Color color) {
    const float pixel = 1.0f / static_cast<float>(side_);
    const float alpha = static_cast<float>(color.a) / 255.0f;
    for (int y = 0; y < side_; ++y) {
        for (int x = 0; x < side_; ++x) {
            const Point p{(static_cast<float>(x) + 0.5f) * pixel, (static_cast<float>(y) + 0.5f) * pixel};
            // On the edge coverage is 0.5; half a pixel inside it reaches 1, and half a pixel
            // outside 0.
            const float coverage = std::clamp(0.5f - distance(p) / pixel, 0.0f, 1.0f) * alpha;
            if (coverage <= 0.0f) continue;
            float* out = &rgba_[static_cast<size_t>((y * side_ + x) * 4)];
            const float keep = 1.0f - coverage;
            // A channel of 200 at coverage 0.5 over an empty pixel stores 100 with alpha 127.5;
            // image() restores it as 100 * 255 / 127.5 = 200.
            out[0] = static_cast<float>(color.r) * coverage + out[0] * keep;
            out[1] = static_cast<float>(color.g) * coverage + out[1] * keep;
            out[2] = static_cast<float>(color.b) * coverage + out[2] * keep;
            out[3] = 255.0f * coverage + out[3] * keep;
        }
    }
}

void Canvas::circle(Point c, float r, Color color) {
    fill([=](Point p) { return length({p.x - c.x, p.y - c.y}) - r; }, color);
}

void Canvas::ellipse(Point c, float rx, float ry, Color color, float degrees) {
    const float turn = degrees * 3.14159265f / 180.0f;
    const float cs = std::cos(turn), sn = std::sin(turn);
    fill(
        [=](Point p) {
            const float dx = p.x - c.x, dy = p.y - c.y;
            const float u = dx * cs + dy * sn, v = -dx * sn + dy * cs;
            // Distance scaled back by the gradient: close to exact near the edge.
            const float k = length({u / rx, v / ry});
            const float gradient = length({u / (rx * rx), v / (ry * ry)});
            // For a circle this reduces to the exact distance minus r. At the centre the gradient
            // is 0, so the smaller radius is used.
            return gradient > 0.0f ? k * (k - 1.0f) / gradient : -std::min(rx, ry);
        },
        color);
}

void Canvas::triangle(Point a, Point b, Point c, Color color) { polygon({a, b, c}, color); }

void Canvas::line(Point a, Point b, float r, Color color) {
    fill([=](Point p) { return segmentDistance(p, a, b) - r; }, color);
}

void Canvas::box(Point c, float hx, float hy, float radius, Color color) {
    fill(
        [=](Point p) {
            // The radius is taken off the half-size first and off the distance afterwards, so
            // rounding does not enlarge the box.
            const float qx = std::abs(p.x - c.x) - (hx - radius), qy = std::abs(p.y - c.y) - (hy - radius);
            return length({std::max(qx, 0.0f), std::max(qy, 0.0f)}) + std::min(std::max(qx, qy), 0.0f) - radius;
        },
        color);
}

void Canvas::polygon(const std::vector<Point>& points, Color color) {
    // Capturing by reference is enough because fill uses the function only before it returns.
    fill([&points](Point p) { return polygonDistance(p, points); }, color);
}

PixelImage Canvas::image() const {
    PixelImage image;
    image.width = image.height = side_;
    image.channels = 4;
    image.pixels.resize(rgba_.size());
    for (size_t i = 0; i < rgba_.size(); i += 4) {
        const float a = rgba_[i + 3];
        for (size_t c = 0; c < 3; ++c) {
            // A pixel with no alpha has no colour to recover and becomes 0, which also avoids
            // dividing by zero.
            const float straight = a > 0.0f ? rgba_[i + c] * 255.0f / a : 0.0f;
            image.pixels[i + c] = static_cast<uint8_t>(std::lround(std::clamp(straight, 0.0f, 255.0f)));
        }
        image.pixels[i + 3] = static_cast<uint8_t>(std::lround(std::clamp(a, 0.0f, 255.0f)));
    }
    return image;
}

}  // namespace velmo::icons
