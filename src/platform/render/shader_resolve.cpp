/*
 * Averages the samples of a multisampled texture into another framebuffer by drawing one triangle
 * over it, and makes the texture that this draw reads. wanted() chooses this path from the
 * driver's name and version, init() builds the program for one sample count, and run() does the
 * draw, so init() has to succeed before run(). The sample count given to init() and to
 * makeMultisampledColor() must agree, because it is compiled into the shader. GL state is saved
 * and put back around the work.
 */
#include "platform/render/shader_resolve.h"

#include <GLES3/gl31.h>

#include <cstring>
#include <string>

#include "platform/log.h"
#include "platform/render/gl_backend.h"

namespace velmo::render {
namespace {

// GLSL accepts #version only at the very start of a source, so this goes before the SAMPLES
// define. The fragment stage has no default float precision in ES, hence the precision lines.
constexpr const char* kHead = "#version 310 es\nprecision highp float;\nprecision highp int;\n";

// The corners (-1,-1), (3,-1) and (-1,3) make one triangle that covers the whole clip square, with
// no vertex buffer and no diagonal edge inside the picture.
constexpr const char* kVertex = R"(
void main() {
    gl_Position = vec4(gl_VertexID == 1 ? 3.0 : -1.0, gl_VertexID == 2 ? 3.0 : -1.0, 0.0, 1.0);
}
)";

// Reads the texel at the fragment's own pixel (gl_FragCoord 10.5 gives 10), so source and target
// match pixel for pixel and nothing is scaled. With SAMPLES 4 the sum is multiplied by 0.25.
constexpr const char* kFragment = R"(
uniform highp sampler2DMS u_frame;
out vec4 o_color;
void main() {
    ivec2 p = ivec2(gl_FragCoord.xy);
    vec4 sum = vec4(0.0);
    for (int s = 0; s < SAMPLES; ++s) sum += texelFetch(u_frame, p, s);
    o_color = sum * (1.0 / float(SAMPLES));
}
)";

// The zero start values make a failed query answer false.
bool versionAtLeast31() {
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    return major > 3 || (major == 3 && minor >= 1);
}

}  // namespace

bool ShaderResolve::wanted() {
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return renderer != nullptr && std::strstr(renderer, "llvmpipe") != nullptr && versionAtLeast31();
}

// On failure program_ is left as it was, and run() must not be called.
bool ShaderResolve::init(int samples) {
    const std::string defines = "#define SAMPLES " + std::to_string(samples) + "\n";
    Result<gl::Program> made = buildProgramFromText(std::string(kHead) + kVertex, kHead + defines + kFragment);
    if (!made) {
        logLine("render resolve program failed: ", made.message());
        return false;
    }
    program_ = std::move(made.value());
    emptyVao_ = gl::VertexArray::make();
    GLint was = 0;
    glGetIntegerv(GL_CURRENT_PROGRAM, &was);
    // glUniform1i writes to the program in use, so this one is bound for a moment. The sampler's
    // unit 0 is the unit run() binds the source to.
    glUseProgram(program_.get());
    glUniform1i(glGetUniformLocation(program_.get(), "u_frame"), 0);
    glUseProgram(static_cast<GLuint>(was));
    return true;
}

void ShaderResolve::run(GLuint source, GLuint target, int width, int height) const {
    GLint program = 0, vao = 0, drawFbo = 0, readFbo = 0, unit = 0, texture = 0;
    GLint viewport[4] = {};
    GLboolean mask[4] = {};
    glGetIntegerv(GL_CURRENT_PROGRAM, &program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFbo);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFbo);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &unit);
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetBooleanv(GL_COLOR_WRITEMASK, mask);
    // Each of these could drop, clip or alter the triangle's pixels. Only those found enabled are
    // turned off, and the same flags turn them back on at the end.
    constexpr GLenum kOff[] = {GL_DEPTH_TEST, GL_BLEND, GL_CULL_FACE, GL_SCISSOR_TEST, GL_STENCIL_TEST,
                               GL_SAMPLE_ALPHA_TO_COVERAGE, GL_POLYGON_OFFSET_FILL};
    GLboolean enabled[std::size(kOff)] = {};
    for (size_t i = 0; i < std::size(kOff); ++i) {
        enabled[i] = glIsEnabled(kOff[i]);
        if (enabled[i]) glDisable(kOff[i]);
    }
    glActiveTexture(GL_TEXTURE0);
    // The binding belongs to the active unit, so it is read after the switch to unit 0, and it is
    // put back below before the caller's unit is made active again.
    glGetIntegerv(GL_TEXTURE_BINDING_2D_MULTISAMPLE, &texture);

    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, target);
    glViewport(0, 0, width, height);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glUseProgram(program_.get());
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, source);
    glBindVertexArray(emptyVao_.get());  // the triangle comes from gl_VertexID
    glDrawArrays(GL_TRIANGLES, 0, 3);

    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, static_cast<GLuint>(texture));
    glActiveTexture(static_cast<GLenum>(unit));
    glBindVertexArray(static_cast<GLuint>(vao));
    glUseProgram(static_cast<GLuint>(program));
    glColorMask(mask[0], mask[1], mask[2], mask[3]);
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFbo));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFbo));
    for (size_t i = 0; i < std::size(kOff); ++i) {
        if (enabled[i]) glEnable(kOff[i]);
    }
}

// The storage is immutable, so another size or sample count needs a new texture. The binding is
// restored on the active unit, which this function does not change.
gl::Texture makeMultisampledColor(int samples, int width, int height) {
    gl::Texture texture = gl::Texture::make();
    GLint was = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D_MULTISAMPLE, &was);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, texture.get());
    glTexStorage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, samples, GL_RGBA8, width, height, GL_TRUE);
    glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, static_cast<GLuint>(was));
    return texture;
}

}  // namespace velmo::render
