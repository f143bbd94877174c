// Image-based lighting: the light a sky gives lit surfaces, made ready for the mesh shader
// once each time the sky changes. Internal to the renderer.
//
// What it holds (GPU objects it owns):
// - a specular cube map: the sky's radiance prefiltered with the GGX lobe, one mip level per
//   perceptual roughness step, level k for roughness k / specularMaxLod(): for a panorama
//   256 x 256 a face (the mirror, roughness 0) down to 8 x 8 (roughness 1);
// - the irradiance as nine spherical-harmonic coefficients (real SH up to l = 2, in world
//   axes, already convolved with the cosine lobe and divided by pi: evaluated at a normal
//   they give the light a white Lambertian surface reflects);
// - the split-sum table (32 x 32, RG16F): scale and bias on f0 of the GGX specular
//   directional albedo, by (n.v, roughness), with height-correlated Smith visibility;
//   shipped precomputed (ibl_split_sum_table.h, from computeSplitSumTable with 16384
//   samples: a start-up could only afford a few hundred, 2 % off).
// The mesh fragment shader declares shaders::kAmbientLight (ibl_shaders.h) and calls its
// ambientLight(); the renderer binds specularCube() and brdfTable() to the samplers
// u_iblSpecular and u_iblBrdf and puts sh(), specularMaxLod() and the sky's turn in the
// mesh programs' Frame block (mesh_programs.h).
//
// Building:
// - create(): uploads the table and the default lighting, a soft grey studio dome (bright
//   above, darker below; its radiance is defaultDomeRadiance()), computed on the CPU in
//   about a millisecond: no program is built or run until a real sky comes.
// - usePanorama(): a sky on the GPU (an equirectangular 2D texture with mipmaps, row 0
//   straight up, u = 0.5 along +Z, u = 0.75 along +X) becomes the specular levels in one
//   pass of one program (built on first use) into a scratch atlas: the mirror level reads
//   the panorama's mip that matches a face texel, the others importance-sample the GGX lobe
//   with filtered sampling (each sample reads the mip whose texels cover the solid angle it
//   stands for); the atlas is copied into the cube's faces. The same pass draws six 16 x 16
//   faces of the sky, read back to the CPU for the SH. A panorama without mipmaps works,
//   but its rough levels then sparkle with small bright spots.
// - useDefaultDome() goes back to the dome (kept, so this costs nothing).
// Cube map directions are world directions (platform/world_axes.h: left-handed, +Y up, +Z
// forward, and the panorama's layout); a sky's turn about +Y is applied when the maps are
// read (the Frame block's turn), not built in.
//
// Precision: the cubes are RGBA16F where float colour buffers can be rendered, else sRGB
// 8-bit, which clips the sky's light at 1.
//
// GL state: usePanorama() leaves the framebuffer binding at 0 and changes the viewport, the
// program, the vertex array, texture unit 0's bindings and the pixel pack alignment; depth
// test, blending, culling and scissor are left off. Thread safety: the render thread with
// the context current, like every GL call. Failures: create() fails when the table or the
// dome cannot be uploaded; usePanorama() returns an error (and the lighting stays as it
// was) when its programs do not build or the panorama is empty.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "platform/render/gl.h"
#include "platform/result.h"

namespace velmo::render {

using ProgramBuilder = std::function<Result<gl::Program>(const std::string& defines, const char* vertex,
                                                         const char* fragment)>;

using ShCoefficients = std::array<glm::vec3, 9>;

// The split-sum table for `samples` GGX samples a texel: kBrdfSize^2 texels of RG half
// floats, row by row of rising roughness j / (kBrdfSize - 1), n.v = i / (kBrdfSize - 1)
// across (0 taken as 0.001). And the table the renderer ships, made by it.
std::vector<uint16_t> computeSplitSumTable(int samples);
std::span<const uint16_t> shippedSplitSumTable();

// The studio dome's radiance in a direction (unit vector, world axes).
glm::vec3 defaultDomeRadiance(const glm::vec3& direction);

class ImageLighting {
public:
    // `floatTargets`: the context can render to RGBA16F. `build` compiles and links a program
    // (the renderer's builder, which adds the common GLSL piece); without one, usePanorama()
    // fails and the dome stays.
    static Result<ImageLighting> create(bool floatTargets, ProgramBuilder build);

    Status usePanorama(GLuint texture, int width, int height);
    void useDefaultDome();

    GLuint specularCube() const { return usingDome_ ? dome_.get() : sky_.get(); }
    GLuint brdfTable() const { return brdf_.get(); }
    float specularMaxLod() const { return static_cast<float>(kLevels - 1); }
    const ShCoefficients& sh() const { return usingDome_ ? domeSh_ : skySh_; }
    bool usingDefaultDome() const { return usingDome_; }

    static constexpr int kSkyFaceSize = 256;
    static constexpr int kLevels = 6;  // 256 .. 8 for a sky; the dome has 32 .. 1
    static constexpr int kBrdfSize = 32;

private:
    ImageLighting() = default;
    Status programs();

    bool floatTargets_ = false;
    ProgramBuilder build_;
    struct PrefilterProgram {
        gl::Program program;
        GLint panorama = -1, origin = -1, faceSize = -1, roughness = -1, lod = -1, panoramaSize = -1,
              panoramaMaxLod = -1, sampleCount = -1;
    } prefilter_;
    bool programsFailed_ = false;
    gl::VertexArray emptyVao_;
    gl::Texture brdf_, dome_, sky_;
    ShCoefficients domeSh_{}, skySh_{};
    bool usingDome_ = true;
};

}  // namespace velmo::render
