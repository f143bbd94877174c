// Helpers of the renderer's tests: a headless device shared by a test, building small
// scenes, and comparing frames with reference pictures in tests/data/render/.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/assets/gltf_model.h"
#include "platform/assets/picture.h"
#include "platform/clock.h"
#include "platform/render/device.h"
#include "platform/render/renderer.h"
#include "platform/scene.h"
#include "platform/scene_object.h"

namespace velmo::test {

// A headless EGL device (skips the test when EGL cannot give one).
std::unique_ptr<render::RenderDevice> headlessOrSkip(int width, int height);

// A scene on a manual clock, a device (headless EGL, or the null device) and, once start()
// made it, a renderer drawing the scene; torn down renderer first.
struct RenderRig {
    RenderRig(int width, int height, bool null = false);
    ~RenderRig();
    bool start();
    // One frame stepped; the frame read back (GL devices).
    PixelImage frame();
    const render::FrameStats& stats() const { return renderer->lastFrame(); }

    ManualClock clock;
    std::unique_ptr<render::RenderDevice> device;
    std::unique_ptr<Scene> scene;
    std::unique_ptr<render::Renderer> renderer;
};

// A glTF model from tests/data/gltf (fails the test when it does not load).
std::shared_ptr<const GltfModel> loadModel(const std::string& name);

// Adds a MeshFilter for mesh `mesh` of `model` to `object`.
void showMesh(SceneObject& object, const std::shared_ptr<const GltfModel>& model, int mesh = 0);

// The RGBA pixel at (x, y) from the top-left.
struct Rgba {
    int r, g, b, a;
};
Rgba pixelAt(const PixelImage& image, int x, int y);

// Writes `image` as <name>.png into the test output folder (VELMO_TEST_OUTPUT or the working
// folder), for a person to look at when a property test fails; returns the path.
std::string keepPicture(const PixelImage& image, const std::string& name);

// Compares `actual` with tests/data/render/<name>.png: every channel of every pixel within
// `tolerance`, allowing `outliers` pixels beyond it (edges rasterised a little differently).
// With VELMO_UPDATE_REFERENCES=1 in the environment the reference is rewritten instead. On a
// mismatch the actual and a difference picture are written to the test's output folder
// (VELMO_TEST_OUTPUT or the working folder) and the message names them.
::testing::AssertionResult matchesReference(const PixelImage& actual, const std::string& name, int tolerance = 8,
                                            int outliers = 0);

}  // namespace velmo::test
