/*
 * Turns canvases into coloured, textured quads and draws them from one vertex buffer. `run` walks
 * each canvas's tree, puts image quads into `vertices_` and leaves an empty batch as a mark where
 * a text belongs; `layoutTexts` then makes the glyph quads of the texts, and `run` splices them in
 * at the marks, so the painting order survives. Texts wait until the walk is over because laying
 * out one can change the atlas that earlier ones refer to. Drawing needs a successful `init`;
 * layouts and counts are made without it.
 */
#include "platform/render/ui_pass.h"

#include <algorithm>

#include "platform/log.h"
#include "platform/render/shaders.h"
#include "platform/scene_object.h"
#include "platform/text/glyph_atlas.h"
#include "platform/ui_text.h"

namespace velmo::render {
namespace {

// Where an image's quad goes and which part of its sprite it shows.
struct ImageQuad {
    glm::vec2 lo, hi, uvLo{0.0f}, uvHi{1.0f};
};

// Starts from a quad that fills the box and shows the whole texture; an image without a sprite
// texture keeps it. Otherwise the sprite's rectangle narrows the texture coordinates, and the fit
// moves the quad.
ImageQuad placeImage(const UiImage& image, const UiBox& box) {
    ImageQuad q{box.min, box.max};
    const Sprite* sprite = image.sprite.get();
    if (sprite == nullptr || !sprite->texture) return q;
    const glm::vec2 texSize(static_cast<float>(sprite->texture->width()), static_cast<float>(sprite->texture->height()));
    const glm::vec2 size = sprite->pixelSize();
    if (sprite->rect.z > 0.0f && sprite->rect.w > 0.0f) {
        q.uvLo = glm::vec2(sprite->rect.x, sprite->rect.y) / texSize;
        q.uvHi = q.uvLo + size / texSize;
    }
    const glm::vec2 boxSize = box.max - box.min;
    if (size.x > 0.0f && size.y > 0.0f) {
        if (image.fit == UiImageFit::cover || image.fit == UiImageFit::contain) {
            const float sx = boxSize.x / size.x, sy = boxSize.y / size.y;
            // Cover takes the larger factor so that no part of the box stays bare, contain the
            // smaller so that nothing sticks out: a 100x100 sprite in a 200x100 box is scaled by 2
            // or by 1.
            const float s = image.fit == UiImageFit::cover ? std::max(sx, sy) : std::min(sx, sy);
            const glm::vec2 shown = size * s;
            const glm::vec2 center = (box.min + box.max) * 0.5f;
            q.lo = center - shown * 0.5f;
            q.hi = center + shown * 0.5f;
        } else if (image.fit == UiImageFit::native) {
            const glm::vec2 shown = size * box.scale;
            const glm::vec2 anchor = (box.min + box.max) * 0.5f;
            // The pivot lands on the centre of the box: shown at 40x20 with pivot (0.5, 0) and
            // centre (100, 50), the quad runs from (80, 50) to (120, 70).
            q.lo = anchor - shown * sprite->pivot;
            q.hi = q.lo + shown;
        }
    }
    if (image.fit == UiImageFit::cover) {
        // Crop to the element through the texture coordinates, not the scissor.
        const glm::vec2 span = q.hi - q.lo;
        // The share of the quad that lies outside the box on each side. A 200x200 quad centred on
        // a 200x100 box loses 50 / 200 = 0.25 at the bottom and at the top, so v from 0 to 1
        // becomes 0.25 to 0.75.
        const glm::vec2 cutLo = (box.min - q.lo) / span, cutHi = (q.hi - box.max) / span;
        const glm::vec2 uvSpan = q.uvHi - q.uvLo;
        // v runs down the picture while y runs up the screen, so the cut at the top moves `uvLo.y`
        // and the cut at the bottom moves `uvHi.y`.
        const glm::vec2 newLo(q.uvLo.x + uvSpan.x * cutLo.x, q.uvLo.y + uvSpan.y * cutHi.y);
        const glm::vec2 newHi(q.uvHi.x - uvSpan.x * cutHi.x, q.uvHi.y - uvSpan.y * cutLo.y);
        q.uvLo = newLo;
        q.uvHi = newHi;
        q.lo = box.min;
        q.hi = box.max;
    }
    return q;
}

}  // namespace

// Defined here, where `GlyphAtlas` is a complete type: the header only declares it, and `atlas_`
// must be able to delete it.
UiPass::UiPass() = default;
UiPass::~UiPass() = default;

bool UiPass::init() {
    Result<gl::Program> made = buildProgram("", shaders::kCommon, shaders::kUiVertex, shaders::kUiFragment);
    if (!made) {
        logLine("render program failed: ", made.message());
        return false;
    }
    program_ = std::move(made.value());
    bindProgramSlots(program_.get(), {{"u_texture", 0}});
    screenLocation_ = glGetUniformLocation(program_.get(), "u_screen");
    coverageLocation_ = glGetUniformLocation(program_.get(), "u_coverage");
    vao_ = gl::VertexArray::make();
    buffer_ = gl::Buffer::make();
    glBindVertexArray(vao_.get());
    // Each attribute pointer records the buffer bound at that moment, so `run` can refill the
    // buffer without setting them again. Offsets 0, 8 and 16 are the position, texture coordinates
    // and colour in the 32-byte `Vertex`.
    glBindBuffer(GL_ARRAY_BUFFER, buffer_.get());
    glEnableVertexAttribArray(0);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(0));
    glEnableVertexAttribArray(1);
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(8));
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(2, 4, GL_FLOAT, GL_FALSE, sizeof(Vertex), reinterpret_cast<const void*>(16));
    glBindVertexArray(0);
    return true;
}

// Fills `textVertices_[i]` with six vertices for each glyph quad of `texts_[i]`. Both lists keep
// the same length even without an atlas; the entries are then empty and no text is drawn.
void UiPass::layoutTexts(FrameStats& stats) {
    textVertices_.assign(texts_.size(), {});
    if (texts_.empty()) return;
    // Opened at the first text, so canvases without text need no atlas. A failure is remembered,
    // so it is logged once and not tried again.
    if (atlas_ == nullptr && !atlasFailed_) {
        Result<std::unique_ptr<GlyphAtlas>> opened = GlyphAtlas::open();
        if (opened) {
            atlas_ = std::move(opened.value());
        } else {
            atlasFailed_ = true;
            logLine("UI text is not drawn: ", opened.message());
        }
    }
    if (atlas_ == nullptr) return;
    // Texts are laid out twice when the atlas changed on the way: a reset while laying out
    // one text invalidates the quads of the texts before it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const uint64_t before = atlas_->revision();
        for (size_t i = 0; i < texts_.size(); ++i) {
            const UiText& text = *texts_[i].text;
            const UiBox& box = texts_[i].box;
            const float size = std::max(1.0f, text.fontSize * box.scale);
            const float width = box.max.x - box.min.x;
            const TextAlign align = text.alignment == UiTextAlign::left    ? TextAlign::left
                                    : text.alignment == UiTextAlign::right ? TextAlign::right
                                                                           : TextAlign::center;
            const uint64_t made = textLayouts_.layoutsMade();
            const TextLayout& layout =
                textLayouts_.layout(*atlas_, &text, text.text, {size, std::max(width, 1.0f), box.max.y - box.min.y, align});
            // A layout served from the cache leaves the counter as it was and adds 0.
            stats.textLayouts += static_cast<int>(textLayouts_.layoutsMade() - made);
            // The block is as wide as the element (alignment inside it); centred vertically.
            const float top = (box.min.y + box.max.y) * 0.5f + layout.size.y * 0.5f;
            // A block at least as wide as the element starts at the left edge whatever its
            // alignment. A block of 120 in an element of 200 moves right by 40 when centred and by
            // 80 when aligned right.
            float left = box.min.x;
            if (layout.size.x < width) {
                // Layouts align within their own block; place the block by the alignment.
                if (align == TextAlign::center) left += (width - layout.size.x) * 0.5f;
                if (align == TextAlign::right) left += width - layout.size.x;
            }
            std::vector<Vertex>& out = textVertices_[i];
            // A second attempt replaces the quads of the first instead of adding to them.
            out.clear();
            const glm::vec4 c = text.color;
            for (const GlyphQuad& g : layout.quads) {
                // Glyph y counts down from the top of the block, so a glyph's `max.y` gives its
                // lower edge on the screen, which takes `uvMax.y`.
                const glm::vec2 lo(left + g.min.x, top - g.max.y);
                const glm::vec2 hi(left + g.max.x, top - g.min.y);
                const Vertex v[6] = {{lo.x, lo.y, g.uvMin.x, g.uvMax.y, c.r, c.g, c.b, c.a},
                                     {hi.x, lo.y, g.uvMax.x, g.uvMax.y, c.r, c.g, c.b, c.a},
                                     {hi.x, hi.y, g.uvMax.x, g.uvMin.y, c.r, c.g, c.b, c.a},
                                     {lo.x, lo.y, g.uvMin.x, g.uvMax.y, c.r, c.g, c.b, c.a},
                                     {hi.x, hi.y, g.uvMax.x, g.uvMin.y, c.r, c.g, c.b, c.a},
                                     {lo.x, hi.y, g.uvMin.x, g.uvMin.y, c.r, c.g, c.b, c.a}};
                out.insert(out.end(), v, v + 6);
                if (attempt == 0) ++stats.uiQuads;
            }
        }
        if (atlas_->revision() == before) break;
    }
}

void UiPass::run(const std::vector<UiCanvas*>& canvases, bool draws, const UiArea& area, GpuResources& resources,
                 GlState& state, GLuint white, FrameStats& stats) {
    if (canvases.empty()) return;
    vertices_.clear();
    batches_.clear();
    texts_.clear();
    auto quad = [&](GLuint texture, bool coverage, bool srgb, const ImageQuad& q, glm::vec4 color) {
        // A batch grows only while the texture and both flags stay the same. A text mark has
        // `coverage` set and an image does not, so an image after a text starts a new batch even
        // when its texture is the one used before the text.
        if (batches_.empty() || batches_.back().texture != texture || batches_.back().coverage != coverage ||
            batches_.back().srgb != srgb) {
            batches_.push_back({texture, coverage, srgb, vertices_.size(), 0});
        }
        // uv v = 0 is the top of a picture; screen y grows upwards.
        const Vertex v[6] = {{q.lo.x, q.lo.y, q.uvLo.x, q.uvHi.y, color.r, color.g, color.b, color.a},
                             {q.hi.x, q.lo.y, q.uvHi.x, q.uvHi.y, color.r, color.g, color.b, color.a},
                             {q.hi.x, q.hi.y, q.uvHi.x, q.uvLo.y, color.r, color.g, color.b, color.a},
                             {q.lo.x, q.lo.y, q.uvLo.x, q.uvHi.y, color.r, color.g, color.b, color.a},
                             {q.hi.x, q.hi.y, q.uvHi.x, q.uvLo.y, color.r, color.g, color.b, color.a},
                             {q.lo.x, q.hi.y, q.uvLo.x, q.uvLo.y, color.r, color.g, color.b, color.a}};
        vertices_.insert(vertices_.end(), v, v + 6);
        batches_.back().count += 6;
        ++stats.uiQuads;
    };
    std::vector<SceneObject*> stack, order;
    for (UiCanvas* canvas : canvases) {
        stack.assign(1, &canvas->object());
        // Depth first in sibling order: later siblings draw over earlier ones.
        order.clear();
        while (!stack.empty()) {
            SceneObject* o = stack.back();
            stack.pop_back();
            // This leaves out the whole subtree, as the children are not pushed.
            if (!o->activeInHierarchy()) continue;
            order.push_back(o);
            // The stack gives back the last one pushed: children A, B, C go on as C, B, A and come
            // off as A, B, C.
            for (auto it = o->children().rbegin(); it != o->children().rend(); ++it) {
                // A canvas inside another is a root of its own, drawn once, where its mode says.
                if (const UiCanvas* inner = (*it)->getComponent<UiCanvas>(); inner != nullptr && inner->enabled()) continue;
                stack.push_back(*it);
            }
        }
        for (SceneObject* o : order) {
            UiBox box;
            // Only this element is left out; its children are already in `order` and are tried on
            // their own.
            if (!uiLayout(*o, area.width, area.height, box)) continue;
            if (const UiImage* image = o->getComponent<UiImage>(); image != nullptr && image->enabled()) {
                const Sprite* sprite = image->sprite.get();
                const GpuTexture* gpu = sprite != nullptr ? resources.texture(sprite->texture) : nullptr;
                const bool srgb = sprite == nullptr || !sprite->texture || sprite->texture->srgb();
                // Without an uploaded texture the quad takes the image's colour over `white`, and
                // counts as sRGB whatever the sprite says.
                quad(gpu != nullptr ? gpu->texture.get() : white, false, srgb || gpu == nullptr, placeImage(*image, box),
                     image->color);
            }
            // Coming after the image, the text of an object that has both lies on top. Each entry
            // of `texts_` goes with one mark in the same order, which is how the splice below
            // pairs them.
            if (const UiText* text = o->getComponent<UiText>(); text != nullptr && text->enabled() && !text->text.empty()) {
                texts_.push_back({text, box});
                // Text goes into the same ordered stream: mark the spot with an empty batch.
                batches_.push_back({0, true, false, vertices_.size(), 0});
            }
        }
    }
    // Comes before the atlas upload, since layout can change the atlas, and also runs when nothing
    // is drawn, so the counts in `stats` do not depend on `draws`.
    layoutTexts(stats);
    if (!draws || !program_) return;
    // The whole atlas is uploaded again, but only after a change. This must precede the splice,
    // which stores the new texture's name in the batches.
    if (atlas_ != nullptr && atlas_->revision() != atlasRevision_) {
        GpuTexture uploaded =
            uploadPixels(atlas_->pixels(), false, TextureSampling{TextureWrap::clamp, TextureWrap::clamp, TextureFilter::linear});
        atlasTexture_ = std::move(uploaded.texture);
        atlasRevision_ = atlas_->revision();
    }
    // Splice the text quads in at their marks: one vertex stream in order.
    std::vector<Vertex> stream;
    std::vector<Batch> batches;
    size_t textIndex = 0;
    // Offsets are counted anew in `stream`: an image of 6 vertices, a text of 12 and another image
    // of 6 start at 0, 6 and 18, though the second image starts at 6 in `vertices_`.
    for (const Batch& b : batches_) {
        if (b.texture == 0 && b.coverage) {
            if (textIndex < textVertices_.size() && atlasTexture_) {
                const auto& v = textVertices_[textIndex];
                batches.push_back({atlasTexture_.get(), true, false, stream.size(), v.size()});
                stream.insert(stream.end(), v.begin(), v.end());
            }
            // Advances for a text left out as well, so that later marks still find their own
            // texts.
            ++textIndex;
            continue;
        }
        batches.push_back({b.texture, b.coverage, b.srgb, stream.size(), b.count});
        stream.insert(stream.end(), vertices_.begin() + static_cast<std::ptrdiff_t>(b.first),
                      vertices_.begin() + static_cast<std::ptrdiff_t>(b.first + b.count));
    }
    if (stream.empty()) return;
    state.bindFramebuffer(area.framebuffer);
    state.viewport(area.x, area.y, area.width, area.height);
    state.pipeline(flatPipeline(Blend::over));
    state.useProgram(program_.get());
    glUniform2f(screenLocation_, static_cast<float>(area.width), static_cast<float>(area.height));
    state.bindVertexArray(vao_.get());
    // The vertex array does not hold the GL_ARRAY_BUFFER binding, and the upload below needs it.
    glBindBuffer(GL_ARRAY_BUFFER, buffer_.get());
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(stream.size() * sizeof(Vertex)), stream.data(), GL_STREAM_DRAW);
    // Matches none of the values 0, 1 and 2, so the first batch drawn sets the uniform.
    int coverage = -1;
    for (const Batch& b : batches) {
        if (b.count == 0) continue;
        state.bindTexture(0, GL_TEXTURE_2D, b.texture);
        // Non-sRGB sprites hold encoded values already: mark them as coverage 2.
        const int wanted = b.coverage ? 1 : (b.srgb ? 0 : 2);
        if (wanted != coverage) {
            glUniform1i(coverageLocation_, wanted);
            coverage = wanted;
        }
        glDrawArrays(GL_TRIANGLES, static_cast<GLint>(b.first), static_cast<GLsizei>(b.count));
    }
}

}  // namespace velmo::render
