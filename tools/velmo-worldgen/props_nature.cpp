// Trees, plants, rocks and landforms.
#include <cmath>
#include <numbers>

#include "noise.h"
#include "props.h"

namespace worldgen {
namespace {

// Makes one mesh per call out of simple solids and loose triangles. A piece is shaped at the
// origin, roughened while still there, turned, moved into place and appended to the result.
// Variation comes from the seed through hash and noise functions, with no state kept between
// calls. Three helpers are shared by the builders: hashRange picks sizes and angles, lumpy shifts
// vertices and vary tints faces. Their order matters, because lumpy reads the current vertex
// positions and vary starts from the colour already on the face.
constexpr float kPi = std::numbers::pi_v<float>;

const glm::vec4 kBark = hex(0x6b4a2f);

}  // namespace

// Maps one hash draw linearly onto a to b; a draw of 0.5 between 0.9 and 1.1 gives 1.0. The same
// seed and salt repeat the same draw, so values that should differ within one prop need different
// salts.
float hashRange(uint32_t seed, uint32_t salt, float a, float b) { return a + (b - a) * hashUnit(seed, salt, 7); }

// Scales each face's existing colour by a factor between 1 - amount and 1 + amount; with amount
// 0.1, a draw of 0.75 gives 1.05. A second call tints on top of the first.
Geo& vary(Geo& geo, uint32_t seed, float amount) {
    // The count restarts at zero on every call and follows the order in which paint visits the
    // faces, so two equal meshes need different seeds to get different patterns.
    uint32_t face = 0;
    return geo.paint([&](glm::vec3, glm::vec3, glm::vec4 old) { return shade(old, 1.0f + amount * (hashUnit(seed, face++) * 2.0f - 1.0f)); });
}

// Moves each vertex by three noise samples taken at its own position. Vertices that share a
// position get the same offset, so faces with separate copies of a corner stay joined.
Geo& lumpy(Geo& geo, uint32_t seed, float frequency, float strength) {
    return geo.displace([=](glm::vec3 p) {
        // The shifts of 17 and 31 read other regions of the same noise; without them x, y and z
        // would move by equal amounts, along one diagonal.
        return glm::vec3(noise3(p * frequency, seed), noise3(p * frequency + 17.0f, seed), noise3(p * frequency + 31.0f, seed)) * strength;
    });
}

Geo pineTree(uint32_t seed, float height) {
    // The trunk radii are written for a height of 5 and scale from there. The top, at 0.3 of the
    // height, is hidden inside the lowest cone, which starts at 0.18.
    Geo g = Geo::cylinder(6, 0.16f * height / 5, 0.1f * height / 5, height * 0.3f, kBark);
    const int tiers = 4;
    const glm::vec4 green = mixColor(hex(0x1f4d2b), hex(0x2f6b35), hashUnit(seed, 1));
    for (int t = 0; t < tiers; ++t) {
        const float f = static_cast<float>(t) / tiers;
        // Tiers overlap: the first cone spans 0.18 to 0.54 of the height and the second starts at
        // 0.37. The last runs from 0.75 to 1.02, so the tip ends slightly above the nominal
        // height.
        const float base = height * (0.18f + 0.19f * static_cast<float>(t));
        const float radius = height * (0.3f - 0.055f * static_cast<float>(t)) * hashRange(seed, 10 + static_cast<uint32_t>(t), 0.9f, 1.1f);
        Geo cone = Geo::cylinder(8, radius, 0.0f, height * (0.36f - 0.03f * static_cast<float>(t)), shade(green, 0.9f + 0.25f * f));
        lumpy(cone, seed + static_cast<uint32_t>(t), 1.6f, 0.06f * height / 5);
        // An eight-sided cone looks the same after 45 degrees, so this range covers its distinct
        // headings. Roughening comes before the move, which means each tier samples the noise
        // around the origin and needs its own seed to differ.
        cone.rotate({0, hashRange(seed, 20 + static_cast<uint32_t>(t), 0, 45), 0}).translate({0, base, 0});
        g.append(vary(cone, seed + 40 + static_cast<uint32_t>(t), 0.1f));
    }
    return g;
}

Geo roundTree(uint32_t seed, float height, glm::vec4 leaves) {
    Geo g = Geo::cylinder(6, 0.2f * height / 5, 0.13f * height / 5, height * 0.5f, kBark);
    // Two branches up into the crown.
    for (int b = 0; b < 2; ++b) {
        Geo branch = Geo::cylinder(5, 0.09f * height / 5, 0.05f * height / 5, height * 0.28f, kBark);
        branch.rotate({b ? 35.0f : -30.0f, hashRange(seed, 3 + static_cast<uint32_t>(b), 0, 180), 0}).translate({0, height * 0.42f, 0});
        g.append(branch);
    }
    // The fraction is cut off, so a draw of 0.5 gives 3 + 1 = 4 blobs.
    const int blobs = 3 + static_cast<int>(hashUnit(seed, 2) * 3);
    for (int i = 0; i < blobs; ++i) {
        const float r = height * hashRange(seed, 30 + static_cast<uint32_t>(i), 0.17f, 0.27f);
        // Blobs are spread evenly round the trunk, and one shared draw turns the whole ring. Its
        // radius of 0.16 of the height is below the smallest blob radius of 0.17, so before
        // roughening each blob still reaches the trunk's axis and the crown has no hole.
        const float a = 2 * kPi * static_cast<float>(i) / static_cast<float>(blobs) + hashUnit(seed, 9);
        const glm::vec3 at(std::sin(a) * height * 0.16f, height * hashRange(seed, 40 + static_cast<uint32_t>(i), 0.62f, 0.8f),
                           std::cos(a) * height * 0.16f);
        Geo blob = Geo::sphere(1, glm::vec3(r, r * 0.85f, r), shade(leaves, hashRange(seed, 50 + static_cast<uint32_t>(i), 0.85f, 1.15f)));
        // Dividing by r ties the noise to the blob's size: a point at distance r samples at 1.2
        // from the origin whatever r is, so small and large blobs get equally coarse lumps.
        lumpy(blob, seed + 60 + static_cast<uint32_t>(i), 1.2f / r, r * 0.18f);
        g.append(blob.translate(at));
    }
    // Closes the crown from above. Centred at 0.9 with radius 0.2, it brings a tree of height 5 to
    // about 5.5 before roughening.
    Geo top = Geo::sphere(1, glm::vec3(height * 0.2f), shade(leaves, 1.1f));
    lumpy(top, seed + 99, 1.0f, height * 0.03f);
    g.append(top.translate({0, height * 0.9f, 0}));
    return vary(g, seed, 0.07f);
}

Geo birchTree(uint32_t seed, float height) {
    Geo trunk = Geo::cylinder(6, 0.12f * height / 6, 0.07f * height / 6, height * 0.75f, hex(0xe8e4da));
    uint32_t face = 0;
    trunk.paint([&](glm::vec3 c, glm::vec3, glm::vec4 old) {
        // Darkens a face when its draw passes 0.7, with the height band as part of the hash. The
        // cast needs c.y to be zero or more, since converting a negative float to unsigned is
        // undefined; the trunk must therefore be painted while it stands on y = 0, and before the
        // leaves join it.
        return hashUnit(seed, face++, static_cast<uint32_t>(c.y * 5)) > 0.7f ? hex(0x2b2b2b) : old;
    });
    Geo g = trunk;
    for (int i = 0; i < 4; ++i) {
        const float r = height * hashRange(seed, 10 + static_cast<uint32_t>(i), 0.1f, 0.16f);
        // Steps of 2.1 radians, about 120 degrees, wind the four blobs round the trunk as they
        // climb from 0.55 to 0.91 of the height.
        const float a = static_cast<float>(i) * 2.1f + hashUnit(seed, 3);
        Geo blob = Geo::sphere(1, glm::vec3(r, r * 1.3f, r), mixColor(hex(0x7fa83a), hex(0xa8c24a), hashUnit(seed, 20 + static_cast<uint32_t>(i))));
        lumpy(blob, seed + static_cast<uint32_t>(i), 2.0f / r, r * 0.15f);
        g.append(blob.translate({std::sin(a) * r * 0.7f, height * (0.55f + 0.12f * static_cast<float>(i)), std::cos(a) * r * 0.7f}));
    }
    return vary(g, seed, 0.06f);
}

// Stacks a curving trunk while a running point tracks its top, then hangs the fronds from that
// point. Only segment length follows the height; trunk radii and frond sizes are fixed, so a
// taller palm is thinner in proportion.
Geo palmTree(uint32_t seed, float height) {
    Geo g;
    const int segments = 7;
    glm::vec3 at(0.0f);
    const float lean = hashRange(seed, 1, 0.08f, 0.2f);
    for (int s = 0; s < segments; ++s) {
        const float h = height / segments;
        // The extra 5 percent of length makes neighbouring segments overlap, hiding the gap that
        // their differing tilts would open.
        Geo seg = Geo::cylinder(6, 0.2f - 0.015f * static_cast<float>(s), 0.18f - 0.015f * static_cast<float>(s), h * 1.05f,
                                shade(hex(0x8a6a45), s % 2 ? 0.85f : 1.0f));
        seg.rotate({0, 0, -lean * 40.0f * static_cast<float>(s) / segments}).translate(at);
        g.append(seg);
        // Moves the base of the next segment. The sideways step grows with s and is zero for the
        // first, so the trunk starts upright and bends more towards the top, where the point ends
        // at exactly the given height apart from rounding.
        at += glm::vec3(std::sin(lean * static_cast<float>(s) / segments * 1.2f) * h, h, 0);
    }
    const int fronds = 7;
    for (int f = 0; f < fronds; ++f) {
        // Fronds sit about 51 degrees apart, and a jitter of 12 either way still leaves at least
        // 27 degrees between neighbours.
        const float yaw = 360.0f * static_cast<float>(f) / fronds + hashRange(seed, 10 + static_cast<uint32_t>(f), -12, 12);
        Geo frond;
        // A drooping leaf: three segments of a flat diamond, bending down.
        glm::vec3 p(0.0f);
        float pitch = 0.25f;
        for (int k = 0; k < 4; ++k) {
            const float len = 0.7f, w = k == 3 ? 0.05f : 0.32f - 0.05f * static_cast<float>(k);
            const glm::vec3 dir(0, std::sin(pitch), std::cos(pitch));
            const glm::vec3 q = p + dir * len;
            addQuad(frond, p + glm::vec3(-w, 0, 0), p + glm::vec3(w, 0, 0), q + glm::vec3(w * 0.7f, 0, 0), q + glm::vec3(-w * 0.7f, 0, 0),
                    mixColor(hex(0x3f7f2f), hex(0x5f9f3a), static_cast<float>(k) / 3));
            p = q;
            // The pitch is in radians and runs 0.25, -0.2, -0.65, -1.1. The leaf rises first and
            // then falls, with its tip about 1.0 below the crown and 2.2 out.
            pitch -= 0.45f;
        }
        frond.rotate({0, yaw, 0}).translate(at);
        g.append(frond);
    }
    Geo nuts = Geo::sphere(0, glm::vec3(0.18f), hex(0x5a4026));
    g.append(nuts.translate(at + glm::vec3(0, -0.1f, 0)));
    return g;
}

Geo acaciaTree(uint32_t seed) {
    Geo g = Geo::cylinder(6, 0.22f, 0.16f, 2.6f, hex(0x6b4f36));
    for (int b = 0; b < 3; ++b) {
        Geo branch = Geo::cylinder(5, 0.12f, 0.07f, 1.8f, hex(0x6b4f36));
        // All three branches use salt 1, so they share one offset and stay 120 degrees apart. They
        // start at 2.4, inside the 2.6 trunk, and their tips reach about 3.8, inside the canopy
        // centred at 3.7.
        branch.rotate({40.0f, 120.0f * static_cast<float>(b) + hashRange(seed, 1, 0, 40), 0}).translate({0, 2.4f, 0});
        g.append(branch);
    }
    Geo canopy = Geo::sphere(1, glm::vec3(3.2f, 0.55f, 3.0f), hex(0x6e8f35));
    lumpy(canopy, seed, 0.5f, 0.3f);
    g.append(canopy.translate({0, 3.7f, 0}));
    return vary(g, seed, 0.08f);
}

Geo cycad(uint32_t seed) {
    Geo g = Geo::cylinder(7, 0.35f, 0.28f, 0.9f, hex(0x7a5c3a));
    // Tinted before the fronds are added, so the fronds keep their flat green.
    vary(g, seed, 0.15f);
    for (int f = 0; f < 9; ++f) {
        Geo frond;
        const float len = hashRange(seed, 10 + static_cast<uint32_t>(f), 1.4f, 2.0f);
        addQuad(frond, {-0.2f, 0, 0}, {0.2f, 0, 0}, {0.05f, 0.3f, len}, {-0.05f, 0.3f, len}, hex(0x4a7a2a));
        // The negative tilt lifts the end that points along +z: a frond of length 2 ends about 1.1
        // above its root.
        frond.rotate({-25.0f, 40.0f * static_cast<float>(f), 0}).translate({0, 0.85f, 0});
        g.append(frond);
    }
    return g;
}

Geo bush(uint32_t seed, float size, glm::vec4 color) {
    Geo g;
    for (int i = 0; i < 3; ++i) {
        const float r = size * hashRange(seed, static_cast<uint32_t>(i), 0.35f, 0.55f);
        Geo blob = Geo::sphere(1, glm::vec3(r, r * 0.8f, r), shade(color, hashRange(seed, 10 + static_cast<uint32_t>(i), 0.85f, 1.15f)));
        lumpy(blob, seed + static_cast<uint32_t>(i), 1.5f / size, r * 0.15f);
        const float a = static_cast<float>(i) * 2.4f;
        // The centre is lifted by 0.7r while the blob is 0.8r tall from its centre, so before
        // roughening it sinks 0.1r into the ground and leaves no gap beneath.
        g.append(blob.translate({std::sin(a) * size * 0.3f, r * 0.7f, std::cos(a) * size * 0.3f}));
    }
    return vary(g, seed, 0.06f);
}

Geo rock(uint32_t seed, glm::vec3 size, glm::vec4 color) {
    Geo g = Geo::sphere(1, size * 0.5f, color);
    // The lower bound of 0.1 keeps the division finite for a very narrow rock, capping the
    // frequency at 13.
    lumpy(g, seed, 1.3f / std::max(size.x, 0.1f), std::max(size.x, size.z) * 0.12f);
    // Half the height is 0.5 but the lift is only 0.32, so a rock of height 1 spans about -0.18 to
    // 0.82 and looks bedded in the ground.
    g.translate({0, size.y * 0.32f, 0});
    return vary(g, seed, 0.12f);
}

Geo grassTuft(uint32_t seed, float height, glm::vec4 color) {
    Geo g;
    for (int b = 0; b < 7; ++b) {
        const float a = hashUnit(seed, static_cast<uint32_t>(b)) * 2 * kPi;
        const float r = hashRange(seed, 10 + static_cast<uint32_t>(b), 0.02f, 0.15f);
        const float h = height * hashRange(seed, 20 + static_cast<uint32_t>(b), 0.6f, 1.0f);
        const glm::vec3 base(std::sin(a) * r, 0, std::cos(a) * r);
        const glm::vec3 side(std::cos(a) * 0.04f, 0, -std::sin(a) * 0.04f);
        // Pushing the root position out by 2.5 makes blades splay: a root at 0.1 from the middle
        // has its tip at 0.25.
        const glm::vec3 tip = base * 2.5f + glm::vec3(0, h, 0);
        addTriangle(g, base - side, base + side, tip, shade(color, hashRange(seed, 30 + static_cast<uint32_t>(b), 0.8f, 1.2f)));
    }
    return g;
}

Geo flowers(uint32_t seed, glm::vec4 petals) {
    Geo g = grassTuft(seed, 0.3f, hex(0x4f8a2f));
    for (int f = 0; f < 3; ++f) {
        // Salts from 50 up stay clear of the 0 to 36 that grassTuft uses with this same seed, so
        // flowers do not line up with blades.
        const float a = hashUnit(seed, 50 + static_cast<uint32_t>(f)) * 2 * kPi;
        const glm::vec3 at(std::sin(a) * 0.12f, hashRange(seed, 60 + static_cast<uint32_t>(f), 0.3f, 0.45f), std::cos(a) * 0.12f);
        Geo stem = Geo::cylinder(3, 0.01f, 0.01f, at.y, hex(0x3f7a2a), false);
        g.append(stem.translate({at.x, 0, at.z}));
        Geo head = Geo::cylinder(6, 0.07f, 0.02f, 0.04f, petals);
        g.append(head.translate(at));
        Geo centre = Geo::sphere(0, glm::vec3(0.025f), hex(0xf2c230));
        g.append(centre.translate(at + glm::vec3(0, 0.04f, 0)));
    }
    return g;
}

Geo fern(uint32_t seed, float size) {
    Geo g;
    for (int f = 0; f < 7; ++f) {
        Geo frond;
        glm::vec3 p(0.0f);
        float pitch = 1.1f;
        for (int k = 0; k < 4; ++k) {
            const float len = size * 0.3f, w = size * (0.12f - 0.025f * static_cast<float>(k));
            const glm::vec3 q = p + glm::vec3(0, std::sin(pitch), std::cos(pitch)) * len;
            addQuad(frond, p + glm::vec3(-w, 0, 0), p + glm::vec3(w, 0, 0), q + glm::vec3(w * 0.6f, 0, 0), q + glm::vec3(-w * 0.6f, 0, 0),
                    mixColor(hex(0x2f6a2a), hex(0x5a9a3a), static_cast<float>(k) / 4));
            p = q;
            // Angles run 1.1, 0.6, 0.1, -0.4 radians, so the frond climbs to about 0.47 of the
            // size and its tip drops back to about 0.35.
            pitch -= 0.5f;
        }
        frond.rotate({0, 360.0f * static_cast<float>(f) / 7 + hashRange(seed, static_cast<uint32_t>(f), -15, 15), 0});
        g.append(frond);
    }
    return g;
}

Geo reeds(uint32_t seed) {
    Geo g;
    for (int r = 0; r < 9; ++r) {
        const float a = hashUnit(seed, static_cast<uint32_t>(r)) * 2 * kPi, d = hashRange(seed, 10 + static_cast<uint32_t>(r), 0.0f, 0.35f);
        const float h = hashRange(seed, 20 + static_cast<uint32_t>(r), 1.0f, 1.7f);
        const glm::vec3 at(std::sin(a) * d, 0, std::cos(a) * d);
        Geo stem = Geo::cylinder(4, 0.02f, 0.012f, h, hex(0x5f7f35), false);
        stem.rotate({hashRange(seed, 30 + static_cast<uint32_t>(r), -8, 8), 0, hashRange(seed, 40 + static_cast<uint32_t>(r), -8, 8)});
        g.append(stem.translate(at));
        if (r % 2 == 0) {
            Geo head = Geo::cylinder(5, 0.045f, 0.045f, 0.22f, hex(0x6a4426));
            g.append(head.translate(at + glm::vec3(0, h * 0.8f, 0)));
        }
    }
    for (int b = 0; b < 5; ++b) {
        // The tufts are all left at the origin; only their seeds keep them from coinciding.
        Geo blade = grassTuft(seed + 90 + static_cast<uint32_t>(b), 0.9f, hex(0x6a8a3a));
        g.append(blade);
    }
    return g;
}

Geo lilyPads(uint32_t seed) {
    Geo g;
    for (int p = 0; p < 5; ++p) {
        const float a = hashUnit(seed, static_cast<uint32_t>(p)) * 2 * kPi, d = hashRange(seed, 10 + static_cast<uint32_t>(p), 0.2f, 0.9f);
        const float r = hashRange(seed, 20 + static_cast<uint32_t>(p), 0.18f, 0.32f);
        Geo pad = Geo::cylinder(9, r, r, 0.02f, hex(0x3f7a35));
        g.append(pad.translate({std::sin(a) * d, 0, std::cos(a) * d}));
        if (p == 1) {
            Geo bloom = Geo::cylinder(6, 0.08f, 0.12f, 0.08f, hex(0xf0b8d0));
            // Repeats the pad's own angle and distance, raised by the pad's thickness of 0.02, so
            // the bloom rests on top of it.
            g.append(bloom.translate({std::sin(a) * d, 0.02f, std::cos(a) * d}));
        }
    }
    return g;
}

Geo mushroom(uint32_t seed) {
    Geo g;
    for (int m = 0; m < 3; ++m) {
        const float s = hashRange(seed, static_cast<uint32_t>(m), 0.6f, 1.0f);
        const glm::vec3 at(static_cast<float>(m) * 0.12f - 0.12f, 0, hashRange(seed, 5 + static_cast<uint32_t>(m), -0.1f, 0.1f));
        Geo stem = Geo::cylinder(6, 0.03f * s, 0.025f * s, 0.12f * s, hex(0xefe6d2));
        Geo cap = Geo::lathe({{0.1f * s, 0.0f}, {0.09f * s, 0.04f * s}, {0.05f * s, 0.07f * s}, {0.0f, 0.08f * s}}, 8, hex(0xc8322a));
        // The cap starts at 0.1s while the stem is 0.12s tall, so the stem ends inside the cap.
        g.append(stem.translate(at)).append(cap.translate(at + glm::vec3(0, 0.1f * s, 0)));
    }
    return g;
}

Geo log(uint32_t seed, float length) {
    Geo g = Geo::cylinder(7, 0.22f, 0.2f, length, kBark);
    // Turning by 90 degrees lays the cylinder along -x from the origin; the shift then centres it.
    // A length of 2 covers -1 to 1, with the thicker end at +1.
    g.rotate({0, 0, 90}).translate({length / 2, 0.2f, 0});
    Geo end = Geo::cylinder(7, 0.19f, 0.19f, 0.01f, hex(0xc09a6a));
    // The pale disc sticks out 0.005 past the end, since surfaces in the same plane would flicker.
    g.append(end.rotate({0, 0, 90}).translate({length / 2 + 0.005f, 0.2f, 0}));
    return vary(g, seed, 0.1f);
}

Geo hills(uint32_t seed, float length, float depth, float height, glm::vec4 near, glm::vec4 far) {
    Geo g;
    const int nx = 36, nz = 6;
    // Computes a grid point from its indices alone, so neighbouring triangles get identical
    // corners and the surface has no cracks.
    auto at = [&](int i, int j) {
        const float u = static_cast<float>(i) / nx, v = static_cast<float>(j) / nz;
        const float x = (u - 0.5f) * length, z = v * depth;
        // Rises from the front edge, rolls along, falls off at both ends.
        const float profile = std::sin(v * kPi * 0.95f) * (0.55f + 0.45f * (fbm2(glm::vec2(u * 5.0f, v * 2.0f), seed, 3) * 0.5f + 0.5f));
        // Ramps the height over the outer sixth at each end: column 3 of 36 is at u = 0.083 and
        // gets half height, while column 0 gets zero.
        const float ends = std::min(1.0f, std::min(u, 1.0f - u) * 6.0f);
        return glm::vec3(x, profile * height * ends, z);
    };
    for (int j = 0; j < nz; ++j) {
        for (int i = 0; i < nx; ++i) {
            const glm::vec4 c = mixColor(near, far, static_cast<float>(j) / nz);
            // Counter-clockwise from above, so the faces look up.
            addTriangle(g, at(i, j), at(i, j + 1), at(i + 1, j), c);
            addTriangle(g, at(i + 1, j), at(i, j + 1), at(i + 1, j + 1), c);
        }
    }
    // Laid out toward the engine's +z (away from the camera), which is glTF's -z.
    g.scale({1.0f, 1.0f, -1.0f});
    return vary(g, seed, 0.05f);
}

Geo mountain(uint32_t seed, float radius, float height, bool snow) {
    Geo g = Geo::cylinder(9, radius, 0.0f, height, hex(0x6f6a66), false);
    // Split the sides so the displacement has vertices to move.
    Geo upper = Geo::cylinder(9, radius * 0.45f, 0.0f, height * 0.55f, hex(0x7a7470), false);
    Geo lower = Geo::lathe({{radius, 0}, {radius * 0.75f, height * 0.25f}, {radius * 0.45f, height * 0.45f}}, 9, hex(0x5f6a4a));
    g = lower;
    // The upper cone starts at the height and radius where the lower part stops, both with nine
    // sides.
    g.append(upper.translate({0, height * 0.45f, 0}));
    // Must follow the append: roughening the joined mesh moves both copies of the seam by the same
    // offset.
    lumpy(g, seed, 2.0f / radius, radius * 0.12f);
    if (snow) {
        g.paint([&](glm::vec3 c, glm::vec3, glm::vec4 old) { return c.y > height * 0.68f ? hex(0xf2f4f7) : old; });
    }
    return vary(g, seed, 0.08f);
}

Geo volcano(uint32_t seed) {
    Geo g = Geo::lathe({{26.0f, 0.0f}, {18.0f, 5.0f}, {9.0f, 13.0f}, {5.0f, 17.0f}, {3.6f, 16.2f}, {0.0f, 15.5f}}, 14, hex(0x4a3b33));
    lumpy(g, seed, 0.12f, 1.4f);
    g.paint([&](glm::vec3 c, glm::vec3 n, glm::vec4 old) {
        // Tested first, because crater faces also pass the height test on the next line and would
        // turn dark.
        if (c.y > 15.0f && std::abs(n.y) > 0.5f) return hex(0xff6a1a);  // the glowing crater
        if (c.y > 13.0f) return hex(0x2f2622);
        return old;
    });
    return vary(g, seed, 0.1f);
}

// Builds a shallow dome whose rim lies 0.02 times the ring count below the centre, for example
// 0.28 for 14 rings. With zero rings or sides the loops do not run and the mesh is empty.
Geo groundDisc(float radius, glm::vec4 centre, glm::vec4 edge, uint32_t seed, int rings, int sides) {
    Geo g;
    auto at = [&](int r, int s) {
        const float rr = radius * static_cast<float>(r) / rings;
        const float a = 2 * kPi * static_cast<float>(s) / sides;
        return glm::vec3(std::sin(a) * rr, -0.02f * static_cast<float>(r * r) / rings, std::cos(a) * rr);
    };
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < sides; ++s) {
            const glm::vec4 c = mixColor(centre, edge, static_cast<float>(r) / rings);
            // At the centre both inner corners of a quad would be the same point, so the first
            // ring uses triangles.
            if (r == 0) {
                addTriangle(g, at(0, 0), at(1, s), at(1, s + 1), c);
            } else {
                addQuad(g, at(r + 1, s + 1), at(r, s + 1), at(r, s), at(r + 1, s), c);
            }
        }
    }
    // Texture coordinates come from the position, so the image repeats every 6 units whatever the
    // radius. This has to wait until all the vertices exist.
    for (auto& v : g.vertices) v.uv = glm::vec2(v.position.x, v.position.z) / 6.0f;
    return vary(g, seed, 0.04f);
}

}  // namespace worldgen
