/*
 * Creates and deletes GL objects by kind and keeps one atomic count of live objects for each. The
 * Object owners call in here: make() through create(), adopt() through noteAdopted(), and reset()
 * through destroy(), so each counted name is taken off once.
 */
#include "platform/render/gl.h"

#include <array>
#include <atomic>

#include "platform/render/program_cache.h"

namespace velmo::gl {
namespace {

std::array<std::atomic<int64_t>, static_cast<size_t>(Kind::count)> counts{};

std::atomic<int64_t>& counter(Kind kind) { return counts[static_cast<size_t>(kind)]; }

}  // namespace

GLuint create(Kind kind) {
    GLuint name = 0;
    switch (kind) {
        case Kind::buffer: glGenBuffers(1, &name); break;
        case Kind::texture: glGenTextures(1, &name); break;
        case Kind::vertexArray: glGenVertexArrays(1, &name); break;
        case Kind::framebuffer: glGenFramebuffers(1, &name); break;
        case Kind::renderbuffer: glGenRenderbuffers(1, &name); break;
        case Kind::program: name = glCreateProgram(); break;
        case Kind::shader: break;  // shaders need a stage: adopt() them
        case Kind::count: break;
    }
    // A failed creation leaves 0 and is not counted; Object::reset() skips 0 as well, so the two
    // sides stay balanced.
    if (name != 0) ++counter(kind);
    return name;
}

void noteAdopted(Kind kind) { ++counter(kind); }

void destroy(Kind kind, GLuint name) {
    switch (kind) {
        case Kind::buffer: glDeleteBuffers(1, &name); break;
        case Kind::texture: glDeleteTextures(1, &name); break;
        case Kind::vertexArray: glDeleteVertexArrays(1, &name); break;
        case Kind::framebuffer: glDeleteFramebuffers(1, &name); break;
        case Kind::renderbuffer: glDeleteRenderbuffers(1, &name); break;
        case Kind::program:
            // Done before the delete, because GL may give the same name to a later program.
            render::forgetProgram(name);  // its binary is not to be taken any more
            glDeleteProgram(name);
            break;
        case Kind::shader: glDeleteShader(name); break;
        // Returns before the decrement: this value is the array's size, so it has no counter.
        case Kind::count: return;
    }
    --counter(kind);
}

int64_t liveCount(Kind kind) { return counter(kind).load(); }

}  // namespace velmo::gl
