// The UI pass: lays out canvases (their elements in sibling order, depth first) into quads
// and draws them in one vertex stream, batched by texture, blended over what is there,
// without depth. Text is laid out through the glyph atlas (text/glyph_atlas.h) and kept
// from frame to frame while it does not change (text/text_layout_cache.h).
//
// Internal to the renderer. Thread safety: the render thread, context current.
#pragma once

#include <memory>
#include <vector>

#include "platform/render/components.h"
#include "platform/render/gl_backend.h"
#include "platform/render/gpu_resources.h"
#include "platform/render/renderer.h"
#include "platform/text/text_layout_cache.h"

namespace velmo {
class GlyphAtlas;
class UiText;
}

namespace velmo::render {

// Where a group of canvases draws: a framebuffer and a rectangle of it in pixels (from the
// bottom-left); the canvases are laid out over the rectangle.
struct UiArea {
    GLuint framebuffer = 0;
    int x = 0, y = 0, width = 0, height = 0;
};

class UiPass {
public:
    UiPass();
    ~UiPass();
    // GL devices: builds the program and the vertex array. False when the program fails.
    bool init();
    // At the start of each frame: texts not shown since the last one lose their layouts.
    void beginFrame() { textLayouts_.endFrame(); }
    // Lays out `canvases` in their order and, when `draws`, draws them into `area`.
    void run(const std::vector<UiCanvas*>& canvases, bool draws, const UiArea& area, GpuResources& resources,
             GlState& state, GLuint white, FrameStats& stats);

private:
    struct Vertex {
        float x, y, u, v;
        float r, g, b, a;
    };
    struct Batch {
        GLuint texture;
        bool coverage;
        bool srgb;
        size_t first, count;  // vertices
    };
    void layoutTexts(FrameStats& stats);

    gl::Program program_;
    GLint screenLocation_ = -1, coverageLocation_ = -1;
    gl::VertexArray vao_;
    gl::Buffer buffer_;
    std::unique_ptr<GlyphAtlas> atlas_;
    TextLayoutCache textLayouts_;
    bool atlasFailed_ = false;
    gl::Texture atlasTexture_;
    uint64_t atlasRevision_ = ~0ull;
    std::vector<Vertex> vertices_;
    std::vector<Batch> batches_;
    struct TextJob {
        const UiText* text;
        UiBox box;
    };
    std::vector<TextJob> texts_;
    std::vector<std::vector<Vertex>> textVertices_;
};

}  // namespace velmo::render
