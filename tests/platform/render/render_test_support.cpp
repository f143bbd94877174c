/*
 * Gives renderer tests a device and scene to draw with, and judges the pictures that come back. A
 * RenderRig is constructed, start() attaches a renderer to its scene, and each frame() then steps
 * the scene and reads the result. The picture goes to pixelAt() for single pixels, or to
 * matchesReference(), which compares it with a stored PNG or rewrites that PNG. Failed comparisons
 * and keepPicture() write into the same output folder, chosen by an environment variable.
 */
#include "render_test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "platform/assets/model_components.h"
#include "support/test_support.h"

namespace velmo::test {

// ADD_FAILURE marks the test failed but does not leave it, so the caller gets null and must check
// for it before using the device.
std::unique_ptr<render::RenderDevice> headlessOrSkip(int width, int height) {
    render::DeviceOptions options;
    options.width = width;
    options.height = height;
    Result<std::unique_ptr<render::RenderDevice>> device = render::createHeadlessDevice(options);
    if (!device) {
        ADD_FAILURE() << "no headless EGL device: " << device.message();
        return nullptr;
    }
    return std::move(device.value());
}

// The scene is built on `clock`, which is declared before it and so already exists here. A failed
// headless device leaves `device` null, which start() turns into false.
RenderRig::RenderRig(int width, int height, bool null)
    : device(null ? render::createNullDevice(width, height) : headlessOrSkip(width, height)),
      scene(std::make_unique<Scene>(SceneRole::live, clock)) {
    scene->screen() = ScreenSize{width, height};
}

// The renderer was created on the scene and the device, so it goes first. The device and the clock
// follow as ordinary members after this body.
RenderRig::~RenderRig() {
    renderer.reset();
    scene.reset();
}

bool RenderRig::start() {
    if (!device) return false;
    Result<std::unique_ptr<render::Renderer>> made = render::Renderer::create(*device, *scene);
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function returning bool. The message is read only on failure.
    EXPECT_TRUE(made) << (made ? "" : made.message());
    if (made) renderer = std::move(made.value());
    return renderer != nullptr;
}

// Needs a start() that returned true. The step makes the renderer draw, so its statistics and
// pixels are read only afterwards. A device that draws no pixels, such as the null one, yields an
// empty picture.
PixelImage RenderRig::frame() {
    scene->step(1.0 / 60.0);
    EXPECT_EQ(renderer->lastFrame().glErrors, 0);
    if (!device->drawsPixels()) return {};
    Result<PixelImage> image = renderer->readFrame();
    EXPECT_TRUE(image) << (image ? "" : image.message());
    return image ? std::move(image.value()) : PixelImage{};
}

std::shared_ptr<const GltfModel> loadModel(const std::string& name) {
    const std::filesystem::path path = dataDir() / "gltf" / name;
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::filesystem::path folder = path.parent_path();
    // The loader calls this back for files the model refers to by URI, which are looked up beside
    // the model itself. A file that does not open becomes an error result instead of empty data.
    Result<std::shared_ptr<const GltfModel>> model = loadGltf(bytes, name, [folder](const std::string& uri) -> Result<std::vector<uint8_t>> {
        std::ifstream file(folder / uri, std::ios::binary);
        if (!file) return fail("no ", uri);
        return std::vector<uint8_t>((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    });
    if (!model) {
        ADD_FAILURE() << model.message();
        return nullptr;
    }
    return model.value();
}

void showMesh(SceneObject& object, const std::shared_ptr<const GltfModel>& model, int mesh) {
    auto& filter = object.addComponent<MeshFilter>();
    filter.model = model;
    // This shared_ptr points at the mesh but shares ownership of the whole model, so the mesh
    // stays valid as long as the filter holds it and nothing is copied. The index is not checked
    // and must be within the model's meshes.
    filter.mesh = std::shared_ptr<const Mesh>(model, &model->meshes[static_cast<size_t>(mesh)]);
}

Rgba pixelAt(const PixelImage& image, int x, int y) {
    // Rows are stored top to bottom without padding. With width 96 and 4 channels, pixel (2, 1)
    // starts at (1 * 96 + 2) * 4 = 392. Coordinates must lie inside the picture, and a picture
    // without a fourth channel reads as opaque.
    const size_t i = (static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x)) *
                     static_cast<size_t>(image.channels);
    return {image.pixels[i], image.pixels[i + 1], image.pixels[i + 2], image.channels == 4 ? image.pixels[i + 3] : 255};
}

namespace {

std::filesystem::path outputDir() {
    // A variable that is set but empty counts as unset.
    const char* out = std::getenv("VELMO_TEST_OUTPUT");
    return out != nullptr && *out != 0 ? std::filesystem::path(out) : std::filesystem::current_path();
}

bool writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out);
}

}  // namespace

::testing::AssertionResult matchesReference(const PixelImage& actual, const std::string& name, int tolerance,
                                            int outliers) {
    const std::filesystem::path reference = dataDir() / "render" / (name + ".png");
    const char* update = std::getenv("VELMO_UPDATE_REFERENCES");
    // Only the exact value "1" rewrites; the comparison is then skipped and the test passes once
    // the file is written.
    if (update != nullptr && std::string(update) == "1") {
        Result<std::vector<uint8_t>> png = encodePng(actual);
        if (!png) return ::testing::AssertionFailure() << "cannot encode " << name << ": " << png.message();
        std::filesystem::create_directories(reference.parent_path());
        if (!writeFile(reference, *png)) return ::testing::AssertionFailure() << "cannot write " << reference;
        return ::testing::AssertionSuccess() << "updated " << reference;
    }
    std::ifstream in(reference, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Decoded with the channel count of `actual`, since the loop below uses one index for both
    // pixel buffers.
    Result<PixelImage> expected = decodePicture(bytes, reference.string(), actual.channels);
    // Writing the pictures is best effort: one that cannot be encoded or written is just left out
    // of the message, and the mismatch is still reported.
    auto report = [&](const std::string& why, const PixelImage* difference) {
        const std::filesystem::path dir = outputDir();
        std::string written;
        if (Result<std::vector<uint8_t>> png = encodePng(actual); png && writeFile(dir / (name + ".actual.png"), *png)) {
            written += " actual: " + (dir / (name + ".actual.png")).string();
        }
        if (difference != nullptr) {
            if (Result<std::vector<uint8_t>> png = encodePng(*difference);
                png && writeFile(dir / (name + ".diff.png"), *png)) {
                written += " difference: " + (dir / (name + ".diff.png")).string();
            }
        }
        return ::testing::AssertionFailure() << name << ": " << why << ";" << written
                                             << " (scripts/update-reference-images regenerates the references)";
    };
    if (!expected) return report("no usable reference (" + expected.message() + ")", nullptr);
    // Must come before the pixel loop, which walks both buffers by the size of `actual`.
    if (expected->width != actual.width || expected->height != actual.height) {
        return report("size " + std::to_string(actual.width) + "x" + std::to_string(actual.height) + " differs from the reference's " +
                          std::to_string(expected->width) + "x" + std::to_string(expected->height),
                      nullptr);
    }
    PixelImage difference = actual;
    int bad = 0, worst = 0;
    const size_t channels = static_cast<size_t>(actual.channels);
    for (size_t i = 0; i < actual.pixels.size(); i += channels) {
        int d = 0;
        // A pixel's difference is that of its worst channel, not a sum: channels off by 3, 9 and 0
        // give 9, which is beyond a tolerance of 8.
        for (size_t c = 0; c < channels; ++c) d = std::max(d, std::abs(int(actual.pixels[i + c]) - int(expected->pixels[i + c])));
        worst = std::max(worst, d);
        if (d > tolerance) ++bad;
        for (size_t c = 0; c < channels; ++c) {
            // Differences are shown as grey, four times stronger so that small ones are visible:
            // 10 becomes 40, and 64 or more becomes 255. Alpha is forced opaque, or matching
            // pixels would be transparent.
            difference.pixels[i + c] = c == 3 ? 255 : static_cast<uint8_t>(std::min(255, d * 4));
        }
    }
    if (bad > outliers) {
        return report(std::to_string(bad) + " pixels differ by more than " + std::to_string(tolerance) + " (worst " +
                          std::to_string(worst) + ")",
                      &difference);
    }
    return ::testing::AssertionSuccess();
}

// A failure comes back as text in place of the path, so the result can go straight into a test
// message.
std::string keepPicture(const PixelImage& image, const std::string& name) {
    const std::filesystem::path path = outputDir() / (name + ".png");
    Result<std::vector<uint8_t>> png = encodePng(image);
    if (!png || !writeFile(path, *png)) return "(not written)";
    return path.string();
}

}  // namespace velmo::test
