// The model view's environment parts, made once when the module's scene is built:
//   Terrain           the outdoor ground, 100 x 100 units from (-50, 0, -50): level within
//                     about 30 units of the origin, rising to low hills behind the model and
//                     to its sides, level toward the horizon in front of it (so the sea runs
//                     out to the horizon); hidden until an outdoor environment shows it
//   EnviromentObject  the environment root, active (the scene starts in 3D mode)
// and the viewer's texture arrays: sky panoramas "Skies/Sky0.jpg" .. "Skies/Sky5.jpg" and
// ground textures "Grounds/Ground0.jpg" .. "Grounds/Ground5.jpg" of the built-in resources,
// each decoded when an environment first asks for it (TextureSource).
//
// addEnvironmentParts wires `viewer` (call it before the controller is attached: creation
// reads the wiring). Thread safety: main thread only. Nothing fails: without resources
// the arrays stay empty and every environment shows nothing.
#pragma once

#include <memory>

namespace velmo {

class BuiltInResources;
class ModelController;
class Scene;
class SceneObject;
class Terrain;

inline constexpr int kSkyCount = 6;
inline constexpr int kGroundCount = 6;

void addEnvironmentParts(Scene& scene, SceneObject* parent, ModelController& viewer, std::shared_ptr<BuiltInResources> resources);

// The ground's shape (heights, size, resolution, texture tiling); the module's terrain
// uses it, benchmarks and tools that show environments without a module can too.
void shapeEnvironmentTerrain(Terrain& terrain);

}  // namespace velmo
