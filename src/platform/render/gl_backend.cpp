/*
 * Builds shader programs, gathers a frame's uniform data for a single upload, and filters out GL
 * state calls that would change nothing. A program comes from the cache or is compiled and linked,
 * then gets its fixed slots. UniformStream goes through reset(), allocations and writes, and
 * upload(), after which draws bind ranges of its buffer through GlState. GlState compares against
 * its own copy of the state, so that copy must be invalidated after GL calls made around it.
 */
#include "platform/render/gl_backend.h"

#include <algorithm>
#include <cstring>

#include "platform/render/program_cache.h"

namespace velmo::render {
namespace {

// The shader is owned from the start, so the failure return deletes it too. The error carries the
// first part of the driver's log, up to 2047 characters.
Result<gl::Shader> compile(GLenum stage, const std::string& source) {
    gl::Shader shader = gl::Shader::adopt(glCreateShader(stage));
    const char* text = source.c_str();
    glShaderSource(shader.get(), 1, &text, nullptr);
    glCompileShader(shader.get());
    GLint ok = 0;
    glGetShaderiv(shader.get(), GL_COMPILE_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetShaderInfoLog(shader.get(), sizeof log, nullptr, log);
        return fail(stage == GL_VERTEX_SHADER ? "vertex shader does not compile: " : "fragment shader does not compile: ",
                    log);
    }
    return shader;
}

}  // namespace

Result<gl::Program> buildProgram(const std::string& defines, const char* common, const char* vertex, const char* fragment) {
    // GLSL wants the version directive before everything else, so the defines can only follow it.
    const std::string head = "#version 300 es\nprecision highp float;\nprecision highp int;\n" + defines;
    return buildProgramFromText(head + common + vertex, head + common + fragment);
}

Result<gl::Program> buildProgramFromText(const std::string& vertexText, const std::string& fragmentText) {
    const ProgramKey key = programKey(vertexText, fragmentText);
    gl::Program program = gl::Program::make();
    // On a hit nothing is compiled. On a miss the same, still empty program object goes on to be
    // linked below.
    if (loadCachedProgram(program.get(), key)) return program;
    Result<gl::Shader> vs = compile(GL_VERTEX_SHADER, vertexText);
    if (!vs) return vs.error();
    Result<gl::Shader> fs = compile(GL_FRAGMENT_SHADER, fragmentText);
    if (!fs) return fs.error();
    glAttachShader(program.get(), vs->get());
    glAttachShader(program.get(), fs->get());
    // Has to be set before the link to have an effect on it; it tells the driver that the binary
    // will be asked for.
    glProgramParameteri(program.get(), GL_PROGRAM_BINARY_RETRIEVABLE_HINT, GL_TRUE);
    glLinkProgram(program.get());
    GLint ok = 0;
    glGetProgramiv(program.get(), GL_LINK_STATUS, &ok);
    if (!ok) {
        char log[2048] = {};
        glGetProgramInfoLog(program.get(), sizeof log, nullptr, log);
        return fail("program does not link: ", log);
    }
    noteBuiltProgram(program.get(), key);
    // The two shader owners delete their shaders on return. GL keeps an attached shader until its
    // program goes, so the program is not affected.
    return program;
}

void bindProgramSlots(GLuint program, const std::vector<SamplerUnit>& samplers) {
    // The order must match BlockBinding, since the array index is used as the binding point.
    static const char* const blocks[blockCount] = {"Frame", "Material", "Objects", "Joints"};
    for (GLuint binding = 0; binding < blockCount; ++binding) {
        const GLuint index = glGetUniformBlockIndex(program, blocks[binding]);
        if (index != GL_INVALID_INDEX) glUniformBlockBinding(program, index, binding);
    }
    // glUniform1i() writes to the current program, so this one has to be in use first. It stays in
    // use afterwards, without GlState knowing.
    glUseProgram(program);
    for (const SamplerUnit& sampler : samplers) {
        const GLint location = glGetUniformLocation(program, sampler.name);
        if (location >= 0) glUniform1i(location, sampler.unit);
    }
}

// --- uniform stream ----------------------------------------------------------------------

void UniformStream::reset(size_t alignment, size_t tail) {
    // The floor of 16 also keeps the division in allocate() away from zero. The CPU and GL buffers
    // are kept for reuse.
    alignment_ = std::max<size_t>(alignment, 16);
    tail_ = tail;
    used_ = 0;
}

uint32_t UniformStream::allocate(size_t bytes) {
    // Rounds up to the next multiple: with an alignment of 256, used_ = 100 gives offset 256,
    // while used_ = 256 stays at 256.
    const size_t offset = (used_ + alignment_ - 1) / alignment_ * alignment_;
    used_ = offset + bytes;
    // Growing at least doubles the storage, so a frame of many small records rarely reallocates. A
    // resize can move the data: a pointer from records() holds only until the next allocate(),
    // whereas offsets stay good.
    if (data_.size() < used_ + tail_) data_.resize(std::max(used_ + tail_, data_.size() * 2));
    return static_cast<uint32_t>(offset);
}

void UniformStream::write(uint32_t offset, const void* bytes, size_t size) {
    std::memcpy(data_.data() + offset, bytes, size);
}

void UniformStream::upload() {
    if (!buffer_) buffer_ = gl::Buffer::make();
    glBindBuffer(GL_UNIFORM_BUFFER, buffer_.get());
    // A fresh store each frame: the driver need not wait for the last frame's draws.
    const size_t total = used_ + tail_;
    // The store includes the tail, so a full-sized block range starting at the last record still
    // lies inside the buffer. Only the used part is filled.
    glBufferData(GL_UNIFORM_BUFFER, static_cast<GLsizeiptr>(total), nullptr, GL_STREAM_DRAW);
    if (used_ > 0) glBufferSubData(GL_UNIFORM_BUFFER, 0, static_cast<GLsizeiptr>(used_), data_.data());
}

// --- state cache -------------------------------------------------------------------------

void GlState::invalidate() { *this = GlState{}; }

void GlState::useProgram(GLuint program) {
    if (program == program_) return;
    program_ = program;
    glUseProgram(program);
}

void GlState::bindVertexArray(GLuint vao) {
    if (vao == vao_) return;
    vao_ = vao;
    glBindVertexArray(vao);
}

void GlState::bindFramebuffer(GLuint framebuffer) {
    if (framebuffer == framebuffer_) return;
    framebuffer_ = framebuffer;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
}

void GlState::viewport(int x, int y, int w, int h) {
    const std::array<int, 4> wanted{x, y, w, h};
    if (wanted == viewport_) return;
    viewport_ = wanted;
    glViewport(x, y, w, h);
}

// `unit` must be below unitCount, the size of both arrays; unitUpload lies outside them.
void GlState::bindTexture(int unit, GLenum target, GLuint texture) {
    const auto u = static_cast<size_t>(unit);
    // The target is compared too: after a reset it is 0, so even binding texture 0 goes through.
    if (textures_[u] == texture && targets_[u] == target) return;
    // The active unit is set each time: uploads move it behind this cache's back.
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
    // A unit holds one texture per target: unbind what another target left there.
    if (targets_[u] != 0 && targets_[u] != target && textures_[u] != 0) glBindTexture(targets_[u], 0);
    glBindTexture(target, texture);
    textures_[u] = texture;
    targets_[u] = target;
}

void GlState::bindRange(GLuint binding, GLuint buffer, uint32_t offset, uint32_t size) {
    Range& r = ranges_[binding];
    if (r.buffer == buffer && r.offset == offset && r.size == size) return;
    r = Range{buffer, offset, size};
    glBindBufferRange(GL_UNIFORM_BUFFER, binding, buffer, offset, size);
}

// Sends the groups of state that differ from the last call, or all of them when the GL state is
// unknown.
void GlState::pipeline(const PipelineState& s) {
    const bool known = pipelineKnown_;
    const PipelineState was = pipeline_;
    auto toggle = [](GLenum cap, bool on) { on ? glEnable(cap) : glDisable(cap); };
    if (!known || was.depthTest != s.depthTest) toggle(GL_DEPTH_TEST, s.depthTest);
    if (!known || was.depthWrite != s.depthWrite) glDepthMask(s.depthWrite ? GL_TRUE : GL_FALSE);
    if (!known || was.blend != s.blend) {
        toggle(GL_BLEND, s.blend != Blend::off);
        if (s.blend == Blend::over) {
            glBlendEquation(GL_FUNC_ADD);
            // Alpha uses GL_ONE for the source so that coverage adds up: 0.5 over 0.5 gives 0.5 +
            // 0.5 * 0.5 = 0.75.
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        } else if (s.blend == Blend::maximum) {
            // GL_MAX ignores the blend factors, so none are set; going back to `over` sets both
            // equation and factors again.
            glBlendEquation(GL_MAX);
        }
    }
    if (!known || was.cull != s.cull) toggle(GL_CULL_FACE, s.cull);
    if (!known || was.frontClockwise != s.frontClockwise) glFrontFace(s.frontClockwise ? GL_CW : GL_CCW);
    if (!known || was.colorWrite != s.colorWrite) {
        const GLboolean c = s.colorWrite ? GL_TRUE : GL_FALSE;
        glColorMask(c, c, c, c);
    }
    if (!known || was.polygonOffset != s.polygonOffset) {
        toggle(GL_POLYGON_OFFSET_FILL, s.polygonOffset);
        if (s.polygonOffset) glPolygonOffset(2.0f, 4.0f);
    }
    // These two are not part of PipelineState, so setting them once after an invalidate() is
    // enough. GL_LEQUAL lets a surface drawn again at the same depth pass.
    if (!known) {
        glCullFace(GL_BACK);
        glDepthFunc(GL_LEQUAL);
    }
    pipeline_ = s;
    pipelineKnown_ = true;
}

}  // namespace velmo::render
