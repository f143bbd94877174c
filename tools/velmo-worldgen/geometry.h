// Geometry for generated props: triangle soups with per-vertex colour (and texture
// coordinates where a material has a picture), built from parametric primitives that are
// moved into place and merged. Faceted (flat-shaded) by default, the low-poly look; smooth
// where asked (planets, water).
//
// Coordinates are glTF's own: right-handed, y up, a prop's front facing +z. The module's
// importer turns them into the engine's axes.
//
// Colours are given as sRGB (as pickers show them) and stored linear, as glTF's COLOR_0 is.
//
// Thread safety: values; no shared state.
#pragma once

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include <cstdint>
#include <functional>
#include <vector>

namespace worldgen {

struct Vertex {
    glm::vec3 position{0.0f};
    glm::vec3 normal{0.0f, 1.0f, 0.0f};
    glm::vec4 color{1.0f};  // linear RGBA
    glm::vec2 uv{0.0f};
};

// An sRGB colour (0..255 or 0..1 components) as linear RGBA.
glm::vec4 srgb(float r, float g, float b, float a = 1.0f);
glm::vec4 hex(uint32_t rgb);
// Multiplies the colour's brightness (linear), keeping alpha.
glm::vec4 shade(const glm::vec4& color, float factor);
glm::vec4 mixColor(const glm::vec4& a, const glm::vec4& b, float t);

class Geo {
public:
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;

    bool empty() const { return indices.empty(); }
    size_t triangles() const { return indices.size() / 3; }

    // --- primitives (each returns a new Geo at the origin) --------------------------------
    // A box of the given size centred on the origin; `bevel` cuts every edge at 45 degrees
    // by that width (0: a plain box).
    static Geo box(glm::vec3 size, const glm::vec4& color, float bevel = 0.0f);
    // A prism along y from 0 to height: `sides` sides, radii at the bottom and top (a top
    // radius of 0 makes a cone), capped.
    static Geo cylinder(int sides, float bottomRadius, float topRadius, float height, const glm::vec4& color,
                        bool caps = true);
    // An icosphere of `subdivisions` (0: 20 faces), radius 1 scaled by `radii`.
    static Geo sphere(int subdivisions, glm::vec3 radii, const glm::vec4& color);
    // A surface of revolution about y of the profile (radius, height) pairs, bottom to top.
    static Geo lathe(const std::vector<glm::vec2>& profile, int sides, const glm::vec4& color);
    // A torus in the x-z plane.
    static Geo torus(float radius, float tube, int segments, int sides, const glm::vec4& color);
    // A flat polygon (x, z) in the x-z plane at y = 0 extruded up to `height` (height 0:
    // a single upward face). Convex or star-shaped about its centroid.
    static Geo extrude(const std::vector<glm::vec2>& outline, float height, const glm::vec4& color);
    // A rectangle in the x-z plane facing +y, `size` x by z, with texture coordinates
    // 0..uvScale; `divisions` cells a side.
    static Geo plane(glm::vec2 size, const glm::vec4& color, glm::vec2 uvScale = {1, 1}, int divisions = 1);
    // A quad facing +z (x right, y up) of the given size, centred; texture 0..1.
    static Geo quad(glm::vec2 size, const glm::vec4& color, glm::vec4 uvRect = {0, 0, 1, 1});
    // A disc in the x-z plane facing +y.
    static Geo disc(float radius, int sides, const glm::vec4& color, float uvScale = 1.0f);

    // --- changes (return *this for chaining) ------------------------------------------------
    Geo& translate(glm::vec3 offset);
    Geo& rotate(glm::vec3 eulerDegrees);  // x, then y, then z, applied about the origin
    Geo& rotateAbout(const glm::quat& rotation);
    Geo& scale(glm::vec3 factors);
    Geo& color(const glm::vec4& color);
    // Moves each vertex along `offset(position)` and recomputes flat normals.
    Geo& displace(const std::function<glm::vec3(glm::vec3)>& offset);
    // Colour from a function of the (moved) position and the face normal, per face.
    Geo& paint(const std::function<glm::vec4(glm::vec3 centre, glm::vec3 normal, glm::vec4 old)>& painter);
    Geo& append(const Geo& other);
    // One normal per face (every triangle gets its own three vertices).
    Geo& flatten();
    // Shared positions get the average of their faces' normals (spheres, water).
    Geo& smooth();

    glm::vec3 minCorner() const;
    glm::vec3 maxCorner() const;
};

// A quad from four corners (counter-clockwise seen from the front).
void addQuad(Geo& geo, glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, const glm::vec4& color,
             glm::vec4 uv = {0, 0, 1, 1});
void addTriangle(Geo& geo, glm::vec3 a, glm::vec3 b, glm::vec3 c, const glm::vec4& color);

}  // namespace worldgen
