// The outdoor environments and the two open ones (space, the stadium). Each places its
// landmarks where the model view's camera sees them behind the model, fills the rest of the
// circle so that turning round shows the same place, and keeps the model's room clear.
#include <cmath>

#include "noise.h"
#include "props.h"
#include "world.h"

namespace worldgen {
namespace {

// Trees of several kinds for a world's kit.
std::vector<std::string> forestTrees(World& w, int pines, int rounds, int birches) {
    // The result lists pines first, then oaks, then birches, and buildForest relies on that order.
    // The seeds start at 100, 200 and 300, so kinds keep separate seeds for up to 100 trees each.
    std::vector<std::string> names;
    for (int i = 0; i < pines; ++i) {
        const uint32_t s = 100 + static_cast<uint32_t>(i);
        // Heights cycle through 6, 8 and 10, so a fourth pine has the height of the first but
        // another seed.
        names.push_back(w.mesh("Pine" + std::to_string(i), Finish::painted, [=] { return pineTree(s, 6.0f + 2.0f * static_cast<float>(i % 3)); }));
    }
    const glm::vec4 leaves[] = {hex(0x3f7a2e), hex(0x5a8f32), hex(0x2f6a34), hex(0x6f9a3a)};
    for (int i = 0; i < rounds; ++i) {
        const uint32_t s = 200 + static_cast<uint32_t>(i);
        // Height repeats every three trees and leaf colour every four, so a pairing of the two
        // comes back only after twelve. The lambda works on copies of the seed, the index and the
        // colours.
        names.push_back(w.mesh("Oak" + std::to_string(i), Finish::painted, [=] { return roundTree(s, 5.0f + 1.5f * static_cast<float>(i % 3), leaves[i % 4]); }));
    }
    for (int i = 0; i < birches; ++i) {
        const uint32_t s = 300 + static_cast<uint32_t>(i);
        // Birches don't cycle: each is a metre taller than the one before, starting at 6.
        names.push_back(w.mesh("Birch" + std::to_string(i), Finish::painted, [=] { return birchTree(s, 6.0f + static_cast<float>(i)); }));
    }
    return names;
}

std::vector<std::string> rocks(World& w, int count, glm::vec4 color) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
        const uint32_t s = 400 + static_cast<uint32_t>(i);
        // Rocks grow with their index: 0.6, 1.1, 1.6 and so on. buildSea counts on the last of its
        // three being the largest.
        const float size = 0.6f + 0.5f * static_cast<float>(i);
        names.push_back(w.mesh("Rock" + std::to_string(i), Finish::painted, [=] { return rock(s, {size * 1.3f, size * 0.8f, size}, color); }));
    }
    return names;
}

std::vector<std::string> undergrowth(World& w, glm::vec4 grass) {
    // Names and seeds are fixed, and `grass` colours only the two tufts; the bushes keep their own
    // greens.
    return {w.mesh("Bush0", Finish::painted, [] { return bush(501, 1.4f, hex(0x3f7a30)); }),
            w.mesh("Bush1", Finish::painted, [] { return bush(502, 1.0f, hex(0x4f8a34)); }),
            w.mesh("Grass0", Finish::foliage, [=] { return grassTuft(503, 0.5f, grass); }),
            w.mesh("Grass1", Finish::foliage, [=] { return grassTuft(504, 0.35f, grass); })};
}

// The horizon ahead of the camera, where the terrain ends: a ridge of hills.
void horizonHills(World& w, glm::vec4 near, glm::vec4 far, float height = 9.0f) {
    const std::string ridge = w.mesh("Horizon", Finish::painted, [=] { return hills(601, 170.0f, 40.0f, height, near, far); });
    w.place(ridge, {0, -0.3f, 47.0f});
    // The back row is 2.2 times as high, 19.8 for the default 9, so that it shows above the ridge
    // in front. It begins with the ridge's far colour, which carries one row over into the next.
    const std::string back = w.mesh("HorizonBack", Finish::painted, [=] { return hills(602, 230.0f, 50.0f, height * 2.2f, far, shade(far, 0.8f)); });
    w.place(back, {10, -0.5f, 80.0f});
}

}  // namespace

void buildFarm(World& w) {
    w.lighting(outdoorLighting(0));
    w.sound("farm_loop", {"cow", "sheep", "rooster", "bird"});

    w.place(w.mesh("Barn", Finish::painted, barn), {-10, 0, 19}, 18);
    w.place(w.mesh("Silo", Finish::painted, silo), {-2.5f, 0, 24});
    // The same silo again, at 0.8 of its size and a little farther off.
    w.place(w.mesh("Silo", Finish::painted, silo), {1.5f, 0, 25.5f}, 0, 0.8f, Detail::fullOnly);
    w.place(w.mesh("Farmhouse", Finish::painted, farmhouse), {13, 0, 23}, -20);
    w.place(w.mesh("WindPump", Finish::painted, windPump), {21, 0, 12}, -30);
    w.place(w.mesh("Tractor", Finish::glossy, tractor), {7.5f, 0, 13}, -50);

    const std::string rail = w.mesh("Fence", Finish::painted, [] { return fence(3.0f); });
    // Rails go outward from x -4.5 and 4.5 in steps of 3, so the middle stays open and the model
    // is not seen against a fence. Every second rail is fullOnly.
    for (int k = 0; k < 5; ++k) {
        w.place(rail, {-4.5f - 3.0f * static_cast<float>(k), 0, 8.0f}, 0, 1.0f, k % 2 ? Detail::fullOnly : Detail::both);
        w.place(rail, {4.5f + 3.0f * static_cast<float>(k), 0, 8.0f}, 0, 1.0f, k % 2 ? Detail::fullOnly : Detail::both);
    }
    for (int k = 0; k < 4; ++k) w.place(rail, {-19.0f, 0, 9.5f + 3.0f * static_cast<float>(k)}, 90);

    const std::string bale = w.mesh("HayBale", Finish::painted, hayBale);
    // The yaw is derived from the position, here and in the loops below, which turns each copy
    // differently without a table of angles: x 4.5 gives 90 degrees and x 5.9 gives 118.
    for (glm::vec3 p : {glm::vec3(4.5f, 0, 10.5f), glm::vec3(5.9f, 0, 11.6f), glm::vec3(3.6f, 0, 12.3f), glm::vec3(-6, 0, 26)}) w.place(bale, p, p.x * 20);
    // Lies on top, over the middle between the first two bales. It has to move when they do.
    w.place(bale, {5.2f, 1.25f, 11.0f}, 30, 1.0f, Detail::fullOnly);

    const std::string cowMesh = w.mesh("Cow", Finish::painted, [] { return cow(7); });
    for (glm::vec3 p : {glm::vec3(-8, 0, 11), glm::vec3(-12.5f, 0, 13), glm::vec3(-15, 0, 10.5f)}) w.place(cowMesh, p, p.x * 17);
    const std::string sheepMesh = w.mesh("Sheep", Finish::painted, [] { return sheep(8); });
    for (glm::vec3 p : {glm::vec3(-6, 0, -9), glm::vec3(-7.5f, 0, -7.5f), glm::vec3(-5, 0, -6), glm::vec3(10, 0, 3), glm::vec3(11.5f, 0, 4.2f)})
        w.place(sheepMesh, p, p.z * 40);
    const std::string hen = w.mesh("Chicken", Finish::painted, [] { return chicken(9); });
    for (glm::vec3 p : {glm::vec3(6.5f, 0, 18), glm::vec3(7.2f, 0, 18.8f), glm::vec3(8.1f, 0, 17.6f), glm::vec3(5.8f, 0, 17.2f)})
        w.place(hen, p, p.x * 60, 1.0f, Detail::fullOnly);

    w.place(w.mesh("Wheat", Finish::painted, [] { return cropField(11, {18, 10}, hex(0xd8b44a)); }), {20, 0, 34}, -10);
    w.place(w.mesh("Cabbages", Finish::painted, [] { return cropField(12, {12, 9}, hex(0x5a9a3a)); }), {-16, 0, -16}, 10);
    w.place(w.mesh("Corn", Finish::painted, [] { return cropField(13, {14, 8}, hex(0x8aaa3a)); }), {-30, 0, 26}, 40, 1.0f, Detail::fullOnly);

    const std::vector<std::string> trees = forestTrees(w, 1, 4, 0);
    // The trees start 22 m out, while the undergrowth on the next line comes in to 6 m, so only
    // low plants grow near the model.
    w.scatterProps(trees, 26, 5.0f, ring(22.0f, 46.0f), 0.8f, 1.3f, 0.0f, 2, 2.0f);
    w.scatterProps(undergrowth(w, hex(0x5a8a32)), 30, 2.0f, ring(6.0f, 30.0f), 0.8f, 1.2f);
    horizonHills(w, hex(0x4f8a38), hex(0x6a9a5a));
    w.flock("Bird", {0, 11, 22}, 8, 7, {0.9f, 1.2f});
    w.liteGround(hex(0x4f8a2e), hex(0x3f7a2a));
}

void buildForest(World& w) {
    w.lighting(outdoorLighting(0));
    w.sound("forest_loop", {"bird", "bird2", "woodpecker", "owl"});
    const std::vector<std::string> trees = forestTrees(w, 5, 3, 2);
    // A clearing: the near trees stand back, the far ones close ranks.
    w.scatterProps(trees, 60, 3.6f, ring(7.5f, 28.0f), 0.8f, 1.25f, 0.0f, 2, 1.5f);
    w.scatterProps(trees, 70, 4.5f, ring(28.0f, 50.0f), 1.0f, 1.5f, 0.0f, 3, 2.0f);
    // The 5 has to equal the number of pines asked of forestTrees above. A smaller number there
    // would let oaks into this list.
    std::vector<std::string> pines(trees.begin(), trees.begin() + 5);
    // A belt across the view only, from z 50 to 75, where the rings have ended. Its scale of 1.2
    // to 1.7 makes pines of 6 to 10 m stand about 7 to 17 m high, closing the gaps between the
    // nearer trees.
    w.scatterProps(pines, 40, 5.0f, rect({-70, 50}, {70, 75}), 1.2f, 1.7f, -0.2f, 3);
    w.scatterProps(undergrowth(w, hex(0x4a7a2e)), 40, 1.6f, ring(4.0f, 24.0f), 0.7f, 1.2f);
    const std::vector<std::string> small = {w.mesh("Fern", Finish::foliage, [] { return fern(701, 1.2f); }),
                                            w.mesh("Mushrooms", Finish::painted, [] { return mushroom(702); }),
                                            w.mesh("Log", Finish::painted, [] { return log(703, 3.5f); })};
    w.scatterProps(small, 36, 1.8f, ring(3.5f, 18.0f), 0.8f, 1.3f);
    w.scatterProps(rocks(w, 3, hex(0x7a7a72)), 14, 3.0f, ring(5.0f, 30.0f), 0.7f, 1.4f);
    // Takes the place of horizonHills: the same ridge in seed, size and position, but lower and in
    // darker greens, and without the second row behind it.
    w.place(w.mesh("Horizon", Finish::painted, [] { return hills(601, 170.0f, 40.0f, 7.0f, hex(0x2f5a2a), hex(0x3f6a3a)); }), {0, -0.3f, 47.0f});
    w.flock("Bird", {2, 9, 14}, 7, 8, {0.8f, 1.1f});
    w.liteGround(hex(0x4a3a24), hex(0x3a4a24));
}

void buildSea(World& w) {
    w.lighting(outdoorLighting(4));
    w.sound("sea_loop", {"gull", "gull", "buoy_bell"});
    // The environment root is lowered by 1.5: the sea lies at y 1.3 here, the dock's boards
    // at 1.5, level with the model.
    const float sea = 1.3f;
    w.place(w.mesh("Sea", Finish::water, [] { return waterSurface(420.0f, 42, srgb(0.03f, 0.24f, 0.38f, 0.9f), srgb(0.12f, 0.5f, 0.55f), 801); }), {0, sea, 60});
    // A dock 18 long centred at z -6 reaches from z -15 to 3, so the model at the origin stands on
    // it, and the two posts at z 2.9 mark its far end.
    w.place(w.mesh("Dock", Finish::painted, [] { return dock(18.0f); }), {0, 1.5f, -6.0f});
    w.place(w.mesh("DockPost", Finish::painted, [] { return Geo::cylinder(8, 0.2f, 0.2f, 2.2f, hex(0x5f4530)); }), {1.5f, 0.0f, 2.9f});
    w.place("DockPost", {-1.5f, 0.0f, 2.9f});
    const glm::vec4 hulls[] = {hex(0xf4f2ee), hex(0x2a5a9a), hex(0xc8322a)};
    // b ties together a boat's seed, hull colour and position. A fourth boat needs a new entry in
    // both arrays as well as a higher limit here.
    for (int b = 0; b < 3; ++b) {
        const uint32_t s = 810 + static_cast<uint32_t>(b);
        const std::string boat = w.mesh("Sailboat" + std::to_string(b), Finish::painted, [=] { return sailboat(s, hulls[b]); });
        const glm::vec3 at[] = {{9, sea + 0.05f, 16}, {-13, sea + 0.05f, 26}, {24, sea + 0.05f, 38}};
        w.bobbing(boat, at[b], 40.0f + 70.0f * static_cast<float>(b), 1.0f, 0.18f, 0.8f, b == 2 ? Detail::fullOnly : Detail::both);
    }
    const std::string row = w.mesh("Rowboat", Finish::painted, [] { return rowboat(hex(0x3a8a6a)); });
    w.bobbing(row, {4.2f, sea + 0.05f, 5.5f}, -25, 1.0f, 0.12f, 1.1f);
    const std::string red = w.mesh("BuoyRed", Finish::glossy, [] { return buoy(hex(0xd8322a)); });
    const std::string yellow = w.mesh("BuoyYellow", Finish::glossy, [] { return buoy(hex(0xf0c020)); });
    // Buoys are placed at the water's level itself and the boats 0.05 above it. Both are derived
    // from `sea`, so they follow when it changes.
    for (glm::vec3 p : {glm::vec3(-5, sea, 10), glm::vec3(6, sea, 24), glm::vec3(-9, sea, 40)}) w.bobbing(red, p, 0, 1.0f, 0.15f, 1.3f);
    for (glm::vec3 p : {glm::vec3(3, sea, 13), glm::vec3(-3, sea, 30)}) w.bobbing(yellow, p, 0, 1.0f, 0.15f, 1.3f);
    // The lighthouse on its rocks, and rocks along the coast.
    const std::vector<std::string> stones = rocks(w, 3, hex(0x6a6660));
    // The largest of the three rocks, enlarged 3.5 times as the lighthouse's island. The 2.4 at
    // which the lighthouse stands belongs to this scale and has to be changed with it.
    w.place(stones[2], {-26, 0, 34}, 0, 3.5f);
    w.place(w.mesh("Lighthouse", Finish::painted, lighthouse), {-26, 2.4f, 34});
    w.scatterProps(stones, 14, 4.0f, ring(14.0f, 36.0f), 1.0f, 2.6f, 0.4f, 2, 1.0f);
    w.flock("Gull", {0, 9, 15}, 9, 6, {0.9f, 1.2f});
    // At y 0.25 the fish are about a metre below the surface at 1.3. The final true is passed for
    // flocks of fish and not for birds.
    w.flock("Fish", {2, 0.25f, 9}, 4, 8, {0.8f, 1.3f}, true);
}

void buildCity(World& w) {
    w.lighting(outdoorLighting(0));
    w.sound("city_loop", {"horn", "bike_bell", "horn"});
    // A paved square round the model, the avenue behind it, and blocks of towers.
    w.place(w.mesh("Square", Finish::painted, [] { return plaza(20.0f); }), {0, 0, -1});
    // Turned by 90 degrees to run along x. Centred at z 13 and 8 wide, it covers z 9 to 17, and
    // the kerbs, lanes and lamps below are set by those edges.
    w.place(w.mesh("Avenue", Finish::painted, [] { return road(160.0f, 8.0f); }), {0, 0, 13}, 90);
    // The street and the crossing are raised by 2 and 6 mm. They overlap the avenue at the
    // junction, and surfaces at equal height would flicker there.
    w.place(w.mesh("Street", Finish::painted, [] { return road(120.0f, 7.0f); }), {18, 0.002f, -20});
    w.place(w.mesh("Crossing", Finish::painted, [] { return crossing(8.0f); }), {18, 0.006f, 13});
    const std::string walk = w.mesh("Sidewalk", Finish::painted, [] { return sidewalk(160.0f, 3.0f); });
    // Each is 3 wide, so they cover z 6 to 9 and 17 to 20 and meet the avenue's edges exactly.
    w.place(walk, {0, 0, 7.5f}, 90);
    w.place(walk, {0, 0, 18.5f}, 90);
    const glm::vec3 walls[] = {{0.82f, 0.78f, 0.7f}, {0.62f, 0.66f, 0.72f}, {0.75f, 0.6f, 0.5f}, {0.9f, 0.88f, 0.84f}, {0.55f, 0.52f, 0.5f}};
    // Shared by all calls of `building`: the count sets a tower's name, seed, wall colour and
    // roof. Adding or removing a call therefore changes the look of every tower after it.
    int count = 0;
    auto building = [&](glm::vec3 at, glm::vec3 size, Detail detail) {
        const uint32_t s = 900 + static_cast<uint32_t>(count);
        const glm::vec3 wall = walls[count % 5];
        // False for towers 0, 3, 6 and so on, so one in three differs in its roof.
        const bool flat = count % 3 != 0;
        // The lambda uses the locals by reference, which requires mesh to run it during this call.
        const std::string name = w.mesh("Tower" + std::to_string(count), [&] { return tower(w.kit(), s, size, wall, flat); });
        w.place(name, at, 0.0f, 1.0f, detail);
        ++count;
    };
    // Behind the avenue a row of low blocks, then the towers of the skyline with sky
    // between them.
    const float lows[] = {8, 11, 7, 9, 12, 8, 10};
    // Blocks 10 wide at steps of 13 leave gaps of 3 between them, from x -39 to 39.
    for (int i = 0; i < 7; ++i) building({-39.0f + 13.0f * static_cast<float>(i), 0, 26.0f}, {10.0f, lows[i], 8.0f}, Detail::both);
    const float heights[] = {38, 56, 30, 64, 44, 50};
    for (int i = 0; i < 6; ++i) {
        // Towers 11 wide at steps of 16 leave 5 of sky between them. Every second one stands 6
        // farther back, which breaks up the line.
        building({-40.0f + 16.0f * static_cast<float>(i), 0, 44.0f + 6.0f * static_cast<float>(i % 2)}, {11.0f, heights[i], 11.0f},
                 i % 3 == 2 ? Detail::fullOnly : Detail::both);
    }
    // The sides and behind the camera.
    for (int i = 0; i < 5; ++i) {
        // The heights on the two sides follow different cycles, 14, 20, 26 here and 21, 26, 16
        // opposite, so that the rows don't mirror each other.
        building({-22.0f, 0, -30.0f + 11.0f * static_cast<float>(i)}, {9.0f, 14.0f + 6.0f * static_cast<float>(i % 3), 9.0f}, i % 2 ? Detail::fullOnly : Detail::both);
        building({30.0f, 0, -30.0f + 11.0f * static_cast<float>(i)}, {9.0f, 16.0f + 5.0f * static_cast<float>((i + 1) % 3), 9.0f}, i % 2 ? Detail::fullOnly : Detail::both);
    }
    for (int i = 0; i < 4; ++i) building({-10.0f + 12.0f * static_cast<float>(i), 0, -24.0f}, {10.0f, 12.0f + 4.0f * static_cast<float>(i % 2), 8.0f}, Detail::both);

    const glm::vec4 paints[] = {hex(0xc8322a), hex(0x2f5aa8), hex(0xf0f0ec), hex(0x2a2a2e), hex(0xe8b830), hex(0x3a8a5a)};
    std::vector<std::string> cars;
    // c is captured by reference, so the builder must run before the loop moves on. Kept for
    // later, it would read a changed or dead variable.
    for (int c = 0; c < 6; ++c) cars.push_back(w.mesh("Car" + std::to_string(c), Finish::glossy, [&] { return car(static_cast<uint32_t>(c), paints[c]); }));
    // Both lanes are 1.8 from the avenue's middle at z 13.
    const float lanes[] = {11.2f, 14.8f};
    for (int c = 0; c < 9; ++c) {
        // Nine cars spread over x -38 to 38. The odd ones are in the other lane, face the other
        // way and are moved on by 2, so the two directions don't line up in pairs. The six meshes
        // are used in turn.
        const float x = -38.0f + 9.5f * static_cast<float>(c) + (c % 2 ? 2.0f : 0.0f);
        w.place(cars[static_cast<size_t>(c) % cars.size()], {x, 0, lanes[c % 2]}, c % 2 ? -90.0f : 90.0f, 1.0f, c % 3 == 2 ? Detail::fullOnly : Detail::both);
    }
    // Two cars on the side street, 1.6 to either side of its middle at x 18 and facing opposite
    // ways.
    w.place(cars[1], {19.6f, 0, -4}, 180);
    w.place(cars[4], {16.4f, 0, -16}, 0);
    const std::string lamp = w.mesh("StreetLamp", Finish::painted, streetLamp);
    // The far row is shifted by 4.5, half the spacing of 9, so lamps alternate across the avenue.
    // They stand at y 0.15 on the pavements, half a metre back from the road's edge.
    for (int k = 0; k < 7; ++k) {
        const float x = -27.0f + 9.0f * static_cast<float>(k);
        w.place(lamp, {x, 0.15f, 8.5f}, 180);
        w.place(lamp, {x + 4.5f, 0.15f, 17.5f}, 0, 1.0f, Detail::fullOnly);
    }
    // The two traffic lights stand on opposite corners of the junction, each 4.5 from the street's
    // middle at x 18.
    w.place(w.mesh("TrafficLight", Finish::painted, trafficLight), {13.5f, 0.15f, 8.5f}, 180);
    w.place("TrafficLight", {22.5f, 0.15f, 17.5f}, 0);
    const std::string seat = w.mesh("Bench", Finish::painted, bench);
    for (float x : {-5.5f, 5.5f}) w.place(seat, {x, 0.08f, 4.5f}, 180);
    const std::string planter = w.mesh("Planter", Finish::painted, [] {
        Geo g = Geo::box({1.4f, 0.6f, 1.4f}, hex(0x9a958c), 0.05f).translate({0, 0.3f, 0});
        // The tree starts at 0.55, 5 cm below the top of the box, so its foot is hidden in the
        // planter.
        return g.append(roundTree(950, 4.5f, hex(0x4a8a34)).translate({0, 0.55f, 0}));
    });
    // The farther out a planter stands, the nearer it is to the camera's side: z is 0.7 at x 9 and
    // -0.3 at x 14, which bends the row round the square.
    for (float x : {-9.0f, 9.0f, -14.0f, 14.0f}) w.place(planter, {x, 0.08f, 2.5f - std::abs(x) * 0.2f});
    w.scatterProps(undergrowth(w, hex(0x5a8a32)), 10, 3.0f, rect({-40, -40}, {40, -28}), 0.8f, 1.2f);
    w.flock("Bird", {-4, 14, 20}, 7, 6, {0.8f, 1.0f});
    w.liteGround(hex(0x5a7a40), hex(0x4a6a3a));
}

void buildLake(World& w) {
    w.lighting(outdoorLighting(0));
    w.sound("lake_loop", {"frog", "duck", "splash", "bird"});
    // A lake a little above the meadow, ringed by a sandy, grassy bank: the water at 0.3,
    // bright with the sky it mirrors.
    const glm::vec3 pond(0, 0, 17.5f);
    // Bank, bed, water and reeds are all sized from this. The pads, the jetty and the boat have
    // fixed positions and must be checked by hand when it changes.
    const float radius = 13.5f;
    w.place(w.mesh("LakeBank", Finish::painted, [=] {
        Geo g = Geo::torus(radius, 1.4f, 48, 6, hex(0x5a8a3a));
        // Flattens the ring's 1.4 tube to a bank about 0.4 high. That is above the water at 0.3,
        // and the water disc is 0.4 wider than the ring's radius, so its edge is buried in the
        // bank.
        g.scale({1.0f, 0.3f, 1.0f});
        // Colours by distance from the lake's centre: points closer than 13.3 become sand, and the
        // rest keep the grass colour the ring was made with.
        g.paint([&](glm::vec3 c, glm::vec3, glm::vec4 old) { return glm::length(glm::vec2(c.x, c.z)) < radius - 0.2f ? hex(0xc8b080) : old; });
        return vary(g, 1001, 0.05f);
    }), pond);
    w.place(w.mesh("LakeBed", Finish::painted, [=] { return Geo::disc(radius, 48, hex(0x3a5a4a)); }), pond + glm::vec3(0, 0.02f, 0));
    w.place(w.mesh("LakeWater", Finish::water, [=] { return Geo::disc(radius + 0.4f, 48, srgb(0.35f, 0.58f, 0.72f, 0.78f)); }), pond + glm::vec3(0, 0.3f, 0));
    w.place(w.mesh("Jetty", Finish::painted, [] { return jetty(8.0f); }), pond + glm::vec3(-6.5f, 0.5f, -4.5f), 40);
    w.bobbing(w.mesh("Rowboat", Finish::painted, [] { return rowboat(hex(0xb8462e)); }), pond + glm::vec3(3.5f, 0.36f, 1.0f), 70, 1.0f, 0.06f, 1.2f);
    const std::string reedMesh = w.mesh("Reeds", Finish::foliage, [] { return reeds(1002); });
    const std::string pads = w.mesh("LilyPads", Finish::painted, [] { return lilyPads(1003); });
    for (int k = 0; k < 14; ++k) {
        // Fourteen even steps round a full turn in radians, offset by 0.3. Sine goes to x and
        // cosine to z, so angle 0 points away from the camera.
        const float a = static_cast<float>(k) / 14.0f * 6.2831853f + 0.3f;
        const glm::vec3 at = pond + glm::vec3(std::sin(a) * (radius - 0.6f), 0.05f, std::cos(a) * (radius - 0.6f));
        // The lake's near side comes to within about 4.6 of the origin, so reeds that would crowd
        // the model are left out. The circle may therefore have fewer than fourteen.
        if (clearOfModel({at.x, at.z}, 1.0f)) w.place(reedMesh, at, static_cast<float>(k) * 47.0f, 1.0f, k % 2 ? Detail::fullOnly : Detail::both);
    }
    // These positions are in world coordinates, unlike those above that are added to `pond`, so
    // moving the lake leaves the pads behind. They float 0.07 above the water.
    for (glm::vec3 p : {glm::vec3(4, 0.37f, 20), glm::vec3(-3, 0.37f, 24), glm::vec3(6, 0.37f, 13)}) w.place(pads, p, p.x * 30);
    const std::vector<std::string> trees = forestTrees(w, 3, 2, 3);
    w.scatterProps(trees, 40, 4.5f, ring(9.0f, 46.0f), 0.8f, 1.3f, 0.0f, 2, 2.0f);
    w.scatterProps(undergrowth(w, hex(0x5a8a32)), 30, 2.0f, ring(4.0f, 30.0f), 0.7f, 1.1f);
    w.scatterProps(rocks(w, 2, hex(0x8a8680)), 8, 3.0f, ring(6.0f, 26.0f), 0.6f, 1.2f);
    w.place(w.mesh("Mountains", Finish::painted, [] {
        // Three mountains joined in one mesh, the side peaks offset from the middle one, so they
        // are placed and moved as one backdrop.
        Geo g = mountain(1010, 28.0f, 34.0f, true);
        g.append(mountain(1011, 22.0f, 26.0f, true).translate({40, 0, 10}));
        g.append(mountain(1012, 20.0f, 22.0f, false).translate({-38, 0, 6}));
        return g;
    }), {0, -1, 95});
    // The hills are kept at 6, with 13.2 for the row behind, to leave the mountains visible above
    // them.
    horizonHills(w, hex(0x4a7f38), hex(0x5f8a58), 6.0f);
    // The flock's centre lies between the bed at 0.02 and the surface at 0.3, so it has very
    // little room in height.
    w.flock("Fish", pond + glm::vec3(0, 0.1f, 0), 6, 8, {0.7f, 1.0f}, true);
    w.flock("Bird", {0, 7, 22}, 8, 6, {0.9f, 1.1f});
    w.liteGround(hex(0x4f8a2e), hex(0x3f7a2a));
}

void buildLandmark(World& w) {
    w.lighting(outdoorLighting(0));
    w.sound("park_loop", {"church_bell", "pigeon", "bird"});
    w.place(w.mesh("Plaza", Finish::painted, [] { return plaza(36.0f); }), {0, 0, 10});
    w.place(w.mesh("Tower", Finish::metal, latticeTower), {0, 0, 52});
    w.place(w.mesh("Obelisk", Finish::painted, obelisk), {-20, 0, 24});
    w.place(w.mesh("Arch", Finish::painted, archMonument), {26, 0, 30}, -35);
    w.place(w.mesh("Fountain", Finish::glossy, fountain), {-8, 0, 13});
    const std::string seat = w.mesh("Bench", Finish::painted, bench);
    const std::string lamp = w.mesh("StreetLamp", Finish::painted, streetLamp);
    for (int k = 0; k < 5; ++k) {
        // Benches stand at z 2, 8, 14, 20 and 26, and a lamp follows each by 3, halfway to the
        // next bench.
        const float z = 2.0f + 6.0f * static_cast<float>(k);
        w.place(seat, {-6.5f, 0.08f, z}, 90, 1.0f, k % 2 ? Detail::fullOnly : Detail::both);
        w.place(seat, {6.5f, 0.08f, z}, -90, 1.0f, k % 2 ? Detail::fullOnly : Detail::both);
        w.place(lamp, {-8.5f, 0.08f, z + 3.0f}, 90);
        w.place(lamp, {8.5f, 0.08f, z + 3.0f}, -90);
    }
    // Avenues of trees leading to the tower.
    const std::string tree = w.mesh("AvenueTree", Finish::painted, [] { return roundTree(1101, 6.0f, hex(0x4a8a34)); });
    // Eight trees a side, from z -10 to 39, lead the eye to the tower at z 52. One mesh serves
    // them all; the yaw steps of 40 and 70 degrees keep the two sides from looking mirrored.
    for (int k = 0; k < 8; ++k) {
        const float z = -10.0f + 7.0f * static_cast<float>(k);
        w.place(tree, {-12.0f, 0, z}, static_cast<float>(k) * 40.0f, 1.0f, k % 2 ? Detail::fullOnly : Detail::both);
        w.place(tree, {12.0f, 0, z}, static_cast<float>(k) * 70.0f, 1.0f, k % 2 ? Detail::fullOnly : Detail::both);
    }
    const std::string hedge = w.mesh("Hedge", Finish::painted, [] {
        // Raised by half its height before it is made lumpy, so that the hedge stands on the
        // ground.
        Geo g = Geo::box({6.0f, 1.0f, 1.0f}, hex(0x3f7a30), 0.2f).translate({0, 0.5f, 0});
        return lumpy(g, 1102, 1.5f, 0.08f);
    });
    for (float x : {-24.0f, -17.0f, 17.0f, 24.0f}) w.place(hedge, {x, 0, 4});
    const std::vector<std::string> trees = forestTrees(w, 1, 3, 1);
    w.scatterProps(trees, 24, 6.0f, ring(30.0f, 48.0f), 0.9f, 1.3f, 0.0f, 2, 2.0f);
    horizonHills(w, hex(0x5a8a48), hex(0x7a9a7a), 5.0f);
    w.flock("Bird", {2, 3.5f, 12}, 6, 8, {0.7f, 0.9f});
    w.liteGround(hex(0x5a8a3a), hex(0x4a7a34));
}

void buildGrassland(World& w) {
    w.lighting(outdoorLighting(2));
    w.sound("grassland_loop", {"bird", "bird2"});
    const std::vector<std::string> meadow = {w.mesh("TallGrass0", Finish::foliage, [] { return grassTuft(1201, 0.8f, hex(0x7a9a3a)); }),
                                             w.mesh("TallGrass1", Finish::foliage, [] { return grassTuft(1202, 0.6f, hex(0x8aaa42)); }),
                                             w.mesh("Daisies", Finish::foliage, [] { return flowers(1203, hex(0xf8f8f4)); }),
                                             w.mesh("Poppies", Finish::foliage, [] { return flowers(1204, hex(0xe0302a)); }),
                                             w.mesh("Buttercups", Finish::foliage, [] { return flowers(1205, hex(0xf0d020)); })};
    // The meadow begins 3.2 from the origin, just outside the model's room, and is the densest
    // scatter here with 160 plants.
    w.scatterProps(meadow, 160, 1.1f, ring(3.2f, 26.0f), 0.8f, 1.4f, 0.0f, 3, 0.2f);
    const std::string acacia = w.mesh("Acacia", Finish::painted, [] { return acaciaTree(1206); });
    for (glm::vec3 p : {glm::vec3(-16, 0, 26), glm::vec3(22, 0, 34), glm::vec3(-34, 0, 8), glm::vec3(30, 0, -14), glm::vec3(-6, 0, -32)}) w.place(acacia, p, p.x * 13, 1.3f);
    w.scatterProps(rocks(w, 2, hex(0x9a958a)), 8, 6.0f, ring(8.0f, 30.0f), 0.6f, 1.2f);
    const glm::vec4 pairs[][2] = {{hex(0xe83a2a), hex(0xf0d030)}, {hex(0x2a6ad8), hex(0xf4f4f0)}, {hex(0x3aa85a), hex(0xf08a2a)}, {hex(0x8a3ac8), hex(0xf0c8e0)}};
    const glm::vec3 skyAt[] = {{-9, 14, 28}, {12, 19, 40}, {-26, 22, 52}, {30, 12, 24}};
    // `pairs` and `skyAt` are read with the same index, so a further balloon needs an entry in
    // each. Every second balloon is 1.15 times as large.
    for (int b = 0; b < 4; ++b) {
        const glm::vec4 a = pairs[b][0], c = pairs[b][1];
        const std::string name = w.mesh("Balloon" + std::to_string(b), Finish::painted, [=] { return balloon(1210 + static_cast<uint32_t>(b), a, c); });
        w.bobbing(name, skyAt[b], static_cast<float>(b) * 50.0f, 1.0f + 0.15f * static_cast<float>(b % 2), 0.9f, 0.45f, b == 2 ? Detail::fullOnly : Detail::both);
    }
    horizonHills(w, hex(0x8aa848), hex(0x9ab078), 5.0f);
    w.flock("Bird", {4, 8, 16}, 9, 6, {0.8f, 1.1f});
    w.liteGround(hex(0x7a9a3a), hex(0x6a8a34));
}

void buildDinosaur(World& w) {
    w.lighting(outdoorLighting(1));
    w.sound("jungle_loop", {"roar", "screech", "roar"});
    w.place(w.mesh("Volcano", Finish::painted, [] { return volcano(1301); }), {-18, -1, 88}, 0, 1.4f);
    w.place(w.mesh("Brachiosaurus", Finish::painted, [] { return sauropod(1302); }), {-13, 0, 22}, -60, 1.3f);
    w.place(w.mesh("Tyrannosaurus", Finish::painted, [] { return tyrannosaur(1303); }), {9, 0, 14}, -25, 1.2f);
    w.place(w.mesh("Triceratops", Finish::painted, [] { return triceratops(1304); }), {-6, 0, 10}, 40);
    // Seen farther off and at 0.9 instead of 1.3, the second one reads as a distant animal of the
    // same herd. Both are placed by the name given above, so no new mesh is made.
    w.place("Brachiosaurus", {22, 0, 40}, -80, 0.9f, Detail::fullOnly);
    w.place("Triceratops", {-24, 0, -10}, 60, 1.0f, Detail::fullOnly);
    const std::vector<std::string> plants = {w.mesh("Palm0", Finish::foliage, [] { return palmTree(1310, 6.0f); }),
                                             w.mesh("Palm1", Finish::foliage, [] { return palmTree(1311, 8.0f); }),
                                             w.mesh("Cycad", Finish::foliage, [] { return cycad(1312); })};
    w.scatterProps(plants, 34, 4.0f, ring(7.0f, 44.0f), 0.9f, 1.4f, 0.0f, 2, 1.5f);
    // A list with a single mesh, so the ferns differ only in how the scatter places and scales
    // them.
    w.scatterProps({w.mesh("Fern", Finish::foliage, [] { return fern(1313, 1.6f); })}, 40, 1.8f, ring(3.5f, 24.0f), 0.8f, 1.5f);
    w.scatterProps(rocks(w, 3, hex(0x5a4a42)), 16, 4.0f, ring(5.0f, 36.0f), 0.8f, 2.0f);
    horizonHills(w, hex(0x5a5a30), hex(0x7a6a4a), 7.0f);
    w.flock("Pterosaur", {-2, 15, 26}, 10, 4, {0.8f, 1.1f});
    w.liteGround(hex(0x4a3a2e), hex(0x3a3428));
}

void buildTable(World& w) {
    w.lighting(outdoorLighting(0));
    w.sound("garden_loop", {"clink", "bird", "bird2"});
    // The model stands on a long picnic table: its top at y 0, the garden 3.1 below.
    const float ground = -3.1f;
    // An 11 x 9 top centred at z 1 covers x -5.5 to 5.5 and z -3.5 to 5.5. The tableware below has
    // to stay inside that, or it would hang over the garden.
    w.place(w.mesh("PicnicTable", [&] { return picnicTable(w.kit(), {11.0f, 9.0f}, 3.0f); }), {0, 0, 1.0f});
    const std::string dish = w.mesh("Plate", Finish::glossy, plate);
    const std::string mugBlue = w.mesh("CupBlue", Finish::glossy, [] { return cup(hex(0x3a7ab8)); });
    const std::string mugRed = w.mesh("CupRed", Finish::glossy, [] { return cup(hex(0xd84a3a)); });
    // The tableware sits 0.02 above the top at y 0, which keeps flat undersides from sharing its
    // plane.
    for (glm::vec3 p : {glm::vec3(-3.6f, 0.02f, 1.5f), glm::vec3(3.6f, 0.02f, 1.0f), glm::vec3(-3.0f, 0.02f, 4.3f), glm::vec3(3.2f, 0.02f, 4.4f)}) w.place(dish, p);
    w.place(mugBlue, {-3.9f, 0.02f, 2.9f}, 30);
    w.place(mugRed, {4.1f, 0.02f, 2.6f}, -60);
    w.place(w.mesh("Teapot", Finish::glossy, teapot), {-1.6f, 0.02f, 4.6f}, 20);
    w.place(w.mesh("FruitBowl", Finish::glossy, [] { return fruitBowl(1401); }), {2.0f, 0.02f, 4.8f});
    w.place(w.mesh("Vase", Finish::glossy, [] { return vase(1402); }), {0.2f, 0.02f, 5.0f});
    w.place(w.mesh("Cake", Finish::glossy, cake), {-4.0f, 0.02f, -1.6f}, 0, 1.0f, Detail::fullOnly);
    w.place(w.mesh("BreadBasket", Finish::painted, [] { return breadBasket(1403); }), {4.1f, 0.02f, -1.9f}, 0, 1.6f);
    const std::vector<std::string> trees = forestTrees(w, 1, 4, 1);
    // Passes `ground` as the height. Every garden prop here has to do so, since the default of 0
    // would put it level with the table top.
    w.scatterProps(trees, 26, 6.0f, ring(12.0f, 46.0f), 1.2f, 1.7f, ground, 2, 3.0f);
    w.scatterProps(undergrowth(w, hex(0x5a8a32)), 24, 3.0f, ring(7.0f, 28.0f), 1.2f, 1.8f, ground);
    const std::string fenceMesh = w.mesh("Fence", Finish::painted, [] { return fence(3.0f); });
    for (int k = 0; k < 12; ++k) w.place(fenceMesh, {-16.5f + 3.0f * static_cast<float>(k), ground, 24.0f}, 0, 1.0f, k % 2 ? Detail::fullOnly : Detail::both);
    // This is the farm's farmhouse under another name, enlarged 1.3 times.
    w.place(w.mesh("Cottage", Finish::painted, farmhouse), {-14, ground, 34}, 15, 1.3f);
    horizonHills(w, hex(0x4f8a38), hex(0x6a9a5a));
    w.flock("Bird", {0, 6, 18}, 8, 6, {0.9f, 1.2f});
    // The simple ground needs the lowered height as well; left at its default it would cut through
    // the table top.
    w.liteGround(hex(0x4f8a2e), hex(0x3f7a2a), ground);
}

void buildGalaxy(World& w) {
    w.lighting(outdoorLighting(5));
    w.sound("space_loop", {"beep", "whoosh"});
    // A small cratered moon under the model's feet, planets and a station around it.
    w.place(w.mesh("Moon", Finish::painted, [] { return moonSurface(1501, 9.0f); }), {0, -0.02f, 0});
    const std::string giant = w.mesh("RingedPlanet", [&] {
        // Planet and ring are separate parts because they need different materials. Both get the
        // same rotation, which keeps the ring round the planet's equator; change one and the other
        // must follow. The ring starts at 15, which leaves 3 of empty space above the surface at
        // 12.
        return std::vector<GltfFile::Part>{{planet(1502, 12.0f, hex(0xd8b880), hex(0xa86a3a), true).rotate({28, 0, 18}), w.kit().material(Finish::painted)},
                                           {planetRing(15.0f, 24.0f, hex(0xe0cca8)).rotate({28, 0, 18}), w.kit().material(Finish::foliage)}};
    });
    w.bobbing(giant, {34, 14, 70}, 0, 1.0f, 0.8f, 0.25f);
    w.bobbing(w.mesh("RedPlanet", Finish::painted, [] { return planet(1503, 5.0f, hex(0xc8523a), hex(0x8a3a2a), false); }), {-26, 9, 44}, 0, 1.0f, 0.6f, 0.35f);
    w.bobbing(w.mesh("BluePlanet", Finish::painted, [] { return planet(1504, 7.0f, hex(0x3a6ac8), hex(0x5ab0e0), true); }), {-46, 22, 90}, 0, 1.0f, 0.7f, 0.3f, Detail::fullOnly);
    w.bobbing(w.mesh("IcyMoon", Finish::painted, [] { return planet(1505, 2.2f, hex(0xe8eef4), hex(0xa8b8c8), false); }), {14, 6, 26}, 0, 1.0f, 0.4f, 0.5f);
    w.bobbing(w.mesh("Station", Finish::metal, spaceStation), {-14, 12, 30}, 30, 1.0f, 0.5f, 0.4f);
    // At z -90 the sun is behind the camera, so it comes into view only when the viewer turns
    // round.
    w.place(w.mesh("Sun", Finish::glow, [] { return starGlow(6.0f); }), {60, 40, -90});
    std::vector<std::string> stones;
    for (int a = 0; a < 3; ++a) stones.push_back(w.mesh("Asteroid" + std::to_string(a), Finish::painted, [=] { return asteroid(1510 + static_cast<uint32_t>(a), 0.8f + 0.6f * static_cast<float>(a)); }));
    for (int k = 0; k < 18; ++k) {
        // Steps of 0.73 radians take the 18 asteroids almost twice round the model. Distance and
        // height come from hashUnit with different second arguments, so they vary independently of
        // each other but are the same on every run. For values from 0 to 1 the distance lies
        // between 16 and 26.
        const float angle = static_cast<float>(k) * 0.73f, r = 16.0f + 10.0f * hashUnit(static_cast<uint32_t>(k), 1515);
        const glm::vec3 at(std::sin(angle) * r, -2.0f + 10.0f * hashUnit(static_cast<uint32_t>(k), 1516), std::cos(angle) * r);
        w.bobbing(stones[static_cast<size_t>(k) % 3], at, static_cast<float>(k) * 37.0f, 0.8f + 0.1f * static_cast<float>(k % 4), 0.3f, 0.6f,
                  k % 2 ? Detail::fullOnly : Detail::both);
    }
    // The ring ends at 8, inside the moon's radius of 9, so no rock hangs beyond its edge.
    w.scatterProps(rocks(w, 2, hex(0x7a7a82)), 10, 2.0f, ring(4.0f, 8.0f), 0.4f, 0.9f);
}

void buildStadium(World& w) {
    w.lighting(outdoorLighting(0));
    w.sound("stadium_loop", {"cheer", "whistle", "cheer"});
    // The layers are stacked by a few millimetres to centimetres: the apron's top is at -0.01 and
    // the turf's at 0.01, so the turf covers the apron without flicker.
    w.place(w.mesh("Apron", Finish::painted, [] { return Geo::box({120, 0.1f, 160}, hex(0x6a6e72)).translate({0, -0.06f, 0}); }), {0, 0, 0});
    w.place(w.mesh("Turf", Finish::painted, [] { return Geo::box({80, 0.04f, 120}, hex(0x3f8a3a)).translate({0, -0.01f, 0}); }), {0, 0, 0});
    w.place(w.mesh("Pitch", Finish::painted, [] { return pitchLines({68, 105}); }), {0, 0, 0});
    const std::string goalMesh = w.mesh("Goal", Finish::painted, goal);
    // The goals stand at 52.5, half the pitch's length of 105. A change to the pitch's size has to
    // be carried over here.
    w.place(goalMesh, {0, 0, 52.5f});
    w.place(goalMesh, {0, 0, -52.5f}, 180);
    w.place(w.mesh("Ball", Finish::glossy, ball), {2.5f, 0, 3.5f});
    const std::string longStand = w.mesh("LongStand", [&] { return stand(w.kit(), 100.0f, 14); });
    const std::string endStand = w.mesh("EndStand", [&] { return stand(w.kit(), 70.0f, 12); });
    // The side stands at 44 and the end stands at 63 are just outside the turf, whose edges are at
    // 40 and 60.
    w.place(longStand, {44, 0, 0}, 90);
    w.place(longStand, {-44, 0, 0}, -90);
    w.place(endStand, {0, 0, 63}, 0);
    w.place(endStand, {0, 0, -63}, 180, 1.0f, Detail::fullOnly);
    const std::string light = w.mesh("Floodlight", Finish::painted, floodlight);
    for (glm::vec3 p : {glm::vec3(50, 0, 68), glm::vec3(-50, 0, 68), glm::vec3(50, 0, -68), glm::vec3(-50, 0, -68)}) {
        // Works out the yaw from the position, in line with the stands: 0 at +z, 90 at +x, 180 at
        // -z. The mast at (50, 68) gets about 36 degrees and so faces the middle of the pitch.
        w.place(light, p, glm::degrees(std::atan2(p.x, p.z)));
    }
    w.place(w.mesh("Scoreboard", Finish::painted, [] {
        Geo g = Geo::box({16, 7, 1}, hex(0x1a1c20)).translate({0, 3.5f, 0});
        g.append(Geo::box({14.5f, 5.5f, 0.1f}, hex(0x2a3a6a)).translate({0, 3.5f, 0.5f}));
        // The blocks are at x -4.5, -1.5, 2.5 and 5.5: the extra 1.0 after the second parts them
        // into two pairs. Their front lies a little ahead of the blue panel's, which in turn
        // stands out from the board, so each layer hides the one behind.
        for (int d = 0; d < 4; ++d) g.append(Geo::box({2.0f, 3.0f, 0.12f}, hex(0xf0c030)).translate({-4.5f + 3.0f * static_cast<float>(d) + (d > 1 ? 1.0f : 0.0f), 3.5f, 0.55f}));
        return g;
    }), {0, 17, 72});
}

}  // namespace worldgen
