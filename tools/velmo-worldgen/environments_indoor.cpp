// The rooms: shops, the kitchen, the living room and the bedroom. Each is a 15 x 16 m room
// round the model and the camera (the camera's orbit stays inside), its far wall ahead of
// the camera with a window, furnished along the walls.
#include <cmath>

#include "noise.h"
#include "pictures.h"
#include "props.h"
#include "world.h"

namespace worldgen {
namespace {

constexpr glm::vec3 kRoom{15.0f, 4.2f, 16.0f};
// Moves the room one metre toward the camera, so it runs from z -9 to 7 with the model at the
// origin. Props are placed relative to kFarWall and kSideWall and follow a change of size here.
constexpr float kRoomCentreZ = -1.0f;
constexpr float kFarWall = kRoomCentreZ + kRoom.z / 2;  // 7
constexpr float kSideWall = kRoom.x / 2;                // 7.5

// Yaws that turn a prop's front (toward the camera at yaw 0) to face along an axis.
constexpr float kFacePlusX = -90.0f, kFaceMinusX = 90.0f;

// A warm key light from above the camera and the room's own panorama as its ambient light
// (the CC0 room HDRs in resources/content/Skies/Rooms/).
Lighting indoorLighting(const char* panorama, glm::vec3 color = {1.0f, 0.9f, 0.78f}) {
    Lighting l;
    // Points from the scene to the light: mostly up, and leaning to -z, the camera's side, so that
    // the faces turned to the camera are lit.
    l.toSun = {0.25f, 0.9f, -0.35f};
    l.color = color;
    l.intensity = 1.3f;
    l.ambient = 0.8f;
    l.lightingSky = std::string("Skies/Rooms/") + panorama + ".hdr";
    l.shadowDistance = 20.0f;  // the room
    return l;
}

// Starts from a checker whose two colours are equal, which is a flat 64 x 64 image, and then
// mottles it. The pixel index below relies on that size, on three bytes a pixel and on rows
// without padding.
velmo::PixelImage plaster(glm::vec3 color, uint32_t seed) {
    velmo::PixelImage image = checkerTexture(64, 1, color, color);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            uint8_t* p = &image.pixels[(static_cast<size_t>(y) * 64 + static_cast<size_t>(x)) * 3];
            // For noise between -1 and 1 the factor runs from 0.96 to 1.02, so plaster is darkened
            // more than it is brightened. Dividing by 16 spreads the noise over four cells in each
            // direction.
            const float n = 0.96f + 0.06f * (fbm2({static_cast<float>(x) / 16.0f, static_cast<float>(y) / 16.0f}, seed, 3, 4) * 0.5f + 0.5f);
            // All three channels share one factor, which keeps the hue. The clamp has to come
            // before the cast: 252 * 1.02 is 257, and a float outside the range of uint8_t has no
            // defined conversion.
            for (int c = 0; c < 3; ++c) p[c] = static_cast<uint8_t>(std::min(255.0f, static_cast<float>(p[c]) * n));
        }
    }
    return image;
}

// The shell, ceiling lamps, and a rug under the model.
void roomShell(World& w, const velmo::PixelImage& floor, float floorRoughness, glm::vec3 wall, glm::vec3 rugField, glm::vec3 rugBorder) {
    Kit& kit = w.kit();
    const int floorMaterial = kit.texturedMaterial("Floor", floor, true, floorRoughness);
    const int wallMaterial = kit.texturedMaterial("Wall", plaster(wall, 7), true, 0.9f);
    const int ceilingMaterial = kit.texturedMaterial("Ceiling", plaster({0.95f, 0.94f, 0.92f}, 8), true, 0.9f);
    // The materials are made first because the parts refer to them by index. The lambda holds
    // references to locals, so it has to run before this function returns.
    const std::string shell = w.mesh("Room", [&] { return room(kRoom, floorMaterial, wallMaterial, ceilingMaterial, kit.material(Finish::painted), hex(0xf2efe8)); });
    w.place(shell, {0, 0, kRoomCentreZ});
    // The disc is shifted down by its own height of 0.08, so that placing it at the ceiling's
    // height leaves it hanging below the ceiling.
    const std::string lamp = w.mesh("CeilingLamp", Finish::glow, [] {
        Geo g = Geo::cylinder(12, 0.45f, 0.45f, 0.08f, hex(0xfff6e0));
        return g.translate({0, -0.08f, 0});
    });
    // Four lamps hang at x -3.5 and 3.5, z -4 and 3. The lights sit 0.3 below the ceiling, at y
    // 3.9, under the two lamps at z -4.
    for (float x : {-3.5f, 3.5f}) {
        for (float z : {-4.0f, 3.0f}) w.place(lamp, {x, kRoom.y, z});
        // The two lamps between the camera and the model light it as room lamps do; each
        // light is one more in every lit pixel (the whole screen is room), so only these.
        w.lampLight({x, kRoom.y - 0.3f, -4.0f});
    }
    // The third colour is the mean of the other two, brightened by 1.2: reds of 0.75 and 0.3 give
    // 0.63. Colours whose mean is above 0.83 would pass 1.
    const int rugMaterial = kit.texturedMaterial("Rug", rugTexture(256, rugField, rugBorder, glm::mix(rugField, rugBorder, 0.5f) * 1.2f, 9), true, 0.95f);
    const std::string rug = w.mesh("Rug", [&] {
        // Lifted 1 cm because a rug in the same plane as the floor would flicker against it.
        return std::vector<GltfFile::Part>{{Geo::plane({4.4f, 3.2f}, glm::vec4(1.0f)).translate({0, 0.01f, 0}), rugMaterial}};
    });
    w.place(rug, {0, 0, 0.5f});
}

// Callers keep `at` 0.03 off a wall and choose the yaw that turns the picture into the room. On
// the far wall that is 0, since a prop's front already faces the camera.
void picture(World& w, const std::string& name, uint32_t seed, glm::vec3 at, float yaw) {
    w.place(w.mesh(name, Finish::painted, [=] { return pictureFrame(seed, {1.2f, 0.85f}); }), at, yaw);
}

// Loaves along each board of a shelf at `at` (facing the camera unless turned).
void stockShelf(World& w, const std::vector<std::string>& wares, glm::vec3 at, float yaw, float length, float height, int boards, float spacing) {
    // Turn a distance u along the shelf into world x and z. At yaw -90 the cosine is 0 and the
    // sine -1, so the offset becomes (0, y, u) and the wares line up along a side wall.
    const float c = std::cos(glm::radians(yaw)), s = std::sin(glm::radians(yaw));
    // Stops one short, so the topmost board stays empty. It also means that a shelf with a single
    // board is skipped and the division by boards - 1 never meets zero.
    for (int b = 0; b < boards - 1; ++b) {
        // Spreads the boards evenly over the height, with 0.02 of clearance for the ware. A shelf
        // 2.4 high with 5 boards gives 0.12, 0.68, 1.25 and 1.81. Position, yaw, length, height
        // and board count have to match those of the shelf being stocked, or the wares float.
        const float y = 0.1f + (height - 0.15f) * static_cast<float>(b) / static_cast<float>(boards - 1) + 0.02f;
        int k = 0;
        // Starts half a spacing in from the end. Length 3 and spacing 0.42 give seven wares, from
        // u -1.29 to 1.23. The spacing must be positive or the loop does not end.
        for (float u = -length / 2 + spacing / 2; u < length / 2; u += spacing, ++k) {
            const glm::vec3 offset(u * c, y, -u * s);
            // Adding b shifts the sequence by one on each board, so that equal wares don't stand
            // above each other. The yaw varies by fixed arithmetic, -20, 17, 14, 11 degrees and so
            // on, and is the same on every run. `wares` must not be empty, since its size is the
            // divisor. With three wares the detail test below always falls on the third one.
            w.place(wares[static_cast<size_t>(k + b) % wares.size()], at + offset, yaw + static_cast<float>((k * 37) % 40) - 20.0f, 1.0f,
                    (k + b) % 3 == 2 ? Detail::fullOnly : Detail::both);
        }
    }
}

}  // namespace

void buildKitchen(World& w) {
    w.lighting(indoorLighting("apartment"));
    w.sound("kitchen_loop", {"clink", "timer", "clink"});
    roomShell(w, checkerTexture(256, 4, {0.9f, 0.88f, 0.84f}, {0.45f, 0.5f, 0.56f}), 0.4f, {0.96f, 0.9f, 0.72f}, {0.75f, 0.3f, 0.2f}, {0.3f, 0.25f, 0.2f});
    // The line on which the units along the far wall are centred, at z 6.65.
    const float z = kFarWall - 0.35f;
    const glm::vec4 body = hex(0x6a9ab8), top = hex(0xe8e4dc);
    w.place(w.mesh("Fridge", Finish::glossy, fridge), {-6.7f, 0, z - 0.05f});
    // The widths and centres along this row fit together: a 4.2 counter centred at -4.1 ends at x
    // -2.0 and the 2.3 sink counter begins at -0.85, which leaves the gap for the stove. Moving or
    // widening one unit means adjusting its neighbours.
    w.place(w.mesh("CounterLeft", Finish::glossy, [=] { return counter(4.2f, body, top); }), {-4.1f, 0, z});
    w.place(w.mesh("Stove", Finish::glossy, stove), {-1.6f, 0, z});
    w.place(w.mesh("CounterSink", Finish::glossy, [=] { return counter(2.3f, body, top); }), {0.3f, 0, z});
    w.place(w.mesh("Sink", Finish::metal, sink), {0.3f, 0, z});
    w.place(w.mesh("CounterRight", Finish::glossy, [=] { return counter(4.6f, body, top); }), {3.8f, 0, z});
    w.place(w.mesh("Oven", Finish::glossy, [] { return oven(false); }), {6.6f, 0, z}, 0);
    w.place(w.mesh("CabinetsLeft", Finish::glossy, [=] { return cabinetWall(4.2f, body); }), {-4.1f, 0, kFarWall - 0.2f});
    w.place(w.mesh("CabinetsRight", Finish::glossy, [=] { return cabinetWall(4.6f, body); }), {4.4f, 0, kFarWall - 0.2f});
    // The 0.95 used here and for the tills and the scale is the height at which things stand on a
    // counter. It is not read from the counter mesh, so a change of the counter's height has to be
    // repeated in each of these places.
    w.place(w.mesh("Kettle", Finish::glossy, teapot), {-3.2f, 0.95f, z}, 0, 0.3f);
    w.place(w.mesh("BreadBasket", Finish::painted, [] { return breadBasket(2001); }), {3.0f, 0.95f, z}, 0, 1.0f);
    w.place(w.mesh("FruitBowl", Finish::glossy, [] { return fruitBowl(2002); }), {5.0f, 0.95f, z}, 0, 0.45f);
    // The island behind the model and the pots above it.
    w.place(w.mesh("Island", Finish::glossy, [=] { return counter(3.2f, hex(0xf2efe8), hex(0x5a4a3a)); }), {0, 0, 3.9f});
    // A mesh is placed by its name, so one made earlier can be used again through the literal.
    // Renaming it means changing both places.
    w.place("FruitBowl", {-0.8f, 0.95f, 3.9f}, 30, 0.45f);
    w.place(w.mesh("Pots", Finish::metal, hangingPots), {0, 3.3f, 3.9f});
    w.place(w.mesh("Jars", Finish::glossy, [] {
        Geo g;
        const glm::vec4 colors[] = {hex(0xd8a040), hex(0xa8c8e0), hex(0xd86040), hex(0xf0f0e8)};
        // The row starts at the mesh's origin instead of being centred on it: the jars stand at x
        // 0, 0.32, 0.64 and 0.96, and a placement gives the position of the first jar.
        for (int j = 0; j < 4; ++j) g.append(Geo::cylinder(10, 0.12f, 0.12f, 0.3f, colors[j]).translate({0.32f * static_cast<float>(j), 0, 0}));
        return g;
    }), {-5.5f, 0.95f, z}, 0);
    // A dining corner on the left, shelves on the right.
    const glm::vec4 oak = hex(0xa87a4a);
    w.place(w.mesh("Table", Finish::painted, [=] { return table({1.8f, 1.0f}, 0.78f, oak); }), {-4.6f, 0, 0.5f}, 90);
    const std::string seat = w.mesh("Chair", Finish::painted, [=] { return chair(oak); });
    // Two chairs on each long side of the turned table, at z 0 and 1. Both rows are 0.75 from the
    // table's centre at x -4.6 and face each other across it.
    for (float dz : {-0.5f, 0.5f}) {
        w.place(seat, {-5.35f, 0, 0.5f + dz}, kFacePlusX);
        w.place(seat, {-3.85f, 0, 0.5f + dz}, kFaceMinusX);
    }
    w.place(w.mesh("Shelf", Finish::painted, [] { return shelf(2.4f, 2.0f, hex(0x8a6040), 4); }), {kSideWall - 0.25f, 0, 1.0f}, kFaceMinusX);
    // The heights 0.72 and 1.33 are the second and third boards of a 2.0 shelf with 4 boards: 0.1
    // + 1.85 / 3 and 0.1 + 1.85 * 2 / 3.
    w.place("Jars", {kSideWall - 0.3f, 0.72f, 0.5f}, kFaceMinusX);
    w.place("Jars", {kSideWall - 0.3f, 1.33f, 0.3f}, kFaceMinusX);
    w.place(w.mesh("Plant", Finish::foliage, [] { return pottedPlant(2003); }), {6.8f, 0, -3.5f}, 0, 1.6f);
    picture(w, "Picture", 2004, {-kSideWall + 0.03f, 2.1f, -2.0f}, kFacePlusX);
}

void buildBreadshop(World& w) {
    w.lighting(indoorLighting("lobby", {1.0f, 0.86f, 0.7f}));
    w.sound("shop_loop", {"door_bell", "register", "clink"});
    roomShell(w, woodTexture(256, {0.72f, 0.52f, 0.34f}, {0.46f, 0.3f, 0.18f}, 11), 0.7f, {0.97f, 0.9f, 0.78f}, {0.8f, 0.6f, 0.3f}, {0.5f, 0.3f, 0.15f});
    // The order matters to stockShelf, which places the third entry, the baguette, with
    // Detail::fullOnly. The counter and all the shelves share these three meshes.
    const std::vector<std::string> breads = {w.mesh("Loaf0", Finish::painted, [] { return breadLoaf(2101); }),
                                             w.mesh("Loaf1", Finish::painted, [] { return breadLoaf(2102); }),
                                             w.mesh("Baguette", Finish::painted, [] { return baguette(2103); })};
    // The counter across the shop with its wares, the till, and shelves of bread behind.
    w.place(w.mesh("Counter", Finish::glossy, [] { return displayCase(8.0f); }), {0, 0, 4.4f});
    // Fourteen wares from x -3.6 to 3.55, alternating between z 4.2 and 4.5. Each even one also
    // gets a loaf of the next kind on the upper level at y 1.47, seven in all.
    for (int k = 0; k < 14; ++k) {
        const float x = -3.6f + 0.55f * static_cast<float>(k);
        w.place(breads[static_cast<size_t>(k) % 3], {x, 0.95f, 4.35f + (k % 2 ? 0.15f : -0.15f)}, static_cast<float>(k) * 23.0f);
        if (k % 2 == 0) w.place(breads[static_cast<size_t>(k + 1) % 3], {x + 0.2f, 1.47f, 4.3f}, static_cast<float>(k) * 31.0f, 1.0f, Detail::fullOnly);
    }
    w.place(w.mesh("Till", Finish::glossy, cashRegister), {3.2f, 0.95f, 4.4f}, 0, 1.0f);
    const std::string rack = w.mesh("BreadShelf", Finish::painted, [] { return shelf(3.0f, 2.4f, hex(0x8a5a36), 5); });
    // Racks 3.0 long stand 3.3 apart, which leaves 0.3 between them and ends the row at x 3.3,
    // clear of the brick oven in the corner.
    for (float x : {-4.8f, -1.5f, 1.8f}) {
        w.place(rack, {x, 0, kFarWall - 0.22f});
        stockShelf(w, breads, {x, 0, kFarWall - 0.22f}, 0.0f, 3.0f, 2.4f, 5, 0.42f);
    }
    w.place(w.mesh("BrickOven", Finish::painted, [] { return oven(true); }), {5.4f, 0, 5.6f}, -20);
    const std::string basket = w.mesh("Basket", Finish::painted, [] { return breadBasket(2104); });
    for (glm::vec3 p : {glm::vec3(-6.3f, 0, 1.5f), glm::vec3(-6.3f, 0, -1.0f), glm::vec3(6.3f, 0, 0.5f)}) w.place(basket, p, p.z * 40, 1.8f);
    w.place("BreadShelf", {-kSideWall + 0.22f, 0, -3.5f}, kFacePlusX);
    // Takes the same position, yaw and sizes as the shelf placed just above; at this yaw the
    // loaves run along z from -4.79 to -2.27.
    stockShelf(w, breads, {-kSideWall + 0.22f, 0, -3.5f}, kFacePlusX, 3.0f, 2.4f, 5, 0.42f);
    w.place(w.mesh("Sign", Finish::painted, [] {
        Geo g = Geo::box({3.2f, 0.7f, 0.06f}, hex(0x3a2a1e), 0.02f);
        for (int k = 0; k < 5; ++k) g.append(Geo::box({0.35f, 0.3f, 0.02f}, hex(0xf0d8a0)).translate({-1.2f + 0.6f * static_cast<float>(k), 0, 0.04f}));
        return g;
    }), {0, 3.3f, kFarWall - 0.05f});
    w.place(w.mesh("Plant", Finish::foliage, [] { return pottedPlant(2105); }), {6.6f, 0, -4.0f}, 0, 1.5f);
}

void buildClothshop(World& w) {
    w.lighting(indoorLighting("hall", {1.0f, 0.95f, 0.9f}));
    w.sound("boutique_loop", {"hangers", "door_bell"});
    roomShell(w, woodTexture(256, {0.86f, 0.76f, 0.62f}, {0.66f, 0.54f, 0.4f}, 12), 0.6f, {0.95f, 0.94f, 0.92f}, {0.25f, 0.3f, 0.45f}, {0.85f, 0.8f, 0.7f});
    std::vector<std::string> racks;
    for (int r = 0; r < 3; ++r) racks.push_back(w.mesh("Rack" + std::to_string(r), Finish::painted, [=] { return clothesRack(2201 + static_cast<uint32_t>(r)); }));
    // Four rows from z -3.0 to 4.8 share three rack meshes. The right side is one mesh ahead of
    // the left, so racks that face each other are never the same.
    for (int k = 0; k < 4; ++k) {
        const float z = -3.0f + 2.6f * static_cast<float>(k);
        w.place(racks[static_cast<size_t>(k) % 3], {-5.3f, 0, z}, 90, 1.0f, k == 3 ? Detail::fullOnly : Detail::both);
        w.place(racks[static_cast<size_t>(k + 1) % 3], {5.3f, 0, z}, 90, 1.0f, k == 3 ? Detail::fullOnly : Detail::both);
    }
    const std::string displayTable = w.mesh("DisplayTable", Finish::painted, [] { return table({1.6f, 0.9f}, 0.8f, hex(0xe8e2d8)); });
    std::vector<std::string> stacks;
    for (int s = 0; s < 3; ++s) stacks.push_back(w.mesh("Folded" + std::to_string(s), Finish::painted, [=] { return foldedStack(2210 + static_cast<uint32_t>(s)); }));
    for (float x : {-2.4f, 2.4f}) {
        w.place(displayTable, {x, 0, 4.6f});
        // The stacks lie at y 0.8, the height given to the table mesh, half a metre apart about
        // the table's centre.
        for (int s = 0; s < 3; ++s) w.place(stacks[static_cast<size_t>(s)], {x - 0.5f + 0.5f * static_cast<float>(s), 0.8f, 4.6f}, 0);
    }
    w.place(w.mesh("MannequinRed", Finish::painted, [] { return mannequin(hex(0xc83a4a)); }), {-0.9f, 0, 6.0f});
    w.place(w.mesh("MannequinBlue", Finish::painted, [] { return mannequin(hex(0x3a5ab8)); }), {0.9f, 0, 6.2f}, 20);
    const std::string glass = w.mesh("Mirror", Finish::glossy, mirror);
    for (float x : {-4.0f, 4.0f}) w.place(glass, {x, 0, kFarWall - 0.06f});
    const std::string shelfMesh = w.mesh("WallShelf", Finish::painted, [] { return shelf(3.0f, 2.2f, hex(0xf0ece4), 4); });
    // One z for now places a stocked shelf on each side wall; a further value in the list adds
    // another pair. At spacing 0.6 each shelf gets five stacks on each of its three lower boards.
    for (float z : {-4.5f}) {
        w.place(shelfMesh, {-kSideWall + 0.22f, 0, z}, kFacePlusX);
        w.place(shelfMesh, {kSideWall - 0.22f, 0, z}, kFaceMinusX);
        stockShelf(w, stacks, {-kSideWall + 0.22f, 0, z}, kFacePlusX, 3.0f, 2.2f, 4, 0.6f);
        stockShelf(w, stacks, {kSideWall - 0.22f, 0, z}, kFaceMinusX, 3.0f, 2.2f, 4, 0.6f);
    }
    w.place(w.mesh("Counter", Finish::glossy, [] { return counter(2.0f, hex(0x3a3d42), hex(0xe8e4dc)); }), {6.0f, 0, 2.0f}, kFaceMinusX);
    w.place(w.mesh("Till", Finish::glossy, cashRegister), {6.0f, 0.95f, 2.0f}, kFaceMinusX);
    w.place(w.mesh("Plant", Finish::foliage, [] { return pottedPlant(2220); }), {-6.7f, 0, 6.3f}, 0, 1.7f);
    w.place("Plant", {6.7f, 0, 6.3f}, 90, 1.7f);
}

void buildFruitshop(World& w) {
    w.lighting(indoorLighting("lobby", {1.0f, 0.93f, 0.82f}));
    w.sound("market_loop", {"door_bell", "register"});
    roomShell(w, tileTexture(256, 4, {0.8f, 0.74f, 0.64f}, {0.5f, 0.46f, 0.4f}, 13), 0.5f, {0.86f, 0.94f, 0.82f}, {0.4f, 0.6f, 0.3f}, {0.9f, 0.85f, 0.6f});
    std::vector<std::string> crates;
    // k is both the seed offset and fruitCrate's second argument, so the six crates differ in
    // both.
    for (int k = 0; k < 6; ++k) crates.push_back(w.mesh("Crate" + std::to_string(k), Finish::glossy, [=] { return fruitCrate(2300 + static_cast<uint32_t>(k), k); }));
    // Stepped stands along the far wall, a crate on every step.
    const std::string standMesh = w.mesh("FruitStand", Finish::painted, [] {
        Geo g;
        // Three boxes 0.5, 0.9 and 1.3 high, each raised by half its height so that it rests on
        // the floor. The 0.4 rise and 0.7 depth are repeated where the crates are placed and must
        // change together with them.
        for (int t = 0; t < 3; ++t) g.append(Geo::box({4.0f, 0.5f + 0.4f * static_cast<float>(t), 0.7f}, hex(0x9a6a42), 0.02f).translate({0, (0.5f + 0.4f * static_cast<float>(t)) / 2, -0.7f * static_cast<float>(t)}));
        return g;
    });
    // Runs on across steps and stands without being reset, so the rows start with different
    // crates. The 36 places use each of the six meshes six times.
    int crate = 0;
    for (float x : {-4.6f, 0.0f, 4.6f}) {
        const float z0 = kFarWall - 2.6f;
        w.place(standMesh, {x, 0, z0});
        for (int t = 0; t < 3; ++t) {
            for (int c = 0; c < 4; ++c) {
                // Four crates 0.9 apart, centred on the stand, on top of step t. In each stand the
                // detail test picks four of the twelve for Detail::fullOnly, along diagonals.
                w.place(crates[static_cast<size_t>(crate++) % crates.size()], {x - 1.35f + 0.9f * static_cast<float>(c), 0.5f + 0.4f * static_cast<float>(t), z0 + 0.7f * static_cast<float>(t)},
                        0, 1.0f, (c + t) % 3 == 2 ? Detail::fullOnly : Detail::both);
            }
        }
    }
    w.place(w.mesh("Awning", Finish::foliage, [] { return awning(14.0f, hex(0x2f8a4a), hex(0xf4f2ea)); }), {0, 3.3f, kFarWall - 1.0f});
    // Crates on the floor along the sides, the counter with scale and till.
    for (int k = 0; k < 6; ++k) {
        w.place(crates[static_cast<size_t>(k + 2) % crates.size()], {-kSideWall + 0.5f, 0, -3.5f + 1.0f * static_cast<float>(k)}, 90, 1.0f, k % 2 ? Detail::fullOnly : Detail::both);
        // The upper row is shifted by half a crate's spacing, so each crate lies over a joint of
        // the row below. The whole row is fullOnly, as are the odd crates beneath it, so none of
        // it is kept where its support is left out.
        w.place(crates[static_cast<size_t>(k + 4) % crates.size()], {-kSideWall + 0.5f, 0.3f, -3.0f + 1.0f * static_cast<float>(k)}, 90, 1.0f, Detail::fullOnly);
    }
    w.place(w.mesh("Counter", Finish::glossy, [] { return counter(2.6f, hex(0x7a5a3a), hex(0xe8e4dc)); }), {5.8f, 0, 1.0f}, kFaceMinusX);
    w.place(w.mesh("Scale", Finish::metal, scale), {5.8f, 0.95f, 0.4f}, kFaceMinusX);
    w.place(w.mesh("Till", Finish::glossy, cashRegister), {5.8f, 0.95f, 1.6f}, kFaceMinusX);
    // Here "Basket" is a fruitBowl standing on the floor, not the breadBasket that has this name
    // in the bread shop.
    const std::string basket = w.mesh("Basket", Finish::painted, [] { return fruitBowl(2310); });
    for (glm::vec3 p : {glm::vec3(4.0f, 0, -4.0f), glm::vec3(-3.5f, 0, -4.5f)}) w.place(basket, p, 0, 1.1f);
}

void buildLivingroom(World& w) {
    w.lighting(indoorLighting("apartment", {1.0f, 0.88f, 0.74f}));
    w.sound("room_loop", {"clock_chime"});
    roomShell(w, woodTexture(256, {0.62f, 0.42f, 0.26f}, {0.4f, 0.26f, 0.15f}, 14), 0.6f, {0.92f, 0.84f, 0.72f}, {0.55f, 0.2f, 0.18f}, {0.85f, 0.7f, 0.4f});
    w.place(w.mesh("Sofa", Finish::painted, [] { return sofa(hex(0x4a6a8a)); }), {0, 0, 5.3f});
    const std::string chairMesh = w.mesh("Armchair", Finish::painted, [] { return armchair(hex(0x8a4a3a)); });
    // The yaws have opposite signs so that both chairs turn inward, to the coffee table: a
    // negative yaw turns a front toward +x, as kFacePlusX does.
    w.place(chairMesh, {-4.6f, 0, 3.2f}, -55);
    w.place(chairMesh, {4.6f, 0, 3.2f}, 55);
    w.place(w.mesh("CoffeeTable", Finish::painted, coffeeTable), {0, 0, 3.8f});
    w.place(w.mesh("TV", Finish::glossy, television), {-kSideWall + 0.35f, 0, 0.0f}, kFacePlusX);
    const std::string books = w.mesh("Bookshelf", Finish::painted, [] { return bookshelf(2401); });
    // Two pairs that leave the middle of the far wall free. The outer ones, at 4.6, are fullOnly.
    for (float x : {-4.6f, -3.1f, 3.1f, 4.6f}) w.place(books, {x, 0, kFarWall - 0.22f}, 0, 1.0f, std::abs(x) > 4 ? Detail::fullOnly : Detail::both);
    const std::string lamp = w.mesh("FloorLamp", Finish::painted, floorLamp);
    w.place(lamp, {-1.8f, 0, 6.1f});
    w.place(lamp, {6.5f, 0, 5.8f});
    const std::string plant = w.mesh("Plant", Finish::foliage, [] { return pottedPlant(2402); });
    w.place(plant, {-6.6f, 0, 6.2f}, 0, 1.8f);
    w.place(plant, {6.6f, 0, -4.0f}, 60, 1.6f);
    picture(w, "PictureA", 2403, {kSideWall - 0.03f, 2.1f, 0.5f}, kFaceMinusX);
    picture(w, "PictureB", 2404, {kSideWall - 0.03f, 2.1f, 3.2f}, kFaceMinusX);
    picture(w, "PictureC", 2405, {-kSideWall + 0.03f, 2.3f, 3.5f}, kFacePlusX);
    w.place(w.mesh("SideTable", Finish::painted, [] { return table({0.6f, 0.6f}, 0.6f, hex(0x6a4a30)); }), {1.9f, 0, 5.4f});
    // Stands at y 0.6, the height given to the side table.
    w.place(w.mesh("Vase", Finish::glossy, [] { return vase(2406); }), {1.9f, 0.6f, 5.4f}, 0, 0.5f);
}

void buildRoomnodesk(World& w) {
    w.lighting(indoorLighting("apartment", {1.0f, 0.94f, 0.86f}));
    w.sound("bedroom_loop", {"bird", "bird2"});
    roomShell(w, woodTexture(256, {0.78f, 0.62f, 0.44f}, {0.56f, 0.42f, 0.28f}, 15), 0.6f, {0.78f, 0.86f, 0.94f}, {0.95f, 0.75f, 0.35f}, {0.35f, 0.55f, 0.8f});
    w.place(w.mesh("Bed", Finish::painted, [] { return bed(hex(0xe86a5a)); }), {4.3f, 0, 5.7f});
    w.place(w.mesh("Wardrobe", Finish::painted, wardrobe), {-5.6f, 0, kFarWall - 0.32f});
    w.place(w.mesh("Toys", Finish::glossy, [] { return toys(2501); }), {-2.6f, 0, 2.6f}, 20);
    w.place(w.mesh("Bookshelf", Finish::painted, [] { return bookshelf(2502); }), {-kSideWall + 0.22f, 0, 1.5f}, kFacePlusX);
    w.place(w.mesh("ToyChest", Finish::painted, [] {
        Geo g = Geo::box({1.2f, 0.6f, 0.6f}, hex(0x3a8ad0), 0.04f).translate({0, 0.3f, 0});
        // The lid is centred at 0.63 and is 0.08 thick, so it sinks 1 cm into the box and leaves
        // no gap. It overhangs by 2.5 cm on each side.
        g.append(Geo::box({1.25f, 0.08f, 0.65f}, hex(0xf0c040), 0.02f).translate({0, 0.63f, 0}));
        return g;
    }), {-2.4f, 0, 6.2f});
    w.place(w.mesh("Lamp", Finish::painted, floorLamp), {6.5f, 0, 3.8f});
    // Raised by its own radius so that it rests on the floor.
    w.place(w.mesh("Ball", Finish::glossy, [] { return Geo::sphere(2, glm::vec3(0.25f), hex(0xf0c030)).translate({0, 0.25f, 0}).smooth(); }), {3.4f, 0, 2.2f});
    w.place(w.mesh("Plant", Finish::foliage, [] { return pottedPlant(2503); }), {-6.7f, 0, -4.0f}, 0, 1.5f);
    picture(w, "PictureA", 2504, {0.0f, 3.2f, kFarWall - 0.03f}, 0);
    picture(w, "PictureB", 2505, {kSideWall - 0.03f, 2.0f, 1.0f}, kFaceMinusX);
    // Just above the floor, for the same reason as the rug in roomShell. The ball at (3.4, 2.2)
    // lies within its radius of 1.2.
    w.place(w.mesh("Rug2", Finish::painted, [] { return Geo::disc(1.2f, 16, hex(0xf0d050)).translate({0, 0.012f, 0}); }), {3.8f, 0, 2.8f});
}

}  // namespace worldgen
