/*
 * Turns the bytes of a glTF 2 file, either JSON text or the binary .glb form, into a GltfModel, or
 * into an error that names the file. The bytes are split into JSON and an optional binary chunk,
 * the JSON is checked against limits and parsed, and then a Loader is carried through a fixed run
 * of reading steps. That Loader is the shared state: it holds the JSON lists, the byte reader, the
 * model being filled and a list of problems. JSON values are read without an immediate error, so a
 * step has to ask jsonStatus() before it relies on them. Buffers come before views, and both
 * before pictures, because each step uses what the one before it stored.
 */
#include "platform/assets/gltf_model.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "platform/assets/gltf_loader.h"
#include "platform/assets/json_limits.h"
#include "platform/assets/zip_directory.h"
#include "platform/entry_name.h"
#include "platform/log.h"

namespace velmo {

namespace {

// Index of the first item with that name, or -1.
template <class Item>
int indexByName(const std::vector<Item>& items, std::string_view name) {
    const auto it = std::find_if(items.begin(), items.end(), [&](const Item& item) { return item.name == name; });
    return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

// The list serves both the extension check during loading and the public query. Adding a name here
// makes files that require that extension pass the check, so the reading code has to handle it
// first.
constexpr std::string_view kSupported[] = {
    "KHR_materials_unlit",      "KHR_materials_emissive_strength", "KHR_materials_variants",   "KHR_materials_clearcoat",
    "KHR_materials_sheen",      "KHR_materials_specular",          "KHR_materials_ior",        "KHR_materials_transmission",
    "KHR_materials_volume",     "KHR_materials_iridescence",       "KHR_materials_anisotropy", "KHR_texture_transform",
    "KHR_mesh_quantization",    "EXT_mesh_gpu_instancing",         "KHR_lights_punctual",      "KHR_draco_mesh_compression",
    "EXT_meshopt_compression",
};

}  // namespace

// The find functions scan their list from the start on each call, so a caller with many lookups
// does better to keep the indices. Names need not be unique; a later duplicate can only be reached
// by index.
int GltfModel::findNode(std::string_view name) const { return indexByName(nodes, name); }
int GltfModel::findMesh(std::string_view name) const { return indexByName(meshes, name); }
int GltfModel::findSkin(std::string_view name) const { return indexByName(skins, name); }
int GltfModel::findAnimation(std::string_view name) const { return indexByName(animations, name); }

// The span points at a constant with static storage, so it stays valid for the whole run of the
// program.
std::span<const std::string_view> gltfSupportedExtensions() { return kSupported; }

namespace gltf {

// Wraps the elements of one top-level array in file order, so into[i] is the JSON for glTF index
// i. The kind and the index go into each wrapper together with the shared problem list. When
// root.array yields nothing, the list is left as it was.
void Loader::collect(std::string_view key, const char* kind, std::vector<JsonObject>& into) {
    dom::array items;
    if (!root.array(key, items)) return;
    into.reserve(items.size());
    int64_t i = 0;
    for (dom::element item : items) into.emplace_back(item, kind, i++, problems);
}

Status Loader::jsonStatus() const {
    // Only the first problem is reported, however many were recorded.
    if (problems.any()) return fail("malformed glTF: ", problems.first());
    return {};
}

}  // namespace gltf

namespace {

using gltf::JsonObject;
using gltf::Loader;

// The parts of a file: its JSON text (with how many bytes after it may be read) and, for a
// .glb, its binary chunk. Header and chunk lengths are checked against the bytes present.
struct Chunks {
    // Both this and bin are views into the file's bytes, not copies, so those bytes must outlive
    // the struct.
    std::string_view json;
    // Stays 0 for a plain JSON file, where the text runs to the very end of the input.
    size_t readableAfter = 0;
    std::span<const uint8_t> bin;
    // Kept apart from bin because a binary chunk of length 0 is present and yet gives an empty
    // span.
    bool hasBin = false;
};

Result<Chunks> splitFile(std::span<const uint8_t> bytes, bool binary) {
    Chunks out;
    const auto* text = reinterpret_cast<const char*>(bytes.data());
    if (!binary) {
        out.json = std::string_view(text, bytes.size());
        return out;
    }
    // Copies four bytes out instead of casting the pointer, since the file's bytes need not be
    // aligned. It checks no range: the caller must know that at + 4 is within the file.
    auto u32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, bytes.data() + at, 4);
        return v;
    };
    // 20 bytes are the 12-byte file header plus the 8-byte header of the first chunk. This test
    // has to come first, because it makes the reads at offsets 4, 8, 12 and 16 stay inside the
    // input.
    if (bytes.size() < 20 || std::memcmp(bytes.data(), "glTF", 4) != 0) return fail("not a binary glTF file (no glTF header)");
    if (u32(4) != 2) return fail("binary glTF version ", std::to_string(u32(4)), " is not supported");
    const uint32_t declared = u32(8);
    // A declared size below the real one is accepted. The chunk checks further down measure
    // against the declared size, so chunks may not reach into bytes after it.
    if (declared > bytes.size()) return fail("the header declares ", std::to_string(declared), " bytes; the file has ", std::to_string(bytes.size()));
    if (u32(16) != 0x4E4F534Au) return fail("the first chunk is not JSON");
    const uint64_t jsonLength = u32(12);
    if (!zipdir::fits(20, jsonLength, declared)) return fail("the JSON chunk runs past the end of the file");
    out.json = std::string_view(text + 20, jsonLength);
    // Counted to the end of the actual bytes, not to the declared size, since it tells what memory
    // may be read. A 100-byte file with 40 bytes of JSON leaves 100 - 20 - 40 = 40.
    out.readableAfter = bytes.size() - 20 - jsonLength;
    // The binary chunk follows the JSON chunk, padded to 4 bytes.
    const uint64_t next = 20 + ((jsonLength + 3) & ~uint64_t{3});
    // A JSON chunk of 41 bytes rounds up to 44, which puts the next chunk header at 64. The size
    // test comes first so that the 8 header bytes can be read. No second chunk, or one of another
    // type, is no error here: hasBin just stays false.
    if (next + 8 <= declared && u32(next + 4) == 0x004E4942u) {
        const uint64_t binLength = u32(next);
        if (!zipdir::fits(next + 8, binLength, declared)) return fail("the binary chunk runs past the end of the file");
        out.bin = bytes.subspan(next + 8, binLength);
        out.hasBin = true;
    }
    return out;
}

// glTF URIs are relative URI references: "%20" and the like stand for their bytes.
std::string percentDecoded(std::string_view uri) {
    // Works in a single pass, so decoded output is not decoded again: "%2520" becomes "%20". An
    // escape that is cut short or has a non-hex digit is kept as written, so "100%" stays "100%".
    std::string out;
    out.reserve(uri.size());
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (size_t i = 0; i < uri.size(); ++i) {
        // i + 2 must still be a valid position, as both digits are read. For "%20" the result is 2
        // * 16 + 0 = 32, a space, and the extra step of 2 passes over the digits.
        if (uri[i] == '%' && i + 2 < uri.size() && hex(uri[i + 1]) >= 0 && hex(uri[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hex(uri[i + 1]) * 16 + hex(uri[i + 2])));
            i += 2;
        } else {
            out.push_back(uri[i]);
        }
    }
    return out;
}

// The bytes of a "data:...;base64,..." URI.
Result<std::vector<uint8_t>> dataUriBytes(std::string_view uri) {
    // The first comma ends the header; everything after it is payload.
    const size_t comma = uri.find(',');
    if (comma == std::string_view::npos) return fail("a data URI without a comma");
    const std::string_view header = uri.substr(0, comma);
    // The 7 is the length of ";base64". The size test has to come first, or the subtraction would
    // wrap around for a short header.
    if (header.size() < 7 || header.substr(header.size() - 7) != ";base64") return fail("a data URI that is not base64");
    std::string_view text = uri.substr(comma + 1);
    while (!text.empty() && text.back() == '=') text.remove_suffix(1);
    // Maps each byte value to its 6-bit value, or to -1 outside the alphabet. It is built once, on
    // first use, and the cast to uint8_t keeps characters with a negative value from indexing
    // below the array.
    static const auto table = [] {
        std::array<int8_t, 256> t{};
        t.fill(-1);
        const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        for (int i = 0; i < 64; ++i) t[static_cast<uint8_t>(alphabet[i])] = static_cast<int8_t>(i);
        return t;
    }();
    std::vector<uint8_t> out;
    // Room for the whole result in one go, rounded up: 10 characters reserve 10 / 4 * 3 + 3 = 9
    // bytes and decode to 7.
    out.reserve(text.size() / 4 * 3 + 3);
    uint32_t bits = 0;
    int held = 0;
    // Each character adds 6 bits, and a byte is taken from the top once 8 are held. For "TWFu", T
    // is 19 and W is 22, so bits is 19 * 64 + 22 = 1238 with 12 held; 1238 >> 4 is 77, the letter
    // M, and 4 bits wait for the next character. Bits already written drop out through the cast or
    // off the top of the unsigned value. Fewer than 8 bits left at the end are discarded, as after
    // "TQ", which gives one byte.
    for (char c : text) {
        const int v = table[static_cast<uint8_t>(c)];
        if (v < 0) return fail("a data URI with a character outside base64");
        bits = (bits << 6) | static_cast<uint32_t>(v);
        held += 6;
        if (held >= 8) {
            held -= 8;
            out.push_back(static_cast<uint8_t>(bits >> held));
        }
    }
    return out;
}

// "./x" and "a/./x" name what "x" and "a/x" name (exporters write both).
std::string withoutDotSegments(std::string path) {
    while (path.rfind("./", 0) == 0) path.erase(0, 2);
    // Erasing two characters leaves one slash in place, and the search starts over since that
    // slash can begin another match: "a/././b" becomes "a/./b", then "a/b".
    for (size_t at; (at = path.find("/./")) != std::string::npos;) path.erase(at, 2);
    return path;
}

// Gives the bytes behind a URI: a data URI is decoded on the spot and needs no resolver, anything
// else goes to the resolver as a path.
Result<SharedBytes> fetch(std::string_view uri, const GltfSharedResolver& resolver) {
    if (uri.substr(0, 5) == "data:") {
        auto bytes = dataUriBytes(uri);
        if (!bytes) return bytes.error();
        return SharedBytes(std::move(bytes.value()));
    }
    // Decoding comes first so that an escaped dot is seen as a dot: "%2E/x" becomes "./x" and then
    // "x".
    const std::string path = withoutDotSegments(percentDecoded(uri));
    if (!resolver) return fail("external resource ", path, " is not available");
    return resolver(path);
}

// Fills reader.buffers with exactly one entry per JSON buffer, or fails, so that the buffer
// indices in views stay right.
Status readBuffers(Loader& loader, const Chunks& chunks, const SharedBytes& file, const GltfSharedResolver& resolver) {
    for (size_t i = 0; i < loader.buffers.size(); ++i) {
        const JsonObject& b = loader.buffers[i];
        const std::string what = "buffer " + std::to_string(i);
        const uint64_t length = b.count("byteLength", 0);
        const std::string_view uri = b.text("uri");
        // Checked inside the loop because the length and URI are used at once; a malformed value
        // must not lead to a fetch.
        if (auto s = loader.jsonStatus(); !s) return s;
        SharedBytes data;
        if (b.has("uri")) {
            auto fetched = fetch(uri, resolver);
            if (!fetched) return fail(what, ": ", fetched.message());
            data = std::move(fetched.value());
        } else if (i == 0 && chunks.hasBin) {
            // Only buffer 0 without a URI may stand for the binary chunk. The span lies inside the
            // file's bytes, so the file's owner goes with it to keep them alive.
            data = SharedBytes(chunks.bin, file.owner);
        } else if (b.extension("EXT_meshopt_compression").flag("fallback", false)) {
            // The empty entry still takes up its index; without it the buffers after it would move
            // down by one.
            loader.reader.buffers.emplace_back();  // no data: only compressed views may use it
            continue;
        } else {
            return fail(what, " has no data (no uri, and no binary chunk for it)");
        }
        // More data than byteLength is fine, for example the padding at the end of a binary chunk.
        // Less is an error, and this test is what makes first(length) below valid.
        if (data.size() < length) {
            return fail(what, " holds ", std::to_string(data.size()), " bytes, fewer than its byteLength ", std::to_string(length));
        }
        loader.reader.buffers.emplace_back(data.bytes.first(length), data.owner);
    }
    return loader.jsonStatus();
}

// Copies the JSON of views and accessors into plain structs at the same indices. Nothing here
// reads buffer bytes, so problems can pile up over both loops and be reported once at the end.
Status readViewsAndAccessors(Loader& loader) {
    auto& views = loader.reader.views;
    views.resize(loader.bufferViews.size());
    for (size_t i = 0; i < views.size(); ++i) {
        const JsonObject& v = loader.bufferViews[i];
        gltf::BufferView& view = views[i];
        view.buffer = v.index("buffer");
        view.byteOffset = v.count("byteOffset", 0);
        view.byteLength = v.count("byteLength", 0);
        view.byteStride = v.count("byteStride", 0);
        // A compressed view has two ranges: its own, read above, and the one where the compressed
        // bytes lie, kept in view.compressed with its own buffer, offset and stride.
        if (const JsonObject m = v.extension("EXT_meshopt_compression"); m.exists()) {
            gltf::MeshoptView& c = view.compressed;
            view.meshopt = true;
            c.buffer = m.index("buffer");
            c.byteOffset = m.count("byteOffset", 0);
            c.byteLength = m.count("byteLength", 0);
            c.byteStride = m.count("byteStride", 0);
            c.count = m.count("count", 0);
            const std::string_view mode = m.text("mode");
            // A missing filter counts as NONE, while mode has no such default and must be one of
            // the three names.
            const std::string_view filter = m.text("filter", "NONE");
            if (mode == "ATTRIBUTES") c.mode = gltf::MeshoptView::Mode::attributes;
            else if (mode == "TRIANGLES") c.mode = gltf::MeshoptView::Mode::triangles;
            else if (mode == "INDICES") c.mode = gltf::MeshoptView::Mode::indices;
            else m.problem("mode", "ATTRIBUTES, TRIANGLES or INDICES");
            if (filter == "NONE") c.filter = gltf::MeshoptView::Filter::none;
            else if (filter == "OCTAHEDRAL") c.filter = gltf::MeshoptView::Filter::octahedral;
            else if (filter == "QUATERNION") c.filter = gltf::MeshoptView::Filter::quaternion;
            else if (filter == "EXPONENTIAL") c.filter = gltf::MeshoptView::Filter::exponential;
            else m.problem("filter", "NONE, OCTAHEDRAL, QUATERNION or EXPONENTIAL");
        }
    }
    auto& accessors = loader.reader.accessors;
    accessors.resize(loader.accessors.size());
    for (size_t i = 0; i < accessors.size(); ++i) {
        const JsonObject& a = loader.accessors[i];
        gltf::Accessor& accessor = accessors[i];
        accessor.bufferView = a.index("bufferView");
        accessor.byteOffset = a.count("byteOffset", 0);
        accessor.componentType = static_cast<int>(a.count("componentType", 0));
        accessor.count = a.count("count", 0);
        accessor.type = gltf::elementType(a.text("type"));
        accessor.components = gltf::componentsOf(accessor.type);
        accessor.normalized = a.flag("normalized", false);
        accessor.sparse = a.has("sparse");
        // An element type of 0 and a component size of 0 are the marks for a value that was not
        // recognised. They are recorded as problems, so the status at the end stops the load
        // before such an accessor is used.
        if (accessor.type == 0) a.problem("type", "SCALAR, VEC2, VEC3, VEC4, MAT2, MAT3 or MAT4");
        if (gltf::componentSize(accessor.componentType) == 0) a.problem("componentType", "a glTF component type");
        // Keeps size arithmetic far from overflow: 2^40 elements of 64 bytes, a 4x4 matrix of
        // floats, come to 2^46 bytes, well within 64 bits.
        if (accessor.count > (uint64_t{1} << 40)) a.problem("count", "a count a file can hold");
    }
    return loader.jsonStatus();
}

// Finds the encoded bytes of each image and inspects them. Each image adds one picture or ends the
// load, so pictures[i] belongs to image i.
Status readPictures(Loader& loader, const GltfSharedResolver& resolver) {
    for (size_t i = 0; i < loader.images.size(); ++i) {
        const JsonObject& image = loader.images[i];
        const std::string what = "image " + std::to_string(i);
        GltfPicture picture;
        picture.name = std::string(image.text("name"));
        picture.mimeType = std::string(image.text("mimeType"));
        const int view = image.index("bufferView");
        const std::string_view uri = image.text("uri");
        if (auto s = loader.jsonStatus(); !s) return s;
        SharedBytes encoded;
        // A buffer view wins over a URI when both are given. With neither, encoded stays empty and
        // the check below reports it.
        if (view >= 0) {
            auto bytes = loader.reader.sharedView(view, what);
            if (!bytes) return bytes.error();
            encoded = std::move(bytes.value());
        } else if (image.has("uri")) {
            auto bytes = fetch(uri, resolver);
            if (!bytes) return fail(what, ": ", bytes.message());
            encoded = std::move(bytes.value());
        }
        if (encoded.empty()) return fail(what, " is empty");
        // Inspection must come before encoded is moved into the picture. The mimeType from the
        // file is stored but not compared with the result.
        auto info = inspectPicture(encoded);
        if (!info) return fail(what, ": ", info.message());
        picture.picture.name = picture.name;
        picture.picture.info = info.value();
        picture.picture.encoded = std::move(encoded);
        loader.out.pictures.push_back(std::move(picture));
    }
    return {};
}

// A required extension this loader does not read is an error; an unknown one that the file
// only uses is skipped, said once.
Status checkExtensions(Loader& loader, const std::string& name) {
    auto supported = [](std::string_view extension) {
        return std::find(std::begin(kSupported), std::end(kSupported), extension) != std::end(kSupported);
    };
    std::string missing;
    loader.root.forEach("extensionsRequired", [&](gltf::dom::element e, size_t) {
        std::string_view extension;
        // get() returns an error code, so a true condition means the element is not a string.
        if (e.get_string().get(extension)) return loader.root.problem("extensionsRequired", "an array of strings");
        // Only the first unsupported name is kept, since one is enough to refuse the file.
        if (!supported(extension) && missing.empty()) missing = std::string(extension);
    });
    std::string skipped;
    loader.root.forEach("extensionsUsed", [&](gltf::dom::element e, size_t) {
        std::string_view extension;
        if (e.get_string().get(extension)) return loader.root.problem("extensionsUsed", "an array of strings");
        if (extension == "KHR_mesh_quantization") loader.quantized = true;
        if (!supported(extension)) skipped += (skipped.empty() ? "" : ", ") + std::string(extension);
    });
    // Comes before both results are used, so a malformed extension list is reported as such and
    // not as a missing extension.
    if (auto s = loader.jsonStatus(); !s) return s;
    if (!missing.empty()) return fail("requires the unsupported extension ", missing);
    if (!skipped.empty()) logLine("glTF extension skipped: ", skipped, " (", name, ")");
    return {};
}

Status checkAsset(const Loader& loader) {
    const JsonObject asset = loader.root.object("asset", "asset");
    if (!asset.exists()) return fail("malformed glTF: no \"asset\" object");
    const std::string_view version = asset.text("version");
    if (auto s = loader.jsonStatus(); !s) return s;
    // The dot is part of the test: "2.0" and "2.1" pass, while "20.0" and a bare "2" do not.
    if (version.substr(0, 2) != "2.") return fail("glTF version \"", version, "\" is not supported (2.x is)");
    return {};
}

// Runs the reading steps in order and stops at the first that fails. The model may then be half
// filled, which does no harm because the caller returns the error instead of the model.
Status load(Loader& loader, const SharedBytes& bytes, const Chunks& chunks, const std::string& name, const GltfSharedResolver& resolver) {
    if (auto s = checkAsset(loader); !s) return s;
    if (auto s = checkExtensions(loader, name); !s) return s;
    // All lists are gathered before any is interpreted, since glTF objects refer to each other by
    // index across lists. A missing list simply stays empty.
    loader.collect("accessors", "accessor", loader.accessors);
    loader.collect("bufferViews", "buffer view", loader.bufferViews);
    loader.collect("buffers", "buffer", loader.buffers);
    loader.collect("images", "image", loader.images);
    loader.collect("samplers", "sampler", loader.samplers);
    loader.collect("textures", "texture", loader.textures);
    loader.collect("materials", "material", loader.materials);
    loader.collect("meshes", "mesh", loader.meshes);
    loader.collect("nodes", "node", loader.nodes);
    loader.collect("scenes", "scene", loader.scenes);
    loader.collect("skins", "skin", loader.skins);
    loader.collect("animations", "animation", loader.animations);
    if (auto s = loader.jsonStatus(); !s) return s;
    if (auto s = readBuffers(loader, chunks, bytes, resolver); !s) return s;
    if (auto s = readViewsAndAccessors(loader); !s) return s;
    // The budget grows with the real input, so it can be set only once the buffers are loaded, and
    // it must be set before pictures and meshes draw on the reader. In a .glb the binary chunk
    // counts twice: a 1000-byte file with an 800-byte buffer gives backed = 1800. Empty fallback
    // buffers add nothing.
    uint64_t buffers = 0;
    for (const SharedBytes& buffer : loader.reader.buffers) buffers += buffer.size();
    const uint64_t backed = bytes.size() + buffers;
    loader.reader.setBudget(backed, backed * loader.limits.madePerInputByte + loader.limits.madeSlack);
    if (auto s = readPictures(loader, resolver); !s) return s;
    if (auto s = gltf::readMaterials(loader); !s) return s;
    if (auto s = gltf::readMeshes(loader); !s) return s;
    if (auto s = gltf::readLights(loader); !s) return s;
    if (auto s = gltf::readNodes(loader); !s) return s;
    if (auto s = gltf::readScenes(loader); !s) return s;
    if (auto s = gltf::readSkins(loader); !s) return s;
    return gltf::readAnimations(loader);
}

}  // namespace

// The model is handed out only after each step has succeeded, and then as const.
Result<std::shared_ptr<const GltfModel>> loadGltfShared(const SharedBytes& bytes, const std::string& name, const GltfSharedResolver& resolver,
                                                        const GltfLimits& limits, const GltfLoadOptions& options) {
    // The limit is 2^31 - 1 bytes, the largest value of a signed 32-bit integer.
    if (bytes.size() > 0x7FFFFFFFu) return fail(name, ": too large for a glTF file");
    // Either sign is enough. Binary content is recognised under any name, and a file named .glb
    // without the header goes to the binary path too, where it gets a clear error instead of a
    // JSON one.
    const bool binary = (bytes.size() >= 4 && std::memcmp(bytes.data(), "glTF", 4) == 0) || hasExtension(name, ".glb");
    auto chunks = splitFile(bytes, binary);
    if (!chunks) return fail(name, ": malformed glTF: ", chunks.message());
    // What the JSON may make is bounded before anything is built from it.
    if (auto s = checkJsonLimits(chunks->json, {limits.maxJsonDepth, limits.maxJsonValues}); !s) return fail(name, ": ", s.message());
    // Declared before the Loader so that it is destroyed after it: the Loader's JSON objects refer
    // to the parsed document.
    gltf::JsonDocument document;
    if (auto s = document.parse(chunks->json, chunks->readableAfter, limits.maxJsonDepth); !s) return fail(name, ": malformed glTF: ", s.message());
    auto out = std::make_shared<GltfModel>();
    out->source = name;
    Loader loader(limits, options, *out);
    loader.root = JsonObject(document.root(), "the document", -1, loader.problems);
    if (auto s = loader.jsonStatus(); !s) return fail(name, ": ", s.message());
    if (auto s = load(loader, bytes, chunks.value(), name, resolver); !s) return fail(name, ": ", s.message());
    return std::shared_ptr<const GltfModel>(std::move(out));
}

// Variant for callers that hold plain bytes and a resolver returning plain vectors; it wraps both
// and passes them on.
Result<std::shared_ptr<const GltfModel>> loadGltf(std::span<const uint8_t> bytes, const std::string& name, const GltfResolver& resolver,
                                                  const GltfLimits& limits, const GltfLoadOptions& options) {
    // Tested here as well as in loadGltfShared, so that an oversized input is refused before it is
    // copied.
    if (bytes.size() > 0x7FFFFFFFu) return fail(name, ": too large for a glTF file");
    GltfSharedResolver shared;
    // An empty resolver must leave shared empty. If it were wrapped, fetch would take it for a
    // working one and call it, instead of reporting the resource as not available.
    if (resolver) {
        // Capturing by reference is enough, because the resolver is only called while
        // loadGltfShared runs.
        shared = [&resolver](const std::string& uri) -> Result<SharedBytes> {
            auto fetched = resolver(uri);
            if (!fetched) return fetched.error();
            return SharedBytes(std::move(fetched.value()));
        };
    }
    // The span does not own its bytes, while buffers and pictures can hold on to the file through
    // its owner, so a copy with an owner is made.
    return loadGltfShared(SharedBytes(std::vector<uint8_t>(bytes.begin(), bytes.end())), name, shared, limits, options);
}

}  // namespace velmo
