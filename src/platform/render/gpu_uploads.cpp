// Uploads of meshes and package-decoded pictures, at once or in shares of a budget per frame
// (gpu_resources.h, "Staged uploads").
//
// A job is made when its entry is: the GL names and the vertex arrays' layouts at once, and
// pieces that make each buffer's and texture's storage (glBufferData without data,
// glTexStorage2D with all its levels) and then copy the CPU data into it (one piece per
// vertex stream, index list and texture level). A share runs pieces in order up to the
// budget: a copy in byte ranges or bands of whole rows (at least one row), storage whole,
// when it fits what is left of the budget or as the first piece of a frame (storage is most
// of an upload's cost where memory is zeroed when it is allocated, as llvmpipe does: about
// 0.5 ms a MB, the copy a seventh of that). Pieces point into the CPU data, which the job
// holds weakly: a job whose data is gone (the model unloaded first) ends, and sweep() frees
// its entry. Buffers are filled through GL_COPY_WRITE_BUFFER, which no vertex array records.
#include <algorithm>
#include <cstring>
#include <limits>

#include "platform/render/gpu_resources.h"

namespace velmo::render {

struct UploadPiece {
    enum class Kind : uint8_t { bufferStorage, textureStorage, bufferCopy, textureCopy };
    Kind kind = Kind::bufferCopy;
    GLuint object = 0;            // buffer, or texture
    const uint8_t* data = nullptr;
    size_t bytes = 0;             // copied, or allocated
    size_t offset = 0;            // buffer copies: where in the buffer
    int level = 0;                // texture copies: the level; texture storage: the level count
    int width = 0, height = 0;    // the level's size (storage: level 0's)
    GLenum format = 0;            // copies: the pixels' format; storage: the internal format
};

struct GpuResources::UploadJob {
    const Mesh* mesh = nullptr;  // a mesh job's entry, by its mesh
    std::weak_ptr<const Mesh> meshSource;
    DecodedKey picture{};  // a picture job's entry
    std::weak_ptr<const DecodedPicture> pictureSource;
    std::vector<UploadPiece> pieces;
    std::vector<std::vector<uint16_t>> shortIndices;  // indices narrowed to 16 bits, pointed into
    size_t next = 0;  // the piece being copied
    size_t done = 0;  // bytes of it copied
    size_t left = 0;  // bytes of the job still to copy
};

namespace {

TextureWrap wrapFromGl(int mode) {
    switch (mode) {
        case GL_CLAMP_TO_EDGE: return TextureWrap::clamp;
        case GL_MIRRORED_REPEAT: return TextureWrap::mirror;
        default: return TextureWrap::repeat;
    }
}

TextureSampling samplingOf(const Material::TextureSlot& slot) {
    TextureSampling s;
    s.wrapS = wrapFromGl(slot.wrapS);
    s.wrapT = wrapFromGl(slot.wrapT);
    if (slot.magFilter == GL_NEAREST && slot.minFilter == GL_NEAREST) s.filter = TextureFilter::nearest;
    else if (slot.minFilter == GL_LINEAR || slot.minFilter == GL_NEAREST) s.filter = TextureFilter::linear;
    return s;
}

void floatAttribute(GLuint location, int components, size_t offset) {
    glEnableVertexAttribArray(location);
    glVertexAttribPointer(location, components, GL_FLOAT, GL_FALSE, 0, reinterpret_cast<const void*>(offset));
}

// The vertex array and buffers of `primitive` with their full storage, and the pieces that
// fill them (vertex streams one after the other in one buffer, then the indices).
GpuPrimitive makePrimitive(const MeshPrimitive& primitive, std::vector<UploadPiece>& pieces,
                           std::vector<std::vector<uint16_t>>& shortIndices);

}  // namespace

std::array<MaterialPicture, 5> materialPictures(const Material& m) {
    const Material::TextureSlot* slots[5] = {&m.baseColor, &m.metallicRoughness, &m.normal, &m.occlusion, &m.emissive};
    const bool srgb[5] = {true, false, false, false, true};
    std::array<MaterialPicture, 5> out;
    for (size_t i = 0; i < 5; ++i) out[i] = {slots[i]->picture, srgb[i], samplingOf(*slots[i])};
    return out;
}

namespace {

GpuPrimitive makePrimitive(const MeshPrimitive& primitive, std::vector<UploadPiece>& pieces,
                           std::vector<std::vector<uint16_t>>& shortIndices) {
    GpuPrimitive gpu;
    const size_t n = primitive.vertexCount();
    auto sized = [n](const auto& stream) { return !stream.empty() && stream.size() == n; };
    size_t total = 0;
    std::vector<UploadPiece> streams;
    // Appends `stream` to the vertex buffer's layout; returns its offset.
    auto place = [&](const auto& stream) {
        const size_t offset = total;
        const size_t bytes = stream.size() * sizeof(stream[0]);
        if (bytes > 0) {
            UploadPiece piece;
            piece.data = reinterpret_cast<const uint8_t*>(stream.data());
            piece.bytes = bytes;
            piece.offset = offset;
            streams.push_back(piece);
        }
        total += bytes;
        return offset;
    };
    const size_t positions = place(primitive.positions);
    const bool hasNormals = sized(primitive.normals);
    const bool hasTangents = sized(primitive.tangents);
    const bool hasUv0 = sized(primitive.texcoords0);
    const bool hasUv1 = sized(primitive.texcoords1);
    const bool hasColors = sized(primitive.colors0);
    const bool skinned = sized(primitive.joints0) && sized(primitive.weights0);
    const size_t normals = hasNormals ? place(primitive.normals) : 0;
    const size_t tangents = hasTangents ? place(primitive.tangents) : 0;
    const size_t uv0 = hasUv0 ? place(primitive.texcoords0) : 0;
    const size_t uv1 = hasUv1 ? place(primitive.texcoords1) : 0;
    const size_t colors = hasColors ? place(primitive.colors0) : 0;
    const size_t joints = skinned ? place(primitive.joints0) : 0;
    const size_t weights = skinned ? place(primitive.weights0) : 0;
    struct MorphOffsets {
        size_t positions = 0, normals = 0;
        bool hasPositions = false, hasNormals = false;
    };
    std::vector<MorphOffsets> morphs;
    for (const MorphTarget& target : primitive.targets) {
        if (morphs.size() == 4) break;  // four targets fit the attribute slots ES 3 guarantees
        MorphOffsets m;
        m.hasPositions = sized(target.positions);
        m.hasNormals = sized(target.normals);
        if (m.hasPositions) m.positions = place(target.positions);
        if (m.hasNormals) m.normals = place(target.normals);
        morphs.push_back(m);
    }

    gpu.vao = gl::VertexArray::make();
    gpu.vertices = gl::Buffer::make();
    glBindVertexArray(gpu.vao.get());
    glBindBuffer(GL_ARRAY_BUFFER, gpu.vertices.get());
    UploadPiece storage;
    storage.kind = UploadPiece::Kind::bufferStorage;
    storage.object = gpu.vertices.get();
    storage.bytes = std::max<size_t>(total, 1);
    pieces.push_back(storage);
    for (UploadPiece& piece : streams) {
        piece.object = gpu.vertices.get();
        pieces.push_back(piece);
    }
    floatAttribute(0, 3, positions);
    if (hasNormals) floatAttribute(1, 3, normals); else glVertexAttrib3f(1, 0.0f, 1.0f, 0.0f);
    if (hasTangents) floatAttribute(2, 4, tangents); else glVertexAttrib4f(2, 1.0f, 0.0f, 0.0f, 1.0f);
    if (hasUv0) floatAttribute(3, 2, uv0); else glVertexAttrib2f(3, 0.0f, 0.0f);
    if (hasUv1) floatAttribute(4, 2, uv1); else glVertexAttrib2f(4, 0.0f, 0.0f);
    if (hasColors) floatAttribute(5, 4, colors); else glVertexAttrib4f(5, 1.0f, 1.0f, 1.0f, 1.0f);
    if (skinned) {
        glEnableVertexAttribArray(6);
        glVertexAttribIPointer(6, 4, GL_UNSIGNED_SHORT, 0, reinterpret_cast<const void*>(joints));
        floatAttribute(7, 4, weights);
    }
    for (size_t i = 0; i < morphs.size(); ++i) {
        const auto location = static_cast<GLuint>(8 + i * 2);
        if (morphs[i].hasPositions) floatAttribute(location, 3, morphs[i].positions); else glVertexAttrib3f(location, 0, 0, 0);
        if (morphs[i].hasNormals) floatAttribute(location + 1, 3, morphs[i].normals); else glVertexAttrib3f(location + 1, 0, 0, 0);
    }
    gpu.hasTangents = hasTangents;
    gpu.skinned = skinned;
    gpu.morphTargets = static_cast<int>(morphs.size());
    switch (primitive.topology) {
        case MeshPrimitive::Topology::points: gpu.mode = GL_POINTS; break;
        case MeshPrimitive::Topology::lines: gpu.mode = GL_LINES; break;
        case MeshPrimitive::Topology::triangles: gpu.mode = GL_TRIANGLES; break;
    }
    gpu.count = static_cast<GLsizei>(n);
    if (!primitive.indices.empty()) {
        gpu.indices = gl::Buffer::make();
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, gpu.indices.get());
        UploadPiece piece;
        piece.object = gpu.indices.get();
        if (n <= 65536) {
            shortIndices.emplace_back(primitive.indices.begin(), primitive.indices.end());
            piece.data = reinterpret_cast<const uint8_t*>(shortIndices.back().data());
            piece.bytes = shortIndices.back().size() * 2;
            gpu.indexType = GL_UNSIGNED_SHORT;
        } else {
            piece.data = reinterpret_cast<const uint8_t*>(primitive.indices.data());
            piece.bytes = primitive.indices.size() * 4;
            gpu.indexType = GL_UNSIGNED_INT;
        }
        UploadPiece indexStorage;
        indexStorage.kind = UploadPiece::Kind::bufferStorage;
        indexStorage.object = piece.object;
        indexStorage.bytes = piece.bytes;
        pieces.push_back(indexStorage);
        pieces.push_back(piece);
        gpu.count = static_cast<GLsizei>(primitive.indices.size());
    }
    glBindVertexArray(0);
    return gpu;
}

size_t jobBytes(const std::vector<UploadPiece>& pieces) {
    size_t total = 0;
    for (const UploadPiece& p : pieces) total += p.bytes;
    return total;
}

}  // namespace

GpuPrimitive uploadPrimitive(const MeshPrimitive& primitive) {
    GpuResources::UploadJob job;
    job.shortIndices.reserve(1);
    GpuPrimitive gpu = makePrimitive(primitive, job.pieces, job.shortIndices);
    job.left = jobBytes(job.pieces);
    size_t unlimited = std::numeric_limits<size_t>::max();
    GpuResources::copy(job, unlimited, true);
    return gpu;
}

GpuResources::GpuResources(bool drawsPixels, size_t uploadBudget) : drawsPixels_(drawsPixels), budget_(uploadBudget) {}
GpuResources::~GpuResources() = default;

void GpuResources::uploadMesh(const std::shared_ptr<const Mesh>& mesh, MeshEntry& entry, bool staged) {
    auto job = std::make_unique<UploadJob>();
    job->mesh = mesh.get();
    job->meshSource = mesh;
    // shortIndices must not move while pieces point into it.
    job->shortIndices.reserve(mesh->primitives.size());
    for (const MeshPrimitive& primitive : mesh->primitives) {
        entry.primitives.push_back(makePrimitive(primitive, job->pieces, job->shortIndices));
    }
    job->left = jobBytes(job->pieces);
    if (budget_ == 0 || !staged) {
        size_t unlimited = std::numeric_limits<size_t>::max();
        copy(*job, unlimited, true);
        return;
    }
    entry.uploaded = false;
    queuedBytes_ += job->left;
    uploads_.push_back(std::move(job));
}

bool GpuResources::stagePicture(const std::shared_ptr<const DecodedPicture>& picture, const DecodedKey& key, bool srgb,
                                const TextureSampling& sampling, GpuTexture& gpu) {
    const DecodedPicture& p = *picture;
    const bool mipmapped = sampling.filter == TextureFilter::trilinear;
    // A trilinear picture without its levels gets them from glGenerateMipmap, at once.
    if (budget_ == 0 || p.levels.empty() || (mipmapped && p.levels.size() != static_cast<size_t>(mipLevelCount(p.width, p.height)))) {
        return false;
    }
    GLint maxSide = 2048;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxSide);
    if (p.width <= 0 || p.height <= 0 || p.width > maxSide || p.height > maxSide) return false;
    const size_t levels = mipmapped ? p.levels.size() : 1;
    GLenum internal = srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8, format = GL_RGBA;
    if (p.channels == 1) {
        internal = GL_R8;
        format = GL_RED;
    } else if (p.channels == 3) {
        internal = srgb ? GL_SRGB8 : GL_RGB8;
        format = GL_RGB;
    } else if (p.channels != 4) {
        return false;
    }
    auto job = std::make_unique<UploadJob>();
    UploadPiece storage;
    storage.kind = UploadPiece::Kind::textureStorage;
    storage.level = static_cast<int>(levels);
    storage.width = p.width;
    storage.height = p.height;
    storage.format = internal;
    for (size_t level = 0; level < levels; ++level) {
        storage.bytes += p.levels[level].size();
    }
    job->pieces.push_back(storage);
    for (size_t level = 0; level < levels; ++level) {
        const int w = p.levelWidth(level), h = p.levelHeight(level);
        const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * static_cast<size_t>(p.channels);
        if (p.levels[level].size() != bytes) return false;  // at once, where the mismatch is said
        UploadPiece piece;
        piece.kind = UploadPiece::Kind::textureCopy;
        piece.data = p.levels[level].data();
        piece.bytes = bytes;
        piece.level = static_cast<int>(level);
        piece.width = w;
        piece.height = h;
        piece.format = format;
        job->pieces.push_back(piece);
    }
    gpu.texture = gl::Texture::make();
    gpu.width = p.width;
    gpu.height = p.height;
    useUploadUnit();
    glBindTexture(GL_TEXTURE_2D, gpu.texture.get());
    applySampling(sampling, mipmapped);
    for (UploadPiece& piece : job->pieces) piece.object = gpu.texture.get();
    gpu.ok = false;
    gpu.ready = false;
    job->picture = key;
    job->pictureSource = picture;
    job->left = jobBytes(job->pieces);
    queuedBytes_ += job->left;
    uploads_.push_back(std::move(job));
    return true;
}

size_t GpuResources::runUploads() {
    const size_t before = queuedBytes_;
    size_t left = budget_ == 0 ? std::numeric_limits<size_t>::max() : budget_;
    while (!uploads_.empty() && left > 0) {
        UploadJob& job = *uploads_.front();
        // The CPU data, held for the copy; gone: the entry is about to be swept.
        std::shared_ptr<const Mesh> mesh = job.meshSource.lock();
        std::shared_ptr<const DecodedPicture> picture = job.pictureSource.lock();
        MeshEntry* meshEntry = nullptr;
        GpuTexture* texture = nullptr;
        if (mesh) {
            auto it = meshes_.find(job.mesh);
            if (it != meshes_.end() && it->second.source.lock() == mesh) meshEntry = &it->second;
        } else if (picture) {
            auto it = decoded_.find(job.picture);
            if (it != decoded_.end() && it->second.source.lock() == picture) texture = &it->second.gpu;
        }
        const size_t had = job.left;
        const bool firstInFrame = left == budget_;
        const bool done = (meshEntry == nullptr && texture == nullptr) || copy(job, left, firstInFrame);
        queuedBytes_ -= had - job.left;
        if (!done) break;
        if (meshEntry != nullptr) meshEntry->uploaded = true;
        if (texture != nullptr) texture->ok = texture->ready = true;
        queuedBytes_ -= job.left;  // what an abandoned job still had
        uploads_.pop_front();
    }
    return before - queuedBytes_;
}

bool GpuResources::copy(UploadJob& job, size_t& left, bool firstInFrame) {
    bool first = firstInFrame;
    while (job.next < job.pieces.size() && left > 0) {
        const UploadPiece& piece = job.pieces[job.next];
        size_t spent = 0;
        switch (piece.kind) {
            case UploadPiece::Kind::bufferStorage:
            case UploadPiece::Kind::textureStorage:
                if (piece.bytes > left && !first) return false;  // next frame, first
                if (piece.kind == UploadPiece::Kind::bufferStorage) {
                    glBindBuffer(GL_COPY_WRITE_BUFFER, piece.object);
                    glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(piece.bytes), nullptr, GL_STATIC_DRAW);
                } else {
                    useUploadUnit();
                    glBindTexture(GL_TEXTURE_2D, piece.object);
                    glTexStorage2D(GL_TEXTURE_2D, piece.level, piece.format, piece.width, piece.height);
                }
                spent = piece.bytes;
                job.done = piece.bytes;
                break;
            case UploadPiece::Kind::bufferCopy:
                spent = std::min(left, piece.bytes - job.done);
                glBindBuffer(GL_COPY_WRITE_BUFFER, piece.object);
                glBufferSubData(GL_COPY_WRITE_BUFFER, static_cast<GLintptr>(piece.offset + job.done),
                                static_cast<GLsizeiptr>(spent), piece.data + job.done);
                job.done += spent;
                break;
            case UploadPiece::Kind::textureCopy: {
                // Whole rows, at least one.
                const size_t rowBytes = piece.bytes / static_cast<size_t>(piece.height);
                const auto firstRow = static_cast<int>(job.done / rowBytes);
                const int rows =
                    std::clamp(static_cast<int>(std::min<size_t>(left / rowBytes, 1u << 30)), 1, piece.height - firstRow);
                spent = static_cast<size_t>(rows) * rowBytes;
                useUploadUnit();
                glBindTexture(GL_TEXTURE_2D, piece.object);
                glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
                glTexSubImage2D(GL_TEXTURE_2D, piece.level, 0, firstRow, piece.width, rows, piece.format, GL_UNSIGNED_BYTE,
                                piece.data + job.done);
                job.done += spent;
                break;
            }
        }
        first = false;
        job.left -= std::min(job.left, spent);
        left -= std::min(left, spent);
        if (job.done == piece.bytes) {
            ++job.next;
            job.done = 0;
        }
    }
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    return job.next == job.pieces.size();
}

}  // namespace velmo::render
