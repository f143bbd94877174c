/*
 * Turns CPU images, meshes and render textures into GL objects and caches them under the address
 * of their source, so a second request returns the first result. The upload functions at the top
 * check sizes, choose formats and set sampling; the GpuResources lookups below call them on a miss
 * and store the outcome, failures included. An entry counts as a hit only while its weak_ptr is
 * alive, because a new object may reuse a freed address before sweep() has run. Returned pointers
 * lead into the maps and hold until sweep() erases the entry.
 */
#include "platform/render/gpu_resources.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

#include "platform/log.h"

namespace velmo::render {
namespace {

// Converts by rebiasing the exponent from 127 to 15 and cutting the mantissa from 23 to 10 bits,
// without rounding. For 1.0f the stored exponent 127 becomes 15 and the mantissa is 0, which gives
// 0x3c00.
uint16_t toHalf(float value) {
    uint32_t bits;
    std::memcpy(&bits, &value, 4);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const int32_t exponent = static_cast<int32_t>((bits >> 23) & 0xffu) - 127 + 15;
    uint32_t mantissa = bits & 0x7fffffu;
    // Must come before the range test, which would turn infinity and NaN into a finite number. The
    // 0x200 bit keeps a NaN's mantissa non-zero; with a zero mantissa it would read as infinity.
    if (((bits >> 23) & 0xffu) == 0xffu) return static_cast<uint16_t>(sign | 0x7c00u | (mantissa ? 0x200u : 0u));
    // Finite values of 65536 and above are held at 65504 instead of becoming infinity, which would
    // spread through filtering and mipmaps.
    if (exponent >= 31) return static_cast<uint16_t>(sign | 0x7bffu);  // the largest finite half
    if (exponent <= 0) {
        if (exponent < -10) return static_cast<uint16_t>(sign);
        mantissa |= 0x800000u;
        // Subnormal halves have no implicit leading 1, so it is added above and shifted down with
        // the rest. For 2^-15 the exponent is 0 and the shift 14: 0x800000 >> 14 is 0x200, and 512
        // x 2^-24 is 2^-15 again.
        const int shift = 14 - exponent;
        return static_cast<uint16_t>(sign | (mantissa >> shift));
    }
    return static_cast<uint16_t>(sign | (static_cast<uint32_t>(exponent) << 10) | (mantissa >> 13));
}

GLenum wrapOf(TextureWrap wrap) {
    switch (wrap) {
        case TextureWrap::clamp: return GL_CLAMP_TO_EDGE;
        case TextureWrap::mirror: return GL_MIRRORED_REPEAT;
        case TextureWrap::repeat: break;
    }
    // Reached by repeat, and by a value outside the enumerators, so the result is a valid GL mode
    // in either case.
    return GL_REPEAT;
}

}  // namespace

// Works on the texture bound to the active unit, so bind first. Pass `mipmapped` only when the
// levels exist: a mipmap filter on a texture with missing levels makes it incomplete, and it
// samples as black.
void applySampling(const TextureSampling& sampling, bool mipmapped) {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, static_cast<GLint>(wrapOf(sampling.wrapS)));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, static_cast<GLint>(wrapOf(sampling.wrapT)));
    const bool nearest = sampling.filter == TextureFilter::nearest;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, nearest ? GL_NEAREST : GL_LINEAR);
    // `mipmapped` wins over nearest here; magnification has no mipmap modes, so trilinear falls
    // under GL_LINEAR there.
    const GLint minFilter = mipmapped ? GL_LINEAR_MIPMAP_LINEAR : nearest ? GL_NEAREST : GL_LINEAR;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, minFilter);
}

// The unit stays active afterwards, so code that binds textures for drawing has to select its own
// unit first.
void useUploadUnit() { glActiveTexture(GL_TEXTURE0 + 15); }

namespace {

// Packs the sampling into one int for the cache keys: wrapS in bits 0-1, wrapT in bits 2-3, the
// filter from bit 4 up. Values 1, 2 and 1 give 1 | 8 | 16 = 25. Codes stay distinct only while the
// wrap enumerators are below 4; a larger one would overlap its neighbour.
int samplingCode(const TextureSampling& s) {
    return static_cast<int>(s.wrapS) | static_cast<int>(s.wrapT) << 2 | static_cast<int>(s.filter) << 4;
}

}  // namespace

namespace {

// Level 0 and the mip levels below it (each half the one above, down to 1 x 1) as given; a
// trilinear texture given only level 0 gets the rest from glGenerateMipmap.
GpuTexture uploadLevels(int width, int height, int channels, const std::vector<std::span<const uint8_t>>& levels, bool srgb,
                        const TextureSampling& sampling) {
    GpuTexture gpu;
    // Bytes of a tightly packed level, with sides halved, rounded down and kept at 1 or more. A 5
    // x 3 picture with 4 channels needs 60, then 2 x 1 x 4 = 8, then 4. A negative channel count
    // is raised to 0 so that the cast cannot make it huge.
    const auto expected = [&](size_t level) {
        return static_cast<size_t>(std::max(width >> level, 1)) * static_cast<size_t>(std::max(height >> level, 1)) *
               static_cast<size_t>(std::max(channels, 0));
    };
    bool matches = width > 0 && height > 0 && !levels.empty() && (channels == 1 || channels == 3 || channels == 4);
    // GL reads as many bytes as the dimensions imply, whatever the span holds, so a short level
    // would be read past its end. The given levels are checked even if the sampling ends up using
    // only the first.
    for (size_t level = 0; matches && level < levels.size(); ++level) matches = levels[level].size() == expected(level);
    if (!matches) {
        logLine("texture upload refused: pixels do not match ", std::to_string(width), "x", std::to_string(height), "x",
                std::to_string(channels));
        // Still has ok == false and no texture; callers recognise a refusal by that.
        return gpu;
    }
    GLint maxSide = 2048;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    if (width > maxSide || height > maxSide) {
        logLine("texture upload refused: ", std::to_string(width), "x", std::to_string(height),
                " is above the maximum texture size ", std::to_string(maxSide));
        return gpu;
    }
    gpu.texture = gl::Texture::make();
    gpu.width = width;
    gpu.height = height;
    useUploadUnit();
    glBindTexture(GL_TEXTURE_2D, gpu.texture.get());
    // Rows are packed without padding. With GL's default alignment of 4, a 5-pixel RGB row of 15
    // bytes would be read as 16, and each following row would be skewed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    GLenum internal = srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8, format = GL_RGBA;
    if (channels == 1) {
        internal = GL_R8;
        format = GL_RED;
    } else if (channels == 3) {
        internal = srgb ? GL_SRGB8 : GL_RGB8;
        format = GL_RGB;
    }
    const bool mipmapped = sampling.filter == TextureFilter::trilinear;
    // Without trilinear filtering the lower levels are never sampled, so they are not uploaded.
    const size_t uploaded = mipmapped ? levels.size() : 1;
    for (size_t level = 0; level < uploaded; ++level) {
        glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), static_cast<GLint>(internal), std::max(width >> level, 1),
                     std::max(height >> level, 1), 0, format, GL_UNSIGNED_BYTE, levels[level].data());
    }
    // Completeness is judged up to this level. With three levels given it is 2, so a chain that
    // stops before 1 x 1 can still be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(uploaded - 1));
    if (mipmapped && uploaded == 1) {
        // Back to GL's default, since glGenerateMipmap fills levels only up to this limit and the
        // line above has just set it to 0.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 1000);
        glGenerateMipmap(GL_TEXTURE_2D);
    }
    applySampling(sampling, sampling.filter == TextureFilter::trilinear);
    gpu.ok = true;
    return gpu;
}

// The spans are views, so `picture` has to outlive the upload that reads them.
std::vector<std::span<const uint8_t>> levelsOf(const DecodedPicture& picture) {
    return {picture.levels.begin(), picture.levels.end()};
}

}  // namespace

GpuTexture uploadPixels(const PixelImage& image, bool srgb, const TextureSampling& sampling) {
    return uploadLevels(image.width, image.height, image.channels, {image.pixels}, srgb, sampling);
}

GpuTexture uploadPicture(const DecodedPicture& picture, bool srgb, const TextureSampling& sampling) {
    return uploadLevels(picture.width, picture.height, picture.channels, levelsOf(picture), srgb, sampling);
}

GpuTexture uploadTexture(const Texture& texture) {
    if (!texture.isFloat()) return uploadPicture(*texture.pixels(), texture.srgb(), texture.sampling());
    GpuTexture gpu;
    // Half floats: filterable on every ES 3 device, unlike 32-bit floats; RGBA, since
    // mipmaps can only be generated for formats that can also be rendered to.
    const std::vector<float>& rgb = texture.floats();
    // Dividing first drops an incomplete last triple, in step with the loop's condition: 7 floats
    // give 2 x 4 = 8 halves, and the loop writes two texels.
    std::vector<uint16_t> halves(rgb.size() / 3 * 4);
    const uint16_t one = toHalf(1.0f);
    for (size_t i = 0, o = 0; i + 2 < rgb.size(); i += 3, o += 4) {
        halves[o] = toHalf(rgb[i]);
        halves[o + 1] = toHalf(rgb[i + 1]);
        halves[o + 2] = toHalf(rgb[i + 2]);
        halves[o + 3] = one;
    }
    gpu.texture = gl::Texture::make();
    gpu.width = texture.width();
    gpu.height = texture.height();
    useUploadUnit();
    glBindTexture(GL_TEXTURE_2D, gpu.texture.get());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA16F, texture.width(), texture.height(), 0, GL_RGBA, GL_HALF_FLOAT, halves.data());
    // A copy, so that the fallback below changes this upload only and leaves the Texture's own
    // sampling as it was.
    TextureSampling sampling = texture.sampling();
    GLint renderable = 0;
    // Without a float colour buffer extension, mipmaps of half floats cannot be generated.
    const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
    // A null extension string counts as unsupported, which costs the mipmaps but still gives a
    // usable texture.
    renderable = extensions != nullptr && std::strstr(extensions, "GL_EXT_color_buffer_float") != nullptr;
    // Linear needs level 0 only. Keeping trilinear without generated levels would leave the
    // texture incomplete.
    if (!renderable && sampling.filter == TextureFilter::trilinear) sampling.filter = TextureFilter::linear;
    if (sampling.filter == TextureFilter::trilinear) glGenerateMipmap(GL_TEXTURE_2D);
    applySampling(sampling, sampling.filter == TextureFilter::trilinear);
    gpu.ok = true;
    return gpu;
}

// Does not touch the upload queue: a job whose source is gone finds no entry in runUploads() and
// is dropped there, which also corrects the queued byte count. Pointers handed out earlier for the
// erased entries are dangling after this.
void GpuResources::sweep() {
    std::erase_if(meshes_, [](const auto& e) { return e.second.source.expired(); });
    std::erase_if(textures_, [](const auto& e) { return e.second.source.expired(); });
    std::erase_if(pictures_, [](const auto& e) { return e.second.source.expired(); });
    std::erase_if(decoded_, [](const auto& e) { return e.second.source.expired(); });
    std::erase_if(targets_, [](const auto& e) { return e.second.source.expired(); });
    std::erase_if(streaming_, [](const auto& e) { return e.second.source.expired(); });
}

namespace {

Bounds boundsOf(const std::vector<glm::vec3>& positions) {
    // The default radius of -1 marks the bounds as unknown, so an empty primitive is never culled.
    if (positions.empty()) return {};
    Bounds b;
    for (const glm::vec3& p : positions) b.box.add(p);
    b.center = b.box.center();
    // Half the diagonal reaches the box's corners, so the sphere holds all positions, though it
    // may not be the tightest one. A box from (0,0,0) to (2,4,4) has a diagonal of 6 and a radius
    // of 3.
    b.radius = glm::length(b.box.hi - b.box.lo) * 0.5f;
    return b;
}

std::vector<JointBox> jointBoxesOf(const MeshPrimitive& primitive) {
    std::vector<JointBox> boxes;
    const size_t n = primitive.vertexCount();
    // Without a joint set and a weight set for each vertex the primitive counts as unskinned and
    // gets no boxes.
    if (primitive.joints0.size() != n || primitive.weights0.size() != n) return boxes;
    std::vector<Box> byJoint;
    for (size_t v = 0; v < n; ++v) {
        for (int k = 0; k < 4; ++k) {
            // A slot without weight does not move the vertex; counting it would swell the box of
            // whichever joint the unused slot names.
            if (primitive.weights0[v][k] <= 0.0f) continue;
            const size_t joint = primitive.joints0[v][k];
            if (joint >= byJoint.size()) byJoint.resize(joint + 1);
            byJoint[joint].add(primitive.positions[v]);
        }
    }
    // byJoint is indexed by joint number and may have gaps. Weights on joints 2 and 5 alone make
    // six boxes, of which two are kept, in ascending joint order.
    for (size_t j = 0; j < byJoint.size(); ++j) {
        if (!byJoint[j].empty()) boxes.push_back({static_cast<uint16_t>(j), byJoint[j]});
    }
    return boxes;
}

}  // namespace

MeshEntry* GpuResources::mesh(const std::shared_ptr<const Mesh>& mesh, bool staged) {
    if (!mesh) return nullptr;
    auto it = meshes_.find(mesh.get());
    // `staged` matters only when the entry is made. A later call gets the entry as it stands, so
    // `uploaded` may still be false.
    if (it != meshes_.end() && !it->second.source.expired()) return &it->second;
    MeshEntry entry;
    entry.source = mesh;
    for (const MeshPrimitive& primitive : mesh->primitives) {
        entry.bounds.push_back(boundsOf(primitive.positions));
        entry.jointBoxes.push_back(jointBoxesOf(primitive));
    }
    // May queue a job and set entry.uploaded to false. The job finds its entry through the map by
    // mesh address, not by pointer, so moving the local entry into the map afterwards is fine.
    if (drawsPixels_) uploadMesh(mesh, entry, staged);
    entry.defaultWeights = mesh->weights;
    // Assigning matters when an expired entry still sits under this address; a plain insert would
    // keep the stale one.
    auto [placed, inserted] = meshes_.insert_or_assign(mesh.get(), std::move(entry));
    (void)inserted;
    return &placed->second;
}

const GpuTexture* GpuResources::texture(const std::shared_ptr<const Texture>& texture) {
    if (!texture || !drawsPixels_) return nullptr;
    auto it = textures_.find(texture.get());
    // A refused upload is remembered too: it yields nullptr without being tried, or logged, again.
    if (it != textures_.end() && !it->second.source.expired()) return it->second.gpu.ok ? &it->second.gpu : nullptr;
    TextureEntry entry{texture, uploadTexture(*texture)};
    auto [placed, inserted] = textures_.insert_or_assign(texture.get(), std::move(entry));
    (void)inserted;
    return placed->second.gpu.ok ? &placed->second.gpu : nullptr;
}

// Narrows pictureEntry() to what can be drawn now; nullptr covers a missing picture, a failed one
// and one still being uploaded.
const GpuTexture* GpuResources::picture(const std::shared_ptr<const GltfModel>& model, const ModelPictures* decoded, int index,
                                        bool srgb, const TextureSampling& sampling) {
    const GpuTexture* gpu = pictureEntry(model, decoded, index, srgb, sampling);
    return gpu != nullptr && gpu->ok && gpu->ready ? gpu : nullptr;
}

const GpuTexture* GpuResources::pictureEntry(const std::shared_ptr<const GltfModel>& model, const ModelPictures* decoded,
                                             int index, bool srgb, const TextureSampling& sampling) {
    if (!model || !drawsPixels_ || index < 0 || static_cast<size_t>(index) >= model->pictures.size()) return nullptr;
    if (decoded) {
        // Decoded (with its levels) by the package; absent when it could not be.
        const std::shared_ptr<const DecodedPicture>& picture = decoded->find(index, srgb);
        if (!picture) return nullptr;
        // srgb has already chosen the picture in find() and is not part of this key, whereas
        // PictureKey below has to carry it.
        const DecodedKey key{picture.get(), samplingCode(sampling)};
        auto it = decoded_.find(key);
        if (it != decoded_.end() && !it->second.source.expired()) return &it->second.gpu;
        DecodedEntry entry{picture, {}};
        // When stagePicture() declines, it has left entry.gpu untouched, so the upload at once
        // starts from an empty one. When it accepts, the queued job carries `key`, and
        // runUploads() looks the entry up by it; the insertion below must therefore use the same
        // key.
        if (!stagePicture(picture, key, srgb, sampling, entry.gpu)) entry.gpu = uploadPicture(*picture, srgb, sampling);
        auto [placed, inserted] = decoded_.insert_or_assign(key, std::move(entry));
        (void)inserted;
        return &placed->second.gpu;
    }
    const PictureKey key{model.get(), index, srgb, samplingCode(sampling)};
    auto it = pictures_.find(key);
    if (it != pictures_.end() && !it->second.source.expired()) return &it->second.gpu;
    PictureEntry entry;
    entry.source = model;
    const GltfPicture& picture = model->pictures[static_cast<size_t>(index)];
    const std::string name = model->source + " image " + std::to_string(index);
    Result<PixelImage> pixels = decodePicture(picture.picture.encoded, name, 4);
    if (pixels) {
        const bool mipmaps = sampling.filter == TextureFilter::trilinear;
        // The temporary picture lives until the end of this statement, which is enough because
        // glTexImage2D has read the pixels by the time it returns.
        entry.gpu = uploadPicture(makeDecodedPicture(std::move(pixels).value(), name, srgb, mipmaps), srgb, sampling);
    } else {
        // Drawn with the default texture; said once, since the failed entry stays cached.
        logLine("texture not loaded: ", pixels.message());
    }
    auto [placed, inserted] = pictures_.insert_or_assign(key, std::move(entry));
    (void)inserted;
    return &placed->second.gpu;
}

const GpuTexture* GpuResources::streaming(const std::shared_ptr<const StreamingTexture>& texture) {
    if (!texture || !drawsPixels_) return nullptr;
    auto it = streaming_.find(texture.get());
    if (it == streaming_.end() || it->second.source.expired()) {
        // seen starts at 0 here, also when an expired entry is replaced, so the new storage does
        // not inherit the old texture's progress.
        StreamingEntry entry{texture, makeStreamingStorage(*texture), 0};
        it = streaming_.insert_or_assign(texture.get(), std::move(entry)).first;
    }
    // Runs on hits as well as misses. `seen` goes by reference into the stored entry, which lets
    // the next call tell whether there are newer pixels.
    updateStreaming(*texture, it->second.gpu, it->second.seen);
    return &it->second.gpu;
}

RenderTarget* GpuResources::target(const std::shared_ptr<RenderTexture>& texture) {
    if (!texture || !drawsPixels_ || texture->width <= 0 || texture->height <= 0) return nullptr;
    auto it = targets_.find(texture.get());
    // The size is read only when the target is made; a live entry is returned with the dimensions
    // it had then.
    if (it != targets_.end() && !it->second.source.expired()) return &it->second.target;
    TargetEntry entry;
    entry.source = texture;
    RenderTarget& t = entry.target;
    t.width = texture->width;
    t.height = texture->height;
    t.color = gl::Texture::make();
    useUploadUnit();
    glBindTexture(GL_TEXTURE_2D, t.color.get());
    glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, t.width, t.height);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    t.depth = gl::Renderbuffer::make();
    glBindRenderbuffer(GL_RENDERBUFFER, t.depth.get());
    // Depth and stencil share this one renderbuffer, hence the combined attachment point below.
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8, t.width, t.height);
    t.framebuffer = gl::Framebuffer::make();
    // Stays bound on return, but only when the target is newly made. Callers have to bind the
    // framebuffer they want in either case.
    glBindFramebuffer(GL_FRAMEBUFFER, t.framebuffer.get());
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, t.color.get(), 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, t.depth.get());
    auto [placed, inserted] = targets_.insert_or_assign(texture.get(), std::move(entry));
    (void)inserted;
    return &placed->second.target;
}

// Never creates a target. The pointer serves only as a key and is not dereferenced, so null or a
// destroyed texture's address is acceptable.
RenderTarget* GpuResources::findTarget(const RenderTexture* texture) {
    auto it = targets_.find(texture);
    return it == targets_.end() || it->second.source.expired() ? nullptr : &it->second.target;
}

}  // namespace velmo::render
