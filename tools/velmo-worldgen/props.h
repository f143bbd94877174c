// The prop library: parametric low-poly props, each a function of its parameters and seed,
// in glTF's axes (y up, the prop's front toward +z), standing on y = 0 unless said. Sizes
// are metres at the scale of a model about 1.5 m tall.
//
// Multi-material props return parts for a Kit; the rest return one Geo for the painted
// (vertex colour) material.
#pragma once

#include <cstdint>
#include <vector>

#include "geometry.h"
#include "gltf_writer.h"
#include "kit.h"

namespace worldgen {

// A value in [a, b) from the seed and a salt.
float hashRange(uint32_t seed, uint32_t salt, float a, float b);
// Colour with a little per-face variation (brightness ±`amount`), the low-poly look.
Geo& vary(Geo& geo, uint32_t seed, float amount = 0.08f);
// Displacement by 3D noise of the given size and strength.
Geo& lumpy(Geo& geo, uint32_t seed, float frequency, float strength);

// --- nature -------------------------------------------------------------------------------
Geo pineTree(uint32_t seed, float height);
Geo roundTree(uint32_t seed, float height, glm::vec4 leaves);
Geo birchTree(uint32_t seed, float height);
Geo palmTree(uint32_t seed, float height);
Geo acaciaTree(uint32_t seed);
Geo cycad(uint32_t seed);
Geo bush(uint32_t seed, float size, glm::vec4 color);
Geo rock(uint32_t seed, glm::vec3 size, glm::vec4 color);
Geo grassTuft(uint32_t seed, float height, glm::vec4 color);
Geo flowers(uint32_t seed, glm::vec4 petals);
Geo fern(uint32_t seed, float size);
Geo reeds(uint32_t seed);
Geo lilyPads(uint32_t seed);
Geo mushroom(uint32_t seed);
Geo log(uint32_t seed, float length);
// A long ridge of hills along x (length), for the horizon: `height` high, `depth` deep.
Geo hills(uint32_t seed, float length, float depth, float height, glm::vec4 near, glm::vec4 far);
Geo mountain(uint32_t seed, float radius, float height, bool snow);
Geo volcano(uint32_t seed);
// A flat ground patch (Lite variants): a disc of radius r, its rim fading into `edge`.
Geo groundDisc(float radius, glm::vec4 centre, glm::vec4 edge, uint32_t seed, int rings = 6, int sides = 28);

// --- farm ----------------------------------------------------------------------------------
Geo barn();
Geo silo();
Geo fence(float length);
Geo hayBale();
Geo tractor();
Geo cow(uint32_t seed);
Geo sheep(uint32_t seed);
Geo chicken(uint32_t seed);
Geo cropField(uint32_t seed, glm::vec2 size, glm::vec4 crop);
Geo windPump();
Geo farmhouse();

// --- town -----------------------------------------------------------------------------------
std::vector<GltfFile::Part> tower(Kit& kit, uint32_t seed, glm::vec3 size, glm::vec3 wall, bool flatTop);
std::vector<GltfFile::Part> house(Kit& kit, uint32_t seed, glm::vec3 wall, glm::vec4 roof);
Geo road(float length, float width);
Geo crossing(float size);
Geo sidewalk(float length, float width);
Geo streetLamp();
Geo car(uint32_t seed, glm::vec4 paint);
Geo trafficLight();
Geo bench();
Geo fountain();
Geo latticeTower();
Geo obelisk();
Geo archMonument();
Geo plaza(float size);

// --- water ----------------------------------------------------------------------------------
Geo waterSurface(float size, int divisions, glm::vec4 deep, glm::vec4 shallow, uint32_t seed);
Geo dock(float length);
Geo sailboat(uint32_t seed, glm::vec4 hull);
Geo rowboat(glm::vec4 hull);
Geo buoy(glm::vec4 color);
Geo lighthouse();
Geo jetty(float length);

// --- rooms ----------------------------------------------------------------------------------
// A room shell around the origin: floor, four walls with a window gap in the far wall and
// a ceiling; parts for the floor and wall materials given.
std::vector<GltfFile::Part> room(glm::vec3 size, int floorMaterial, int wallMaterial, int ceilingMaterial, int paintedMaterial,
                                 glm::vec4 trim);
Geo counter(float length, glm::vec4 body, glm::vec4 top);
Geo cabinetWall(float length, glm::vec4 body);
Geo shelf(float length, float height, glm::vec4 wood, int boards);
Geo oven(bool brick);
Geo fridge();
Geo stove();
Geo sink();
Geo table(glm::vec2 size, float height, glm::vec4 wood);
Geo chair(glm::vec4 wood);
Geo sofa(glm::vec4 fabric);
Geo armchair(glm::vec4 fabric);
Geo coffeeTable();
Geo television();
Geo bookshelf(uint32_t seed);
Geo floorLamp();
Geo pottedPlant(uint32_t seed);
Geo windowFrame(glm::vec2 size);
Geo pictureFrame(uint32_t seed, glm::vec2 size);
Geo bed(glm::vec4 blanket);
Geo wardrobe();
Geo toys(uint32_t seed);
Geo breadLoaf(uint32_t seed);
Geo baguette(uint32_t seed);
Geo breadBasket(uint32_t seed);
Geo displayCase(float length);
Geo clothesRack(uint32_t seed);
Geo foldedStack(uint32_t seed);
Geo mannequin(glm::vec4 dress);
Geo mirror();
Geo fruitCrate(uint32_t seed, int kind);
Geo awning(float length, glm::vec4 a, glm::vec4 b);
Geo scale();
Geo hangingPots();
Geo cashRegister();

// --- stadium --------------------------------------------------------------------------------
Geo pitchLines(glm::vec2 size);
Geo goal();
std::vector<GltfFile::Part> stand(Kit& kit, float length, int rows);
Geo floodlight();
Geo ball();

// --- space ----------------------------------------------------------------------------------
Geo planet(uint32_t seed, float radius, glm::vec4 a, glm::vec4 b, bool bands);
Geo planetRing(float inner, float outer, glm::vec4 color);
Geo asteroid(uint32_t seed, float size);
Geo spaceStation();
Geo starGlow(float size);
Geo moonSurface(uint32_t seed, float radius);

// --- grassland, dinosaurs, table --------------------------------------------------------------
Geo balloon(uint32_t seed, glm::vec4 a, glm::vec4 b);
Geo sauropod(uint32_t seed);
Geo tyrannosaur(uint32_t seed);
Geo triceratops(uint32_t seed);
std::vector<GltfFile::Part> picnicTable(Kit& kit, glm::vec2 size, float height);
Geo plate();
Geo cup(glm::vec4 color);
Geo teapot();
Geo fruitBowl(uint32_t seed);
Geo vase(uint32_t seed);
Geo cake();

// --- flock members (their front toward +z) ------------------------------------------------
Geo bird(glm::vec4 body, glm::vec4 wings, float span);
Geo fish(glm::vec4 body, glm::vec4 fins);
Geo pterosaur();

}  // namespace worldgen
