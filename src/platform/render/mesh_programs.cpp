/*
 * Turns a material and a primitive into feature bits, and those bits into a GL program and the
 * uniform values it reads. materialFeatures picks the bits, meshDefines writes them as
 * preprocessor lines, and MeshPrograms::get links one program per distinct set and keeps it.
 * materialBlock fills the uniform block for the same material, so the two must agree on when an
 * extension is in use. Skin, morph, terrain and pass bits come from the callers, who add them
 * before asking for a program.
 */
#include "platform/render/mesh_programs.h"

#include <cmath>
#include <string>

#include "platform/log.h"
#include "platform/render/gl_backend.h"
#include "platform/render/ibl_shaders.h"
#include "platform/render/shaders.h"

namespace velmo::render {

namespace {

bool transformed(const Material& m) {
    for (const TextureSlot* slot : {&m.baseColor, &m.metallicRoughness, &m.normal, &m.occlusion, &m.emissive}) {
        if (slot->present() && slot->transform) return true;
    }
    return false;
}

}  // namespace

uint32_t materialFeatures(const Material* material, const MeshPrimitive& primitive, bool extensions) {
    uint32_t f = 0;
    const size_t n = primitive.vertexCount();
    // The count must match because one colour is read per vertex. The empty test is needed as
    // well: with no vertices, 0 == 0 would set the bit for a primitive without colours.
    if (!primitive.colors0.empty() && primitive.colors0.size() == n) f |= featureVertexColors;
    if (!primitive.tangents.empty() && primitive.tangents.size() == n) f |= featureTangents;
    if (material == nullptr) return f;
    if (material->baseColor.picture >= 0) f |= featureBaseColorMap;
    if (material->metallicRoughness.picture >= 0) f |= featureMetallicRoughnessMap;
    if (material->normal.picture >= 0) f |= featureNormalMap;
    if (material->occlusion.picture >= 0) f |= featureOcclusionMap;
    if (material->emissive.picture >= 0) f |= featureEmissiveMap;
    if (material->alphaMode == Material::AlphaMode::mask) f |= featureAlphaMask;
    if (material->alphaMode == Material::AlphaMode::blend) f |= featureAlphaBlend;
    if (material->unlit) f |= featureUnlit;
    if (!extensions) return f;
    if (material->specular) f |= featureSpecular;
    // A factor of 0 leaves the coat without effect, so the bit stays clear and the draw keeps the
    // cheaper program. The tests on sheen colour, iridescence, anisotropy and transmission below
    // follow the same rule.
    if (material->clearcoat && material->clearcoat->factor > 0.0f) f |= featureClearcoat;
    if (material->sheen && material->sheen->colorFactor != glm::vec3(0.0f)) f |= featureSheen;
    if (transformed(*material)) f |= featureTextureTransform;
    if (material->iridescence && material->iridescence->factor > 0.0f) f |= featureIridescence;
    if (material->anisotropy && material->anisotropy->strength > 0.0f) f |= featureAnisotropy;
    if (material->transmission && material->transmission->factor > 0.0f) {
        f |= featureTransmission;
        // Nested because volume attenuates only what is transmitted. An infinite attenuation
        // distance absorbs nothing, so it sets no bit.
        if (material->volume && std::isfinite(material->volume->attenuationDistance)) f |= featureVolume;
    }
    return f;
}

// Skin and morph bits stay because they move vertices. The colour sources stay only beside the
// alpha mask: an unmasked skinned draw with a base colour map comes out as featureSkinned alone,
// so many materials share one program.
uint32_t coverageFeatures(uint32_t features) {
    uint32_t kept = features & (featureSkinned | featureMorphMask);
    if (features & featureAlphaMask) kept |= featureAlphaMask | (features & (featureBaseColorMap | featureVertexColors));
    return kept;
}

MaterialBlock materialBlock(const Material* material, bool extensions) {
    MaterialBlock b;
    if (material == nullptr) return b;
    b.baseColorFactor = material->baseColorFactor;
    b.emissiveFactor = glm::vec4(material->emissiveFactor, 0.0f);
    // Without a normal picture the scale is a neutral 1, and without an occlusion picture the
    // strength is 0, whatever the slot's own scale says.
    b.surface = {material->metallicFactor, material->roughnessFactor,
                 material->normal.picture >= 0 ? material->normal.scale : 1.0f,
                 material->occlusion.picture >= 0 ? material->occlusion.scale : 0.0f};
    b.alpha.x = material->alphaCutoff;
    b.uvSets = {material->baseColor.texCoord, material->metallicRoughness.texCoord, material->normal.texCoord,
                material->occlusion.texCoord};
    b.uvSets2.x = material->emissive.texCoord;
    if (!extensions) return b;
    b.emissiveFactor *= material->emissiveStrength;
    // Reflectance at normal incidence from the index of refraction: an ior of 2 gives r = 1/3 and
    // a square of about 0.111, while an ior of 1 gives 0, no reflection.
    const float r = (material->ior - 1.0f) / (material->ior + 1.0f);
    b.dielectric.x = r * r;  // 0.04 at the default 1.5
    b.dielectric.z = material->ior;
    if (material->specular) {
        b.dielectric.y = material->specular->factor;
        b.specularColor = glm::vec4(material->specular->colorFactor, 1.0f);
    }
    if (material->clearcoat) b.clearcoat = {material->clearcoat->factor, material->clearcoat->roughnessFactor, 0.0f, 0.0f};
    if (material->sheen) b.sheen = glm::vec4(material->sheen->colorFactor, material->sheen->roughnessFactor);
    if (material->transmission) b.transmission.x = material->transmission->factor;
    if (material->anisotropy) {
        b.anisotropy = {material->anisotropy->strength, std::cos(material->anisotropy->rotation), std::sin(material->anisotropy->rotation), 0.0f};
    }
    if (material->iridescence) {
        // Without a thickness texture the film is its maximum thickness throughout.
        b.iridescence = {material->iridescence->factor, material->iridescence->ior, material->iridescence->thicknessMaximum, 0.0f};
    }
    if (material->volume) {
        b.transmission.y = material->volume->thicknessFactor;
        b.transmission.z = std::isfinite(material->volume->attenuationDistance) ? material->volume->attenuationDistance : 0.0f;
        b.attenuationColor = glm::vec4(material->volume->attenuationColor, 1.0f);
    }
    // The order decides which rows of uvTransform belong to which texture, so it must match the
    // order stated at that field.
    const TextureSlot* slots[5] = {&material->baseColor, &material->metallicRoughness, &material->normal, &material->occlusion,
                                   &material->emissive};
    for (int i = 0; i < 5; ++i) {
        if (!slots[i]->transform) continue;
        const TextureTransform& t = *slots[i]->transform;
        const glm::vec2 c0 = t.column0(), c1 = t.column1(), c2 = t.column2();
        // Turns three columns into two rows, so that each output coordinate is one dot product
        // with (u, v, 1). Columns (2, 0), (0, 2) and (0.5, 0) become {2, 0, 0.5, 0} and {0, 2, 0,
        // 0}, so u maps to 2u + 0.5. The normal slot, i = 2, fills rows 4 and 5.
        b.uvTransform[i * 2] = {c0.x, c1.x, c2.x, 0.0f};
        b.uvTransform[i * 2 + 1] = {c0.y, c1.y, c2.y, 0.0f};
    }
    return b;
}

std::string meshDefines(uint32_t f, int maxInstances) {
    struct Flag {
        uint32_t bit;
        const char* define;
    };
    // A feature bit left out of this table would still get a program of its own, but with the same
    // source as without the bit. The morph count is a number, not a flag, so it is written after
    // the loop.
    static const Flag flags[] = {
        {featureSkinned, "SKINNED"},
        {featureTerrain, "TERRAIN"},
        {featureBaseColorMap, "BASE_COLOR_MAP"},
        {featureMetallicRoughnessMap, "METALLIC_ROUGHNESS_MAP"},
        {featureNormalMap, "NORMAL_MAP"},
        {featureOcclusionMap, "OCCLUSION_MAP"},
        {featureEmissiveMap, "EMISSIVE_MAP"},
        {featureAlphaMask, "ALPHA_MASK"},
        {featureAlphaBlend, "ALPHA_BLEND"},
        {featureUnlit, "UNLIT"},
        {featureVertexColors, "VERTEX_COLORS"},
        {featureTangents, "TANGENTS"},
        {featureSpecular, "SPECULAR"},
        {featureClearcoat, "CLEARCOAT"},
        {featureSheen, "SHEEN"},
        {featureTextureTransform, "TEXTURE_TRANSFORM"},
        {featureTransmission, "TRANSMISSION"},
        {featureVolume, "VOLUME"},
        {featureIridescence, "IRIDESCENCE"},
        {featureAnisotropy, "ANISOTROPY"},
        {featureReceiveShadows, "RECEIVE_SHADOWS"},
        {featureDepthOnly, "DEPTH_ONLY"},
        {featureContact, "CONTACT"},
        {featurePunctualLights, "PUNCTUAL_LIGHTS"},
    };
    std::string d;
    for (const Flag& flag : flags) {
        if (f & flag.bit) d += std::string("#define ") + flag.define + " 1\n";
    }
    // Written even when it is 0, unlike the flags. Three targets on a skinned mesh give low bits
    // of 7: bit 0 is the skin, and (7 & 14) >> 1 is 3.
    d += "#define MORPH_TARGETS " + std::to_string((f & featureMorphMask) >> featureMorphShift) + "\n";
    d += "#define MAX_INSTANCES " + std::to_string(maxInstances) + "\n";
    d += "#define MAX_JOINTS " + std::to_string(kMaxJoints) + "\n";
    return d;
}

GLuint MeshPrograms::get(uint32_t features) {
    auto it = programs_.find(features);
    if (it != programs_.end()) return it->second.get();
    const std::string common = std::string(shaders::kCommon) + shaders::kMeshBlocks;
    const std::string fragment = std::string(shaders::kAmbientLight) + shaders::kMeshFragment;
    Result<gl::Program> made = buildProgram(meshDefines(features, maxInstances_), common.c_str(), shaders::kMeshVertex,
                                            fragment.c_str());
    if (!made) {
        logLine("render program failed: ", made.message());
        // The empty program stays in the map, so later calls for this set return at the lookup
        // without compiling or logging again. built() counts it too.
        programs_.emplace(features, gl::Program{});  // said once
        return 0;
    }
    static const std::vector<SamplerUnit> samplers = {
        {"u_baseColorTexture", unitBaseColor}, {"u_metallicRoughnessTexture", unitMetallicRoughness},
        {"u_normalTexture", unitNormal},       {"u_occlusionTexture", unitOcclusion},
        {"u_emissiveTexture", unitEmissive},   {"u_iblBrdf", unitIblBrdf},
        {"u_iblSpecular", unitIblSpecular},    {"u_layer1", unitLayer1},
        {"u_layer2", unitLayer2},              {"u_layer3", unitLayer3},
        {"u_shadowMap", unitShadowMap},       {"u_transmissionScene", unitTransmission},
    };
    bindProgramSlots(made->get(), samplers);
    // The map takes ownership, so the name is read from the stored program and not from made,
    // which has been moved from. Entries are not removed here, so a returned name stays good as
    // long as this object lives.
    auto [placed, inserted] = programs_.emplace(features, std::move(made.value()));
    (void)inserted;
    return placed->second.get();
}

}  // namespace velmo::render
