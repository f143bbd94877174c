// Small scenes for the renderer's pixel tests (and the Fox for the GPU memory test), built
// in code from fixtures in tests/data.
#pragma once

#include <memory>
#include <string>

#include "platform/assets/gltf_model.h"
#include "platform/assets/picture.h"
#include "platform/render/components.h"
#include "platform/scene.h"

namespace velmo::test {

// A camera object at `position` looking at `target`.
Camera& addCamera(Scene& scene, glm::vec3 position, glm::vec3 target, CameraClear clear,
                  glm::vec4 background = {0.2f, 0.3f, 0.5f, 1.0f});

// A glTF model of one square (side 1, facing -Z, in the XY plane) with one material showing
// `picture` (nearest sampling unless told) and the given alpha mode; unlit unless `lit`.
std::shared_ptr<const GltfModel> quadModel(const PixelImage& picture, Material::AlphaMode mode, bool lit = false,
                                           glm::vec4 factor = glm::vec4(1.0f));
// A lit box of `size` centred on its origin (one mesh, one material of that base colour,
// rough and not metallic), wound for this world: front faces clockwise seen from outside.
std::shared_ptr<const GltfModel> boxModel(glm::vec3 size, glm::vec4 color = glm::vec4(1.0f));
// A solid-colour picture.
PixelImage solidPicture(int width, int height, glm::u8vec4 colour);

// Imports a glTF file of tests/data/gltf as a tree of scene objects under a new root.
SceneObject& importModel(Scene& scene, const std::string& file, const std::string& animations = "");
// Sets every node the clip animates to the clip's value at `time` (linear keys; step keys
// hold; cubic-spline keys use their values).
void pose(SceneObject& root, const std::string& clip, float time);

namespace scenes {
void clearSolid(Scene& scene);
void clearSkyWithoutTexture(Scene& scene);
void texturedQuad(Scene& scene);
void skyBehindCube(Scene& scene);
void depthOnlyOverBackground(Scene& scene);
void cullingMask(Scene& scene);
void viewport(Scene& scene);
void errorText(Scene& scene);
void alphaMaskAndBlend(Scene& scene);
void foxPosed(Scene& scene);
void morphCube(Scene& scene);
void terrain(Scene& scene);
void uiSprites(Scene& scene);
void cameraCanvasBehindMesh(Scene& scene);
void propsShadowedOnTerrain(Scene& scene);
void foxContactShadow(Scene& scene);
}  // namespace scenes

}  // namespace velmo::test
