// Meshes: each primitive's streams read from its accessors (or decoded from Draco), brought
// into this world's axes, triangulated, and given flat normals or MikkTSpace tangents where
// the file leaves them out.
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <unordered_map>

#include "platform/assets/gltf_loader.h"
#include "platform/assets/tangent_space.h"
#include "platform/world_axes.h"

namespace velmo::gltf {

namespace {

// The numbers are the file's own `mode` values, which are also GL's, so the integer read from the
// JSON is compared with them directly.
enum Mode { kPoints = 0, kLines = 1, kLineLoop = 2, kLineStrip = 3, kTriangles = 4, kTriangleStrip = 5, kTriangleFan = 6 };

// Every per-vertex stream of a primitive, morph targets' included.
template <class F>
void forEachStream(MeshPrimitive& p, F&& f) {
    // The packed streams are not visited. Code that swaps, copies or drops vertices through this
    // function is correct only when the primitive has none, which mayStayPacked() arranges. The
    // callback must be generic, as the element types differ.
    f(p.positions);
    f(p.normals);
    f(p.tangents);
    f(p.texcoords0);
    f(p.texcoords1);
    f(p.colors0);
    f(p.joints0);
    f(p.weights0);
    for (MorphTarget& target : p.targets) {
        f(target.positions);
        f(target.normals);
        f(target.tangents);
    }
}

uint64_t bytesPerVertex(MeshPrimitive& p) {
    uint64_t bytes = 0;
    // An absent stream costs nothing: with positions, normals and one UV set of floats the sum is
    // 12 + 12 + 8 = 32 bytes.
    forEachStream(p, [&](auto& stream) { bytes += stream.empty() ? 0 : sizeof(stream[0]); });
    return bytes;
}

// glTF winds fronts counter-clockwise, this world clockwise (world_axes.h): each triangle's
// second and third corners are swapped. Indexed triangle lists are swapped as they are read.
void reverseWinding(MeshPrimitive& out) {
    // With indices, swapping them is enough and the shared vertices stay in place: 0 1 2 becomes 0
    // 2 1. The loop bound leaves an incomplete last triangle alone.
    if (!out.indices.empty()) {
        for (size_t i = 0; i + 2 < out.indices.size(); i += 3) std::swap(out.indices[i + 1], out.indices[i + 2]);
        return;
    }
    // Without indices the vertices themselves change places, and each stream must make the same
    // swap or the attributes would no longer belong together. Empty streams run no iteration.
    forEachStream(out, [](auto& stream) {
        for (size_t i = 0; i + 2 < stream.size(); i += 3) std::swap(stream[i + 1], stream[i + 2]);
    });
}

// Draco hands its streams over in the file's axes: z negated here (and w of tangents).
void mirrorDecoded(MeshPrimitive& out) {
    // Morph targets are not touched here: they are read later through stream(), which mirrors them
    // on the way in, and a second mirroring would undo that.
    for (glm::vec3& v : out.positions) v = axes::fromGltf(v);
    for (glm::vec3& v : out.normals) v = axes::fromGltf(v);
    for (glm::vec4& t : out.tangents) t = axes::tangentFromGltf(t);
}

// Gives indexed and unindexed primitives one form for the conversions below: without indices,
// vertex i is simply drawn i-th.
std::vector<uint32_t> drawOrder(const MeshPrimitive& out) {
    std::vector<uint32_t> order = out.indices;
    if (order.empty()) {
        order.resize(out.vertexCount());
        for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
    }
    return order;
}

void toTriangleList(MeshPrimitive& out, bool fan) {
    const std::vector<uint32_t> order = drawOrder(out);
    std::vector<uint32_t> list;
    // The test keeps the unsigned subtraction from wrapping round for fewer than three corners.
    list.reserve(order.size() > 2 ? (order.size() - 2) * 3 : 0);
    // Each corner from the third on closes one triangle. A strip alternates its winding, so odd
    // triangles swap their first two corners: 0 1 2 3 gives (0, 1, 2) and (2, 1, 3). A fan of the
    // same corners gives (0, 1, 2) and (0, 2, 3). The result still has the file's winding;
    // primitive() reverses it afterwards.
    for (size_t i = 2; i < order.size(); ++i) {
        if (fan) {
            list.insert(list.end(), {order[0], order[i - 1], order[i]});
        } else if (i % 2 == 0) {
            list.insert(list.end(), {order[i - 2], order[i - 1], order[i]});
        } else {
            list.insert(list.end(), {order[i - 1], order[i - 2], order[i]});
        }
    }
    out.indices = std::move(list);
    out.topology = MeshPrimitive::Topology::triangles;
}

void toLineList(MeshPrimitive& out, bool loop) {
    const std::vector<uint32_t> order = drawOrder(out);
    std::vector<uint32_t> list;
    for (size_t i = 1; i < order.size(); ++i) list.insert(list.end(), {order[i - 1], order[i]});
    // 0 1 2 gives the segments (0, 1) and (1, 2), and a loop adds (2, 0). With two points the
    // closing segment would only draw the first one again.
    if (loop && order.size() > 2) list.insert(list.end(), {order.back(), order.front()});
    out.indices = std::move(list);
    out.topology = MeshPrimitive::Topology::lines;
}

// Turns one primitive's JSON into a finished MeshPrimitive. It holds only references to the
// loader, its accessor reader and its limits, so one instance serves all the meshes. The private
// methods are steps of primitive() and rely on its order, above all on winding being settled
// before normals are made and on normals existing before tangents.
class MeshReader {
public:
    explicit MeshReader(Loader& loader) : loader_(loader), reader_(loader.reader), limits_(loader.limits) {}

    // Draco data is decoded first, then the remaining attributes are read, each checked against
    // the vertex count set by POSITION. Morph targets, indices, material and variants follow.
    // Strips, fans and line loops become lists, triangles get this world's winding, and only then
    // are missing normals and tangents made. An error leaves `out` partly filled, and readMeshes
    // passes it on.
    Status primitive(const JsonObject& p, MeshPrimitive& out) {
        const JsonObject attributes = p.inner("attributes");
        const int mode = static_cast<int>(p.count("mode", kTriangles));
        const int indices = p.index("indices");
        const int material = p.index("material");
        // index() gives -1 for malformed and absent alike; after this check -1 can only mean that
        // the file leaves the member out.
        if (auto s = loader_.jsonStatus(); !s) return s;
        std::vector<std::string> fromDraco;
        if (const JsonObject draco = p.extension("KHR_draco_mesh_compression"); draco.exists()) {
            if (auto s = decodeDracoPrimitive(draco, attributes, indices, out, fromDraco); !s) return s;
        }
        const auto decoded = [&](std::string_view name) { return std::find(fromDraco.begin(), fromDraco.end(), name) != fromDraco.end(); };
        // Integer streams stay packed only where the loader makes no streams of its own for
        // the primitive (flat normals, tangents, triangles rewound by swapping vertices).
        const bool pack = loader_.options.packQuantized && fromDraco.empty() && mayStayPacked(attributes, mode, indices, material);
        if (!decoded("POSITION")) {
            const int position = attributes.index("POSITION");
            if (auto s = loader_.jsonStatus(); !s) return s;
            if (position < 0) return fail("no POSITION attribute");
            // Three outcomes: an error ends the primitive, true means the packed stream was made,
            // and false means the floats must be read instead. With packing off it starts as
            // false, so the float path is taken.
            auto packed = pack ? packStream(position, kVec3, Reader::Mirror::z, out.packedPositions) : Result<bool>(false);
            if (!packed) return packed.error();
            if (!packed.value()) {
                if (auto s = reader_.vectors(position, kVec3, limits_.maxVertices, out.positions, Reader::Mirror::z); !s) return s;
            }
        }
        // Taken once the positions are in place; every later stream has to match this number.
        const size_t vertices = out.vertexCount();
        auto sameCount = [&](const std::string& name, size_t got) -> Status {
            if (got != vertices) return fail(name, " has ", std::to_string(got), " elements for ", std::to_string(vertices), " vertices");
            return {};
        };
        // An optional stream: absent leaves `into` empty; present must match the vertices.
        // Points, normals and tangents come into this world's axes as they are read.
        auto stream = [&](const JsonObject& from, const std::string& name, int type, auto& into, Reader::Mirror mirror = Reader::Mirror::none) -> Status {
            // The address tells the primitive's own attributes from a morph target's. Both use
            // names such as POSITION, but only the former can have come from Draco, so comparing
            // names alone would skip reading the targets.
            if (&from == &attributes && decoded(name)) return sameCount(name, into.size());
            const int accessor = from.index(name);
            if (auto s = loader_.jsonStatus(); !s) return s;
            if (accessor < 0) return {};
            // The attribute's name is put before the reader's message, and morph targets add their
            // number in front of that.
            if (auto s = reader_.vectors(accessor, type, limits_.maxVertices, into, mirror); !s) return fail(name, ": ", s.message());
            return sameCount(name, into.size());
        };
        // A packable stream: packed when asked and the type can hold it, else as floats.
        auto packable = [&](const std::string& name, int type, auto& into, Reader::Mirror mirror, PackedStream& packedInto) -> Status {
            if (pack) {
                const int accessor = attributes.index(name);
                if (auto s = loader_.jsonStatus(); !s) return s;
                if (accessor < 0) return {};
                auto packed = packStream(accessor, type, mirror, packedInto);
                if (!packed) return fail(name, ": ", packed.message());
                // A false result is not an error: control falls through and the same accessor is
                // read as floats.
                if (packed.value()) return sameCount(name, packedInto.count());
            }
            return stream(attributes, name, type, into, mirror);
        };
        // Normals need z negated and tangents z and w, while texture coordinates are not
        // directions in the world and stay as they are.
        if (auto s = packable("NORMAL", kVec3, out.normals, Reader::Mirror::z, out.packedNormals); !s) return s;
        if (auto s = packable("TANGENT", kVec4, out.tangents, Reader::Mirror::tangent, out.packedTangents); !s) return s;
        if (auto s = packable("TEXCOORD_0", kVec2, out.texcoords0, Reader::Mirror::none, out.packedTexcoords0); !s) return s;
        if (auto s = packable("TEXCOORD_1", kVec2, out.texcoords1, Reader::Mirror::none, out.packedTexcoords1); !s) return s;
        if (decoded("COLOR_0")) {
            if (auto s = sameCount("COLOR_0", out.colors0.size()); !s) return s;
        } else if (int a = attributes.index("COLOR_0"); a >= 0) {
            if (auto s = reader_.colors(a, limits_.maxVertices, out.colors0); !s) return fail("COLOR_0: ", s.message());
            if (auto s = sameCount("COLOR_0", out.colors0.size()); !s) return s;
        }
        if (decoded("JOINTS_0")) {
            if (auto s = sameCount("JOINTS_0", out.joints0.size()); !s) return s;
        } else if (int a = attributes.index("JOINTS_0"); a >= 0) {
            auto v = reader_.uints(a, {kVec4}, limits_.maxVertices);
            if (!v) return v.error();
            // The reader returns one flat list with four numbers per vertex, so 40 values make 10
            // vertices.
            out.joints0.resize(v->size() / 4);
            for (size_t i = 0; i < out.joints0.size(); ++i) {
                for (int c = 0; c < 4; ++c) {
                    const uint32_t joint = v.value()[i * 4 + static_cast<size_t>(c)];
                    // The stream stores 16 bits per joint: 65535 still fits, and 65536 would wrap
                    // to joint 0 if it were not refused.
                    if (joint > 0xFFFF) return fail("joint index ", std::to_string(joint), " is out of range");
                    out.joints0[i][c] = static_cast<uint16_t>(joint);
                }
            }
            if (auto s = sameCount("JOINTS_0", out.joints0.size()); !s) return s;
        }
        if (auto s = stream(attributes, "WEIGHTS_0", kVec4, out.weights0); !s) return s;
        std::vector<JsonObject> targets;
        // All targets are wrapped first, so an element that is not an object stops the load before
        // any target's data is read.
        p.forEach("targets", [&](dom::element e, size_t t) { targets.emplace_back(e, "morph target", static_cast<int64_t>(t), loader_.problems); });
        if (auto s = loader_.jsonStatus(); !s) return s;
        for (size_t t = 0; t < targets.size(); ++t) {
            MorphTarget target;
            const std::string what = "morph target " + std::to_string(t) + " ";
            if (auto s = stream(targets[t], "POSITION", kVec3, target.positions, Reader::Mirror::z); !s) return fail(what, s.message());
            if (auto s = stream(targets[t], "NORMAL", kVec3, target.normals, Reader::Mirror::z); !s) return fail(what, s.message());
            // A morph target's tangent is a displacement of three components without a handedness,
            // so z is mirrored as for a vector and no w is involved.
            if (auto s = stream(targets[t], "TANGENT", kVec3, target.tangents, Reader::Mirror::z); !s) return fail(what, s.message());
            out.targets.push_back(std::move(target));
        }
        // Draco data brings its own indices, so the accessor is not read a second time over them.
        if (indices >= 0 && fromDraco.empty()) {
            uint32_t highest = 0;
            // The last argument has the reader swap each triangle's corners while reading, only
            // for plain lists, because strips and fans must first be taken apart in the file's
            // order. `highest` comes back from the same pass, so the range check needs no second
            // loop.
            auto v = reader_.uints(indices, {kScalar}, limits_.maxVertices * 6, &highest, mode == kTriangles);
            if (!v) return v.error();
            out.indices = std::move(v.value());
            // With 24 vertices the highest allowed index is 23. An empty list names no vertex, so
            // it is exempt.
            if (!out.indices.empty() && highest >= vertices) {
                return fail("index ", std::to_string(highest), " is not below the vertex count ", std::to_string(vertices));
            }
        }
        if (material >= 0) {
            if (static_cast<size_t>(material) >= loader_.out.materials.size()) return fail("names a missing material");
            out.material = material;
        }
        if (auto s = variants(p, out); !s) return s;
        // Noted before topology() runs, since that gives strips and fans an index list too, which
        // would then look like one already swapped.
        const bool readReversed = mode == kTriangles && !out.indices.empty() && fromDraco.empty();
        if (auto s = topology(mode, out); !s) return s;
        // Each triangle must be reversed exactly once. Indexed lists from accessors already are;
        // Draco output, unindexed triangles, strips and fans are turned here. flatNormals()
        // depends on the result, as its cross product points outward only in this winding.
        if (out.topology == MeshPrimitive::Topology::triangles && !readReversed) reverseWinding(out);
        if (out.topology != MeshPrimitive::Topology::triangles) return {};
        // Both forms are tested, because a packed normal stream leaves the float one empty.
        if (out.normals.empty() && !out.packedNormals) {
            if (auto s = flatNormals(out); !s) return s;
        }
        if (out.tangents.empty() && !out.packedTangents && out.material >= 0) {
            const TextureSlot& normalMap = loader_.out.materials[static_cast<size_t>(out.material)].normal;
            // The tangents must follow the UV set that the normal map is sampled with, so the
            // slot's texCoord picks the stream.
            if (normalMap.picture >= 0) return generateTangents(out, normalMap.texCoord == 1 ? out.texcoords1 : out.texcoords0);
        }
        return {};
    }

private:
    bool mayStayPacked(const JsonObject& attributes, int mode, int indices, int material) const {
        if (mode == kTriangleStrip || mode == kTriangleFan || mode == kTriangles) {
            // Without indices the winding is reversed by swapping vertices, and without normals
            // flatNormals() rebuilds them; neither step reaches packed data. Points and lines go
            // through neither, so they may stay packed.
            if (indices < 0 || !attributes.has("NORMAL")) return false;
            // The range is tested here because this runs before primitive() has validated the
            // material index.
            const bool normalMapped = material >= 0 && static_cast<size_t>(material) < loader_.out.materials.size() &&
                                      loader_.out.materials[static_cast<size_t>(material)].normal.present();
            // A normal map without tangents leads to generateTangents(), which reads float streams
            // and appends split vertices.
            if (normalMapped && !attributes.has("TANGENT")) return false;
        }
        return true;
    }

    // An integer stream as the file stores it, each element padded to 4 bytes, mirrored in
    // its own type: signed z (and w) negated, a normalised minimum (-1) becoming the maximum
    // (+1). False, with nothing made, for floats and for what the type cannot mirror
    // (unsigned components, a non-normalised minimum).
    Result<bool> packStream(int accessor, int type, Reader::Mirror mirror, PackedStream& out) const {
        auto located = reader_.locate(accessor, {type}, limits_.maxVertices, false);
        if (!located) return located.error();
        const Located& at = located.value();
        // Floats gain nothing from packing, and components wider than 16 bits are left to the
        // float path.
        if (at.componentType == kFloat || at.componentSize > 2) return false;
        const bool isSigned = at.componentType == kByte || at.componentType == kShort;
        if (mirror != Reader::Mirror::none && !isSigned) return false;
        const size_t elementSize = at.components * at.componentSize;
        // Rounds up to a multiple of 4: three shorts are 6 bytes and take 8, three bytes take 4,
        // two shorts stay at 4.
        const size_t stride = (elementSize + 3) / 4 * 4;
        // Asked before the allocation, so a refusal comes before the memory is taken.
        if (auto s = reader_.spend(uint64_t{at.count} * stride, "accessor " + std::to_string(accessor)); !s) return s.error();
        std::vector<uint8_t> bytes(at.count * stride, 0);
        // The source is stepped by its own stride, as the file may interleave attributes; the
        // padding keeps the zeros from the constructor.
        for (size_t e = 0; e < at.count; ++e) std::memcpy(bytes.data() + e * stride, at.first + e * at.stride, elementSize);
        if (mirror != Reader::Mirror::none) {
            // The first argument only carries the component type. Values go through memcpy because
            // the byte buffer promises no alignment or type for T.
            const auto negate = [&](auto zero, size_t component) {
                using T = decltype(zero);
                for (size_t e = 0; e < at.count; ++e) {
                    uint8_t* p = bytes.data() + e * stride + component * sizeof(T);
                    T v;
                    std::memcpy(&v, p, sizeof(T));
                    if (v == std::numeric_limits<T>::min() && !at.normalized) return false;
                    // The smallest value has no positive partner: in a signed byte -128 would need
                    // 128. Normalised, it means -1 just as -127 does, so 127 is its exact mirror.
                    // For a plain integer 127 would be a different number, hence the refusal
                    // above.
                    v = v == std::numeric_limits<T>::min() ? std::numeric_limits<T>::max() : static_cast<T>(-v);
                    std::memcpy(p, &v, sizeof(T));
                }
                return true;
            };
            // Component 2 is z, mirrored whenever mirroring is asked for; component 3 is the
            // tangent's handedness, which flips with the axis.
            for (size_t c : {size_t{2}, size_t{3}}) {
                if (c == 3 && mirror != Reader::Mirror::tangent) continue;
                if (!(at.componentSize == 1 ? negate(int8_t{}, c) : negate(int16_t{}, c))) return false;
            }
        }
        // `out` is written only from here on, so every refusal above leaves it empty for the float
        // path.
        out.componentType = at.componentType;
        out.components = static_cast<int>(at.components);
        out.normalized = at.normalized;
        out.stride = static_cast<uint32_t>(stride);
        out.bytes = std::move(bytes);
        return true;
    }

    Status decodeDracoPrimitive(const JsonObject& draco, const JsonObject& attributes, int indices, MeshPrimitive& out,
                                std::vector<std::string>& fromDraco) {
        const int view = draco.index("bufferView");
        std::vector<DracoAttribute> wanted;
        const JsonObject ids = draco.inner("attributes");
        // Only these streams are requested. An attribute that the primitive has but Draco's list
        // lacks is not entered in fromDraco and is read from its accessor as usual.
        for (const char* name : {"POSITION", "NORMAL", "TANGENT", "TEXCOORD_0", "TEXCOORD_1", "COLOR_0", "JOINTS_0", "WEIGHTS_0"}) {
            const int id = ids.index(name);
            if (id < 0) continue;
            const int accessor = attributes.index(name);
            // The accessor describes the decoded data, so an id without one cannot be used.
            if (accessor < 0) return fail("Draco attribute ", name, " is not among the primitive's attributes");
            wanted.push_back({name, id, accessor});
            fromDraco.emplace_back(name);
        }
        if (auto s = loader_.jsonStatus(); !s) return s;
        if (view < 0) return fail("Draco compression without a buffer view");
        if (auto s = decodeDraco(loader_, view, wanted, indices, out); !s) return s;
        // Done once, right after decoding, because stream() does not read decoded attributes again
        // and so would never mirror them.
        mirrorDecoded(out);
        // Keeps the list non-empty even if no attribute was named. primitive() takes a non-empty
        // list as the sign that packing is off and the index accessor must be left alone.
        fromDraco.emplace_back("indices");
        return {};
    }

    Status variants(const JsonObject& p, MeshPrimitive& out) const {
        const JsonObject v = p.extension("KHR_materials_variants");
        if (!v.exists()) return {};
        const size_t count = loader_.out.variants.size();
        // One entry per variant of the document, -1 where no mapping names it. With three
        // variants, a mapping of material 5 to variants 0 and 2 gives 5, -1, 5.
        std::vector<int> materials(count, -1);
        Status status;
        v.forEach("mappings", [&](dom::element e, size_t i) {
            const JsonObject mapping(e, "variant mapping", static_cast<int64_t>(i), loader_.problems);
            const int material = mapping.index("material");
            // A callback cannot end the outer loop, so the first failure is kept in `status` and
            // later ones do not replace it.
            if (status && (material < 0 || static_cast<size_t>(material) >= loader_.out.materials.size())) {
                status = fail("a variant mapping names a missing material");
            }
            mapping.forEach("variants", [&](dom::element index, size_t) {
                uint64_t variant = 0;
                if (index.get_uint64().get(variant) || variant >= count) {
                    if (status) status = fail("a variant mapping names a missing variant");
                    return;
                }
                // If two mappings name the same variant, the later one wins. An invalid material
                // may be stored here too, but `status` has then failed and the list is dropped.
                materials[static_cast<size_t>(variant)] = material;
            });
        });
        if (auto s = loader_.jsonStatus(); !s) return s;
        if (!status) return status;
        out.variantMaterials = std::move(materials);
        return {};
    }

    Status topology(int mode, MeshPrimitive& out) const {
        // The number of corners drawn: indices if there are any, else vertices.
        const size_t n = out.indices.empty() ? out.vertexCount() : out.indices.size();
        switch (mode) {
            case kPoints: out.topology = MeshPrimitive::Topology::points; return {};
            case kLines: out.topology = MeshPrimitive::Topology::lines; return {};
            case kTriangles: out.topology = MeshPrimitive::Topology::triangles; return {};
            case kLineLoop:
            case kLineStrip:
                // A loop of n points has at most n segments of two 4-byte indices, and a strip one
                // fewer, so this covers both. For n = 4 that is 32 bytes plus the 8 added.
                if (auto s = reader_.spend(uint64_t{n} * 2 * 4 + 8, "the line list"); !s) return s;
                toLineList(out, mode == kLineLoop);
                return {};
            case kTriangleStrip:
            case kTriangleFan:
                // n corners make n - 2 triangles of three 4-byte indices: 5 corners need 36 bytes.
                // The test stops n - 2 from wrapping round.
                if (auto s = reader_.spend(n > 2 ? uint64_t{n - 2} * 3 * 4 : 0, "the triangle list"); !s) return s;
                toTriangleList(out, mode == kTriangleFan);
                return {};
            default: return fail("primitive mode ", std::to_string(mode), " is not supported");
        }
    }

    // A primitive without normals is shaded flat, as glTF asks: each triangle gets its own
    // three vertices, all with the triangle's normal. In this world's clockwise order the
    // cross product (b - a) x (c - a) points out of the front.
    Status flatNormals(MeshPrimitive& out) const {
        // Rounded down to whole triangles, so 7 corners count as 6.
        const size_t corners = (out.indices.empty() ? out.vertexCount() : out.indices.size()) / 3 * 3;
        if (corners > limits_.maxVertices) {
            return fail("flat shading makes ", std::to_string(corners), " vertices, more than the limit ", std::to_string(limits_.maxVertices));
        }
        // The normals are still empty and count as nothing in bytesPerVertex(), so their size is
        // added separately.
        if (auto s = reader_.spend(uint64_t{corners} * (bytesPerVertex(out) + sizeof(glm::vec3)), "the flat-shaded vertices"); !s) return s;
        if (!out.indices.empty()) {
            const std::vector<uint32_t> order = std::move(out.indices);
            // A moved-from vector has no guaranteed content, and empty indices are what marks the
            // primitive as unindexed from now on.
            out.indices.clear();
            forEachStream(out, [&](auto& stream) {
                if (stream.empty()) return;
                std::remove_reference_t<decltype(stream)> corner(corners);
                // Copies the vertex behind each corner, so corners that shared one become
                // independent. This relies on the indices lying inside the stream.
                for (size_t i = 0; i < corners; ++i) corner[i] = stream[order[i]];
                stream = std::move(corner);
            });
        } else {
            // Vertices after the last whole triangle draw nothing.
            forEachStream(out, [&](auto& stream) { stream.resize(std::min(stream.size(), corners)); });
        }
        out.normals.resize(corners);
        for (size_t i = 0; i < corners; i += 3) {
            const glm::vec3 a = out.positions[i], b = out.positions[i + 1], c = out.positions[i + 2];
            const glm::vec3 cross = glm::cross(b - a, c - a);
            const float length = glm::length(cross);
            // A triangle without area, or one whose cross product overflows, has no usable
            // direction; dividing would store NaN or zero normals, so it gets the up axis.
            const glm::vec3 normal = length > 0.0f && std::isfinite(length) ? cross / length : axes::up;
            out.normals[i] = out.normals[i + 1] = out.normals[i + 2] = normal;
        }
        return {};
    }

    // Tangents for a normal-mapped primitive that has none, by the MikkTSpace rules on the
    // normal map's texture coordinates. MikkTSpace's v runs up the picture and glTF's down,
    // so its sign is negated. A vertex whose corners get different tangents is split.
    Status generateTangents(MeshPrimitive& out, const std::vector<glm::vec2>& texcoords) const {
        // Without coordinates in the chosen UV set no tangent can be derived; the primitive is
        // kept without them and this is no error.
        if (texcoords.empty() || out.normals.empty()) return {};
        std::vector<uint32_t> order = out.indices;
        if (order.empty()) {
            order.resize(out.vertexCount() / 3 * 3);
            for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<uint32_t>(i);
        }
        if (auto s = reader_.spend(uint64_t{order.size()} * 2 * sizeof(glm::vec4), "the tangents"); !s) return s;
        // One tangent comes back per entry of `order`, not per vertex.
        std::vector<glm::vec4> corner = mikkTSpaceCornerTangents(out.positions, out.normals, texcoords, order);
        const size_t vertices = out.vertexCount();
        // w = 0 marks a vertex that no corner has claimed yet; a real tangent carries its
        // handedness there.
        std::vector<glm::vec4> tangents(vertices, glm::vec4(0.0f));
        // Entry k is the vertex that new vertex `vertices + k` is a copy of. `tangents` grows in
        // step with it, so both agree on the new index.
        std::vector<uint32_t> copiedFrom;
        struct Key {
            uint32_t vertex;
            glm::vec4 tangent;
            // Compared exactly: corners share a copy only when all four components are equal.
            bool operator==(const Key& other) const { return vertex == other.vertex && tangent == other.tangent; }
        };
        struct Hash {
            size_t operator()(const Key& key) const {
                uint64_t h = key.vertex;
                for (int c = 0; c < 4; ++c) h = h * 1099511628211ull ^ std::bit_cast<uint32_t>(key.tangent[c]);
                // Mixes high bits into the low ones, which would otherwise depend less on the
                // whole key.
                return static_cast<size_t>(h ^ (h >> 31));
            }
        };
        std::unordered_map<Key, uint32_t, Hash> copies;
        for (size_t i = 0; i < order.size(); ++i) {
            const uint32_t v = order[i];
            const glm::vec4 t(glm::vec3(corner[i]), -corner[i].w);
            // The first corner gives the vertex its tangent. A later corner that differs is sent
            // to a copy, and corners with the same vertex and tangent share it. With 4 vertices,
            // if vertex 2 has t1 and a corner brings t2, vertex 4 is made from 2; the next corner
            // with 2 and t2 reuses 4. Corners keep their order, so the winding does not change.
            if (tangents[v].w == 0.0f) {
                tangents[v] = t;
            } else if (tangents[v] != t) {
                auto [it, added] = copies.try_emplace(Key{v, t}, static_cast<uint32_t>(vertices + copiedFrom.size()));
                if (added) {
                    copiedFrom.push_back(v);
                    tangents.push_back(t);
                }
                order[i] = it->second;
            }
        }
        if (vertices + copiedFrom.size() > limits_.maxVertices) {
            return fail("its tangents make ", std::to_string(vertices + copiedFrom.size()), " vertices, more than the limit ",
                        std::to_string(limits_.maxVertices));
        }
        // Charged only for the copies, whose number is known now, and before the streams grow.
        if (auto s = reader_.spend(uint64_t{copiedFrom.size()} * bytesPerVertex(out), "the vertices the tangents split"); !s) return s;
        forEachStream(out, [&](auto& stream) {
            if (stream.empty()) return;
            stream.reserve(vertices + copiedFrom.size());
            // Appended in the order of copiedFrom, which places each copy at the index already
            // written into `order`. Morph target streams grow as well, so they still match the
            // vertex count. The tangents are still outside `out` and already have their copies.
            for (uint32_t from : copiedFrom) stream.push_back(stream[from]);
        });
        // Vertices no triangle uses keep a valid frame too.
        for (size_t v = 0; v < vertices; ++v) {
            if (tangents[v].w == 0.0f) tangents[v] = glm::vec4(1.0f, 0.0f, 0.0f, 1.0f);
        }
        out.tangents = std::move(tangents);
        // An unindexed primitive becomes indexed here, since split corners refer to the appended
        // vertices.
        out.indices = std::move(order);
        return {};
    }

    Loader& loader_;
    const Reader& reader_;
    const GltfLimits& limits_;
};

}  // namespace

// Must run after readMaterials, because primitives check their material and variant numbers
// against the lists it fills and look up each material's normal map. Meshes keep their index from
// the file.
Status readMeshes(Loader& loader) {
    MeshReader reader(loader);
    loader.out.meshes.resize(loader.meshes.size());
    for (size_t i = 0; i < loader.meshes.size(); ++i) {
        const JsonObject& m = loader.meshes[i];
        Mesh& mesh = loader.out.meshes[i];
        mesh.name = std::string(m.text("name"));
        m.forEach("weights", [&](dom::element e, size_t) {
            double w = 0;
            // The bad weight is skipped and the loop goes on; the recorded problem fails the mesh
            // at the check below.
            if (e.get_double().get(w)) return m.problem("weights", "an array of numbers");
            mesh.weights.push_back(static_cast<float>(w));
        });
        std::vector<JsonObject> primitives;
        m.forEach("primitives", [&](dom::element e, size_t p) { primitives.emplace_back(e, "primitive", static_cast<int64_t>(p), loader.problems); });
        // Covers the name, the weights and primitives that are not objects, before any accessor
        // data is read for this mesh.
        if (auto s = loader.jsonStatus(); !s) return s;
        mesh.primitives.resize(primitives.size());
        for (size_t p = 0; p < primitives.size(); ++p) {
            if (auto s = reader.primitive(primitives[p], mesh.primitives[p]); !s) {
                // Adds the place to the inner message, for example: mesh 2 (Wheel) primitive 0: no
                // POSITION attribute.
                return fail("mesh ", std::to_string(i), " (", mesh.name, ") primitive ", std::to_string(p), ": ", s.message());
            }
        }
    }
    return {};
}

}  // namespace velmo::gltf
