/*
 * Plans the mesh draws of one view at a time and later issues them to GL. beginFrame() clears the
 * per-frame caches, then plan() and planTerrains() append draws to a MeshDrawList, writing each
 * draw's blocks into the shared uniform stream and keeping only their offsets. Those offsets and
 * the texture set indices hold for that frame alone, so beginFrame() has to come before the
 * planning calls. drawMeshes() then walks a range of the list and binds what the offsets name,
 * which needs the stream to be uploaded by then.
 */
#include "platform/render/mesh_pass.h"

#include <algorithm>
#include <cmath>

namespace velmo::render {
namespace {

// A heightfield's mesh, rows along +Z from the terrain's origin.
void terrainPrimitive(const Terrain& terrain, MeshPrimitive& out) {
    // At least 2 keeps the n - 1 divisions below from dividing by zero. The arrays are checked
    // against the clamped n: a resolution of 2049 with 2049 x 2049 heights becomes n = 1025, the
    // sizes no longer match, and the terrain comes out flat.
    const int n = std::clamp(terrain.resolution, 2, 1025);
    const bool hasHeights = terrain.heights.size() == static_cast<size_t>(n) * static_cast<size_t>(n);
    const bool hasWeights = terrain.weights.size() == static_cast<size_t>(n) * static_cast<size_t>(n);
    // Clamping the coordinates lets the normals ask for neighbours one step outside the grid
    // without reading out of bounds.
    auto height = [&](int x, int z) {
        x = std::clamp(x, 0, n - 1);
        z = std::clamp(z, 0, n - 1);
        return hasHeights ? terrain.heights[static_cast<size_t>(z * n + x)] * terrain.size.y : 0.0f;
    };
    out = MeshPrimitive{};
    const float dx = terrain.size.x / static_cast<float>(n - 1);
    const float dz = terrain.size.z / static_cast<float>(n - 1);
    for (int z = 0; z < n; ++z) {
        for (int x = 0; x < n; ++x) {
            out.positions.emplace_back(static_cast<float>(x) * dx, height(x, z), static_cast<float>(z) * dz);
            // Central differences; in this left-handed world the up normal of (x, h, z) is
            // (-dh/dx, 1, -dh/dz).
            const glm::vec3 normal(-(height(x + 1, z) - height(x - 1, z)) / (2.0f * dx), 1.0f,
                                   -(height(x, z + 1) - height(x, z - 1)) / (2.0f * dz));
            out.normals.push_back(glm::normalize(normal));
            const glm::vec3 w = hasWeights ? terrain.weights[static_cast<size_t>(z * n + x)] : glm::vec3(0.0f);
            out.colors0.emplace_back(w, 1.0f);
        }
    }
    // One cell gives two triangles: with n = 3 the first cell is 0, 3, 1 and 1, 3, 4. The largest
    // grid has 1025 x 1025 = 1050625 vertices, so the indices need 32 bits.
    for (int z = 0; z + 1 < n; ++z) {
        for (int x = 0; x + 1 < n; ++x) {
            const auto i = static_cast<uint32_t>(z * n + x);
            const auto row = static_cast<uint32_t>(n);
            // Clockwise seen from above in the left-handed world: the front faces up.
            out.indices.insert(out.indices.end(), {i, i + row, i + 1, i + 1, i + row, i + row + 1});
        }
    }
}

// The last vector holds the morph weights; they stay zero here and emit() fills them in for
// morphed batches.
ObjectRecord recordOf(const SlotFrame& slot) {
    return ObjectRecord{{slot.world.rows[0], slot.world.rows[1], slot.world.rows[2]}, glm::vec4(0.0f)};
}

}  // namespace

// Keeps a pointer to the world and sizes the caches by its batches and slots, so the world must
// stay alive and unchanged in both until the frame's planning is done. ~0u marks an entry not yet
// written this frame.
void MeshPassContext::beginFrame(const RenderWorld& world, int maxInstances, bool instancing) {
    // emit() steps through instances by this number; at 0 its loops would never advance.
    maxInstances_ = std::max(maxInstances, 1);
    instancing_ = instancing;
    extensions_ = world.materialExtensions();
    world_ = &world;
    batchState_.assign(world.batches().size(), BatchState{});
    jointOffsets_.assign(world.slots().size(), ~0u);
    textureSets_.clear();
}

// Writes the batch's material block on first use and returns the same offset to later views of the
// frame, so a batch seen by a camera and several shadow views costs one block.
uint32_t MeshPassContext::materialOf(const Batch& batch, size_t index) {
    BatchState& state = batchState_[index];
    if (state.material == ~0u) state.material = stream_.push(materialBlock(batch.material, extensions_));
    return state.material;
}

// Builds the batch's texture set once a frame, like materialOf(). A unit whose material names no
// picture keeps the default of the first list; one whose picture cannot be had takes its entry in
// fallbacks. The two differ at unit 4: white without a picture, black when the picture is
// unavailable.
uint32_t MeshPassContext::texturesOf(const Batch& batch, size_t index) {
    BatchState& state = batchState_[index];
    if (state.textures != ~0u) return state.textures;
    const Material* m = batch.material;
    TextureSet set{white_, white_, flatNormal_, white_, white_, white_, white_, white_};
    if (m != nullptr && drawsPixels_) {
        const GLuint fallbacks[5] = {white_, white_, flatNormal_, white_, black_};
        const std::array<MaterialPicture, 5> pictures = materialPictures(*m);
        for (size_t i = 0; i < 5; ++i) {
            if (pictures[i].picture < 0) continue;
            const GpuTexture* gpu =
                resources_.picture(batch.model, batch.pictures.get(), pictures[i].picture, pictures[i].srgb, pictures[i].sampling);
            set[i] = gpu != nullptr ? gpu->texture.get() : fallbacks[i];
        }
    }
    state.textures = static_cast<uint32_t>(textureSets_.size());
    textureSets_.push_back(set);
    return state.textures;
}

// Copies a skinned slot's joint palette into the stream once a frame; every primitive and view
// that draws the slot then shares it. The copy always has the full kMaxJoints size that
// drawMeshes() binds, so frame.joints must hold that much data from slot.joints on.
uint32_t MeshPassContext::jointsOf(const SlotFrame& slot, const FrameData& frame, uint32_t index) {
    if (slot.joints < 0) return ~0u;
    uint32_t& offset = jointOffsets_[index];
    if (offset == ~0u) {
        const size_t bytes = sizeof(glm::vec4) * 3 * kMaxJoints;
        offset = stream_.allocate(bytes);
        stream_.write(offset, &frame.joints[static_cast<size_t>(slot.joints)], bytes);
    }
    return offset;
}

// Turns the visible members of one batch into draws for a view. All members passed in must agree
// on mirrored, since the winding is pipeline state and holds for a whole draw.
void MeshPassContext::emit(const Batch& batch, size_t index, const std::vector<uint32_t>& members, const FrameData& frame,
                           const MeshView& view, bool mirrored, MeshDrawList& out) {
    if (members.empty()) return;
    MeshDraw draw;
    draw.primitive = batch.primitive < batch.entry->primitives.size() ? &batch.entry->primitives[batch.primitive] : nullptr;
    draw.material = materialOf(batch, index);
    draw.textures = texturesOf(batch, index);
    PipelineState& p = draw.pipeline;
    p.cull = !batch.doubleSided;
    // Front faces are clockwise in this world (world_axes.h; the importer reverses glTF's
    // counter-clockwise ones); a mirroring transform turns them around.
    p.frontClockwise = !mirrored;
    switch (view.purpose) {
        case ViewPurpose::camera:
            draw.features = batch.features | view.passFeatures;
            if (batch.pass == BatchPass::blended) {
                p.blend = Blend::over;
                // Blended surfaces still test against depth but leave it alone, so one of them
                // cannot hide another drawn after it.
                p.depthWrite = false;
            }
            break;
        case ViewPurpose::shadowCasters:
            draw.features = coverageFeatures(batch.features) | featureDepthOnly;
            p.colorWrite = false;
            // Offsets the stored depth from the surface, so that a lit surface does not shadow
            // itself through rounding.
            p.polygonOffset = true;
            break;
        case ViewPurpose::contact:
            draw.features = coverageFeatures(batch.features) | featureContact;
            // Replaces the whole pipeline, including the culling and winding set above. With the
            // maximum blend, overlapping casters keep the largest value whatever their order.
            p = flatPipeline(Blend::maximum);
            break;
    }
    const bool anyInstances = std::any_of(members.begin(), members.end(), [&](uint32_t s) { return !instancesOf(s).empty(); });
    // Members are drawn one by one when the batch demands it, or when none has instances of its
    // own and sharing is off or pointless. Three plain members with instancing on go to the shared
    // path below, a lone one stays here. A member with its own instances goes below even with
    // instancing off, unless the batch is singles.
    if (batch.singles || (!anyInstances && (!instancing_ || members.size() == 1))) {
        const bool morphed = (batch.features & featureMorphMask) != 0;
        for (uint32_t s : members) {
            const SlotFrame& slot = frame.slots[s];
            ObjectRecord record = recordOf(slot);
            if (morphed) record.morphWeights = frame.morphWeights[s];
            draw.joints = jointsOf(slot, frame, s);
            const std::vector<glm::mat4>& instances = instancesOf(s);
            if (instances.empty()) {
                draw.objects = stream_.push(record);
                // The same draw is reused for each member, so the count an instanced member left
                // behind must be reset.
                draw.instances = 1;
                out.draws.push_back(draw);
                continue;
            }
            // EXT_mesh_gpu_instancing on a single: its instances in runs of maxInstances.
            for (size_t first = 0; first < instances.size(); first += static_cast<size_t>(maxInstances_)) {
                const size_t n = std::min(instances.size() - first, static_cast<size_t>(maxInstances_));
                ObjectRecord* records = stream_.records<ObjectRecord>(n, draw.objects);
                for (size_t i = 0; i < n; ++i) {
                    records[i] = record;
                    // The instance transform applies first, within the mesh's own space, then the
                    // slot's. Only the rows are replaced, so the morph weights copied from record
                    // survive.
                    const Affine placed = slot.world * affineOf(instances[first + i]);
                    for (int r = 0; r < 3; ++r) records[i].rows[r] = placed.rows[r];
                }
                draw.instances = static_cast<uint32_t>(n);
                out.draws.push_back(draw);
            }
        }
        return;
    }
    // Shared draws: every member once, or once per instance of its own (EXT_mesh_gpu_instancing).
    placements_.clear();
    // Instances replace the member's plain placement instead of adding to it: members with 0, 3
    // and 0 instances give 1 + 3 + 1 = 5 placements.
    for (uint32_t s : members) {
        const std::vector<glm::mat4>& instances = instancesOf(s);
        if (instances.empty()) placements_.push_back(frame.slots[s].world);
        for (const glm::mat4& instance : instances) placements_.push_back(frame.slots[s].world * affineOf(instance));
    }
    // Runs are cut from the combined list, so one draw may mix several members. No joints or morph
    // weights are set here, which is why skinned and morphed members must not take this path.
    for (size_t first = 0; first < placements_.size(); first += static_cast<size_t>(maxInstances_)) {
        const size_t n = std::min(placements_.size() - first, static_cast<size_t>(maxInstances_));
        ObjectRecord* records = stream_.records<ObjectRecord>(n, draw.objects);
        for (size_t i = 0; i < n; ++i) {
            const Affine& a = placements_[first + i];
            records[i] = ObjectRecord{{a.rows[0], a.rows[1], a.rows[2]}, glm::vec4(0.0f)};
        }
        draw.instances = static_cast<uint32_t>(n);
        out.draws.push_back(draw);
    }
}

// Returns a shared empty list for a slot without a filter, so callers can hold the reference
// either way. Reads the world given to beginFrame().
const std::vector<glm::mat4>& MeshPassContext::instancesOf(uint32_t slot) const {
    static const std::vector<glm::mat4> none;
    const MeshSlot& s = world_->slots()[slot];
    return s.filter != nullptr ? s.filter->instances : none;
}

// Culls each batch's members and emits the survivors batch by batch, setting blended ones aside to
// be sorted across all batches at the end. The world must be the one beginFrame() got, because
// batch and slot indices address its caches.
void MeshPassContext::plan(const RenderWorld& world, const FrameData& frame, const MeshView& view, MeshDrawList& out,
                           ViewCounts& counts) {
    const std::vector<Batch>& batches = world.batches();
    const bool camera = view.purpose == ViewPurpose::camera;
    blended_.clear();
    for (size_t b = 0; b < batches.size(); ++b) {
        const Batch& batch = batches[b];
        if (batch.pass == BatchPass::blended && !camera) continue;
        // Read without a range check, so the entry needs bounds for every batch's primitive, even
        // where emit() finds no GPU primitive.
        const Bounds& bounds = batch.entry->bounds[batch.primitive];
        scratch_.clear();
        mirroredScratch_.clear();
        for (uint32_t s : batch.members) {
            const SlotFrame& slot = frame.slots[s];
            if ((slot.layerBit & view.cullingMask) == 0) continue;
            if (view.purpose == ViewPurpose::contact && slot.contactShadow != view.contactShadow) continue;
            glm::vec3 center;
            bool outside;
            if (slot.joints >= 0) {
                // Skinned: the posed joints' box.
                const Box& box = frame.boxes[s];
                center = box.center();
                // An empty box tells nothing about the position, so such a slot is kept.
                outside = !box.empty() && boxOutside(view.planes, box);
            } else if (!instancesOf(s).empty()) {
                // Instances spread beyond the mesh's own bounds: not culled.
                center = slot.world.translation();
                outside = false;
            } else {
                center = slot.world.apply(bounds.center);
                // A negative radius means no usable bounds and turns culling off. Otherwise the
                // sphere grows with the slot: radius 2 and maxScale 3 test a sphere of radius 6.
                outside = bounds.radius >= 0.0f && sphereOutside(view.planes, center, bounds.radius * slot.maxScale);
            }
            if (outside) {
                if (camera) ++counts.culled;
                continue;
            }
            if (camera) {
                ++counts.drawn;
                // The mask keeps the shift within 32 bits, so contact shadows 1 and 33 share bit
                // 1.
                if (slot.contactShadow >= 0) counts.contactSeen |= 1u << (slot.contactShadow & 31);
                else ++counts.othersSeen;
            }
            if (batch.pass == BatchPass::blended) {
                blended_.push_back({glm::distance(view.eye, center), static_cast<uint32_t>(b), s});
                continue;
            }
            (slot.mirrored ? mirroredScratch_ : scratch_).push_back(s);
        }
        const size_t before = out.draws.size();
        // Only the first transmissive batch sets the split: with 12 draws listed before it, the
        // value becomes 12 and later ones leave it. Everything appended afterwards falls behind
        // the split, so opaque batches must come earlier in the world's order.
        if (camera && batch.pass == BatchPass::transmissive && out.transmissiveFirst > before) out.transmissiveFirst = before;
        emit(batch, b, scratch_, frame, view, false, out);
        emit(batch, b, mirroredScratch_, frame, view, true, out);
        if (camera) {
            // Counts just this batch's new draws, and only the shared ones: 257 members with runs
            // of 256 give draws of 256 and 1, and add 256.
            for (size_t d = before; d < out.draws.size(); ++d) {
                if (out.draws[d].instances > 1) counts.instanced += static_cast<int>(out.draws[d].instances);
            }
        }
    }
    // Blended primitives back to front, one by one.
    std::sort(blended_.begin(), blended_.end(), [](const Blended& a, const Blended& b) { return a.distance > b.distance; });
    for (const Blended& item : blended_) {
        // The batch loop is over, so scratch_ is free to carry the single member.
        scratch_.assign(1, item.slot);
        emit(batches[item.batch], item.batch, scratch_, frame, view, frame.slots[item.slot].mirrored, out);
    }
}

// Adds one draw for each terrain on the view's layers, building its mesh when needed. Terrains are
// tested by layer only, not against the frustum.
void MeshPassContext::planTerrains(const FrameData& frame, const MeshView& view, MeshDrawList& out, ViewCounts& counts) {
    for (const TerrainItem& t : frame.terrains) {
        if ((t.layerBit & view.cullingMask) == 0) continue;
        TerrainMesh& mesh = terrainMeshes_[t.terrain];
        mesh.seen = true;
        // The map is keyed by address, which a new terrain may reuse after an old one is
        // destroyed. Comparing the owner catches that case even when both have the same revision.
        if (mesh.revision != t.terrain->revision || mesh.owner.lock() != t.terrain->liveness() || !mesh.cpu) {
            auto cpu = std::make_shared<Mesh>();
            cpu->primitives.resize(1);
            terrainPrimitive(*t.terrain, cpu->primitives[0]);
            mesh.cpu = std::move(cpu);
            mesh.entry = resources_.mesh(mesh.cpu);
            mesh.revision = t.terrain->revision;
            mesh.owner = t.terrain->liveness();
        }
        MaterialBlock material;
        material.surface = {0.0f, 0.9f, 1.0f, 0.0f};
        material.alpha.x = -1.0f;
        TextureSet set{white_, white_, flatNormal_, white_, white_, white_, white_, white_};
        for (size_t i = 0; i < 4 && i < t.terrain->layers.size(); ++i) {
            const TerrainLayer& layer = t.terrain->layers[i];
            // The lower bound keeps a zero or negative tile size from reaching the shader.
            const glm::vec2 tile = glm::max(layer.tileSize, glm::vec2(1e-3f));
            // Two layers share a vector: layer 0 goes to [0].xy, 1 to [0].zw, 2 to [1].xy and 3 to
            // [1].zw.
            material.tileSize[i / 2][static_cast<int>(i % 2) * 2] = tile.x;
            material.tileSize[i / 2][static_cast<int>(i % 2) * 2 + 1] = tile.y;
            const GpuTexture* gpu = resources_.texture(layer.diffuseTexture);
            if (gpu != nullptr) set[i == 0 ? 0 : 4 + i] = gpu->texture.get();
        }
        material.terrainOrigin = glm::vec4(t.origin, 0.0f);
        MeshDraw draw;
        draw.primitive = mesh.entry != nullptr && !mesh.entry->primitives.empty() ? &mesh.entry->primitives[0] : nullptr;
        draw.features = featureTerrain | (view.passFeatures & featureReceiveShadows);
        draw.material = stream_.push(material);
        draw.textures = static_cast<uint32_t>(textureSets_.size());
        textureSets_.push_back(set);
        Affine placement;
        // Only the translation is written, as the vertices already carry the terrain's size.
        placement.rows[0].w = t.origin.x;
        placement.rows[1].w = t.origin.y;
        placement.rows[2].w = t.origin.z;
        draw.objects = stream_.push(ObjectRecord{{placement.rows[0], placement.rows[1], placement.rows[2]}, glm::vec4(0.0f)});
        out.draws.push_back(draw);
        ++counts.drawn;
        ++counts.othersSeen;
    }
}

// Call it after all views of a frame are planned. It clears the marks as it goes, so a call
// between views would let the next one drop a terrain that only the earlier view drew.
void MeshPassContext::sweepTerrains() {
    for (auto it = terrainMeshes_.begin(); it != terrainMeshes_.end();) {
        if (!it->second.seen) {
            it = terrainMeshes_.erase(it);
        } else {
            it->second.seen = false;
            ++it;
        }
    }
}

// Draws a part of the list, so a caller can stop at transmissiveFirst, do other work and go on
// from there. The texture sets must be those of the frame that planned the list.
void drawMeshes(const MeshDrawList& list, const std::vector<TextureSet>& textureSets, GlState& state,
                MeshPrograms& programs, GLuint stream, size_t first, size_t end) {
    end = std::min(end, list.draws.size());
    if (first >= end) return;
    state.bindRange(blockFrame, stream, list.frame, sizeof(FrameBlock));
    const auto objectsSize = static_cast<uint32_t>(programs.maxInstances() * sizeof(ObjectRecord));
    constexpr auto jointsSize = static_cast<uint32_t>(sizeof(glm::vec4) * 3 * kMaxJoints);
    // No program is looked up yet, so the first drawable entry fetches one. Neighbouring draws
    // with equal features reuse it, and a failed lookup (0) skips them all.
    uint32_t features = ~0u;
    GLuint program = 0;
    for (size_t i = first; i < end; ++i) {
        const MeshDraw& d = list.draws[i];
        if (d.primitive == nullptr || !d.primitive->vao) continue;
        if (d.features != features) {
            program = programs.get(d.features);
            features = d.features;
        }
        if (program == 0) continue;
        state.useProgram(program);
        state.pipeline(d.pipeline);
        const TextureSet& t = textureSets[d.textures];
        // A depth-only draw needs no material textures unless an alpha mask decides which
        // fragments survive.
        if ((d.features & featureDepthOnly) == 0 || (d.features & featureAlphaMask) != 0) {
            for (int unit = 0; unit < 5; ++unit) state.bindTexture(unit, GL_TEXTURE_2D, t[static_cast<size_t>(unit)]);
        }
        if (d.features & featureTerrain) {
            for (int layer = 1; layer < 4; ++layer) {
                state.bindTexture(unitLayer1 + layer - 1, GL_TEXTURE_2D, t[static_cast<size_t>(4 + layer)]);
            }
        }
        state.bindRange(blockMaterial, stream, d.material, sizeof(MaterialBlock));
        // The range covers the block's full array even for a single instance, because GL wants the
        // bound range to be at least as large as the block the shader declares.
        state.bindRange(blockObjects, stream, d.objects, objectsSize);
        if (d.joints != ~0u) state.bindRange(blockJoints, stream, d.joints, jointsSize);
        state.bindVertexArray(d.primitive->vao.get());
        const auto instances = static_cast<GLsizei>(d.instances);
        // An index type of 0 means the primitive has no indices. The null pointer is an offset of
        // 0 into the index buffer that the vertex array holds.
        if (d.primitive->indexType != 0) {
            glDrawElementsInstanced(d.primitive->mode, d.primitive->count, d.primitive->indexType, nullptr, instances);
        } else {
            glDrawArraysInstanced(d.primitive->mode, 0, d.primitive->count, instances);
        }
    }
}

}  // namespace velmo::render
