// Furniture, shop fittings and their wares.
#include <cmath>

#include "noise.h"
#include "props.h"

namespace worldgen {
namespace {


// Builds indoor props in code: each builder returns a mesh put together from boxes, cylinders,
// lathes, spheres and quads that are coloured, turned, moved into place and appended.
// Free-standing pieces rest on y = 0 with their backs toward -z, while a few hung ones are
// measured from their own origin. Some builders extend others, as the stove does the plain oven
// and the bookshelf the bare shelf, so a size changed in one must be followed in the other.
// Variation comes from hashing a caller's seed, so no state is kept between calls and they can be
// made in any order.
const glm::vec4 kWood = hex(0x9a6a42);

}  // namespace

// The room is centred on x and z with its floor at y = 0, and size gives full extents. Geometry is
// gathered into four meshes, one per material, because each returned part carries a single
// material index.
std::vector<GltfFile::Part> room(glm::vec3 size, int floorMaterial, int wallMaterial, int ceilingMaterial, int paintedMaterial,
                                 glm::vec4 trim) {
    const glm::vec3 h = size * 0.5f;
    const glm::vec4 white(1.0f);
    Geo floor, walls, ceiling, extra;
    // Texture coordinates: floor in 2 m tiles, walls in 3 m tiles.
    addQuad(floor, {-h.x, 0, h.z}, {h.x, 0, h.z}, {h.x, 0, -h.z}, {-h.x, 0, -h.z}, white, {0, 0, size.x / 2, size.z / 2});
    // The corners run the opposite way round from the floor's, so this quad faces down into the
    // room while the floor faces up.
    addQuad(ceiling, {-h.x, size.y, -h.z}, {h.x, size.y, -h.z}, {h.x, size.y, h.z}, {-h.x, size.y, h.z}, white, {0, 0, size.x / 3, size.z / 3});
    // Walls face inward. The far wall (+z) has a window opening in its middle.
    const float wx = std::min(4.0f, size.x * 0.3f), wy0 = 1.0f, wy1 = std::min(size.y - 0.5f, 2.8f);
    // u is the length of the piece in metres, so dividing by 3 keeps the 3 m tile the same width
    // on wide and narrow pieces. Corners are given bottom edge first, in the order that turns the
    // face inward.
    auto wall = [&](glm::vec3 a, glm::vec3 b, glm::vec3 c, glm::vec3 d, float u) { addQuad(walls, a, b, c, d, white, {0, 0, u / 3, size.y / 3}); };
    // The far wall is four pieces round the opening: two full-height sides, then the strips below
    // and above it. In a room 10 wide and 3 high, wx is 3 and the opening runs from 1.0 to 2.5, so
    // each side piece is 5 - 1.5 = 3.5 long.
    wall({h.x, 0, h.z}, {wx / 2, 0, h.z}, {wx / 2, size.y, h.z}, {h.x, size.y, h.z}, h.x - wx / 2);
    wall({-wx / 2, 0, h.z}, {-h.x, 0, h.z}, {-h.x, size.y, h.z}, {-wx / 2, size.y, h.z}, h.x - wx / 2);
    wall({wx / 2, 0, h.z}, {-wx / 2, 0, h.z}, {-wx / 2, wy0, h.z}, {wx / 2, wy0, h.z}, wx);
    wall({wx / 2, wy1, h.z}, {-wx / 2, wy1, h.z}, {-wx / 2, size.y, h.z}, {wx / 2, size.y, h.z}, wx);
    wall({-h.x, 0, -h.z}, {h.x, 0, -h.z}, {h.x, size.y, -h.z}, {-h.x, size.y, -h.z}, size.x);
    wall({-h.x, 0, h.z}, {-h.x, 0, -h.z}, {-h.x, size.y, -h.z}, {-h.x, size.y, h.z}, size.z);
    wall({h.x, 0, -h.z}, {h.x, 0, h.z}, {h.x, size.y, h.z}, {h.x, size.y, -h.z}, size.z);
    // Skirting and the window's frame and the daylight behind it.
    for (int side = 0; side < 4; ++side) {
        // Sides 0 and 1 run along x at the +z and -z walls, and sides 2 and 3 run along z at +x
        // and -x. The odd ones take the negative sign.
        const bool alongX = side < 2;
        const float s = side % 2 ? -1.0f : 1.0f;
        Geo skirt = Geo::box({alongX ? size.x : 0.04f, 0.12f, alongX ? 0.04f : size.z}, trim);
        // The strip is 0.04 thick, so moving its centre 0.02 in from the wall puts its back flush
        // with the wall. Half its 0.12 height lifts it onto the floor.
        extra.append(skirt.translate({alongX ? 0.0f : s * (h.x - 0.02f), 0.06f, alongX ? s * (h.z - 0.02f) : 0.0f}));
    }
    // windowFrame puts its sill at y = 0, so raising it by wy0 fits it to the opening. It has to
    // go in before the mirroring below to stay lined up with the wall.
    extra.append(windowFrame({wx, wy1 - wy0}).translate({0, wy0, h.z}));
    // Laid out with the window wall toward +z, the far side from the camera in the engine;
    // that is glTF's -z.
    for (Geo* part : {&floor, &walls, &ceiling, &extra}) part->scale({1.0f, 1.0f, -1.0f});
    // The part order is floor, walls, ceiling, painted trim. The painted part holds the skirting,
    // the window frame and the backdrop together.
    return {{floor, floorMaterial}, {walls, wallMaterial}, {ceiling, ceilingMaterial}, {extra, paintedMaterial}};
}

// The origin is the middle of the sill, with +z pointing outdoors. The bars are centred on the
// edges of the opening, so they overlap the wall around it by half their thickness.
Geo windowFrame(glm::vec2 size) {
    const glm::vec4 frame = hex(0xf4f2ee);
    Geo g;
    g.append(Geo::box({size.x + 0.2f, 0.1f, 0.2f}, frame).translate({0, 0, 0}));
    g.append(Geo::box({size.x + 0.2f, 0.1f, 0.2f}, frame).translate({0, size.y, 0}));
    for (float x : {-size.x / 2, 0.0f, size.x / 2}) g.append(Geo::box({0.1f, size.y, 0.2f}, frame).translate({x, size.y / 2, 0}));
    g.append(Geo::box({size.x, 0.06f, 0.12f}, frame).translate({0, size.y * 0.6f, 0}));
    // Outside: a bright sky-and-garden backdrop a little behind the opening.
    Geo view = Geo::quad({size.x + 0.4f, size.y + 0.4f}, hex(0xcfe6f5)).rotate({0, 180, 0}).translate({0, size.y / 2, 0.35f});
    // Painting comes after the move, so c.y is measured from the sill. For a window 1.5 high,
    // positions below 0.45 turn green and the rest keep the sky colour.
    view.paint([&](glm::vec3 c, glm::vec3, glm::vec4 old) { return c.y < size.y * 0.3f ? hex(0x8ab86a) : old; });
    g.append(view);
    return g;
}

// The worktop is 0.05 thick and centred at 0.925, so its surface lies at 0.95. The sink is built
// to that height, so the two must change together.
Geo counter(float length, glm::vec4 body, glm::vec4 top) {
    Geo g = Geo::box({length, 0.9f, 0.65f}, body, 0.02f).translate({0, 0.45f, 0});
    g.append(Geo::box({length + 0.05f, 0.05f, 0.7f}, top).translate({0, 0.925f, 0.02f}));
    // Doors are at least 0.6 wide wherever more than one fits: a length of 2.0 gives 3 doors of
    // about 0.67. The lower limit of one keeps a counter shorter than 0.6 from dividing by zero
    // below.
    const int doors = std::max(1, static_cast<int>(length / 0.6f));
    for (int d = 0; d < doors; ++d) {
        // This is the centre of door d when the length is cut into equal bays. With length 2.0 and
        // 3 doors the centres are about -0.67, 0 and 0.67; the 0.04 taken off each panel leaves
        // the gap between neighbours.
        const float x = -length / 2 + length * (static_cast<float>(d) + 0.5f) / static_cast<float>(doors);
        g.append(Geo::box({length / static_cast<float>(doors) - 0.04f, 0.75f, 0.02f}, shade(body, 1.08f)).translate({x, 0.45f, 0.33f}));
        g.append(Geo::box({0.12f, 0.02f, 0.03f}, hex(0xb8b8b8)).translate({x, 0.72f, 0.35f}));
    }
    g.append(Geo::box({length, 0.08f, 0.6f}, hex(0x2a2a2a)).translate({0, 0.04f, -0.02f}));
    return g;
}

// Heights are measured from the floor, not from the cabinet, which spans 1.5 to 2.2. It can
// therefore share a floor position with a counter, and equal lengths give doors that line up, as
// both use the same bay formula.
Geo cabinetWall(float length, glm::vec4 body) {
    Geo g = Geo::box({length, 0.7f, 0.35f}, body, 0.02f).translate({0, 1.85f, 0});
    const int doors = std::max(1, static_cast<int>(length / 0.6f));
    for (int d = 0; d < doors; ++d) {
        const float x = -length / 2 + length * (static_cast<float>(d) + 0.5f) / static_cast<float>(doors);
        g.append(Geo::box({length / static_cast<float>(doors) - 0.04f, 0.62f, 0.02f}, shade(body, 1.08f)).translate({x, 1.85f, 0.18f}));
        g.append(Geo::box({0.02f, 0.12f, 0.03f}, hex(0xb8b8b8)).translate({x + 0.2f, 1.65f, 0.2f}));
    }
    return g;
}

// Needs at least two boards, because the spacing divides by boards - 1.
Geo shelf(float length, float height, glm::vec4 wood, int boards) {
    Geo g;
    for (float x : {-length / 2, length / 2}) g.append(Geo::box({0.05f, height, 0.4f}, wood).translate({x, height / 2, 0}));
    // The boards spread evenly from 0.1 up to height - 0.05. With height 2.0 and 5 boards the
    // centres are 0.1, 0.5625, 1.025, 1.4875 and 1.95; bookshelf repeats this spacing to seat its
    // books.
    for (int b = 0; b < boards; ++b) g.append(Geo::box({length, 0.04f, 0.4f}, wood).translate({0, 0.1f + (height - 0.15f) * static_cast<float>(b) / static_cast<float>(boards - 1), 0}));
    g.append(Geo::box({length, height, 0.02f}, shade(wood, 0.8f)).translate({0, height / 2, -0.19f}));
    return g;
}

Geo oven(bool brick) {
    if (brick) {
        // A baker's vaulted brick oven with its glowing mouth.
        Geo g = Geo::box({2.4f, 1.0f, 1.8f}, hex(0x9a4a32), 0.04f).translate({0, 0.5f, 0});
        Geo dome = Geo::lathe({{1.2f, 0.0f}, {1.15f, 0.4f}, {0.9f, 0.85f}, {0.5f, 1.1f}, {0.0f, 1.2f}}, 12, hex(0xb05a3a));
        // The dome's radius of 1.2 matches half the base's width. Squeezing z by 0.8 brings it to
        // 0.96, close to the base's half depth of 0.9, and the lift then sets it on top of the
        // base.
        g.append(dome.scale({1.0f, 1.0f, 0.8f}).translate({0, 1.0f, 0}));
        g.append(Geo::box({0.9f, 0.6f, 0.05f}, hex(0xff8a2a)).translate({0, 1.35f, 0.95f}));
        g.append(Geo::box({1.1f, 0.12f, 0.3f}, hex(0x5a3a2a)).translate({0, 1.0f, 1.0f}));
        // Tints the mesh in brick-sized cells, 0.18 high and 0.4 long, with odd rows shifted half
        // a brick. Where c.x + c.z is 1.1, an even row gives column 2 and an odd row column 3. The
        // chimney is appended afterwards and so keeps its flat colour.
        g.paint([](glm::vec3 c, glm::vec3, glm::vec4 old) {
            const int row = static_cast<int>(c.y / 0.18f), col = static_cast<int>((c.x + c.z + (row % 2) * 0.2f) / 0.4f);
            return shade(old, 0.9f + 0.15f * hashUnit(static_cast<uint32_t>(row), static_cast<uint32_t>(col)));
        });
        g.append(Geo::box({0.5f, 1.6f, 0.5f}, hex(0x8a4030)).translate({0, 2.8f, -0.4f}));
        return g;
    }
    Geo g = Geo::box({0.75f, 0.9f, 0.65f}, hex(0xd8dadc), 0.02f).translate({0, 0.45f, 0});
    g.append(Geo::box({0.6f, 0.45f, 0.02f}, hex(0x1a1c20)).translate({0, 0.42f, 0.33f}));
    g.append(Geo::box({0.55f, 0.03f, 0.05f}, hex(0x9a9a9a)).translate({0, 0.72f, 0.35f}));
    return g;
}

Geo fridge() {
    Geo g = Geo::box({0.8f, 1.9f, 0.7f}, hex(0xeef0f2), 0.05f).translate({0, 0.95f, 0});
    // This strip at 1.25 divides the front into two doors. The handles below span 0.725 to 1.075
    // and 1.375 to 1.725, so each stays within its own door.
    g.append(Geo::box({0.78f, 0.02f, 0.02f}, hex(0xb0b4b8)).translate({0, 1.25f, 0.36f}));
    for (float y : {0.9f, 1.55f}) g.append(Geo::box({0.04f, 0.35f, 0.05f}, hex(0xa0a4a8)).translate({0.3f, y, 0.38f}));
    g.append(Geo::box({0.12f, 0.12f, 0.01f}, hex(0xe05030)).translate({-0.15f, 1.6f, 0.36f}));
    g.append(Geo::box({0.1f, 0.14f, 0.01f}, hex(0x3a8ad0)).translate({0.05f, 1.45f, 0.36f}));
    return g;
}

Geo stove() {
    Geo g = oven(false);
    // The plain oven is 0.9 high, so this plate covers 0.90 to 0.94 and the burners start at its
    // surface. A change to the oven's height must be carried through here.
    g.append(Geo::box({0.75f, 0.04f, 0.65f}, hex(0x2a2a2e)).translate({0, 0.92f, 0}));
    for (float x : {-0.18f, 0.18f}) {
        for (float z : {-0.15f, 0.15f}) g.append(Geo::cylinder(10, 0.11f, 0.11f, 0.02f, hex(0x4a4a50)).translate({x, 0.94f, z}));
    }
    // A pot on the front burner.
    g.append(Geo::cylinder(10, 0.15f, 0.15f, 0.2f, hex(0xb8bcc4)).translate({-0.18f, 0.96f, 0.15f}));
    return g;
}

// Only the basin and tap are built, already at worktop height, so the piece is meant to share a
// counter's floor position. The slab spans 0.925 to 0.975 and straddles the counter surface at
// 0.95.
Geo sink() {
    Geo g = Geo::box({0.8f, 0.05f, 0.5f}, hex(0xc8ccd0)).translate({0, 0.95f, 0});
    g.append(Geo::cylinder(6, 0.02f, 0.02f, 0.35f, hex(0xb0b4b8)).translate({0, 0.95f, -0.2f}));
    g.append(Geo::box({0.04f, 0.04f, 0.2f}, hex(0xb0b4b8)).translate({0, 1.3f, -0.12f}));
    return g;
}

Geo table(glm::vec2 size, float height, glm::vec4 wood) {
    Geo g = Geo::box({size.x, 0.06f, size.y}, wood, 0.015f).translate({0, height - 0.03f, 0});
    for (float x : {-size.x / 2 + 0.08f, size.x / 2 - 0.08f}) {
        for (float z : {-size.y / 2 + 0.08f, size.y / 2 - 0.08f}) g.append(Geo::box({0.06f, height - 0.06f, 0.06f}, shade(wood, 0.85f)).translate({x, (height - 0.06f) / 2, z}));
    }
    return g;
}

Geo chair(glm::vec4 wood) {
    Geo g = Geo::box({0.45f, 0.05f, 0.45f}, wood, 0.01f).translate({0, 0.45f, 0});
    for (float x : {-0.19f, 0.19f}) {
        for (float z : {-0.19f, 0.19f}) g.append(Geo::box({0.04f, 0.45f, 0.04f}, shade(wood, 0.85f)).translate({x, 0.225f, z}));
        // This sits in the outer loop, so there is one post per side, at the back edge only. The
        // posts carry the backrest and set the chair's back toward -z.
        g.append(Geo::box({0.04f, 0.5f, 0.04f}, shade(wood, 0.85f)).translate({x, 0.72f, -0.19f}));
    }
    g.append(Geo::box({0.42f, 0.18f, 0.03f}, wood).translate({0, 0.88f, -0.19f}));
    return g;
}

Geo sofa(glm::vec4 fabric) {
    Geo g = Geo::box({2.2f, 0.4f, 0.9f}, shade(fabric, 0.85f), 0.06f).translate({0, 0.2f, 0});
    // Two cushions 1.02 wide centred at 0.53 either side leave a 0.04 gap in the middle, which
    // reads as the seam.
    for (float x : {-0.53f, 0.53f}) g.append(Geo::box({1.02f, 0.2f, 0.75f}, fabric, 0.07f).translate({x, 0.5f, 0.05f}));
    g.append(Geo::box({2.2f, 0.55f, 0.22f}, shade(fabric, 0.92f), 0.08f).translate({0, 0.75f, -0.36f}));
    for (float x : {-1.0f, 1.0f}) g.append(Geo::box({0.22f, 0.35f, 0.9f}, shade(fabric, 0.9f), 0.08f).translate({x, 0.55f, 0}));
    // The cushion is tilted while still centred on the origin. Turning it after the move would
    // swing it around the sofa's origin instead.
    g.append(Geo::box({0.45f, 0.4f, 0.12f}, hex(0xe8c060), 0.05f).rotate({-10, 10, 0}).translate({-0.7f, 0.78f, -0.2f}));
    return g;
}

Geo armchair(glm::vec4 fabric) {
    Geo g = Geo::box({0.95f, 0.4f, 0.85f}, shade(fabric, 0.85f), 0.06f).translate({0, 0.2f, 0});
    g.append(Geo::box({0.7f, 0.18f, 0.7f}, fabric, 0.07f).translate({0, 0.49f, 0.05f}));
    g.append(Geo::box({0.95f, 0.55f, 0.2f}, shade(fabric, 0.92f), 0.08f).translate({0, 0.72f, -0.33f}));
    for (float x : {-0.42f, 0.42f}) g.append(Geo::box({0.16f, 0.32f, 0.85f}, shade(fabric, 0.9f), 0.06f).translate({x, 0.55f, 0}));
    return g;
}

Geo coffeeTable() {
    Geo g = table({1.1f, 0.6f}, 0.42f, hex(0x6a4a30));
    // The table top is at 0.42, so this 0.04 thick slab centred at 0.44 lies on it, and the cup
    // below starts at 0.42. Both follow the height passed to table.
    g.append(Geo::box({0.25f, 0.04f, 0.3f}, hex(0xc83a3a)).translate({0.2f, 0.44f, 0}));
    g.append(Geo::cylinder(8, 0.05f, 0.05f, 0.1f, hex(0xf4f4f0)).translate({-0.25f, 0.42f, 0.1f}));
    return g;
}

Geo television() {
    Geo g = Geo::box({1.6f, 0.5f, 0.45f}, hex(0x4a3a2e), 0.02f).translate({0, 0.25f, 0});
    g.append(Geo::box({1.3f, 0.75f, 0.05f}, hex(0x141418), 0.01f).translate({0, 0.95f, 0}));
    // The picture reaches z = 0.031 while the case ends at 0.025. That small step keeps the two
    // surfaces from flickering against each other.
    g.append(Geo::box({1.22f, 0.67f, 0.01f}, hex(0x2a4a6a)).translate({0, 0.95f, 0.026f}));
    g.append(Geo::box({0.25f, 0.04f, 0.2f}, hex(0x141418)).translate({0, 0.52f, 0}));
    return g;
}

Geo bookshelf(uint32_t seed) {
    Geo g = shelf(1.4f, 2.0f, hex(0x7a5436), 5);
    const glm::vec4 spines[] = {hex(0xa83232), hex(0x2f5a8a), hex(0x3a7a4a), hex(0xd8b040), hex(0x6a3a7a), hex(0xe8e0d0)};
    for (int b = 0; b < 4; ++b) {
        float x = -0.65f;
        // The top face of board b, following shelf's spacing for height 2.0 and 5 boards: centre
        // 0.1 plus half the 0.04 thickness, then steps of 0.4625. Only four rows are filled, as
        // the fifth board is the top.
        const float y = 0.12f + 1.85f * static_cast<float>(b) / 4;
        int k = 0;
        // A book may start just short of 0.6 and be 0.07 wide, so a row ends by about 0.67, inside
        // the side panel's inner face at 0.675.
        while (x < 0.6f) {
            // Width and height use separate hash keys, 50 apart. A book takes up at least 0.034
            // with its gap, so a row of 1.25 holds at most 37 and the two key ranges never meet.
            const float w = hashRange(seed, static_cast<uint32_t>(b * 100 + k), 0.03f, 0.07f), h = hashRange(seed, static_cast<uint32_t>(b * 100 + k + 50), 0.22f, 0.36f);
            g.append(Geo::box({w, h, 0.25f}, spines[hash32(seed, static_cast<uint32_t>(b), static_cast<uint32_t>(k)) % 6]).translate({x + w / 2, y + h / 2, 0.02f}));
            x += w + 0.004f;
            ++k;
        }
    }
    return g;
}

Geo floorLamp() {
    Geo g = Geo::cylinder(10, 0.2f, 0.2f, 0.03f, hex(0x2a2a2a));
    g.append(Geo::cylinder(6, 0.02f, 0.02f, 1.5f, hex(0x2a2a2a)));
    // Profile points are radius and height. Starting and ending at radius 0 closes the shade at
    // both ends, and it begins at 1.42 so that it hides the pole's tip at 1.5.
    g.append(Geo::lathe({{0.0f, 0.0f}, {0.28f, 0.0f}, {0.18f, 0.32f}, {0.0f, 0.32f}}, 10, hex(0xf4e8c8)).translate({0, 1.42f, 0}));
    return g;
}

Geo pottedPlant(uint32_t seed) {
    Geo g = Geo::lathe({{0.0f, 0.0f}, {0.18f, 0.0f}, {0.24f, 0.35f}, {0.22f, 0.36f}, {0.0f, 0.34f}}, 10, hex(0xc0683a));
    for (int l = 0; l < 7; ++l) {
        Geo leaf;
        // The angle is in radians and is converted for rotate below. Steps of 0.9 are about 52
        // degrees, so seven leaves go once round the pot without two landing on the same heading.
        const float a = static_cast<float>(l) * 0.9f;
        const float h = hashRange(seed, static_cast<uint32_t>(l), 0.5f, 0.9f);
        addQuad(leaf, {-0.05f, 0, 0}, {0.05f, 0, 0}, {0.12f, h, 0.25f}, {0.0f, h * 1.05f, 0.3f}, mixColor(hex(0x2f7a3a), hex(0x4a9a4a), hashUnit(seed, static_cast<uint32_t>(l))));
        // The same leaf with its corners in reverse order, so it can also be seen from behind, in
        // a darker green.
        addQuad(leaf, {0.05f, 0, 0}, {-0.05f, 0, 0}, {0.0f, h * 1.05f, 0.3f}, {0.12f, h, 0.25f}, hex(0x2f6a30));
        g.append(leaf.rotate({0, glm::degrees(a), 0}).translate({0, 0.33f, 0}));
    }
    return g;
}

// Centred on the origin in x and y, so it is placed by the middle of the picture, not by a bottom
// edge.
Geo pictureFrame(uint32_t seed, glm::vec2 size) {
    Geo g = Geo::box({size.x + 0.1f, size.y + 0.1f, 0.04f}, hex(0x5a3a22));
    Geo art = Geo::box({size.x, size.y, 0.01f}, hex(0x8ab8d8)).translate({0, 0, 0.025f});
    art.paint([&](glm::vec3 c, glm::vec3, glm::vec4 old) {
        // Everything below -0.1 of the height is ground, which is the lower 40 percent of the
        // picture. The hash key is fixed, so one picture has one shade of green and only the seed
        // changes it.
        if (c.y < -size.y * 0.1f) return mixColor(hex(0x5a9a4a), hex(0x3a7a3a), hashUnit(seed, 3));
        if (glm::length(glm::vec2(c.x - size.x * 0.2f, c.y - size.y * 0.2f)) < size.y * 0.15f) return hex(0xf8d050);
        return old;
    });
    return g.append(art);
}

Geo bed(glm::vec4 blanket) {
    Geo g = Geo::box({1.5f, 0.35f, 2.1f}, hex(0x8a6040), 0.03f).translate({0, 0.25f, 0});
    g.append(Geo::box({1.45f, 0.2f, 2.0f}, hex(0xf4f2ee), 0.05f).translate({0, 0.52f, 0}));
    // The blanket runs from z = -0.38 to 1.02, leaving the head end bare for the pillows, which
    // reach only to about -0.575.
    g.append(Geo::box({1.5f, 0.08f, 1.4f}, blanket, 0.03f).translate({0, 0.64f, 0.32f}));
    g.append(Geo::box({0.6f, 0.14f, 0.35f}, hex(0xffffff), 0.06f).translate({-0.35f, 0.7f, -0.75f}));
    g.append(Geo::box({0.6f, 0.14f, 0.35f}, hex(0xffffff), 0.06f).translate({0.35f, 0.7f, -0.75f}));
    g.append(Geo::box({1.6f, 1.0f, 0.08f}, hex(0x7a5030), 0.03f).translate({0, 0.6f, -1.06f}));
    return g;
}

Geo wardrobe() {
    Geo g = Geo::box({1.4f, 2.1f, 0.6f}, hex(0xe8dcc8), 0.02f).translate({0, 1.05f, 0});
    g.append(Geo::box({0.01f, 2.0f, 0.01f}, hex(0x9a8a70)).translate({0, 1.05f, 0.305f}));
    for (float x : {-0.08f, 0.08f}) g.append(Geo::box({0.03f, 0.25f, 0.04f}, hex(0xb0a080)).translate({x, 1.1f, 0.32f}));
    return g;
}

Geo toys(uint32_t seed) {
    Geo g;
    const glm::vec4 colors[] = {hex(0xe84040), hex(0x40a0e8), hex(0xf0c830), hex(0x50c060)};
    for (int b = 0; b < 6; ++b) {
        const float x = static_cast<float>(b % 3) * 0.22f, z = static_cast<float>(b / 3) * 0.22f;
        // The first five blocks stand in a grid three wide. The sixth would land at x 0.44, z
        // 0.22; it is raised by one block height and moved back 0.22, so it rests on the third
        // block at x 0.44, z 0.
        g.append(Geo::box(glm::vec3(0.18f), colors[b % 4], 0.02f).rotate({0, hashRange(seed, static_cast<uint32_t>(b), 0, 40), 0}).translate({x, 0.09f + (b == 5 ? 0.18f : 0.0f), z - (b == 5 ? 0.22f : 0.0f)}));
    }
    g.append(Geo::sphere(1, glm::vec3(0.14f), hex(0xe84040)).translate({0.8f, 0.14f, 0.2f}));
    // A teddy bear.
    const glm::vec4 fur = hex(0xb07a48);
    g.append(Geo::sphere(1, {0.16f, 0.2f, 0.14f}, fur).translate({-0.5f, 0.2f, 0}));
    g.append(Geo::sphere(1, glm::vec3(0.12f), fur).translate({-0.5f, 0.46f, 0}));
    for (float x : {-0.09f, 0.09f}) g.append(Geo::sphere(0, glm::vec3(0.045f), fur).translate({-0.5f + x, 0.56f, 0}));
    return g;
}

Geo breadLoaf(uint32_t seed) {
    Geo g = Geo::sphere(1, {0.16f, 0.1f, 0.26f}, hex(0xc8843a));
    lumpy(g, seed, 6.0f, 0.01f);
    // The loaf is still centred on the origin here, so c.y > 0 means the upper crust; painting
    // after the final lift would shift that boundary. The score marks repeat about every 0.071
    // along z, and abs keeps the fmod result from going negative.
    g.paint([&](glm::vec3 c, glm::vec3 n, glm::vec4 old) {
        if (n.y > 0.6f && std::fmod(std::abs(c.z) * 14.0f, 1.0f) < 0.25f) return hex(0xe8c890);  // score marks
        return c.y > 0.0f ? old : hex(0x9a5a24);
    });
    return g.translate({0, 0.08f, 0});
}

Geo baguette(uint32_t seed) {
    Geo g = Geo::sphere(1, {0.06f, 0.05f, 0.38f}, hex(0xd89a4a));
    // Adding 10 keeps the fmod argument positive along the whole loaf: at z = -0.38 it is 6.96.
    // Without it the negative half would give results below 0.3 throughout and lose its stripes.
    g.paint([&](glm::vec3 c, glm::vec3 n, glm::vec4 old) { return (n.y > 0.5f && std::fmod(c.z * 8.0f + 10.0f, 1.0f) < 0.3f) ? hex(0xf0d8a8) : old; });
    (void)seed;
    return g.translate({0, 0.05f, 0});
}

Geo breadBasket(uint32_t seed) {
    Geo g = Geo::lathe({{0.0f, 0.0f}, {0.3f, 0.0f}, {0.4f, 0.22f}, {0.37f, 0.23f}, {0.0f, 0.05f}}, 10, hex(0xa87a42));
    // The weave bands are 0.025 high, alternating plain and dark. This has to run before the bread
    // is added, or the loaves would be striped too.
    g.paint([](glm::vec3 c, glm::vec3, glm::vec4 old) { return static_cast<int>(c.y * 40.0f) % 2 ? shade(old, 0.8f) : old; });
    for (int k = 0; k < 3; ++k) {
        Geo loaf = k == 2 ? baguette(seed + static_cast<uint32_t>(k)) : breadLoaf(seed + static_cast<uint32_t>(k));
        // Scaling and turning happen about the loaf's own origin, and the move comes last. The
        // loaves end up at 0, 60 and 120 degrees, the third being the baguette with an extra tilt
        // of 30.
        g.append(loaf.scale(glm::vec3(k == 2 ? 0.8f : 0.7f)).rotate({k == 2 ? 30.0f : 0.0f, 60.0f * static_cast<float>(k), 0}).translate({0.1f * static_cast<float>(k) - 0.1f, 0.15f, 0.05f * static_cast<float>(k)}));
    }
    return g;
}

// The lower top surface is at 0.95 and the underside of the upper board at 1.43, leaving 0.48 of
// clear height for wares. Posts stand at the front corners only, and the space between is open.
Geo displayCase(float length) {
    Geo g = Geo::box({length, 0.9f, 0.8f}, hex(0xf2ece0), 0.02f).translate({0, 0.45f, 0});
    g.append(Geo::box({length, 0.05f, 0.85f}, hex(0x8a5a36)).translate({0, 0.925f, 0}));
    g.append(Geo::box({length, 0.04f, 0.7f}, hex(0x8a5a36)).translate({0, 1.45f, -0.05f}));
    for (float x : {-length / 2, length / 2}) g.append(Geo::box({0.04f, 0.55f, 0.04f}, hex(0x8a5a36)).translate({x, 1.2f, 0.35f}));
    g.append(Geo::box({length, 0.1f, 0.02f}, hex(0xd8a040)).translate({0, 0.8f, 0.41f}));
    return g;
}

Geo clothesRack(uint32_t seed) {
    const glm::vec4 metal = hex(0xb8bcc2);
    Geo g;
    for (float x : {-0.8f, 0.8f}) {
        g.append(Geo::cylinder(6, 0.02f, 0.02f, 1.6f, metal).translate({x, 0, 0}));
        g.append(Geo::box({0.05f, 0.04f, 0.5f}, metal).translate({x, 0.02f, 0}));
    }
    // A cylinder grows along +y, and a quarter turn about z points it toward -x. It therefore
    // starts at x = 0.82 and ends at -0.82, just past both uprights.
    g.append(Geo::cylinder(6, 0.02f, 0.02f, 1.64f, metal).rotate({0, 0, 90}).translate({0.82f, 1.6f, 0}));
    const glm::vec4 colors[] = {hex(0xd84a4a), hex(0x3a6ab8), hex(0xf0f0ea), hex(0x3a3a3e), hex(0x5aa878), hex(0xe8b84a), hex(0xc87ab0)};
    for (int s = 0; s < 9; ++s) {
        const float x = -0.7f + 0.175f * static_cast<float>(s);
        const glm::vec4 c = colors[hash32(seed, static_cast<uint32_t>(s)) % 7];
        // A shirt seen edge-on from the aisle: a tall thin slab with shoulders.
        Geo shirt = Geo::box({0.05f, 0.7f, 0.48f}, c, 0.02f).translate({0, 1.15f, 0});
        shirt.append(Geo::box({0.05f, 0.08f, 0.56f}, shade(c, 0.9f)).translate({0, 1.48f, 0}));
        // Each shirt twists by up to 8 degrees about its own vertical axis, which is why the turn
        // comes before the shift along the rail.
        g.append(shirt.rotate({0, hashRange(seed, 40 + static_cast<uint32_t>(s), -8, 8), 0}).translate({x, 0, 0}));
    }
    return g;
}

Geo foldedStack(uint32_t seed) {
    Geo g;
    const glm::vec4 colors[] = {hex(0x3a5a8a), hex(0xd8d2c8), hex(0x8a3a3a), hex(0x4a7a5a), hex(0x2a2a2e)};
    // Layers are 0.06 thick but 0.062 apart, so a thin gap keeps neighbouring faces from
    // coinciding. Colours are drawn independently, so the same one may repeat.
    for (int k = 0; k < 5; ++k) g.append(Geo::box({0.35f, 0.06f, 0.3f}, colors[hash32(seed, static_cast<uint32_t>(k)) % 5], 0.015f).translate({hashRange(seed, static_cast<uint32_t>(k), -0.01f, 0.01f), 0.03f + 0.062f * static_cast<float>(k), 0}));
    return g;
}

Geo mannequin(glm::vec4 dress) {
    const glm::vec4 skin = hex(0xf0e8e0);
    Geo g = Geo::cylinder(10, 0.2f, 0.2f, 0.03f, hex(0x2a2a2a));
    g.append(Geo::cylinder(6, 0.02f, 0.02f, 0.9f, hex(0x2a2a2a)));
    // The dress covers 0.6 to 1.46, hiding the pole's top at 0.9 and the foot of the neck at 1.45,
    // so no gap shows between the parts.
    g.append(Geo::lathe({{0.0f, 0.0f}, {0.35f, 0.0f}, {0.18f, 0.55f}, {0.2f, 0.75f}, {0.12f, 0.85f}, {0.0f, 0.86f}}, 10, dress).translate({0, 0.6f, 0}));
    g.append(Geo::cylinder(6, 0.04f, 0.04f, 0.1f, skin).translate({0, 1.45f, 0}));
    g.append(Geo::sphere(1, {0.09f, 0.12f, 0.1f}, skin).translate({0, 1.64f, 0}));
    return g;
}

Geo mirror() {
    Geo g = Geo::box({0.7f, 1.8f, 0.05f}, hex(0xc8a060), 0.02f).translate({0, 0.9f, 0});
    g.append(Geo::box({0.6f, 1.7f, 0.01f}, hex(0xb8c8d0)).translate({0, 0.9f, 0.03f}));
    return g;
}

// kind wraps every six and must not be negative, as it indexes the colour table. The seed affects
// only the round fruit; bananas and melons look the same for every seed.
Geo fruitCrate(uint32_t seed, int kind) {
    const glm::vec4 wood = hex(0xb08a5a);
    Geo g = Geo::box({0.8f, 0.05f, 0.55f}, wood).translate({0, 0.025f, 0});
    for (int side = 0; side < 4; ++side) {
        const bool alongX = side < 2;
        const float s = side % 2 ? -1.0f : 1.0f;
        for (float y : {0.08f, 0.22f}) g.append(Geo::box({alongX ? 0.8f : 0.03f, 0.09f, alongX ? 0.03f : 0.55f}, shade(wood, 0.9f)).translate({alongX ? 0.0f : s * 0.385f, y, alongX ? s * 0.26f : 0.0f}));
    }
    const glm::vec4 fruit[] = {hex(0xc8221e), hex(0xf08a1a), hex(0xf0d83a), hex(0x6a2a7a), hex(0x8ac23a), hex(0x3a8a2a)};
    const glm::vec4 c = fruit[kind % 6];
    for (int k = 0; k < 24; ++k) {
        const float x = -0.3f + 0.12f * static_cast<float>(k % 6), z = -0.18f + 0.12f * static_cast<float>((k / 6) % 4);
        if (kind % 6 == 2) {  // bananas: curved bunches
            // Keeps slots 0, 4, 8, 12, 16 and 20 of the six-by-four grid. Since four does not
            // divide six, the bunches land in staggered columns.
            if (k % 4) continue;
            Geo bunch;
            for (int b = 0; b < 4; ++b) bunch.append(Geo::cylinder(5, 0.03f, 0.02f, 0.22f, c).rotate({75, 0, -15.0f + 10.0f * static_cast<float>(b)}).translate({0.04f * static_cast<float>(b), 0, 0}));
            g.append(bunch.translate({x, 0.25f, z}));
        } else if (kind % 6 == 5) {  // watermelons, fewer and bigger
            if (k % 6) continue;
            g.append(Geo::sphere(1, {0.17f, 0.15f, 0.22f}, c).translate({x + 0.1f, 0.22f, z}));
        } else {
            // Every other fruit sits 0.03 higher to break up the flat layer. Brightness uses keys
            // from 50 up, clear of the 0 to 23 used for size, so the two vary independently.
            g.append(Geo::sphere(1, glm::vec3(hashRange(seed, static_cast<uint32_t>(k), 0.065f, 0.08f)), shade(c, hashRange(seed, 50 + static_cast<uint32_t>(k), 0.85f, 1.1f))).translate({x, 0.22f + 0.03f * static_cast<float>(k % 2), z}));
        }
    }
    return g;
}

Geo awning(float length, glm::vec4 a, glm::vec4 b) {
    Geo g;
    // A length of 3.0 gives 7 stripes of about 0.43 each. Under 0.4 the count is zero and the
    // result is empty.
    const int stripes = static_cast<int>(length / 0.4f);
    for (int s = 0; s < stripes; ++s) {
        const float x0 = -length / 2 + length * static_cast<float>(s) / static_cast<float>(stripes), x1 = x0 + length / static_cast<float>(stripes);
        // The cloth slopes from y = 0.5 at the wall, z = 0, down to y = 0 at z = 1. The next quad
        // is the same panel wound the other way as a darker underside, and the third is the flap
        // hanging to -0.2.
        addQuad(g, {x0, 0, 1.0f}, {x1, 0, 1.0f}, {x1, 0.5f, 0}, {x0, 0.5f, 0}, s % 2 ? a : b);
        addQuad(g, {x1, 0, 1.0f}, {x0, 0, 1.0f}, {x0, 0.5f, 0}, {x1, 0.5f, 0}, shade(s % 2 ? a : b, 0.7f));
        addQuad(g, {x0, -0.2f, 1.0f}, {x1, -0.2f, 1.0f}, {x1, 0, 1.0f}, {x0, 0, 1.0f}, s % 2 ? a : b);
    }
    return g;
}

Geo scale() {
    Geo g = Geo::box({0.35f, 0.1f, 0.3f}, hex(0xd8dadc), 0.02f).translate({0, 0.05f, 0});
    g.append(Geo::box({0.2f, 0.12f, 0.02f}, hex(0x2a3a2a)).translate({0, 0.12f, 0.15f}));
    g.append(Geo::cylinder(10, 0.16f, 0.18f, 0.03f, hex(0xb8bcc2)).translate({0, 0.1f, 0}));
    return g;
}

// The origin is the rail and everything else hangs below it, so it must be placed at rail height,
// not on the floor.
Geo hangingPots() {
    Geo g = Geo::box({1.6f, 0.04f, 0.04f}, hex(0x3a3a3a)).translate({0, 0, 0});
    for (int k = 0; k < 5; ++k) {
        const float x = -0.65f + 0.325f * static_cast<float>(k);
        g.append(Geo::box({0.01f, 0.25f, 0.01f}, hex(0x3a3a3a)).translate({x, -0.12f, 0}));
        const float r = 0.1f + 0.02f * static_cast<float>(k % 3);
        // The pot's height is 0.9 of its radius, and the base is lowered by the same amount, so
        // all rims line up at -0.25 whatever the size. Radii cycle through 0.10, 0.12 and 0.14.
        g.append(Geo::cylinder(10, r, r * 0.9f, r * 0.9f, k % 2 ? hex(0xb87a4a) : hex(0x8a9096)).translate({x, -0.25f - r * 0.9f, 0}));
    }
    return g;
}

Geo cashRegister() {
    Geo g = Geo::box({0.45f, 0.15f, 0.4f}, hex(0x3a3d42), 0.02f).translate({0, 0.075f, 0});
    g.append(Geo::box({0.35f, 0.18f, 0.2f}, hex(0x4a4d52), 0.02f).rotate({-25, 0, 0}).translate({0, 0.22f, -0.02f}));
    // Uses the same -25 degree tilt as the housing behind it, so the display stays parallel to
    // that face. Change both angles together.
    g.append(Geo::box({0.28f, 0.12f, 0.01f}, hex(0x6ad0a0)).rotate({-25, 0, 0}).translate({0, 0.24f, 0.09f}));
    return g;
}

}  // namespace worldgen
