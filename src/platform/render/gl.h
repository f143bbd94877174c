// The OpenGL ES 3 headers and small RAII owners of GL objects, used inside the renderer.
//
// Every GL object the renderer creates goes through one of the owners below, which count
// the live objects per kind (liveCount(), read by render::gpuObjectCounts()), so a test can
// check that loading and unloading content returns GPU memory to where it started. An
// owner deletes its object in its destructor: destroy owners only while the device's
// context is current (the renderer releases cached resources at the start of a frame,
// after making its context current).
//
// Thread safety: the render thread only (the thread that owns the context); the counters
// are atomics so a test thread may read them.
#pragma once

#include <GLES3/gl3.h>

#include <cstdint>
#include <utility>

namespace velmo::gl {

enum class Kind { buffer, texture, vertexArray, program, shader, framebuffer, renderbuffer, count };

// Create and delete through these so the counts stay right.
GLuint create(Kind kind);
void destroy(Kind kind, GLuint name);
int64_t liveCount(Kind kind);

template <Kind K>
class Object {
public:
    Object() = default;
    static Object make() {
        Object o;
        o.name_ = create(K);
        return o;
    }
    // Takes over a name made elsewhere (glCreateProgram / glCreateShader), counting it.
    static Object adopt(GLuint name);
    ~Object() { reset(); }
    Object(Object&& other) noexcept : name_(std::exchange(other.name_, 0)) {}
    Object& operator=(Object&& other) noexcept {
        if (this != &other) {
            reset();
            name_ = std::exchange(other.name_, 0);
        }
        return *this;
    }
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    GLuint get() const { return name_; }
    explicit operator bool() const { return name_ != 0; }
    void reset() {
        if (name_ != 0) destroy(K, std::exchange(name_, 0));
    }

private:
    GLuint name_ = 0;
};

using Buffer = Object<Kind::buffer>;
using Texture = Object<Kind::texture>;
using VertexArray = Object<Kind::vertexArray>;
using Program = Object<Kind::program>;
using Shader = Object<Kind::shader>;
using Framebuffer = Object<Kind::framebuffer>;
using Renderbuffer = Object<Kind::renderbuffer>;

void noteAdopted(Kind kind);
template <Kind K>
Object<K> Object<K>::adopt(GLuint name) {
    Object o;
    o.name_ = name;
    if (name != 0) noteAdopted(K);
    return o;
}

}  // namespace velmo::gl
