// The model viewer's backgrounds: the flat picture, the environment catalogue and the
// switch between flat and 3D mode.
#include <array>
#include <string_view>

#include "platform/assets/resources.h"
#include "platform/log.h"
#include "platform/render/components.h"
#include "platform/scene.h"
#include "viewer/ModelController.h"

namespace velmo {
namespace {

// Switches what lies behind the model between a flat picture and a 3D environment, with is3DBg
// recording which mode is in force. A host type string is matched against a fixed table whose row
// gives the template name, sky index, ground index and kind, and the kind decides how the terrain
// is treated. Both entry points change cameras and the environment root only when the mode really
// changes, then do their own work. Environment copies are tracked in enviromentObjList, which is
// emptied before another copy is added.
enum class EnvironmentKind { outdoor, indoor, galaxy, stadium };

struct CatalogueRow {
    std::string_view keyword;
    std::string_view name;
    EnvironmentKind kind;
    size_t sky;
    // Index 0 is also a real ground (Forest uses it), so kind, not this value, tells whether a row
    // has a ground.
    size_t ground;  // outdoor only
};

constexpr size_t kNone = 0;

// Tested in this order; the first keyword the type contains decides.
constexpr std::array<CatalogueRow, 17> kCatalogue{{
    {"Breadshop", "Enviroment_Breadshop", EnvironmentKind::indoor, 0, kNone},
    {"City", "Enviroment_City", EnvironmentKind::outdoor, 0, 5},
    {"Clothshop", "Enviroment_Clothshop", EnvironmentKind::indoor, 0, kNone},
    {"Dinosaur", "Enviroment_Dinosaur", EnvironmentKind::outdoor, 1, 4},
    {"Farm", "Enviroment_Farm", EnvironmentKind::outdoor, 0, 5},
    {"Forest", "Enviroment_Forest", EnvironmentKind::outdoor, 0, 0},
    {"Fruitshop", "Enviroment_Fruitshop", EnvironmentKind::indoor, 0, kNone},
    {"Galaxy", "Enviroment_Galaxy", EnvironmentKind::galaxy, 5, kNone},
    {"Grassland", "Enviroment_Grassland", EnvironmentKind::outdoor, 2, 2},
    {"Kitchen", "Enviroment_Kitchen", EnvironmentKind::indoor, 0, kNone},
    {"Lake", "Enviroment_Lake", EnvironmentKind::outdoor, 0, 5},
    {"Landmark", "Enviroment_Landmark", EnvironmentKind::outdoor, 0, 5},
    {"Livingroom", "Enviroment_Livingroom", EnvironmentKind::indoor, 0, kNone},
    {"Roomnodesk", "Enviroment_Roomnodesk", EnvironmentKind::indoor, 0, kNone},
    {"Sea", "Enviroment_Sea", EnvironmentKind::outdoor, 4, 3},
    {"Stadium", "Enviroment_Stadium", EnvironmentKind::stadium, 0, kNone},
    {"Table", "Enviroment_Table", EnvironmentKind::outdoor, 0, 5},
}};

bool contains(std::string_view text, std::string_view piece) { return text.find(piece) != std::string_view::npos; }

// The returned pointer refers to the constant table, so it stays valid. Table order beats position
// in the text: "SeaCity" yields the City row.
const CatalogueRow* findEnvironment(std::string_view type) {
    for (const CatalogueRow& row : kCatalogue) {
        if (contains(type, row.keyword)) return &row;
    }
    return nullptr;
}

}  // namespace

std::span<const std::string_view> enviromentKeywords() {
    // Built once, on the first call; being static, the array outlives every span handed out.
    static const std::array<std::string_view, kCatalogue.size()> keywords = [] {
        std::array<std::string_view, kCatalogue.size()> out{};
        for (size_t i = 0; i < kCatalogue.size(); ++i) out[i] = kCatalogue[i].keyword;
        return out;
    }();
    return keywords;
}

void ModelController::setBgImage(const std::string& url) {
    if (url.empty()) {
        logLine("文件不存在:", url);
        return;
    }
    // Skipped when a picture is already showing, so a second picture just replaces the sprite.
    if (is3DBg) {
        if (bgCameraObject) bgCameraObject->setActive(true);
        showTerrain(false);
        if (enviromentObject) enviromentObject->setActive(false);
        clearEnviroment();
        if (Camera* camera = mainCamera ? mainCamera->getComponent<Camera>() : nullptr) camera->clearFlags = CameraClear::depthOnly;
        is3DBg = false;
    }
    // The old picture stays on screen until its successor decoded; replacing the sprite
    // releases it (and its texture) then.
    std::shared_ptr<const Sprite> sprite = loadLocalImage(url);
    if (sprite && bgImage) bgImage->sprite = std::move(sprite);
}

void ModelController::setEnviromentType(const std::string& type) {
    // An empty type returns before the mode switch, so a flat picture stays in place.
    if (type.empty()) return;
    if (!is3DBg) {
        // The flat picture stays loaded: only clearAsset or another picture releases it.
        if (bgCameraObject) bgCameraObject->setActive(false);
        if (enviromentObject) enviromentObject->setActive(true);
        if (Camera* camera = mainCamera ? mainCamera->getComponent<Camera>() : nullptr) camera->clearFlags = CameraClear::sky;
        is3DBg = true;
    }

    float terrainHeight = 0.0f;
    float rootHeight = 0.0f;
    // Heights are chosen separately from the catalogue row: "SeaCity" loads the city, yet terrain
    // and root both go to -1.5.
    if (contains(type, "Sea") || contains(type, "Bird")) {
        terrainHeight = -1.5f;
        rootHeight = -1.5f;
    } else if (contains(type, "Table")) {
        terrainHeight = -3.1f;
    }
    // Set on every call, so a "Lake" after a "Sea" brings both heights back from -1.5 to 0.
    if (terrain) terrain->object().setPosition({-50.0f, terrainHeight, -50.0f});
    if (enviromentObject) enviromentObject->setPosition({0.0f, rootHeight, 0.0f});

    const CatalogueRow* row = findEnvironment(type);
    // An environment already under the root is kept here, though it has moved to the new root
    // height.
    if (!row) return;
    const std::string name(row->name);
    switch (row->kind) {
        case EnvironmentKind::outdoor:
            setSky(row->sky);
            // The suffix reaches loadEnviroment inside the name, which makes it hide the terrain,
            // so no ground is set on this path.
            if (contains(type, "Lite")) {
                loadEnviroment(enviromentObject.get(), name + "_Lite");
            } else {
                setGround(row->ground);
                loadEnviroment(enviromentObject.get(), name);
            }
            break;
        case EnvironmentKind::indoor:
        case EnvironmentKind::stadium:
            loadEnviroment(enviromentObject.get(), name);
            setSky(row->sky);
            // Must follow loadEnviroment, which turns the terrain on for any name without "Lite".
            // Indoor names never carry it, even for a type such as "KitchenLite".
            showTerrain(false);
            break;
        case EnvironmentKind::galaxy:
            loadEnviroment(enviromentObject.get(), name);
            showTerrain(false);
            setSky(row->sky);
            break;
    }
}

void ModelController::clearEnviroment() {
    for (Ref<SceneObject>& copy : enviromentObjList) {
        // A copy may already have been destroyed elsewhere, leaving an empty reference to skip.
        if (copy) scene().destroy(*copy);
    }
    enviromentObjList.clear();
    showTerrain(false);
}

// Clears first, so at most one copy exists, and the old one is gone even when the new template is
// not found.
void ModelController::loadEnviroment(SceneObject* parent, const std::string& type) {
    clearEnviroment();
    showTerrain(!contains(type, "Lite"));
    Ref<SceneObject> source = resources ? resources->objectTemplate("Enviroments/" + type) : Ref<SceneObject>();
    if (!source) return;
    SceneObject& copy = scene().instantiate(*source, parent);
    // Zero relative to the parent, so the copy takes on the root's height, such as -1.5 for "Sea".
    copy.setLocalPosition(glm::vec3(0.0f));
    enviromentObjList.push_back(copy.ref());
}

void ModelController::setSky(size_t index) {
    // An empty array rejects every index, so a scene wired without skies still loads its
    // environments.
    if (index >= skyboxTextures.size()) {
        logLine("sky texture index out of range:", std::to_string(index));
        return;
    }
    RenderSettings* settings = RenderSettings::find(scene());
    if (!settings || !settings->skybox) return;
    // A panorama that does not decode (logged by its slot) leaves the sky as it was.
    if (std::shared_ptr<const Texture> sky = skyboxTextures[index].get()) settings->skybox->setTexture("_Tex", std::move(sky));
}

void ModelController::setGround(size_t index) {
    if (index >= terrainTextures.size()) {
        logLine("terrain texture index out of range:", std::to_string(index));
        return;
    }
    std::shared_ptr<const Texture> ground = terrainTextures[index].get();
    // A ground that yields no texture leaves the terrain's first layer as it was.
    if (terrain && ground) terrain->setFirstLayerTexture(std::move(ground));
}

void ModelController::showTerrain(bool shown) {
    if (terrain) terrain->object().setActive(shown);
}

}  // namespace velmo
