// KHR_draco_mesh_compression: a primitive's compressed attributes and triangles decoded by
// libdraco into the primitive's streams, as if the file had stored them plainly. The decoded
// mesh must agree with the accessors that describe it (the point count, each attribute's
// component count), and its size counts against the load's budget like any accessor read.
#include <draco/compression/decode.h>

#include "platform/assets/gltf_loader.h"

namespace velmo::gltf {

namespace {

// One attribute's values for every point, converted (and normalised, as the attribute
// says) to T, `N` components per point.
template <class T, int N>
bool pointValues(const draco::PointAttribute& attribute, uint32_t points, std::vector<glm::vec<N, T>>& out) {
    // `points` must be the mesh's own point count, since each number below it is used as a point
    // index.
    out.resize(points);
    for (uint32_t p = 0; p < points; ++p) {
        T values[N];
        // Points that share a value are stored once in Draco, so the point index is first mapped
        // to the value's index. A failed conversion stops here and leaves `out` partly filled.
        if (!attribute.ConvertValue<T>(attribute.mapped_index(draco::PointIndex(p)), N, values)) return false;
        for (int c = 0; c < N; ++c) out[p][c] = values[c];
    }
    return true;
}

}  // namespace

// Writes the indices first, then one stream per attribute, each checked and charged before it is
// allocated. An error can leave `out` partly filled. Triangles keep Draco's corner order and
// vectors keep their signs: no mirroring or change of winding happens here.
Status decodeDraco(const Loader& loader, int bufferView, const std::vector<DracoAttribute>& attributes, int indicesAccessor,
                   MeshPrimitive& out) {
    auto bytes = loader.reader.view(bufferView, "Draco data");
    if (!bytes) return bytes.error();
    draco::DecoderBuffer buffer;
    buffer.Init(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // Looks at the header through a copy of the buffer, so the full decode below still starts at
    // the first byte. Point clouds are refused here.
    auto type = draco::Decoder::GetEncodedGeometryType(&buffer);
    if (!type.ok() || type.value() != draco::TRIANGULAR_MESH) return fail("the Draco data is not a triangle mesh");
    draco::Decoder decoder;
    auto decoded = decoder.DecodeMeshFromBuffer(&buffer);
    if (!decoded.ok()) return fail("the Draco data does not decode (", decoded.status().error_msg_string(), ")");
    // A reference into `decoded`, which must stay alive until the last attribute has been read.
    const draco::Mesh& mesh = *decoded.value();
    const uint32_t points = mesh.num_points();
    // Held in 64 bits so that faces * 3 cannot wrap: 1.5 billion faces make 4.5 billion indices,
    // more than 32 bits hold.
    const uint64_t faces = mesh.num_faces();
    if (points > loader.limits.maxVertices) {
        return fail("the Draco data has ", std::to_string(points), " points, more than the limit ", std::to_string(loader.limits.maxVertices));
    }
    // Allows 6 indices per permitted vertex, which is 2 triangles each: a limit of 1000 vertices
    // lets 2000 triangles through.
    if (faces * 3 > loader.limits.maxVertices * 6) return fail("the Draco data has ", std::to_string(faces), " triangles, too many");
    if (auto s = loader.reader.spend(faces * 3 * 4, "the Draco triangles"); !s) return s;
    out.indices.resize(faces * 3);
    for (uint32_t f = 0; f < faces; ++f) {
        const draco::Mesh::Face& face = mesh.face(draco::FaceIndex(f));
        for (int c = 0; c < 3; ++c) {
            const uint32_t point = face[c].value();
            // Checked once here, so every index in `out` is below the point count, which is also
            // the length of each stream filled below.
            if (point >= points) return fail("a Draco triangle names point ", std::to_string(point), " of ", std::to_string(points));
            out.indices[f * 3 + static_cast<size_t>(c)] = point;
        }
    }
    // A negative index means that no accessor declares the indices, so there is no count to
    // compare.
    if (indicesAccessor >= 0) {
        auto declared = loader.reader.count(indicesAccessor);
        if (!declared) return declared.error();
        if (declared.value() != out.indices.size()) {
            return fail("the Draco data has ", std::to_string(out.indices.size()), " indices; the accessor says ", std::to_string(declared.value()));
        }
    }
    for (const DracoAttribute& wanted : attributes) {
        const std::string what = "Draco attribute " + wanted.name;
        // Looked up by the unique id stored in the Draco data, not by the attribute's position in
        // the mesh.
        const draco::PointAttribute* attribute = mesh.GetAttributeByUniqueId(static_cast<uint32_t>(wanted.dracoId));
        if (!attribute) return fail(what, " (id ", std::to_string(wanted.dracoId), ") is not in the Draco data");
        if (wanted.accessor < 0 || static_cast<size_t>(wanted.accessor) >= loader.reader.accessors.size()) return fail(what, ": its accessor does not exist");
        const Accessor& accessor = loader.reader.accessors[static_cast<size_t>(wanted.accessor)];
        // Keeps all streams the same length as the point count, which the triangle indices rely
        // on.
        if (accessor.count != points) {
            return fail(what, ": the Draco data has ", std::to_string(points), " points; the accessor says ", std::to_string(accessor.count));
        }
        const int components = accessor.components;
        // Extra components are accepted and the first ones used: 3 stored for a declared VEC2
        // gives x and y. Too few is an error, except for RGB data declared as an RGBA colour,
        // whose alpha is filled in below.
        if (attribute->num_components() < components && !(wanted.name == "COLOR_0" && components == 4 && attribute->num_components() == 3)) {
            return fail(what, " has ", std::to_string(attribute->num_components()), " components; the accessor says ", std::to_string(components));
        }
        if (auto s = loader.reader.spend(uint64_t{points} * static_cast<uint64_t>(components) * 4, what); !s) return s;
        bool ok = true;
        // The component count is tested before the conversion, so a POSITION declared as VEC2
        // fails without being read. A name that matches none of these branches leaves `ok` true
        // and is passed over without an error.
        if (wanted.name == "POSITION") ok = components == 3 && pointValues<float, 3>(*attribute, points, out.positions);
        else if (wanted.name == "NORMAL") ok = components == 3 && pointValues<float, 3>(*attribute, points, out.normals);
        else if (wanted.name == "TANGENT") ok = components == 4 && pointValues<float, 4>(*attribute, points, out.tangents);
        else if (wanted.name == "TEXCOORD_0") ok = components == 2 && pointValues<float, 2>(*attribute, points, out.texcoords0);
        else if (wanted.name == "TEXCOORD_1") ok = components == 2 && pointValues<float, 2>(*attribute, points, out.texcoords1);
        else if (wanted.name == "WEIGHTS_0") ok = components == 4 && pointValues<float, 4>(*attribute, points, out.weights0);
        else if (wanted.name == "JOINTS_0") ok = components == 4 && pointValues<uint16_t, 4>(*attribute, points, out.joints0);
        else if (wanted.name == "COLOR_0") {
            // If either side has only 3 components, three are read and alpha becomes 1; a fourth
            // stored component is then dropped when the accessor declares VEC3.
            if (attribute->num_components() == 3 || components == 3) {
                std::vector<glm::vec3> rgb;
                ok = pointValues<float, 3>(*attribute, points, rgb);
                out.colors0.resize(points);
                // Testing `ok` in the condition skips the copy after a failed conversion, and the
                // error is then returned below.
                for (uint32_t p = 0; ok && p < points; ++p) out.colors0[p] = glm::vec4(rgb[p], 1.0f);
            } else {
                ok = pointValues<float, 4>(*attribute, points, out.colors0);
            }
        }
        if (!ok) return fail(what, " cannot be read as the accessor describes it");
    }
    return {};
}

}  // namespace velmo::gltf
