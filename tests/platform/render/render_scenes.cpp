/*
 * Builds small, fixed scenes for rendering tests and the helpers they are put together from. A
 * scene function fills the Scene it is given with cameras, lights, meshes or canvases and draws
 * nothing itself. Geometry comes from quadModel, boxModel or loadModel as shared, constant
 * GltfModels attached with showMesh, or from importModel as a whole object tree, which pose can
 * then freeze at one moment of a clip. No state is kept between calls. The helpers report failures
 * through gtest expectations, so they belong inside a running test.
 */
#include "render_scenes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>

#include <glm/gtc/quaternion.hpp>

#include "platform/assets/model_components.h"
#include "platform/assets/object_template.h"
#include "platform/ui_text.h"
#include "render_test_support.h"
#include "support/test_support.h"

namespace velmo::test {

namespace {
constexpr int kNearest = 9728;  // GL_NEAREST

// Binary mode and the stream-buffer iterators keep every byte as it is, whitespace included. A
// file that cannot be opened gives an empty vector, not an error, so the failure shows up in
// whatever decodes the bytes.
std::vector<uint8_t> fileBytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
}  // namespace

// Returns the component so that a scene can go on to set its culling mask, depth or viewport;
// those keep their defaults otherwise.
Camera& addCamera(Scene& scene, glm::vec3 position, glm::vec3 target, CameraClear clear, glm::vec4 background) {
    SceneObject& object = scene.createObject("Camera");
    object.setPosition(position);
    // Aiming comes after placing, since the direction to the target depends on where the object
    // stands.
    object.lookAt(target);
    Camera& camera = object.addComponent<Camera>();
    camera.clearFlags = clear;
    camera.backgroundColor = background;
    return camera;
}

// Pixels are packed RGBA bytes with no row padding, so pixel (x, y) starts at byte (y * width + x)
// * 4. The scenes below rely on this when they repaint single pixels.
PixelImage solidPicture(int width, int height, glm::u8vec4 colour) {
    PixelImage image;
    image.width = width;
    image.height = height;
    image.channels = 4;
    for (int i = 0; i < width * height; ++i) image.pixels.insert(image.pixels.end(), {colour.r, colour.g, colour.b, colour.a});
    return image;
}

// Makes a 1x1 square centred on the origin, with one mesh, one material and one picture tied
// together by index 0. The picture goes in as PNG bytes, as a glTF file would carry it, so drawing
// the quad also exercises picture decoding.
std::shared_ptr<const GltfModel> quadModel(const PixelImage& picture, Material::AlphaMode mode, bool lit, glm::vec4 factor) {
    auto model = std::make_shared<GltfModel>();
    model->source = "quad";
    MeshPrimitive quad;
    // Made in this world's axes, as the importer makes glTF data: the front (normal -Z, towards
    // a camera at -Z) wound clockwise as seen from there.
    quad.positions = {{-0.5f, -0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 0.0f}, {-0.5f, 0.5f, 0.0f}};
    quad.normals.assign(4, glm::vec3(0.0f, 0.0f, -1.0f));
    // In this left-handed world +X is to the right seen from -Z: u grows to the right.
    quad.texcoords0 = {{0.0f, 1.0f}, {1.0f, 1.0f}, {1.0f, 0.0f}, {0.0f, 0.0f}};
    // Both triangles follow the winding described above. For 0, 2, 1 the edges are (1, 1, 0) and
    // (1, 0, 0), whose cross product is (0, 0, -1), the same way as the normal. Swapping two
    // indices would turn that triangle's front away from the camera.
    quad.indices = {0, 2, 1, 0, 3, 2};
    quad.material = 0;
    Mesh mesh;
    mesh.name = "quad";
    mesh.primitives.push_back(std::move(quad));
    model->meshes.push_back(std::move(mesh));
    Material material;
    material.alphaMode = mode;
    material.unlit = !lit;
    material.baseColorFactor = factor;
    material.metallicFactor = 0.0f;
    material.roughnessFactor = 0.6f;
    material.baseColor.picture = 0;
    // Nearest filtering keeps each texel a flat cell with hard edges when a picture of a few
    // pixels is stretched over the quad.
    material.baseColor.minFilter = kNearest;
    material.baseColor.magFilter = kNearest;
    model->materials.push_back(material);
    Result<std::vector<uint8_t>> png = encodePng(picture);
    // A gtest ASSERT returns without a value, so it can't be used in a function that returns a
    // model; hence EXPECT here and in importModel.
    EXPECT_TRUE(png);
    GltfPicture gltfPicture;
    gltfPicture.name = "quad picture";
    gltfPicture.mimeType = "image/png";
    gltfPicture.picture.name = "quad.png";
    // The picture's info must be read before the next line moves the bytes out of png.
    gltfPicture.picture.info = inspectPicture(*png).value();
    gltfPicture.picture.encoded = SharedBytes(std::move(png.value()));
    model->pictures.push_back(std::move(gltfPicture));
    return model;
}

// Makes a box centred on the origin from six separate faces: 24 vertices and 36 indices. Corners
// are not shared between faces, because each face needs its own flat normal. It has no texture
// coordinates or picture, only the colour factor.
std::shared_ptr<const GltfModel> boxModel(glm::vec3 size, glm::vec4 color) {
    auto model = std::make_shared<GltfModel>();
    model->source = "box";
    MeshPrimitive box;
    const glm::vec3 h = size * 0.5f;
    for (int axis = 0; axis < 3; ++axis) {
        for (float side : {-1.0f, 1.0f}) {
            glm::vec3 n(0.0f);
            n[axis] = side;
            // Two directions across the face; corners in order round it.
            glm::vec3 u(0.0f), v(0.0f);
            // The axes are taken in cyclic order, so u cross v points along +axis: for axis 1 (y),
            // u is z and v is x.
            u[(axis + 1) % 3] = 1.0f;
            v[(axis + 2) % 3] = 1.0f;
            const auto first = static_cast<uint32_t>(box.positions.size());
            for (glm::vec2 c : {glm::vec2(-1, -1), glm::vec2(1, -1), glm::vec2(1, 1), glm::vec2(-1, 1)}) {
                // The corner is found on a cube from -1 to 1 and then scaled by the half size. For
                // size (0.25, 2, 0.25), the top face's first corner is (-1, 1, -1) * (0.125, 1,
                // 0.125) = (-0.125, 1, -0.125).
                box.positions.push_back((n + u * c.x + v * c.y) * h);
                box.normals.push_back(n);
            }
            // Clockwise seen from outside: the cross product of the first two edges points out.
            const glm::vec3 e1 = box.positions[first + 1] - box.positions[first];
            const glm::vec3 e2 = box.positions[first + 2] - box.positions[first];
            // The corners run round u and v in the same order on both sides of an axis, so their
            // cross product points out on the + side and in on the - side. The - side is therefore
            // walked backwards: the first face (side -1, first 0) gives 0, 3, 2 and 0, 2, 1, while
            // the second (side +1, first 4) gives 4, 5, 6 and 4, 6, 7.
            const bool out = glm::dot(glm::cross(e1, e2), n) > 0.0f;
            const uint32_t a = first, b = first + (out ? 1 : 3), c = first + 2, d = first + (out ? 3 : 1);
            box.indices.insert(box.indices.end(), {a, b, c, a, c, d});
        }
    }
    box.material = 0;
    Mesh mesh;
    mesh.name = "box";
    mesh.primitives.push_back(std::move(box));
    model->meshes.push_back(std::move(mesh));
    Material material;
    material.baseColorFactor = color;
    material.metallicFactor = 0.0f;
    material.roughnessFactor = 1.0f;
    model->materials.push_back(material);
    return model;
}

// Goes through the object template reader rather than building objects by hand: it writes a small
// template naming the model, reads it into a temporary scene and copies the result into the
// caller's. The returned root belongs to the caller's scene.
SceneObject& importModel(Scene& scene, const std::string& file, const std::string& animations) {
    std::shared_ptr<const GltfModel> model = loadModel(file);
    // With "Fox.glb" and "Survey" the text becomes {"gltf": "Fox.glb", "components": [{"type":
    // "Animation", "clips": ["Survey"]}]}. The names are pasted in unescaped, so they must not
    // hold quotes or backslashes, and animations is one clip name, not a list.
    std::string text = R"({"gltf": ")" + file + R"(")";
    if (!animations.empty()) text += R"(, "components": [{"type": "Animation", "clips": [")" + animations + R"("]}])";
    text += "}";
    TemplateSources sources;
    // Whatever name the reader asks for, it gets the model loaded above; the captured pointer
    // keeps that model alive while the template is read.
    sources.gltf = [model](std::string_view) -> Result<std::shared_ptr<const GltfModel>> { return model; };
    // The store is needed only while copying: the copy's components share the model.
    Scene store(SceneRole::templates);
    Result<SceneObject*> root = readObjectTemplate(text, file + ".objt", store, sources);
    EXPECT_TRUE(root) << (root ? "" : root.message());
    return scene.instantiate(**root);
}

// Writes the clip's value at the given time straight into the local transforms of the objects it
// animates, with no playback involved. A missing component or clip fails the test and leaves this
// function early, but the caller carries on with the unposed model.
void pose(SceneObject& root, const std::string& clipName, float time) {
    auto* animation = root.getComponent<AnimationClips>();
    ASSERT_NE(animation, nullptr);
    const AnimationClip* clip = animation->clip(clipName);
    ASSERT_NE(clip, nullptr);
    for (const AnimationChannel& channel : clip->channels) {
        // A channel's node is an index into the component's targets; one outside that list has
        // nothing to move and is skipped.
        if (channel.node < 0 || static_cast<size_t>(channel.node) >= animation->targets.size()) continue;
        SceneObject* target = animation->targets[static_cast<size_t>(channel.node)].get();
        // Skipping channels without keys also protects the times.size() - 1 below, which would
        // wrap round at zero.
        if (target == nullptr || channel.times.empty()) continue;
        const auto n = static_cast<size_t>(channel.components);
        // A cubic spline key stores an in-tangent, the value and an out-tangent, each n floats
        // long. For a rotation (n = 4) the stride is 12 and the value lies 4 floats in, so key 2
        // has its value at 2 * 12 + 4 = 28.
        const size_t stride = channel.interpolation == AnimationChannel::Interpolation::cubicSpline ? 3 * n : n;
        const size_t middle = channel.interpolation == AnimationChannel::Interpolation::cubicSpline ? n : 0;
        size_t k = 0;
        while (k + 1 < channel.times.size() && channel.times[k + 1] <= time) ++k;
        // Here k is the last key at or before time, or 0 when time comes before them all. With
        // keys at 0, 0.5 and 1.25 and time 1.0, k is 1, next is 2 and t becomes 0.5 / 0.75, about
        // 0.67. Past the last key next equals k, so the last value holds.
        size_t next = std::min(k + 1, channel.times.size() - 1);
        float t = 0.0f;
        // Step and cubic spline channels keep t at 0 and so take key k's value unchanged; the
        // tangents are not evaluated, so a spline pose is exact only at its keys.
        if (next != k && channel.interpolation == AnimationChannel::Interpolation::linear) {
            // The lower bound matters for a time before the first key: the negative fraction
            // becomes 0 and the first value is used.
            t = std::clamp((time - channel.times[k]) / (channel.times[next] - channel.times[k]), 0.0f, 1.0f);
        }
        const float* a = &channel.values[k * stride + middle];
        const float* b = &channel.values[next * stride + middle];
        switch (channel.path) {
            case AnimationChannel::Path::translation:
                target->setLocalPosition(glm::mix(glm::vec3(a[0], a[1], a[2]), glm::vec3(b[0], b[1], b[2]), t));
                break;
            case AnimationChannel::Path::scale:
                target->setLocalScale(glm::mix(glm::vec3(a[0], a[1], a[2]), glm::vec3(b[0], b[1], b[2]), t));
                break;
            case AnimationChannel::Path::rotation:
                // The channel holds x, y, z, w while glm's constructor takes w first, hence index
                // 3 in front. slerp keeps the blended rotation at unit length and takes the
                // shorter way round.
                target->setLocalRotation(glm::slerp(glm::quat(a[3], a[0], a[1], a[2]), glm::quat(b[3], b[0], b[1], b[2]), t));
                break;
            // Morph weights are left as they are; morphCube sets its own on the mesh filters.
            case AnimationChannel::Path::weights: break;
        }
    }
}

namespace scenes {

void clearSolid(Scene& scene) { addCamera(scene, {0, 0, -1}, {0, 0, 0}, CameraClear::solidColor, {0.2f, 0.6f, 0.4f, 1.0f}); }

// The camera asks for a sky while no texture is given to the settings' skybox, and carries a
// distinct orange background colour.
void clearSkyWithoutTexture(Scene& scene) {
    scene.createObject("RenderSettings").addComponent<RenderSettings>();
    addCamera(scene, {0, 0, -1}, {0, 0, 0}, CameraClear::sky, {0.9f, 0.5f, 0.1f, 1.0f});
}

void texturedQuad(Scene& scene) {
    // A 4x4 checker of red, white, blue and green cells.
    PixelImage checker = solidPicture(4, 4, {0, 0, 0, 255});
    const glm::u8vec4 colours[4] = {{255, 0, 0, 255}, {255, 255, 255, 255}, {0, 0, 255, 255}, {0, 200, 0, 255}};
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            // Each row shifts the colours by two: row 0 is red, white, blue, green and row 1 is
            // blue, green, red, white, after which the pair repeats. Only the colour bytes are
            // written below; alpha stays at the 255 from solidPicture.
            const glm::u8vec4 c = colours[(x + y * 2) % 4];
            uint8_t* p = &checker.pixels[static_cast<size_t>((y * 4 + x) * 4)];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    }
    addCamera(scene, {0, 0, -1.2f}, {0, 0, 0}, CameraClear::solidColor, {0, 0, 0, 1});
    showMesh(scene.createObject("Quad"), quadModel(checker, Material::AlphaMode::opaque));
}

void skyBehindCube(Scene& scene) {
    auto& settings = scene.createObject("RenderSettings").addComponent<RenderSettings>();
    const auto bytes = fileBytes(dataDir() / "render" / "mondello_128.hdr");
    Result<std::shared_ptr<const Texture>> sky = Texture::decodeHdr(bytes, "mondello_128.hdr");
    // On failure this returns before the light, cube and camera exist, so the test that called it
    // is left with an almost empty scene.
    ASSERT_TRUE(sky) << sky.message();
    settings.skybox->setTexture("_Tex", *sky);
    SceneObject& light = scene.createObject("Light");
    light.setEulerAngles({45.0f, 30.0f, 0.0f});
    light.addComponent<Light>().intensity = 2.0f;
    SceneObject& cube = scene.createObject("Cube");
    cube.setEulerAngles({20.0f, 35.0f, 0.0f});
    showMesh(cube, loadModel("Box.glb"));
    addCamera(scene, {0, 0.3f, -2.5f}, {0, 0, 0}, CameraClear::sky);
}

void depthOnlyOverBackground(Scene& scene) {
    // The background camera draws a green square on layer 8, nearer the eye than the cube;
    // the front camera clears depth only, so its cube shows over the square.
    Camera& back = addCamera(scene, {0, 0, -3}, {0, 0, 0}, CameraClear::solidColor, {0.8f, 0.2f, 0.2f, 1.0f});
    // The mask has one bit per layer, so this camera sees layer 8 and nothing else.
    back.cullingMask = 1u << 8;
    // The lower depth makes this camera draw before the front one. The other way round, its colour
    // clear would wipe out the cube.
    back.depth = -1.0f;
    SceneObject& square = scene.createObject("Square");
    square.setLayer(8);
    // The square is 1.5 units from the eye and the cube's centre 3. If the front camera failed to
    // clear depth, the square would hide the part of the cube behind it.
    square.setPosition({0, 0, -1.5f});
    showMesh(square, quadModel(solidPicture(1, 1, {0, 200, 0, 255}), Material::AlphaMode::opaque));
    Camera& front = addCamera(scene, {0, 0, -3}, {0, 0, 0}, CameraClear::depthOnly);
    front.cullingMask = 1u << 0;
    SceneObject& cube = scene.createObject("Cube");
    cube.setEulerAngles({0.0f, 45.0f, 0.0f});
    showMesh(cube, loadModel("Box.glb"));
}

void cullingMask(Scene& scene) {
    Camera& camera = addCamera(scene, {0, 0, -2}, {0, 0, 0}, CameraClear::solidColor, {0.1f, 0.1f, 0.1f, 1.0f});
    // Every layer but 9. The blue quad stands inside the view, so any blue in the picture means
    // that the mask was ignored.
    camera.cullingMask = ~(1u << 9);
    SceneObject& seen = scene.createObject("Seen");
    seen.setPosition({-0.6f, 0, 0});
    showMesh(seen, quadModel(solidPicture(1, 1, {255, 0, 0, 255}), Material::AlphaMode::opaque));
    SceneObject& hidden = scene.createObject("Hidden");
    hidden.setLayer(9);
    hidden.setPosition({0.6f, 0, 0});
    showMesh(hidden, quadModel(solidPicture(1, 1, {0, 0, 255, 255}), Material::AlphaMode::opaque));
}

void viewport(Scene& scene) {
    Camera& left = addCamera(scene, {0, 0, -2}, {0, 0, 0}, CameraClear::solidColor, {0.9f, 0.9f, 0.2f, 1.0f});
    left.viewport = {0.0f, 0.0f, 0.5f, 1.0f};
    Camera& right = addCamera(scene, {0, 0, -2}, {0, 0, 0}, CameraClear::solidColor, {0.2f, 0.2f, 0.9f, 1.0f});
    // Left, bottom, width and height are fractions of the frame: on 96x64 this is 48x32 pixels
    // starting at (48, 16). The strips above and below it belong to neither camera, and the two
    // areas do not overlap.
    right.viewport = {0.5f, 0.25f, 0.5f, 0.5f};
    right.depth = 1.0f;
    showMesh(scene.createObject("Quad"), quadModel(solidPicture(1, 1, {255, 255, 255, 255}), Material::AlphaMode::opaque));
}

void errorText(Scene& scene) {
    addCamera(scene, {0, 0, -1}, {0, 0, 0}, CameraClear::solidColor);
    SceneObject& canvas = scene.createObject("Canvas");
    canvas.addComponent<UiCanvas>().referenceResolution = {96.0f, 64.0f};
    SceneObject& panel = scene.createObject("ErrorPanel", &canvas);
    auto& rect = panel.addComponent<UiRect>();
    // These anchors span 0.9 by 0.5 of the canvas, about 86 by 32 units. Five full-width
    // characters at size 16 take about 80, so the text fits on one line.
    rect.anchorMin = {0.05f, 0.25f};
    rect.anchorMax = {0.95f, 0.75f};
    panel.addComponent<UiImage>().color = {0.05f, 0.05f, 0.05f, 0.9f};
    auto& text = scene.createObject("ErrorText", &panel).addComponent<UiText>();
    // Reads "the file does not exist"; it needs glyphs from beyond the Latin range.
    text.text = "文件不存在";
    text.fontSize = 16.0f;
}

void alphaMaskAndBlend(Scene& scene) {
    addCamera(scene, {0, 0, -2.2f}, {0, 0, 0}, CameraClear::solidColor, {0.0f, 0.0f, 0.0f, 1.0f});
    // Opaque white backdrop.
    SceneObject& back = scene.createObject("Backdrop");
    back.setPosition({0, 0, 1.0f});
    back.setLocalScale({4, 3, 1});
    showMesh(back, quadModel(solidPicture(1, 1, {255, 255, 255, 255}), Material::AlphaMode::opaque));
    // MASK: alpha rises left to right in 8 steps; the cut-off keeps the right half.
    PixelImage ramp = solidPicture(8, 1, {200, 0, 200, 255});
    // The alphas are 16, 48, 80, 112, 144, 176, 208 and 240. None lies near glTF's default cut-off
    // of 0.5 (127.5), so rounding cannot move the edge between columns 3 and 4.
    for (int x = 0; x < 8; ++x) ramp.pixels[static_cast<size_t>(x * 4 + 3)] = static_cast<uint8_t>(x * 32 + 16);
    SceneObject& mask = scene.createObject("Mask");
    mask.setPosition({-0.6f, 0.35f, 0});
    showMesh(mask, quadModel(ramp, Material::AlphaMode::mask));
    // BLEND: a red square nearer than a blue one, listed first; sorting draws blue first.
    SceneObject& red = scene.createObject("Red");
    red.setPosition({0.45f, -0.3f, -0.2f});
    // Red is 2.0 units from the camera plane and blue 2.5, and they overlap on screen. In plain
    // 8-bit arithmetic over white, blue then red gives about (191, 64, 128), while the wrong order
    // gives about (128, 64, 191), so the overlap shows which was drawn first.
    showMesh(red, quadModel(solidPicture(1, 1, {255, 0, 0, 128}), Material::AlphaMode::blend));
    SceneObject& blue = scene.createObject("Blue");
    blue.setPosition({0.75f, -0.1f, 0.3f});
    showMesh(blue, quadModel(solidPicture(1, 1, {0, 0, 255, 128}), Material::AlphaMode::blend));
}

void foxPosed(Scene& scene) {
    // The clip has to be named here too: pose looks it up in the root's AnimationClips, and
    // importModel asks for that component only when it is given a name.
    SceneObject& fox = importModel(scene, "Fox.glb", "Survey");
    pose(fox, "Survey", 1.0f);
    // The turn comes after pose, so a channel that moved the root could not overwrite it.
    fox.setEulerAngles({0.0f, 60.0f, 0.0f});
    SceneObject& light = scene.createObject("Light");
    light.setEulerAngles({40.0f, 20.0f, 0.0f});
    light.addComponent<Light>().intensity = 2.0f;
    // The Fox stands about 80 units tall and 150 long.
    addCamera(scene, {0, 50, -190}, {0, 40, 0}, CameraClear::solidColor, {0.3f, 0.35f, 0.4f, 1.0f});
}

void morphCube(Scene& scene) {
    SceneObject& root = importModel(scene, "AnimatedMorphCube/AnimatedMorphCube.gltf");
    root.setEulerAngles({25.0f, 30.0f, 0.0f});
    // The weights add 0.8 of the first morph target and 0.4 of the second to the base shape. They
    // go on every filter under the root, so it does not matter which node holds the mesh.
    for (MeshFilter* filter : root.getComponentsInChildren<MeshFilter>()) filter->morphWeights = {0.8f, 0.4f};
    SceneObject& light = scene.createObject("Light");
    light.setEulerAngles({30.0f, -20.0f, 0.0f});
    light.addComponent<Light>().intensity = 2.0f;
    // The node scales the 0.02-unit cube by 100.
    addCamera(scene, {0, 0, -6.0f}, {0, 0, 0}, CameraClear::solidColor, {0.1f, 0.1f, 0.15f, 1.0f});
}

void terrain(Scene& scene) {
    SceneObject& ground = scene.createObject("Terrain");
    ground.setPosition({-5, -1, -5});
    Terrain& t = ground.addComponent<Terrain>();
    // 17 samples a side make 16 cells, each 10 / 16 = 0.625 units wide. The loops below must add
    // 17 * 17 = 289 heights and as many weights, with x running fastest.
    t.resolution = 17;
    t.size = {10, 1.5f, 10};
    for (int z = 0; z < 17; ++z) {
        for (int x = 0; x < 17; ++x) {
            // Sine times cosine lies between -1 and 1, so the heights stay within 0 to 1.
            t.heights.push_back(0.5f + 0.5f * std::sin(static_cast<float>(x) * 0.6f) * std::cos(static_cast<float>(z) * 0.5f));
            // Columns 0 to 8 get no weight and 9 to 16 full weight, so the ground changes texture
            // just right of the middle.
            t.weights.emplace_back(x > 8 ? 1.0f : 0.0f, 0.0f, 0.0f);
        }
    }
    PixelImage checker = solidPicture(2, 2, {40, 160, 40, 255});
    // Bytes 4 to 6 are the colour of the second texel of the first row. Only that one of the four
    // turns light grey, so a flipped or turned texture would show.
    checker.pixels[4] = 230;
    checker.pixels[5] = 230;
    checker.pixels[6] = 230;
    t.setFirstLayerTexture(Texture::fromImage(checker, true, TextureSampling{TextureWrap::repeat, TextureWrap::repeat, TextureFilter::nearest}));
    // Added after the first layer's texture is set, so this brown layer is index 1 and layers[0]
    // below is still the checker.
    t.layers.push_back(TerrainLayer{Texture::fromImage(solidPicture(1, 1, {150, 100, 60, 255})), {2.0f, 2.0f}});
    t.layers[0].tileSize = {2.0f, 2.0f};
    SceneObject& light = scene.createObject("Light");
    light.setEulerAngles({50.0f, 30.0f, 0.0f});
    light.addComponent<Light>();
    addCamera(scene, {0, 4, -8}, {0, 0, 0}, CameraClear::solidColor, {0.5f, 0.7f, 0.9f, 1.0f});
}

void uiSprites(Scene& scene) {
    addCamera(scene, {0, 0, -1}, {0, 0, 0}, CameraClear::solidColor, {0, 0, 0, 1});
    SceneObject& canvas = scene.createObject("Canvas");
    canvas.addComponent<UiCanvas>().referenceResolution = {96.0f, 64.0f};
    // Full-screen fill: a 2:1 picture (left half red, right half blue, a white top row)
    // covering the 3:2 screen, cropped at the sides.
    PixelImage wide = solidPicture(8, 4, {255, 0, 0, 255});
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 8; ++x) {
            uint8_t* p = &wide.pixels[static_cast<size_t>((y * 8 + x) * 4)];
            if (x >= 4) p[0] = 0, p[2] = 255;
            // Done after the blue half is painted, so the white row runs across both halves.
            if (y == 0) p[0] = p[1] = p[2] = 255;
        }
    }
    auto& background = scene.createObject("Background", &canvas).addComponent<UiImage>();
    background.sprite = Sprite::make(Texture::fromImage(wide, true, TextureSampling{TextureWrap::clamp, TextureWrap::clamp, TextureFilter::nearest}));
    // On the 96x64 canvas the 2:1 picture grows to 128x64 and loses 16 units at each side. A texel
    // is then 16 units wide, so exactly one column goes from each side and the red and blue still
    // meet at the centre.
    background.fit = UiImageFit::cover;
    // A 16x8 green sprite at its own size with its pivot at its bottom-left corner, placed at
    // the screen's centre.
    SceneObject& icon = scene.createObject("Icon", &canvas);
    auto& rect = icon.addComponent<UiRect>();
    // Equal anchors make a point rather than an area, so the icon's size has to come from the
    // sprite through the native fit: 16x8 units up and right of the centre.
    rect.anchorMin = rect.anchorMax = {0.5f, 0.5f};
    auto& image = icon.addComponent<UiImage>();
    image.sprite = Sprite::make(Texture::fromImage(solidPicture(16, 8, {0, 255, 0, 255})), {0.0f, 0.0f}, 100.0f);
    image.fit = UiImageFit::native;
    // A half-transparent white panel over the bottom-left corner.
    SceneObject& panel = scene.createObject("Panel", &canvas);
    auto& panelRect = panel.addComponent<UiRect>();
    panelRect.anchorMin = {0.0f, 0.0f};
    panelRect.anchorMax = {0.25f, 0.25f};
    panel.addComponent<UiImage>().color = {1.0f, 1.0f, 1.0f, 0.5f};
}

void cameraCanvasBehindMesh(Scene& scene) {
    // The back camera's own canvas fills the screen with a 2:1 picture (orange left, purple
    // right, cropped at the sides) over its clear colour; its green square on layer 8 draws
    // over the picture, and the front camera (depth only) draws the cube over both. A
    // half-white overlay panel sits over everything in the bottom-left corner; a red canvas
    // bound to a disabled camera does not draw at all.
    Camera& back = addCamera(scene, {0, 0, -3}, {0, 0, 0}, CameraClear::solidColor, {0.0f, 0.0f, 0.0f, 1.0f});
    back.cullingMask = 1u << 8;
    back.depth = -1.0f;
    SceneObject& backdrop = scene.createObject("Backdrop", &back.object());
    auto& backdropCanvas = backdrop.addComponent<UiCanvas>();
    backdropCanvas.referenceResolution = {96.0f, 64.0f};
    // Both the mode and the camera are needed to tie this canvas to the back camera; the overlay
    // canvas further down sets neither.
    backdropCanvas.renderMode = UiCanvasMode::camera;
    backdropCanvas.worldCamera = refTo(back);
    PixelImage wide = solidPicture(8, 4, {255, 140, 0, 255});
    for (int y = 0; y < 4; ++y) {
        for (int x = 4; x < 8; ++x) {
            uint8_t* p = &wide.pixels[static_cast<size_t>((y * 8 + x) * 4)];
            p[0] = 128, p[1] = 0, p[2] = 160;
        }
    }
    auto& picture = scene.createObject("Picture", &backdrop).addComponent<UiImage>();
    picture.sprite = Sprite::make(Texture::fromImage(wide, true, TextureSampling{TextureWrap::clamp, TextureWrap::clamp, TextureFilter::nearest}));
    picture.fit = UiImageFit::cover;
    SceneObject& square = scene.createObject("Square");
    square.setLayer(8);
    square.setPosition({0.9f, 0.4f, -1.5f});
    square.setLocalScale(glm::vec3(0.5f));
    showMesh(square, quadModel(solidPicture(1, 1, {0, 200, 0, 255}), Material::AlphaMode::opaque));

    Camera& front = addCamera(scene, {0, 0, -3}, {0, 0, 0}, CameraClear::depthOnly);
    front.cullingMask = 1u << 0;
    SceneObject& cube = scene.createObject("Cube");
    cube.setEulerAngles({0.0f, 45.0f, 0.0f});
    showMesh(cube, loadModel("Box.glb"));

    SceneObject& overlay = scene.createObject("Overlay");
    overlay.addComponent<UiCanvas>().referenceResolution = {96.0f, 64.0f};
    SceneObject& panel = scene.createObject("Panel", &overlay);
    auto& panelRect = panel.addComponent<UiRect>();
    panelRect.anchorMax = {0.25f, 0.25f};
    panel.addComponent<UiImage>().color = {1.0f, 1.0f, 1.0f, 0.5f};

    Camera& off = addCamera(scene, {0, 0, -3}, {0, 0, 0}, CameraClear::nothing);
    off.cullingMask = 0;
    // Depth 5 and sorting order 10 would put the stray canvas on top of everything. If the
    // disabled camera's canvas were drawn after all, its red image would cover the picture.
    off.depth = 5.0f;
    off.setEnabled(false);
    SceneObject& stray = scene.createObject("Stray", &off.object());
    auto& strayCanvas = stray.addComponent<UiCanvas>();
    strayCanvas.renderMode = UiCanvasMode::camera;
    strayCanvas.worldCamera = refTo(off);
    strayCanvas.sortingOrder = 10;
    scene.createObject("Red", &stray).addComponent<UiImage>().color = {1.0f, 0.0f, 0.0f, 1.0f};
}

void propsShadowedOnTerrain(Scene& scene) {
    SceneObject& ground = scene.createObject("Terrain");
    ground.setPosition({-6, 0, -6});
    Terrain& t = ground.addComponent<Terrain>();
    t.size = {12, 1, 12};
    PixelImage checker = solidPicture(2, 2, {60, 150, 60, 255});
    // Bytes 4 to 6 and 8 to 10 are the two texels off the diagonal, which makes a true checker of
    // grey and green.
    checker.pixels[4] = checker.pixels[5] = checker.pixels[6] = 200;
    checker.pixels[8] = checker.pixels[9] = checker.pixels[10] = 200;
    t.setFirstLayerTexture(Texture::fromImage(checker, true, TextureSampling{TextureWrap::repeat, TextureWrap::repeat, TextureFilter::nearest}));
    t.layers[0].tileSize = {2.0f, 2.0f};
    // Copies of two props sharing meshes and materials: they cast on the ground and on each other.
    const auto crate = boxModel({0.8f, 0.8f, 0.8f}, {0.8f, 0.55f, 0.3f, 1.0f});
    const auto post = boxModel({0.25f, 2.0f, 0.25f}, {0.85f, 0.85f, 0.8f, 1.0f});
    SceneObject& props = scene.createObject("Props");
    for (int i = 0; i < 9; ++i) {
        SceneObject& o = scene.createObject("prop", &props);
        const bool tall = i % 3 == 1;
        // Nine props stand in three columns and three rows, with posts in the middle column. The y
        // values are half the heights (2.0 and 0.8), so all of them rest on the ground at 0. For i
        // = 4 the post stands at (0, 1, 0.5), turned by 80 degrees.
        o.setPosition({static_cast<float>(i % 3) * 2.2f - 2.2f, tall ? 1.0f : 0.4f, static_cast<float>(i / 3) * 2.0f - 1.5f});
        o.setEulerAngles({0.0f, static_cast<float>(i) * 20.0f, 0.0f});
        showMesh(o, tall ? post : crate);
    }
    SceneObject& light = scene.createObject("Light");
    light.setEulerAngles({35.0f, 40.0f, 0.0f});
    light.addComponent<Light>().intensity = 2.0f;
    addCamera(scene, {0, 6, -8}, {0, 0, 0.5f}, CameraClear::solidColor, {0.5f, 0.7f, 0.9f, 1.0f});
}

void foxContactShadow(Scene& scene) {
    SceneObject& holder = scene.createObject("Holder");
    holder.addComponent<ContactShadow>();
    SceneObject& fox = importModel(scene, "Fox.glb", "Survey");
    // The ContactShadow sits on the holder, and this parent link is all that ties the Fox to it.
    // The scene has no ground mesh, so a dark patch beneath the Fox cannot be the light's shadow
    // falling on a floor.
    fox.setParent(&holder);
    pose(fox, "Survey", 1.0f);
    fox.setEulerAngles({0.0f, 60.0f, 0.0f});
    SceneObject& light = scene.createObject("Light");
    light.setEulerAngles({50.0f, -30.0f, 0.0f});
    light.addComponent<Light>().intensity = 2.0f;
    // Above the Fox (about 80 units tall, 150 long) and in front of it.
    addCamera(scene, {30, 110, -170}, {0, 25, 0}, CameraClear::solidColor, {0.55f, 0.6f, 0.65f, 1.0f});
}

}  // namespace scenes
}  // namespace velmo::test
