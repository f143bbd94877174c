// The renderer's thin layer over OpenGL ES 3: programs compiled and linked once, a per-frame
// uniform stream, and a cache of the GL state a draw needs, so that each draw issues only
// the calls that change something.
//
//   buildProgram()   compiles and links a program from a define block and two sources (or
//                    loads it from the binary the process kept of it, program_cache.h);
//                    bindProgramSlots() binds its uniform blocks to the fixed binding points
//                    (BlockBinding) and its samplers to the fixed texture units (TextureUnit)
//                    once, after the link. Nothing is looked up by name after that.
//   UniformStream    the frame's uniform data (camera, material and object records, joint
//                    palettes) written on the CPU while the passes are planned, uploaded in
//                    one call before anything is drawn; draws bind ranges of it by offset.
//   GlState          the bound program, vertex array, framebuffer, textures per unit, uniform
//                    block ranges and fixed-function state; set*() calls GL only on a change.
//                    invalidate() forgets everything after code that changed GL state behind
//                    its back (the sky prefilter, uploads).
//
// Internal to the renderer. Thread safety: the render thread, with the context current.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/render/gl.h"
#include "platform/result.h"

namespace velmo::render {

// Uniform block binding points shared by every program.
enum BlockBinding : GLuint { blockFrame = 0, blockMaterial = 1, blockObjects = 2, blockJoints = 3, blockCount };

// Texture units of the mesh programs (samplers are bound to these at link time).
enum TextureUnit : int {
    unitBaseColor = 0, unitMetallicRoughness, unitNormal, unitOcclusion, unitEmissive,
    unitIblBrdf, unitIblSpecular, unitLayer1, unitLayer2, unitLayer3, unitShadowMap, unitTransmission,
    unitCount,
    unitUpload = 15,  // uploads bind here, where no draw looks
};

// Sampler names and the units they take; a program binds the ones it declares.
struct SamplerUnit {
    const char* name;
    int unit;
};

// `defines` go after the version line; both stages get `common` first.
Result<gl::Program> buildProgram(const std::string& defines, const char* common, const char* vertex, const char* fragment);
// The same from the two stages' whole texts (version line included). Both go through the
// process's program cache (program_cache.h): a program built before, in this context or an
// earlier one of the same driver, is loaded from its binary instead of compiled.
Result<gl::Program> buildProgramFromText(const std::string& vertexText, const std::string& fragmentText);
// Binds the named uniform blocks and samplers of a linked program (absent ones are skipped).
void bindProgramSlots(GLuint program, const std::vector<SamplerUnit>& samplers);

class UniformStream {
public:
    // `alignment`: GL_UNIFORM_BUFFER_OFFSET_ALIGNMENT; `tail`: bytes kept readable after the
    // last record, so a range as large as the largest block may start at any record.
    void reset(size_t alignment, size_t tail);
    // Room for `bytes` at an aligned offset; returns the offset.
    uint32_t allocate(size_t bytes);
    template <class T>
    uint32_t push(const T& value) {
        const uint32_t offset = allocate(sizeof(T));
        write(offset, &value, sizeof(T));
        return offset;
    }
    // Contiguous records without alignment between them (instances of one draw).
    template <class T>
    T* records(size_t count, uint32_t& offset) {
        offset = allocate(sizeof(T) * count);
        return reinterpret_cast<T*>(data_.data() + offset);
    }
    void write(uint32_t offset, const void* bytes, size_t size);
    size_t size() const { return used_; }
    // Uploads what was written this frame (GL devices only).
    void upload();
    GLuint buffer() const { return buffer_.get(); }

private:
    std::vector<uint8_t> data_;
    size_t used_ = 0, alignment_ = 256, tail_ = 0;
    gl::Buffer buffer_;
};

enum class Blend : uint8_t {
    off,
    over,     // straight alpha over what is there (alpha accumulates)
    maximum,  // the larger of source and destination (contact-shadow darkness)
};

// Fixed-function state a draw wants.
struct PipelineState {
    bool depthTest = true;
    bool depthWrite = true;
    Blend blend = Blend::off;
    bool cull = true;            // back faces
    bool frontClockwise = true;  // which winding faces the viewer
    bool colorWrite = true;
    bool polygonOffset = false;  // shadow casters: slope-scaled depth bias
    bool operator==(const PipelineState&) const = default;
};

// Flat drawing over what is there: no depth test or writes, no culling (backgrounds, UI,
// full-screen passes).
inline PipelineState flatPipeline(Blend blend = Blend::off) {
    PipelineState p;
    p.depthTest = false;
    p.depthWrite = false;
    p.cull = false;
    p.blend = blend;
    return p;
}

class GlState {
public:
    void invalidate();
    void useProgram(GLuint program);
    void bindVertexArray(GLuint vao);
    void bindFramebuffer(GLuint framebuffer);
    void viewport(int x, int y, int w, int h);
    void bindTexture(int unit, GLenum target, GLuint texture);
    void bindRange(GLuint binding, GLuint buffer, uint32_t offset, uint32_t size);
    void pipeline(const PipelineState& state);

private:
    GLuint program_ = ~0u, vao_ = ~0u, framebuffer_ = ~0u;
    std::array<int, 4> viewport_{-1, -1, -1, -1};
    std::array<GLuint, unitCount> textures_{};
    std::array<GLenum, unitCount> targets_{};
    struct Range {
        GLuint buffer = ~0u;
        uint32_t offset = 0, size = 0;
    };
    std::array<Range, blockCount> ranges_{};
    PipelineState pipeline_;
    bool pipelineKnown_ = false;
};

}  // namespace velmo::render
