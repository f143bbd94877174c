// Programs kept across contexts (the process's program cache) and the frame resolved by a
// program of the renderer's own: a second renderer on a new context loads the programs the
// first one built, a binary the driver refuses is dropped and the program compiled again,
// and the program resolve gives the blit's picture.
#include <gtest/gtest.h>

#include <GLES3/gl3.h>

#include <cstdlib>

#include "platform/render/frame_target.h"
#include "platform/render/gl_backend.h"
#include "platform/render/program_cache.h"
#include "render_scenes.h"
#include "render_test_support.h"

namespace velmo::render {
namespace {

// The Duck, lit, with the light's shadow, under the default dome: the mesh, shadow and
// background programs and the lighting's.
PixelImage duckFrame() {
    test::RenderRig rig(96, 72);
    if (!rig.start()) return {};
    test::addCamera(*rig.scene, {0, 0.9f, -3.2f}, {0, 0.8f, 0}, CameraClear::solidColor);
    SceneObject& light = rig.scene->createObject("Light");
    light.setEulerAngles({50.0f, 30.0f, 0.0f});
    light.addComponent<Light>().intensity = 2.0f;
    test::importModel(*rig.scene, "Duck.glb");
    rig.frame();
    return rig.frame();
}

int largestDifference(const PixelImage& a, const PixelImage& b) {
    if (a.pixels.size() != b.pixels.size()) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.pixels.size(); ++i) worst = std::max(worst, std::abs(a.pixels[i] - b.pixels[i]));
    return worst;
}

bool binariesOffered() {
    GLint formats = 0;
    glGetIntegerv(GL_NUM_PROGRAM_BINARY_FORMATS, &formats);
    return formats > 0;
}

TEST(ProgramCache, ARendererOnANewContextLoadsWhatTheFirstBuiltAndARefusedBinaryIsCompiledAgain) {
    {
        auto probe = test::headlessOrSkip(8, 8);
        if (!probe) return;
        ASSERT_TRUE(probe->beginFrame(8, 8));
        if (!binariesOffered()) GTEST_SKIP() << "the driver offers no program binary format";
    }
    clearProgramCache();
    const PixelImage first = duckFrame();
    ASSERT_FALSE(first.pixels.empty());
    const ProgramCacheStats built = programCacheStats();
    EXPECT_GE(built.compiled, 5) << "mesh, shadow, background, UI and lighting programs";
    EXPECT_EQ(built.loaded, 0);
    EXPECT_EQ(static_cast<int64_t>(built.entries), built.compiled) << "each one stored";

    // A new renderer on a new context (a host's new surface) builds the same programs.
    const PixelImage second = duckFrame();
    const ProgramCacheStats again = programCacheStats();
    EXPECT_EQ(again.compiled, built.compiled) << "nothing compiled again";
    EXPECT_EQ(again.loaded, built.compiled) << "every program loaded from its binary";
    EXPECT_EQ(largestDifference(first, second), 0) << "the loaded programs draw the same picture";

    // Binaries the driver does not take (another driver's, another version's) are dropped
    // and compiled again, and their new binaries serve the next context.
    spoilProgramCacheForTest();
    const PixelImage third = duckFrame();
    const ProgramCacheStats refused = programCacheStats();
    EXPECT_EQ(refused.refused, built.compiled);
    EXPECT_EQ(refused.compiled, 2 * built.compiled);
    EXPECT_EQ(refused.loaded, again.loaded);
    EXPECT_EQ(largestDifference(first, third), 0);
    const PixelImage fourth = duckFrame();
    EXPECT_EQ(programCacheStats().loaded, again.loaded + built.compiled);
    EXPECT_EQ(largestDifference(first, fourth), 0);
}

// A white triangle over black into a 4x multisampled target, resolved, read back.
Result<PixelImage> resolvedTriangle(DeviceOptions::Resolve mode, bool& byProgram) {
    FrameTarget target(4, mode);
    if (!target.resize(32, 32)) return fail("no frame target");
    byProgram = target.resolvesByProgram();
    static const char* vertex = R"(
void main() {
    vec2 p[3] = vec2[3](vec2(-0.9, -0.8), vec2(0.85, -0.3), vec2(-0.2, 0.9));
    gl_Position = vec4(p[gl_VertexID], 0.0, 1.0);
})";
    static const char* fragment = "out vec4 o;\nvoid main() { o = vec4(1.0, 0.5, 0.25, 1.0); }\n";
    Result<gl::Program> program = buildProgram("", "", vertex, fragment);
    if (!program) return program.error();
    gl::VertexArray vao = gl::VertexArray::make();
    glBindFramebuffer(GL_FRAMEBUFFER, target.drawFramebuffer());
    glViewport(0, 0, 32, 32);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_DEPTH_TEST);
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glUseProgram(program->get());
    glBindVertexArray(vao.get());
    glDrawArrays(GL_TRIANGLES, 0, 3);
    target.resolve();
    return target.read({}, 4);
}

TEST(FrameTarget, AProgramResolveGivesTheBlitsPictureWithItsEdgesAveraged) {
    auto device = test::headlessOrSkip(8, 8);
    if (!device) return;
    ASSERT_TRUE(device->beginFrame(8, 8));
    if (device->samples() < 4) GTEST_SKIP() << "no 4x multisampling";
    bool byProgram = false, byBlit = true;
    Result<PixelImage> program = resolvedTriangle(DeviceOptions::Resolve::automatic, byProgram);
    Result<PixelImage> blit = resolvedTriangle(DeviceOptions::Resolve::blit, byBlit);
    ASSERT_TRUE(program) << program.message();
    ASSERT_TRUE(blit) << blit.message();
    EXPECT_FALSE(byBlit);
    if (!byProgram) GTEST_SKIP() << "this driver's frames are resolved by the blit";
    EXPECT_LE(largestDifference(*program, *blit), 1) << "the same averages, rounded alike or one apart";
    // The edges are mixes of the triangle and the background, not one or the other.
    int partial = 0, inside = 0;
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            const int r = test::pixelAt(*program, x, y).r;
            partial += r > 20 && r < 235;
            inside += r == 255;
        }
    }
    EXPECT_GT(partial, 20);
    EXPECT_GT(inside, 100);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

}  // namespace
}  // namespace velmo::render
