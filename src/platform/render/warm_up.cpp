#include "platform/render/warm_up.h"

#include <array>

#include "platform/assets/decoded_picture.h"

namespace velmo::render {

// The stand-in vertices (three, all at the origin once transformed: no pixel is covered) in
// the layouts of real meshes, and small textures in the formats and sampling of real pictures.
struct WarmUp::StandIn {
    GpuPrimitive meshes[2][2];  // [skinned][tangents]
    GpuTexture colourRgb, colourRgba, dataRgb;  // sRGB RGB, sRGB RGBA, linear RGB; 2x2 and 1x1
};

namespace {

// Attributes the variant lacks stay empty instead of being filled with zeros, so the mesh has the
// layout of a real one without them. A skinned vertex hangs wholly on joint 0.
GpuPrimitive standInMesh(bool skinned, bool tangents) {
    MeshPrimitive p;
    p.positions.assign(3, glm::vec3(0.0f));
    p.normals.assign(3, glm::vec3(0.0f, 1.0f, 0.0f));
    p.texcoords0.assign(3, glm::vec2(0.0f));
    if (tangents) p.tangents.assign(3, glm::vec4(1.0f, 0.0f, 0.0f, 1.0f));
    if (skinned) {
        p.joints0.assign(3, glm::u16vec4(0));
        p.weights0.assign(3, glm::vec4(1.0f, 0.0f, 0.0f, 0.0f));
    }
    p.indices = {0, 1, 2};
    return uploadPrimitive(p);
}

// A picture's texture as a package's decoded picture makes it: its levels, trilinear, repeated.
GpuTexture standInTexture(int channels, bool srgb) {
    PixelImage image;
    image.width = image.height = 2;
    image.channels = channels;
    // Four pixels at one byte a channel: 12 bytes for RGB, 16 for RGBA.
    image.pixels.assign(static_cast<size_t>(4 * channels), 128);
    const TextureSampling sampling{TextureWrap::repeat, TextureWrap::repeat, TextureFilter::trilinear};
    return uploadPicture(makeDecodedPicture(std::move(image), "warm-up", srgb, true), srgb, sampling);
}

// Three vec4 a joint, 48 bytes, for a palette of the full `kMaxJoints`.
constexpr size_t kJointsBytes = sizeof(glm::vec4) * 3 * kMaxJoints;

}  // namespace

WarmUp::WarmUp() = default;
WarmUp::~WarmUp() = default;

// Must run in the same frame as the `step` that follows: the offsets kept here refer to that
// frame's stream.
void WarmUp::plan(UniformStream& stream) {
    // Zero transforms and a zero joint palette put every stand-in vertex at the origin.
    frame_ = stream.push(FrameBlock{});
    material_ = stream.push(MaterialBlock{});
    ObjectRecord object{};
    objects_ = stream.push(object);
    static const std::array<uint8_t, kJointsBytes> zeros{};
    joints_ = stream.allocate(kJointsBytes);
    stream.write(joints_, zeros.data(), zeros.size());
}

// `textures` is an index returned by `textureSet`. A static mesh gets ~0u in place of a joint
// palette offset.
MeshDraw WarmUp::draw(bool skinned, bool tangents, uint32_t features, uint32_t textures, const PipelineState& pipeline) const {
    MeshDraw d;
    d.primitive = &standIn_->meshes[skinned ? 1 : 0][tangents ? 1 : 0];
    d.features = features | (skinned ? featureSkinned : 0u);
    d.textures = textures;
    d.material = material_;
    d.objects = objects_;
    d.joints = skinned ? joints_ : ~0u;
    d.pipeline = pipeline;
    return d;
}

// The index returned holds until the next `step`, which empties the list. Slots not replaced here
// keep the plain textures from `t`.
uint32_t WarmUp::textureSet(const WarmUpTargets& t, int baseChannels, bool pbr) {
    TextureSet set{t.white, t.white, t.flatNormal, t.white, t.black, t.white, t.white, t.white};
    set[0] = (baseChannels == 3 ? standIn_->colourRgb : standIn_->colourRgba).texture.get();
    if (pbr) {
        set[1] = standIn_->dataRgb.texture.get();
        set[2] = standIn_->dataRgb.texture.get();
    }
    textureSets_.push_back(set);
    return static_cast<uint32_t>(textureSets_.size() - 1);
}

void WarmUp::init() {
    standIn_ = std::make_unique<StandIn>();
    for (int s = 0; s < 2; ++s) {
        for (int g = 0; g < 2; ++g) standIn_->meshes[s][g] = standInMesh(s == 1, g == 1);
    }
    standIn_->colourRgb = standInTexture(3, true);
    standIn_->colourRgba = standInTexture(4, true);
    standIn_->dataRgb = standInTexture(3, false);
}

void WarmUp::step(const WarmUpTargets& t) {
    // Without `init` nothing is drawn and no step is used up.
    if (done() || !standIn_) return;
    textureSets_.clear();
    // Counted before the work, so a step with nothing to do, such as a shadow step when no light
    // casts shadows, is over too and does not come back.
    const int step = next_++;
    const bool shadows = t.shadowResolution > 0;
    const uint32_t receive = shadows ? featureReceiveShadows : 0u;
    MeshDrawList list;
    list.frame = frame_;
    switch (step) {
        case 0:
            if (shadows) t.shadowMap.ensure(t.shadowResolution, 1);
            break;
        case 1: {
            if (!t.contactShadow) break;
            ContactShadowPlan plan;
            plan.blurTexels = 1.0f;  // footprint and opacity zero: the ground covers nothing
            plan.draws.frame = frame_;
            for (const bool skinned : {false, true}) {
                plan.draws.draws.push_back(draw(skinned, false, featureContact, textureSet(t, 4, false), flatPipeline(Blend::maximum)));
            }
            t.contact.render(plan, textureSets_, t.state, t.programs, t.stream, t.emptyVao);
            // The ground is drawn into the device's framebuffer and not into the contact shadow's
            // map, so the target is set between the two calls.
            t.state.bindFramebuffer(t.frameBuffer);
            t.state.viewport(0, 0, t.width, t.height);
            t.contact.drawGround(plan, glm::mat4(1.0f), t.state, t.emptyVao);
            break;
        }
        case 2: {
            if (!shadows) break;
            PipelineState casters;
            casters.colorWrite = false;
            casters.polygonOffset = true;
            for (const bool skinned : {false, true}) {
                list.draws.push_back(draw(skinned, false, featureDepthOnly, textureSet(t, 4, false), casters));
            }
            // Layer 0 is the single layer that step 0 asked for.
            t.shadowMap.beginLayer(t.state, 0);
            drawMeshes(list, textureSets_, t.state, t.programs, t.stream);
            break;
        }
        default: {
            // Steps 3..8: the camera's variants, one a step.
            const int variant = step - 3;
            // Variants 0 and 1 have an RGB base colour, 2 and 3 RGBA, 4 and 5 RGB with the other
            // maps and tangents; odd ones are skinned. Step 6 is variant 3: skinned, RGBA, base
            // colour only.
            const bool skinned = variant % 2 == 1;
            const bool pbr = variant >= 4;
            const int channels = pbr || variant < 2 ? 3 : 4;
            uint32_t features = featureBaseColorMap | receive;
            if (pbr) features |= featureMetallicRoughnessMap | featureNormalMap | featureTangents;
            list.draws.push_back(draw(skinned, pbr, features, textureSet(t, channels, pbr), PipelineState{}));
            t.state.bindFramebuffer(t.frameBuffer);
            t.state.viewport(0, 0, t.width, t.height);
            t.state.bindTexture(unitIblBrdf, GL_TEXTURE_2D, t.brdf);
            t.state.bindTexture(unitIblSpecular, GL_TEXTURE_CUBE_MAP, t.specular);
            // Goes with `featureReceiveShadows`, which is set under the same condition.
            if (shadows) t.state.bindTexture(unitShadowMap, GL_TEXTURE_2D_ARRAY, t.shadowMap.texture());
            drawMeshes(list, textureSets_, t.state, t.programs, t.stream);
            break;
        }
    }
}

}  // namespace velmo::render
