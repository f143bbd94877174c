// World: what one environment is made of while it is generated (its kit of meshes, its
// template layout, its random source) and the shared pieces every environment may use
// (the flock members' meshes and templates, the skies' suns, the sound clips). The
// environment functions fill one World each; main writes what they made.
#pragma once

#include <glm/glm.hpp>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "kit.h"
#include "layout.h"
#include "pictures.h"
#include "platform/random.h"

namespace worldgen {

inline constexpr const char* kMeshFolder = "Enviroments/Meshes/";
inline constexpr const char* kSoundFolder = "Sounds/Enviroments/";
inline constexpr const char* kLifeEntry = "Enviroments/Meshes/Life.glb";

// The six sky panoramas ("Skies/Sky<i>.jpg"); index 3 is a sunset no environment uses.
const SkyLook& skyLook(int index);

// The light an environment is drawn in.
struct Lighting {
    glm::vec3 toSun{0.45f, 0.75f, -0.5f};
    glm::vec3 color{1.0f, 0.96f, 0.9f};
    float intensity = 1.6f;
    float ambient = 1.0f;
    float exposure = 1.0f;
    float shadowDistance = 45.0f;  // past the nearer props shadows are not worth their cost
    std::string lightingSky;  // a room's panorama entry (resources/content/Skies/Rooms/)
};
// A room's lamp as a light: warm, falling off over the room.
struct Lamp {
    glm::vec3 color{1.0f, 0.82f, 0.62f};
    float intensity = 3.5f;  // candela
    float range = 10.0f;
};
Lighting outdoorLighting(int sky);

class World {
public:
    World(std::string name, uint64_t seed);

    const std::string& name() const { return name_; }
    Kit& kit() { return kit_; }
    Layout& layout() { return layout_; }
    velmo::Random& random() { return random_; }
    const std::set<std::string>& sounds() const { return sounds_; }

    // A mesh of the kit, made once.
    std::string mesh(const std::string& name, Finish finish, const std::function<Geo()>& make) { return kit_.mesh(name, finish, make); }
    std::string mesh(const std::string& name, const std::function<std::vector<GltfFile::Part>()>& make) { return kit_.mesh(name, make); }
    nlohmann::json& place(const std::string& mesh, glm::vec3 at, float yaw = 0.0f, float scale = 1.0f, Detail detail = Detail::both) {
        return layout_.prop(mesh, at, yaw, glm::vec3(scale), detail);
    }

    void lighting(const Lighting& light);
    // A point light at `at` (a lamp's bulb), in the full environment and its Lite variant.
    void lampLight(glm::vec3 at, const Lamp& lamp = {});
    // The ambient loop and clips (sound names of sounds.h).
    void sound(const std::string& loop, const std::vector<std::string>& clips);
    // A flock of `member` ("Bird", "Gull", "Fish", "Pterosaur") around `centre`.
    void flock(const std::string& member, glm::vec3 centre, int groupSize, int number, glm::vec2 size, bool halfZ = false,
               Detail detail = Detail::both);
    // A prop that floats up and down (UpdownObject) by `height` about its place.
    void bobbing(const std::string& mesh, glm::vec3 at, float yaw, float scale, float height, float speed = 1.0f,
                 Detail detail = Detail::both);
    // Props scattered over an area: each point gets one of `meshes` at random, a random
    // turn and a scale in [minScale, maxScale]; the Lite variant keeps every `liteEvery`-th.
    void scatterProps(const std::vector<std::string>& meshes, int count, float spacing,
                      const std::function<glm::vec2(velmo::Random&)>& area, float minScale, float maxScale, float y = 0.0f,
                      int liteEvery = 2, float clearance = 0.5f);
    // The Lite variants' own ground: a disc with the terrain's colours at height y.
    void liteGround(glm::vec4 centre, glm::vec4 edge, float y = 0.0f, float radius = 48.0f);

private:
    std::string name_;
    Kit kit_;
    Layout layout_;
    velmo::Random random_;
    std::set<std::string> sounds_;
};

// The flock members' kit (Life.glb) and their templates ("Enviroments/Life/<Name>.objt").
void buildLife(Kit& life, std::map<std::string, std::string>& templates);

// Every environment (its name without "Enviroment_"), in catalogue order.
std::vector<std::unique_ptr<World>> buildEnvironments(uint64_t seed);

// The outdoor environments (they have Lite variants).
bool hasLite(const std::string& name);

// Each environment's builder.
void buildFarm(World& w);
void buildForest(World& w);
void buildSea(World& w);
void buildCity(World& w);
void buildLake(World& w);
void buildLandmark(World& w);
void buildGrassland(World& w);
void buildDinosaur(World& w);
void buildTable(World& w);
void buildGalaxy(World& w);
void buildStadium(World& w);
void buildKitchen(World& w);
void buildBreadshop(World& w);
void buildClothshop(World& w);
void buildFruitshop(World& w);
void buildLivingroom(World& w);
void buildRoomnodesk(World& w);

}  // namespace worldgen
