// Materials: the core metallic-roughness model, textures through their samplers, and the
// material and texture extensions (gltf_material.h).
#include <cmath>

#include "platform/assets/gltf_loader.h"

namespace velmo {

// The columns are R * scale, so scaling happens before the turn. With rotation pi/2 and scale 1,
// column0 is (0, -1) and column1 is (1, 0): uv (1, 0) lands on offset + (0, -1).
glm::vec2 TextureTransform::column0() const { return glm::vec2(std::cos(rotation), -std::sin(rotation)) * scale.x; }
glm::vec2 TextureTransform::column1() const { return glm::vec2(std::sin(rotation), std::cos(rotation)) * scale.y; }

namespace gltf {

namespace {

constexpr int kRepeat = 10497, kClampToEdge = 33071, kMirroredRepeat = 33648;

bool isWrap(int mode) { return mode == kRepeat || mode == kClampToEdge || mode == kMirroredRepeat; }
// GL_NEAREST and GL_LINEAR, then the four mipmap filters, which GL numbers consecutively.
bool isFilter(int filter) { return filter == 9728 || filter == 9729 || (filter >= 9984 && filter <= 9987); }

// Fills one Material at a time from its JSON object. material() reads the core members and hands
// the optional blocks to extensions(); both resolve textures through slot(), which needs the
// loader's textures and samplers collected and its pictures already made. Wrong types surface
// through jsonStatus(), broken references through a failure that names the material or texture.
class MaterialReader {
public:
    explicit MaterialReader(Loader& loader) : loader_(loader) {}

    // A texture reference (textureInfo) member of `owner` into a slot: the texture's picture
    // and sampler, the UV set, the scale member given (normal scale, occlusion strength)
    // and KHR_texture_transform.
    Status slot(const JsonObject& owner, std::string_view key, const std::string& what, TextureSlot& out,
                std::string_view scaleKey = {}) const {
        const JsonObject info = owner.inner(key);
        // An absent reference is a success: the slot keeps picture -1, so present() stays false.
        if (!info.exists()) return {};
        if (!scaleKey.empty()) out.scale = info.factor(scaleKey, 1.0f);
        const int texture = info.index("index");
        int texCoord = static_cast<int>(info.count("texCoord", 0));
        if (const JsonObject transform = info.extension("KHR_texture_transform"); transform.exists()) {
            TextureTransform t;
            // The span covers the two adjacent floats of the vector. When the member is absent
            // nothing is written and the identity value (offset 0, scale 1) stays.
            transform.numbers("offset", {&t.offset.x, 2});
            t.rotation = transform.factor("rotation", 0.0f);
            transform.numbers("scale", {&t.scale.x, 2});
            // The extension may replace the UV set; the reference's own set is the fallback. With
            // texCoord 0 outside and 1 inside the transform the slot uses 1; without the inner
            // member it stays 0.
            texCoord = static_cast<int>(transform.count("texCoord", static_cast<uint64_t>(texCoord)));
            out.transform = t;
        }
        // Checked before the index is judged, because a malformed index is also -1 and would
        // otherwise be reported as a missing one.
        if (auto s = loader_.jsonStatus(); !s) return s;
        if (texture < 0) return fail(what, ": a texture reference without an index");
        if (static_cast<size_t>(texture) >= loader_.textures.size()) return fail(what, " names a missing texture");
        const JsonObject& t = loader_.textures[static_cast<size_t>(texture)];
        const int source = t.index("source");
        const int sampler = t.index("sampler");
        if (auto s = loader_.jsonStatus(); !s) return s;
        // The image index is used directly as the picture index, so the pictures must be loaded
        // before the materials and keep the order of the file's images. A texture without a source
        // fails here as well.
        if (source < 0 || static_cast<size_t>(source) >= loader_.out.pictures.size()) {
            return fail("texture ", std::to_string(texture), " names a missing image");
        }
        // Tested after the override, so only the set really used counts: a reference to set 3
        // whose transform says 1 is accepted.
        if (texCoord < 0 || texCoord > 1) return fail(what, " uses TEXCOORD_", std::to_string(texCoord), ", which is not supported");
        out.picture = source;
        out.texCoord = texCoord;
        // Without a sampler the slot keeps its initial values: repeat in both directions and
        // filters left to the renderer.
        if (sampler >= 0) {
            if (static_cast<size_t>(sampler) >= loader_.samplers.size()) return fail("texture ", std::to_string(texture), " names a missing sampler");
            const JsonObject& s = loader_.samplers[static_cast<size_t>(sampler)];
            // Values GL does not know fall back to the defaults, as if absent.
            const auto wrap = [&](std::string_view k) {
                // 33071 is a known mode and is kept, while 5 becomes 10497. A value that is not a
                // whole number gives the fallback too, but also records a problem.
                const int mode = static_cast<int>(s.count(k, kRepeat));
                return isWrap(mode) ? mode : kRepeat;
            };
            const auto filter = [&](std::string_view k) {
                const int f = static_cast<int>(s.count(k, 0));
                return isFilter(f) ? f : 0;
            };
            out.wrapS = wrap("wrapS");
            out.wrapT = wrap("wrapT");
            out.minFilter = filter("minFilter");
            out.magFilter = filter("magFilter");
        }
        // Catches sampler members of the wrong type, which the lambdas above cannot return
        // themselves.
        return loader_.jsonStatus();
    }

    // Expects a default-made material: members the file leaves out are often simply not written,
    // so whatever was there before would remain.
    Status material(const JsonObject& m, size_t index, Material& material) const {
        const std::string what = "material " + std::to_string(index);
        material.name = std::string(m.text("name"));
        // If the block is absent this is an empty object, and the reads from it leave or return
        // the defaults, so no separate branch is needed.
        const JsonObject pbr = m.inner("pbrMetallicRoughness");
        pbr.numbers("baseColorFactor", {&material.baseColorFactor.x, 4});
        material.metallicFactor = pbr.factor("metallicFactor", 1.0f);
        material.roughnessFactor = pbr.factor("roughnessFactor", 1.0f);
        m.numbers("emissiveFactor", {&material.emissiveFactor.x, 3});
        // An unknown mode falls through both comparisons and leaves the material opaque. The
        // cutoff is read in every mode, although only masking gives it a meaning.
        const std::string_view alphaMode = m.text("alphaMode", "OPAQUE");
        if (alphaMode == "MASK") material.alphaMode = Material::AlphaMode::mask;
        else if (alphaMode == "BLEND") material.alphaMode = Material::AlphaMode::blend;
        material.alphaCutoff = m.factor("alphaCutoff", 0.5f);
        material.doubleSided = m.flag("doubleSided", false);
        // Each slot() call also reports problems left by the factors read before it, so a bad
        // factor may end the material here and not at the last check.
        if (auto s = slot(pbr, "baseColorTexture", what, material.baseColor); !s) return s;
        if (auto s = slot(pbr, "metallicRoughnessTexture", what, material.metallicRoughness); !s) return s;
        if (auto s = slot(m, "normalTexture", what, material.normal, "scale"); !s) return s;
        if (auto s = slot(m, "occlusionTexture", what, material.occlusion, "strength"); !s) return s;
        if (auto s = slot(m, "emissiveTexture", what, material.emissive); !s) return s;
        // The extension's presence is the whole message: an empty object {} is enough to set it.
        material.unlit = m.extension("KHR_materials_unlit").exists();
        if (const JsonObject e = m.extension("KHR_materials_emissive_strength"); e.exists()) {
            material.emissiveStrength = e.factor("emissiveStrength", 1.0f);
        }
        if (const JsonObject e = m.extension("KHR_materials_ior"); e.exists()) material.ior = e.factor("ior", 1.5f);
        if (auto s = extensions(m, what, material); !s) return s;
        // Reports a wrong type in a member read after the last texture reference, such as a factor
        // of an extension that has no textures.
        return loader_.jsonStatus();
    }

private:
    // Each block is made as soon as its extension object exists, even an empty one, so a filled
    // optional means that the material names the extension. Its factors then start from the
    // extension's defaults and its textures go through slot() like the core ones. An early return
    // leaves the material partly filled, which is acceptable because readMaterials gives up on the
    // error.
    Status extensions(const JsonObject& m, const std::string& what, Material& material) const {
        if (const JsonObject e = m.extension("KHR_materials_clearcoat"); e.exists()) {
            Clearcoat& c = material.clearcoat.emplace();
            c.factor = e.factor("clearcoatFactor", 0.0f);
            c.roughnessFactor = e.factor("clearcoatRoughnessFactor", 0.0f);
            if (auto s = slot(e, "clearcoatTexture", what, c.texture); !s) return s;
            if (auto s = slot(e, "clearcoatRoughnessTexture", what, c.roughnessTexture); !s) return s;
            if (auto s = slot(e, "clearcoatNormalTexture", what, c.normalTexture, "scale"); !s) return s;
        }
        if (const JsonObject e = m.extension("KHR_materials_sheen"); e.exists()) {
            Sheen& sheen = material.sheen.emplace();
            e.numbers("sheenColorFactor", {&sheen.colorFactor.x, 3});
            sheen.roughnessFactor = e.factor("sheenRoughnessFactor", 0.0f);
            if (auto s = slot(e, "sheenColorTexture", what, sheen.colorTexture); !s) return s;
            if (auto s = slot(e, "sheenRoughnessTexture", what, sheen.roughnessTexture); !s) return s;
        }
        if (const JsonObject e = m.extension("KHR_materials_specular"); e.exists()) {
            Specular& specular = material.specular.emplace();
            specular.factor = e.factor("specularFactor", 1.0f);
            e.numbers("specularColorFactor", {&specular.colorFactor.x, 3});
            if (auto s = slot(e, "specularTexture", what, specular.texture); !s) return s;
            if (auto s = slot(e, "specularColorTexture", what, specular.colorTexture); !s) return s;
        }
        if (const JsonObject e = m.extension("KHR_materials_transmission"); e.exists()) {
            Transmission& t = material.transmission.emplace();
            t.factor = e.factor("transmissionFactor", 0.0f);
            if (auto s = slot(e, "transmissionTexture", what, t.texture); !s) return s;
        }
        if (const JsonObject e = m.extension("KHR_materials_volume"); e.exists()) {
            Volume& v = material.volume.emplace();
            v.thicknessFactor = e.factor("thicknessFactor", 0.0f);
            // The fallback is the block's own initial value, infinity, meaning no absorption; JSON
            // has no literal for it, so it comes from leaving the member out.
            v.attenuationDistance = e.factor("attenuationDistance", v.attenuationDistance);
            e.numbers("attenuationColor", {&v.attenuationColor.x, 3});
            if (auto s = slot(e, "thicknessTexture", what, v.thicknessTexture); !s) return s;
        }
        if (const JsonObject e = m.extension("KHR_materials_iridescence"); e.exists()) {
            Iridescence& i = material.iridescence.emplace();
            i.factor = e.factor("iridescenceFactor", 0.0f);
            i.ior = e.factor("iridescenceIor", 1.3f);
            i.thicknessMinimum = e.factor("iridescenceThicknessMinimum", 100.0f);
            i.thicknessMaximum = e.factor("iridescenceThicknessMaximum", 400.0f);
            if (auto s = slot(e, "iridescenceTexture", what, i.texture); !s) return s;
            if (auto s = slot(e, "iridescenceThicknessTexture", what, i.thicknessTexture); !s) return s;
        }
        if (const JsonObject e = m.extension("KHR_materials_anisotropy"); e.exists()) {
            Anisotropy& a = material.anisotropy.emplace();
            a.strength = e.factor("anisotropyStrength", 0.0f);
            a.rotation = e.factor("anisotropyRotation", 0.0f);
            if (auto s = slot(e, "anisotropyTexture", what, a.texture); !s) return s;
        }
        return {};
    }

    Loader& loader_;
};

}  // namespace

Status readMaterials(Loader& loader) {
    MaterialReader reader(loader);
    // Sized up front so that a material's position equals its index in the file. Primitives and
    // variant mappings are later checked against this size.
    loader.out.materials.resize(loader.materials.size());
    for (size_t i = 0; i < loader.materials.size(); ++i) {
        if (auto s = reader.material(loader.materials[i], i, loader.out.materials[i]); !s) return s;
    }
    // KHR_materials_variants: the names; each primitive maps them to its materials.
    const JsonObject variants = loader.root.extension("KHR_materials_variants");
    variants.forEach("variants", [&](dom::element e, size_t i) {
        const JsonObject variant(e, "variant", static_cast<int64_t>(i), loader.problems);
        // An entry is added for each element, with an empty name if it has none, so positions
        // match the variant numbers used by the primitives' mappings. The meshes must therefore be
        // read after this.
        loader.out.variants.emplace_back(variant.text("name"));
    });
    // forEach cannot pass an error out of its callback, so a malformed variant is reported here.
    return loader.jsonStatus();
}

}  // namespace gltf
}  // namespace velmo
