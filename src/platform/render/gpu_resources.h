// The renderer's GPU copies of shared CPU content: meshes (per glTF primitive: vertex
// streams, indices, bounds), textures (Texture objects and glTF pictures), streaming
// textures (one GL texture each, refreshed when their pixels change), render textures.
// Each entry keeps a weak_ptr to the CPU data it was made from; sweep() frees the entries
// whose data is gone, so the GPU copy lives exactly as long as the last owner of the data.
// A null device gets the CPU part only (bounds for culling), no GL objects.
//
// Staged uploads (setUploadBudget, gpu_uploads.cpp): a mesh's vertex and index buffers and a
// package-decoded picture's levels are copied to the GPU in shares of at most the budget per
// frame (runUploads, at the start of each frame: buffers in ranges, texture levels in bands
// of rows), in the order they were asked for; until its last share is in, a mesh entry is not
// `uploaded` and a texture not `ready` (RenderWorld holds back the objects waiting for them,
// render_world.h). Budget 0 copies each at once when it is first asked for. Other textures
// (sprites, skies, backgrounds, pictures decoded here) are always copied at once.
//
// Internal to the renderer. Thread safety: the render thread, context current.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <span>
#include <unordered_map>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec3.hpp>

#include "platform/assets/decoded_picture.h"
#include "platform/assets/gltf_model.h"
#include "platform/render/affine.h"
#include "platform/render/components.h"
#include "platform/render/gl.h"
#include "platform/render/texture.h"

namespace velmo::render {

struct Bounds {
    glm::vec3 center{0.0f};
    float radius = -1.0f;  // < 0: unknown (never culled)
    Box box;               // the positions' box
};

// The box of the vertices a joint moves (any weight above zero), in the mesh's bind space:
// a skinned vertex lies inside the box of its joints' transformed boxes, so these bound the
// posed mesh.
struct JointBox {
    uint16_t joint = 0;
    Box box;
};

struct GpuPrimitive {
    gl::VertexArray vao;
    gl::Buffer vertices;
    gl::Buffer indices;
    GLenum mode = GL_TRIANGLES;
    GLsizei count = 0;
    GLenum indexType = 0;  // 0: not indexed
    bool hasTangents = false;
    bool skinned = false;  // has joints and weights
    int morphTargets = 0;  // bound to attributes (at most 4)
};

// Which pictures a material samples, as its GPU copies are keyed: base colour,
// metallic-roughness, normal, occlusion and emissive, in that order (picture < 0: none).
struct MaterialPicture {
    int picture = -1;
    bool srgb = false;
    TextureSampling sampling;
};
std::array<MaterialPicture, 5> materialPictures(const Material& material);

// The bound 2D texture's wrap and filters for `sampling`; mipmapped: trilinear minification.
void applySampling(const TextureSampling& sampling, bool mipmapped);
// Uploads bind on a unit no draw uses (gl_backend.h), so that making a texture in the middle
// of binding a material's textures cannot replace one bound a moment before.
void useUploadUnit();

struct MeshEntry {
    std::weak_ptr<const Mesh> source;
    std::vector<Bounds> bounds;  // per primitive
    std::vector<std::vector<JointBox>> jointBoxes;  // per primitive; empty unless skinned
    std::vector<GpuPrimitive> primitives;  // empty on the null device
    std::vector<float> defaultWeights;
    bool uploaded = true;  // false while staged uploads still fill its buffers
};

struct GpuTexture {
    gl::Texture texture;
    int width = 0, height = 0;
    bool ok = false;
    bool ready = true;  // false while staged uploads still fill its levels
};

// A streaming texture's one-level storage (black), and the copy of its newest pixels into
// it when they are newer than `seen` (streaming_texture.cpp).
GpuTexture makeStreamingStorage(const StreamingTexture& texture);
void updateStreaming(const StreamingTexture& texture, const GpuTexture& gpu, uint64_t& seen);

// Uploads `texture` (8-bit or float; mipmaps when its sampling says so: an 8-bit texture's
// own levels, built on the CPU).
GpuTexture uploadTexture(const Texture& texture);
// Level 0 only (the GPU makes the levels of a trilinear one).
GpuTexture uploadPixels(const PixelImage& image, bool srgb, const TextureSampling& sampling);
// A decoded picture with the levels it has (all of them when the sampling is trilinear).
GpuTexture uploadPicture(const DecodedPicture& picture, bool srgb, const TextureSampling& sampling);
// A mesh primitive's vertex array and buffers, at once.
GpuPrimitive uploadPrimitive(const MeshPrimitive& primitive);

struct UploadPiece;  // gpu_uploads.cpp

struct RenderTarget {
    gl::Framebuffer framebuffer;
    gl::Texture color;
    gl::Renderbuffer depth;
    int width = 0, height = 0;
};

class GpuResources {
public:
    // `uploadBudget`: see setUploadBudget.
    explicit GpuResources(bool drawsPixels, size_t uploadBudget = 0);
    ~GpuResources();
    void sweep();
    size_t size() const {
        return meshes_.size() + textures_.size() + pictures_.size() + decoded_.size() + targets_.size() +
               streaming_.size();
    }

    // `staged`: its upload goes through the budget (its user waits for `uploaded`); else at once.
    MeshEntry* mesh(const std::shared_ptr<const Mesh>& mesh, bool staged = false);
    const GpuTexture* texture(const std::shared_ptr<const Texture>& texture);
    // glTF picture `index` of `model`: from `decoded` when the package decoded the model's
    // pictures (MeshFilter::pictures; uploaded once per decoded picture and sampling, so
    // models that share pictures share the texture), else decoded here once.
    const GpuTexture* picture(const std::shared_ptr<const GltfModel>& model, const ModelPictures* decoded, int index,
                              bool srgb, const TextureSampling& sampling);
    // The same picture's entry, made (and its upload queued) if need be, ready or not; nullptr
    // when there is nothing to wait for (no such picture, the null device).
    const GpuTexture* pictureEntry(const std::shared_ptr<const GltfModel>& model, const ModelPictures* decoded, int index,
                                   bool srgb, const TextureSampling& sampling);

    // Staged uploads (see above). The budget is in bytes per frame; 0: at once.
    void setUploadBudget(size_t bytesPerFrame) { budget_ = bytesPerFrame; }
    size_t uploadBudget() const { return budget_; }
    // Copies the next shares of what is queued, up to the budget; returns the bytes copied.
    size_t runUploads();
    size_t queuedUploadBytes() const { return queuedBytes_; }
    // The GPU copy of a streaming texture with its newest pixels.
    const GpuTexture* streaming(const std::shared_ptr<const StreamingTexture>& texture);
    RenderTarget* target(const std::shared_ptr<RenderTexture>& texture);
    RenderTarget* findTarget(const RenderTexture* texture);

private:
    struct TextureEntry {
        std::weak_ptr<const Texture> source;
        GpuTexture gpu;
    };
    struct PictureKey {
        const GltfModel* model;
        int index;
        bool srgb;
        int sampling;
        auto operator<=>(const PictureKey&) const = default;
    };
    struct PictureEntry {
        std::weak_ptr<const GltfModel> source;
        GpuTexture gpu;
    };
    struct DecodedKey {
        const DecodedPicture* picture;
        int sampling;
        auto operator<=>(const DecodedKey&) const = default;
    };
    struct DecodedEntry {
        std::weak_ptr<const DecodedPicture> source;
        GpuTexture gpu;
    };
    struct StreamingEntry {
        std::weak_ptr<const StreamingTexture> source;
        GpuTexture gpu;
        uint64_t seen = 0;
    };
    struct TargetEntry {
        std::weak_ptr<RenderTexture> source;
        RenderTarget target;
    };
    struct UploadJob;
    friend GpuPrimitive uploadPrimitive(const MeshPrimitive& primitive);
    // Queues (or with no budget or not `staged`, runs) the upload of `mesh`'s primitives into `entry`.
    void uploadMesh(const std::shared_ptr<const Mesh>& mesh, MeshEntry& entry, bool staged);
    // The same for a decoded picture's levels; false when it must be copied at once instead.
    bool stagePicture(const std::shared_ptr<const DecodedPicture>& picture, const DecodedKey& key, bool srgb,
                      const TextureSampling& sampling, GpuTexture& gpu);
    // Runs `job`'s pieces up to `left` bytes (less what they spent); true when it is done.
    // `firstInFrame`: nothing ran yet this frame (storage bigger than the budget runs then).
    static bool copy(UploadJob& job, size_t& left, bool firstInFrame);

    bool drawsPixels_;
    size_t budget_ = 0;
    size_t queuedBytes_ = 0;
    std::deque<std::unique_ptr<UploadJob>> uploads_;
    std::unordered_map<const Mesh*, MeshEntry> meshes_;
    std::unordered_map<const Texture*, TextureEntry> textures_;
    std::map<PictureKey, PictureEntry> pictures_;
    std::map<DecodedKey, DecodedEntry> decoded_;
    std::unordered_map<const RenderTexture*, TargetEntry> targets_;
    std::unordered_map<const StreamingTexture*, StreamingEntry> streaming_;
};

}  // namespace velmo::render
