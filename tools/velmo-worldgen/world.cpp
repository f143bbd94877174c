/*
 * Turns an environment's light, lamps, sounds, flocks and props into JSON components and placed
 * objects, and runs the builders that call for them. buildEnvironments gives each World its own
 * seed, passes it to its builder and returns it filled: meshes gathered in the kit, objects in the
 * layout, sound names in a set. Scattered props draw from the World's single random source, so the
 * order of calls decides what comes out. Flocks refer to their members by template path only, and
 * buildLife writes the templates under those same paths.
 */
#include "world.h"

#include <cmath>

#include "noise.h"
#include "props.h"

namespace worldgen {
namespace {

double round2(double v) { return std::round(v * 100.0) / 100.0; }

nlohmann::json vec(glm::vec3 v) { return nlohmann::json::array({round2(v.x), round2(v.y), round2(v.z)}); }

}  // namespace

// The index goes straight into the table, so it must be 0 to 5. The table is static, so the
// returned reference stays valid for the rest of the run.
const SkyLook& skyLook(int index) {
    static const SkyLook looks[6] = {
        // 0: a clear summer day with a few clouds; the sun high behind the viewer's right.
        {{0.45f, 0.75f, -0.5f}, 2.4f, {1.0f, 1.0f, 1.0f}, 0.4f, 1.3f, {0.09f, 0.13f, 0.06f}, 1.0f, false, 11},
        // 1: warm, hazy and low-sunned, for the age of the dinosaurs.
        {{-0.55f, 0.5f, -0.6f}, 5.0f, {1.1f, 0.95f, 0.8f}, 0.3f, 1.4f, {0.2f, 0.14f, 0.08f}, 1.25f, false, 21},
        // 2: bright, deep blue with big fair-weather clouds over open grass.
        {{-0.35f, 0.85f, -0.4f}, 2.1f, {1.0f, 1.0f, 1.0f}, 0.52f, 1.3f, {0.12f, 0.16f, 0.06f}, 1.0f, false, 31},
        // 3: a sunset ahead (not used by the catalogue).
        {{0.25f, 0.07f, 1.0f}, 4.5f, {1.15f, 0.85f, 0.7f}, 0.3f, 1.2f, {0.08f, 0.06f, 0.05f}, 1.0f, false, 41},
        // 4: sea and sky: clear, a few low clouds, the ocean below the horizon.
        {{0.4f, 0.62f, -0.68f}, 2.0f, {1.0f, 1.0f, 1.0f}, 0.26f, 0.9f, {0.02f, 0.07f, 0.13f}, 1.0f, false, 51},
        // 5: deep space: stars, the galaxy's band and two nebulae.
        {{0.3f, 0.5f, -0.8f}, 2.0f, {1.0f, 1.0f, 1.0f}, 0.0f, 1.0f, {0.0f, 0.0f, 0.0f}, 1.0f, true, 61},
    };
    return looks[index];
}

// Takes the sun's direction from the sky's own entry, so the light falls from where that sky has
// its sun. Skies 0 and 3 keep the default colour and strengths of Lighting; the index has the same
// 0 to 5 range as in skyLook.
Lighting outdoorLighting(int sky) {
    Lighting l;
    l.toSun = skyLook(sky).sun;
    switch (sky) {
        case 1: l.color = {1.0f, 0.85f, 0.68f}, l.intensity = 1.7f, l.ambient = 1.0f; break;
        case 2: l.color = {1.0f, 0.97f, 0.92f}, l.intensity = 1.7f; break;
        case 4: l.color = {1.0f, 0.97f, 0.92f}, l.intensity = 1.7f; break;
        case 5: l.color = {0.9f, 0.92f, 1.0f}, l.intensity = 1.8f, l.ambient = 0.6f; break;
        default: break;
    }
    return l;
}

// The kit and layout paths read name_, not the parameter, which has been moved from by then. This
// works because name_ is declared first in the class and members are initialised in declaration
// order. Both get the same path, such as "Enviroments/Meshes/City.glb", so the layout refers to
// the file named for the kit.
World::World(std::string name, uint64_t seed)
    : name_(std::move(name)), kit_(kMeshFolder + name_ + ".glb"), layout_("Enviroment_" + name_, kMeshFolder + name_ + ".glb"), random_(seed) {}

void World::lighting(const Lighting& light) {
    // The light shines along its object's +Z: forward = -toSun.
    const glm::vec3 s = glm::normalize(light.toSun);
    const float pitch = glm::degrees(std::asin(s.y));
    // Worked through for sky 0, toSun (0.45, 0.75, -0.5): its length is about 1.007, so s.y is
    // about 0.744 and the pitch about 48.1 degrees; the yaw is atan2(-0.45, 0.5), about -42.0.
    // Normalising first keeps s.y within asin's range; a zero vector has no direction and would
    // give NaN.
    const float yaw = glm::degrees(std::atan2(-s.x, -s.z));
    nlohmann::json component = {{"type", "EnviromentLighting"},
                                {"sunEuler", vec({pitch, yaw, 0.0f})},
                                {"sunColor", vec(light.color)},
                                {"sunIntensity", round2(light.intensity)},
                                {"ambientIntensity", round2(light.ambient)},
                                {"skyExposure", round2(light.exposure)},
                                {"shadowDistance", round2(light.shadowDistance)}};
    // The key is left out altogether when no panorama is named, as with the result of
    // outdoorLighting.
    if (!light.lightingSky.empty()) component["lightingSky"] = light.lightingSky;
    layout_.component(std::move(component));
}

void World::lampLight(glm::vec3 at, const Lamp& lamp) {
    nlohmann::json object = placement(at);
    object["name"] = "LampLight";
    object["components"] = nlohmann::json::array(
        {{{"type", "Light"}, {"kind", "point"}, {"color", vec(lamp.color)}, {"intensity", round2(lamp.intensity)}, {"range", round2(lamp.range)}}});
    layout_.object(std::move(object), Detail::both);
}

// The JSON gets full paths while sounds_ keeps the bare names that synthesize takes. A clip listed
// twice stays twice in audioClipList but is held once in sounds_. An empty loop leaves out bgClip;
// audioClipList is written even when it is empty.
void World::sound(const std::string& loop, const std::vector<std::string>& clips) {
    nlohmann::json component = {{"type", "EnviromentSound"}};
    if (!loop.empty()) {
        component["bgClip"] = std::string(kSoundFolder) + loop + ".ogg";
        sounds_.insert(loop);
    }
    nlohmann::json list = nlohmann::json::array();
    for (const std::string& clip : clips) {
        list.push_back(std::string(kSoundFolder) + clip + ".ogg");
        sounds_.insert(clip);
    }
    component["audioClipList"] = list;
    layout_.component(std::move(component));
}

void World::flock(const std::string& member, glm::vec3 centre, int groupSize, int number, glm::vec2 size, bool halfZ, Detail detail) {
    nlohmann::json group = {{"type", "GroupManager"},
                            {"memberObjts", {"Enviroments/Life/" + member + ".objt"}},
                            {"groupSize", groupSize},
                            {"halfZSize", halfZ},
                            {"memberNumber", number},
                            {"memberSize", {round2(size.x), round2(size.y)}}};
    nlohmann::json object = placement(centre);
    object["name"] = member + "Flock";
    object["components"] = nlohmann::json::array({group});
    layout_.object(std::move(object), detail);
}

void World::bobbing(const std::string& mesh, glm::vec3 at, float yaw, float scale, float height, float speed, Detail detail) {
    nlohmann::json object = placement(at, yaw, glm::vec3(scale));
    object["name"] = mesh;
    // The object is put together here rather than through prop because it carries a second
    // component beside its mesh.
    object["components"] = nlohmann::json::array({layout_.meshFilter(mesh), {{"type", "UpdownObject"}, {"height", round2(height)}, {"speed", round2(speed)}}});
    layout_.object(std::move(object), detail);
}

void World::scatterProps(const std::vector<std::string>& meshes, int count, float spacing, const std::function<glm::vec2(velmo::Random&)>& area,
                         float minScale, float maxScale, float y, int liteEvery, float clearance) {
    // All the points are drawn before any prop is chosen, then each prop takes three draws: mesh,
    // turn, scale. Adding, removing or reordering a draw changes everything this World generates
    // afterwards.
    const std::vector<glm::vec2> points = scatter(random_, count, spacing, area, [&](glm::vec2 p) { return clearOfModel(p, clearance); });
    for (size_t i = 0; i < points.size(); ++i) {
        // The list must not be empty once there are points, and the index relies on range leaving
        // out its upper bound.
        const std::string& mesh = meshes[static_cast<size_t>(random_.range(0, static_cast<int>(meshes.size())))];
        const float yaw = random_.range(0.0f, 360.0f);
        const float s = random_.range(minScale, maxScale);
        // With liteEvery 2 and five points, props 0, 2 and 4 go into both variants and 1 and 3
        // into the full one only. Zero or less keeps them all out of the Lite variant, and testing
        // that first avoids a modulo by zero.
        const Detail detail = liteEvery > 0 && i % static_cast<size_t>(liteEvery) == 0 ? Detail::both : Detail::fullOnly;
        // A point's second coordinate is the world's z; the height is the same for the whole
        // batch.
        layout_.prop(mesh, {points[i].x, y, points[i].y}, yaw, glm::vec3(s), detail);
    }
}

// The height moves only the placed prop, not the mesh. Being liteOnly, the disc does not lie over
// the full environment's terrain.
void World::liteGround(glm::vec4 centre, glm::vec4 edge, float y, float radius) {
    const std::string disc = mesh("LiteGround", Finish::painted, [&] { return groundDisc(radius, centre, edge, 9); });
    layout_.prop(disc, {0, y, 0}, 0.0f, glm::vec3(1.0f), Detail::liteOnly);
}

void buildLife(Kit& life, std::map<std::string, std::string>& templates) {
    struct Member {
        const char* name;
        std::function<Geo()> make;
        float speed, turn;
    };
    const Member members[] = {
        {"Bird", [] { return bird(hex(0x3a3430), hex(0x5a4a3e), 0.8f); }, 2.2f, 90.0f},
        {"Gull", [] { return bird(hex(0xf4f4f2), hex(0xaab0b8), 1.3f); }, 2.6f, 70.0f},
        {"Fish", [] { return fish(hex(0xf07a2a), hex(0xf8b050)); }, 0.9f, 110.0f},
        {"Pterosaur", [] { return pterosaur(); }, 3.0f, 60.0f},
    };
    for (const Member& m : members) {
        // The template below uses the name returned here to find its mesh in kLifeEntry, so this
        // kit has to be stored under that entry.
        const std::string mesh = life.mesh(m.name, Finish::foliage, m.make);
        // The member steers along its own +Z; the mesh's front (+z in glTF, turned to -z by
        // the importer) is turned round to face it.
        nlohmann::json t = {{"name", m.name},
                            {"components", {{{"type", "MemberBehaviour"}, {"moveSpeed", m.speed}, {"rotateSpeed", m.turn}}}},
                            {"children", {{{"name", "Body"}, {"euler", {0, 180, 0}}, {"components", {{{"type", "MeshFilter"}, {"model", kLifeEntry}, {"mesh", mesh}}}}}}}};
        // An entry already under this key is replaced.
        templates[std::string("Enviroments/Life/") + m.name + ".objt"] = t.dump(1);
    }
}

// Expects the exact name without its prefix; any other name gives false, Galaxy and Stadium
// included. The World methods don't consult it: they mark objects for the Lite variant in every
// environment.
bool hasLite(const std::string& name) {
    static const std::set<std::string> outdoor = {"City", "Dinosaur", "Farm", "Forest", "Grassland", "Lake", "Landmark", "Sea", "Table"};
    return outdoor.contains(name);
}

std::vector<std::unique_ptr<World>> buildEnvironments(uint64_t seed) {
    const std::pair<const char*, void (*)(World&)> builders[] = {
        {"Breadshop", buildBreadshop}, {"City", buildCity},         {"Clothshop", buildClothshop}, {"Dinosaur", buildDinosaur},
        {"Farm", buildFarm},           {"Forest", buildForest},     {"Fruitshop", buildFruitshop}, {"Galaxy", buildGalaxy},
        {"Grassland", buildGrassland}, {"Kitchen", buildKitchen},   {"Lake", buildLake},           {"Landmark", buildLandmark},
        {"Livingroom", buildLivingroom}, {"Roomnodesk", buildRoomnodesk}, {"Sea", buildSea},       {"Stadium", buildStadium},
        {"Table", buildTable},
    };
    std::vector<std::unique_ptr<World>> worlds;
    uint64_t n = 0;
    for (const auto& [name, build] : builders) {
        // The seed depends on the position in the table: with seed 2, Breadshop gets 2000007 and
        // City 2000008. Inserting or moving an entry therefore changes the environments after it.
        // The large factor keeps the runs of neighbouring seeds from overlapping.
        auto world = std::make_unique<World>(name, seed * 1000003ull + ++n);
        build(*world);
        worlds.push_back(std::move(world));
    }
    return worlds;
}

}  // namespace worldgen
