/*
 * Turns accessor indices into checked byte ranges, and those into floats, glm vectors or 32-bit
 * integers. The typed reads start at locate, which checks the accessor, charges its output to the
 * budget and asks view for the bytes; sharedView then gives a slice of a buffer or hands over to
 * decodeMeshopt. The result is a Located, and the copying loops rely on it and do no bounds checks
 * of their own. The reads are const yet change two mutable members, the running spend and the
 * cache of decoded views, so the tables and the budget must be set before the first read.
 */
#include "platform/assets/gltf_accessors.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <iterator>

#include "platform/assets/zip_directory.h"

namespace velmo::gltf {

// Buffers are little-endian; so are the hosts we build for, which lets reads be copies.
static_assert(std::endian::native == std::endian::little);

// The 0 for an unknown type is what locate turns into an error, so the loops after it see sizes of
// 1, 2 or 4.
size_t componentSize(int componentType) {
    switch (componentType) {
        case kByte:
        case kUnsignedByte: return 1;
        case kShort:
        case kUnsignedShort: return 2;
        case 5124:  // INT: not a glTF type, read as tinygltf did
        case kUnsignedInt:
        case kFloat: return 4;
        default: return 0;
    }
}

// Matrix codes are 100 plus the component count, so componentsOf gets 9 back from kMat3 (109), and
// MAT2 stays distinct from VEC4 though both have 4 components.
int elementType(std::string_view name) {
    if (name == "SCALAR") return kScalar;
    if (name == "VEC2") return kVec2;
    if (name == "VEC3") return kVec3;
    if (name == "VEC4") return kVec4;
    if (name == "MAT2") return kMat2;
    if (name == "MAT3") return kMat3;
    if (name == "MAT4") return kMat4;
    return 0;
}

namespace {

// The elements of a float accessor as a random-access range of V, each loaded with memcpy
// (buffers carry no alignment promise) and mirrored as asked.
template <class V, Reader::Mirror mirror>
struct Elements {
    using iterator_category = std::random_access_iterator_tag;
    using value_type = V;
    using difference_type = std::ptrdiff_t;
    using pointer = const V*;
    using reference = V;
    const uint8_t* at = nullptr;
    // Must not be 0, since operator- divides by it; vectors sends accessors without a buffer view
    // another way.
    size_t stride = 0;
    // Mirrors a loaded copy, so the source bytes stay as they are. For a tangent both conditions
    // hold: (1, 2, 3, 1) comes out as (1, 2, -3, -1).
    V operator*() const {
        V v;
        std::memcpy(&v, at, sizeof(V));
        if constexpr (mirror != Reader::Mirror::none) v[2] = -v[2];
        if constexpr (mirror == Reader::Mirror::tangent) v[3] = -v[3];
        return v;
    }
    Elements& operator++() {
        at += stride;
        return *this;
    }
    Elements operator++(int) {
        Elements before = *this;
        at += stride;
        return before;
    }
    Elements& operator--() {
        at -= stride;
        return *this;
    }
    Elements& operator+=(difference_type n) {
        at += n * static_cast<difference_type>(stride);
        return *this;
    }
    // Gives vector::assign the element count up front, so it can allocate once: iterators 96 bytes
    // apart with a stride of 32 are 3 elements apart.
    difference_type operator-(const Elements& other) const { return (at - other.at) / static_cast<difference_type>(stride); }
    bool operator==(const Elements& other) const { return at == other.at; }
    bool operator!=(const Elements& other) const { return at != other.at; }
};

// Converts one component. Without `normalized` an integer keeps its value (a byte of 200 gives
// 200.0); with it, the type's largest value gives 1.0.
float readFloat(const uint8_t* p, int type, bool normalized) {
    switch (type) {
        case kFloat: {
            float value;
            std::memcpy(&value, p, 4);
            return value;
        }
        case kUnsignedByte: return normalized ? *p / 255.0f : *p;
        case kByte: {
            const auto v = static_cast<int8_t>(*p);
            // Signed types have one more negative value than positive: -128 / 127 is about -1.008,
            // so it is clamped to -1. The short case does the same for -32768.
            return normalized ? std::max(v / 127.0f, -1.0f) : v;
        }
        case kUnsignedShort: {
            const uint16_t v = static_cast<uint16_t>(p[0] | (p[1] << 8));
            return normalized ? v / 65535.0f : v;
        }
        case kShort: {
            const auto v = static_cast<int16_t>(p[0] | (p[1] << 8));
            return normalized ? std::max(v / 32767.0f, -1.0f) : v;
        }
        case kUnsignedInt: {
            uint32_t v;
            std::memcpy(&v, p, 4);
            // Divided as a double, because a float cannot hold 4294967295 exactly. Unnormalised
            // values above 2^24 may round: 16777217 becomes 16777216.
            return normalized ? static_cast<float>(v / 4294967295.0) : static_cast<float>(v);
        }
        // The other types have their own cases and locate refuses unknown ones, so only INT gets
        // here. `normalized` has no effect on it.
        default: {  // INT
            int32_t v;
            std::memcpy(&v, p, 4);
            return static_cast<float>(v);
        }
    }
}

// Widens to 32 bits; returns the largest value, found in the same pass.
template <class T>
uint32_t widen(const Located& at, uint32_t* out, bool reverseWinding) {
    uint32_t top = 0;
    if (at.components == 1 && reverseWinding) {
        // Triangle indices: each triangle written a, c, b.
        const size_t whole = at.count / 3 * 3;
        const size_t stride = at.stride;
        // Works for any stride. With 7 indices `whole` is 6: two triangles are swapped, and the
        // last index, which belongs to no triangle, is copied as it is by the loop below.
        for (size_t e = 0; e < whole; e += 3) {
            T a, b, c;
            std::memcpy(&a, at.first + e * stride, sizeof(T));
            std::memcpy(&b, at.first + (e + 1) * stride, sizeof(T));
            std::memcpy(&c, at.first + (e + 2) * stride, sizeof(T));
            out[e] = a;
            out[e + 1] = c;
            out[e + 2] = b;
            top = std::max<uint32_t>(top, std::max<uint32_t>(a, std::max<T>(b, c)));
        }
        for (size_t e = whole; e < at.count; ++e) {
            T value;
            std::memcpy(&value, at.first + e * stride, sizeof(T));
            out[e] = value;
            top = std::max<uint32_t>(top, value);
        }
        return top;
    }
    if (at.components == 1 && at.stride == sizeof(T)) {
        // Indices, the common case: one tight loop.
        for (size_t e = 0; e < at.count; ++e) {
            T value;
            std::memcpy(&value, at.first + e * sizeof(T), sizeof(T));
            out[e] = value;
            top = std::max<uint32_t>(top, value);
        }
        return top;
    }
    // Handles what is left: several components per element, interleaved scalars, and a stride of
    // 0, where every element reads the same zeros. The output is packed whatever the input stride
    // was.
    for (size_t e = 0; e < at.count; ++e) {
        const uint8_t* element = at.first + e * at.stride;
        for (size_t c = 0; c < at.components; ++c) {
            T value;
            std::memcpy(&value, element + c * sizeof(T), sizeof(T));
            out[e * at.components + c] = value;
            top = std::max<uint32_t>(top, value);
        }
    }
    return top;
}

}  // namespace

// Charges bytes that are about to be allocated. A refused request adds nothing to spent_, while an
// accepted one stays charged even if the read fails later.
Status Reader::spend(uint64_t bytes, const std::string& what) const {
    // Compared by subtraction because spent_ + bytes could wrap for a huge count. With a budget of
    // 100 and 60 spent, 40 more passes and 41 fails. The difference cannot go below zero as long
    // as the budget is not lowered after reads have begun.
    if (bytes > budget_ - spent_) {
        return fail(what, ": the file would make more than ", std::to_string(budget_), " bytes of vertex data from its ",
                    std::to_string(inputBytes_), " bytes");
    }
    spent_ += bytes;
    return {};
}

Result<SharedBytes> Reader::sharedView(int index, const std::string& what) const {
    if (index < 0 || static_cast<size_t>(index) >= views.size()) return fail(what, " names a missing buffer view");
    const BufferView& view = views[static_cast<size_t>(index)];
    // Comes before the checks of the plain range, which a compressed view does not use: its bytes
    // come from the range in `compressed`. The index has been checked by now, and decodeMeshopt
    // relies on that.
    if (view.meshopt) return decodeMeshopt(index, what);
    if (view.buffer < 0 || static_cast<size_t>(view.buffer) >= buffers.size()) return fail(what, ": its buffer view names a missing buffer");
    const SharedBytes& data = buffers[static_cast<size_t>(view.buffer)];
    if (!zipdir::fits(view.byteOffset, view.byteLength, data.size())) return fail(what, ": its buffer view runs past the end of its buffer");
    // Bounds the stride by real data, which keeps the multiplication in locate from wrapping.
    if (view.byteStride > data.size()) return fail(what, ": its buffer view's stride is larger than its buffer");
    // The slice keeps the buffer's owner, so it can outlive this reader's own reference to the
    // buffer.
    return SharedBytes(data.bytes.subspan(view.byteOffset, view.byteLength), data.owner);
}

Result<std::span<const uint8_t>> Reader::view(int index, const std::string& what) const {
    auto shared = sharedView(index, what);
    if (!shared) return shared.error();
    // The span owns nothing and the local SharedBytes ends here; the bytes stay alive through
    // `buffers` or, for a decoded view, through decoded_.
    return shared->bytes;
}

// EXT_meshopt_compression: the view's bytes are the decoder's output; the compressed ones
// come from the extension's own buffer range. The decoders are safe on any input (they may
// produce garbage, which the accessor checks after them catch); their size rules are
// checked here, since they assert them.
Result<SharedBytes> Reader::decodeMeshopt(int index, const std::string& what) const {
    // Several accessors often share one view. A hit avoids decoding it again and charging the
    // budget twice.
    if (auto it = decoded_.find(index); it != decoded_.end()) return it->second;
    const MeshoptView& m = views[static_cast<size_t>(index)].compressed;
    const std::string where = what + ": compressed buffer view " + std::to_string(index);
    if (m.buffer < 0 || static_cast<size_t>(m.buffer) >= buffers.size()) return fail(where, " names a missing buffer");
    const SharedBytes& data = buffers[static_cast<size_t>(m.buffer)];
    if (!zipdir::fits(m.byteOffset, m.byteLength, data.size())) return fail(where, " runs past the end of its buffer");
    using Mode = MeshoptView::Mode;
    // Attribute strides are multiples of 4 from 4 to 256; both index modes write indices of 2 or 4
    // bytes.
    if (m.mode == Mode::attributes ? (m.byteStride == 0 || m.byteStride % 4 != 0 || m.byteStride > 256)
                                   : (m.byteStride != 2 && m.byteStride != 4)) {
        return fail(where, " has the stride ", std::to_string(m.byteStride), ", which its mode does not allow");
    }
    if (m.mode == Mode::triangles && m.count % 3 != 0) return fail(where, ": a triangle list's count must be a multiple of 3");
    // With at most 2^32 elements of at most 256 bytes, the product below is at most 2^40 and
    // cannot wrap.
    if (m.count > (uint64_t{1} << 32)) return fail(where, " has ", std::to_string(m.count), " elements, too many");
    const uint64_t bytes = m.count * m.byteStride;
    // Charged before the vector is made, since a small compressed range can declare a very large
    // count.
    if (auto s = spend(bytes, where); !s) return s.error();
    std::vector<uint8_t> out(bytes);
    const uint8_t* source = data.data() + m.byteOffset;
    int status = 0;
    switch (m.mode) {
        case Mode::attributes: status = meshopt_decodeVertexBuffer(out.data(), m.count, m.byteStride, source, m.byteLength); break;
        case Mode::triangles: status = meshopt_decodeIndexBuffer(out.data(), m.count, m.byteStride, source, m.byteLength); break;
        case Mode::indices: status = meshopt_decodeIndexSequence(out.data(), m.count, m.byteStride, source, m.byteLength); break;
    }
    if (status != 0) return fail(where, " does not decode (meshopt error ", std::to_string(status), ")");
    if (m.filter != MeshoptView::Filter::none && m.mode != Mode::attributes) return fail(where, ": filters apply to attributes only");
    // Filters rewrite the decoded bytes in place, so they must run after the decoder and before
    // the bytes are cached. Each one has its own stride rule, checked just before the call.
    switch (m.filter) {
        case MeshoptView::Filter::none: break;
        case MeshoptView::Filter::octahedral:
            if (m.byteStride != 4 && m.byteStride != 8) return fail(where, ": the octahedral filter needs a stride of 4 or 8");
            meshopt_decodeFilterOct(out.data(), m.count, m.byteStride);
            break;
        case MeshoptView::Filter::quaternion:
            if (m.byteStride != 8) return fail(where, ": the quaternion filter needs a stride of 8");
            meshopt_decodeFilterQuat(out.data(), m.count, m.byteStride);
            break;
        case MeshoptView::Filter::exponential: meshopt_decodeFilterExp(out.data(), m.count, m.byteStride); break;
    }
    SharedBytes shared(std::move(out));
    // Stored only once decoding and filtering have both succeeded, so a later hit needs no check.
    // The map's copy is also what keeps spans from view() valid.
    decoded_.emplace(index, shared);
    return shared;
}

// Returns the count as declared: the buffer view is not looked at and nothing is charged.
Result<size_t> Reader::count(int index) const {
    if (index < 0 || static_cast<size_t>(index) >= accessors.size()) return fail("accessor ", std::to_string(index), " does not exist");
    return accessors[static_cast<size_t>(index)].count;
}

// Does every check that the typed reads depend on, cheapest first, and touches the buffer view
// last, since that may start a decode. With `countSpent` false the accessor's own output is not
// charged, though a first decode of its view still is.
Result<Located> Reader::locate(int index, std::initializer_list<int> types, uint64_t maxCount, bool countSpent) const {
    const std::string what = "accessor " + std::to_string(index);
    if (index < 0 || static_cast<size_t>(index) >= accessors.size()) return fail(what, " does not exist");
    const Accessor& accessor = accessors[static_cast<size_t>(index)];
    if (accessor.sparse) return fail(what, " is sparse, which is not supported");
    if (std::find(types.begin(), types.end(), accessor.type) == types.end()) return fail(what, " has the wrong element type");
    const size_t size = componentSize(accessor.componentType);
    if (size == 0) return fail(what, " has an unsupported component type");
    if (accessor.count > maxCount) {
        return fail(what, " has ", std::to_string(accessor.count), " elements, more than the limit ", std::to_string(maxCount));
    }
    // What the read will make (floats or 32-bit integers) counts against the budget before
    // anything is allocated.
    if (countSpent) {
        // 4 bytes per component whatever the stored size: 1000 VEC3 elements of unsigned bytes
        // take 3000 bytes in the file but are charged as 12000.
        if (auto s = spend(accessor.count * static_cast<uint64_t>(accessor.components) * 4, what); !s) return s.error();
    }
    Located at;
    at.count = accessor.count;
    at.components = static_cast<size_t>(accessor.components);
    at.componentSize = size;
    at.componentType = accessor.componentType;
    at.normalized = accessor.normalized;
    const size_t elementSize = at.components * at.componentSize;
    if (accessor.bufferView < 0) {
        // Large enough for the biggest element, a MAT4 of 4-byte components (16 * 4 = 64). The
        // stride of 0 makes every element read this same block, so any count works without
        // allocating zeros.
        static const uint8_t zeros[64] = {};
        at.first = zeros;
        at.stride = 0;
        return at;
    }
    auto view = this->view(accessor.bufferView, what);
    if (!view) return view.error();
    const BufferView& bv = views[static_cast<size_t>(accessor.bufferView)];
    // A compressed view's bytes are laid out by the decoder, so the extension's stride applies
    // there and the view's own is ignored.
    const uint64_t stride = bv.meshopt ? bv.compressed.byteStride : bv.byteStride;
    at.stride = stride ? stride : elementSize;
    if (at.stride < elementSize) return fail(what, ": the buffer view's stride is smaller than an element");
    if (at.count > 0) {
        // count is bounded by maxCount and the stride by the view, so this cannot wrap.
        const uint64_t span = uint64_t{at.stride} * (at.count - 1) + elementSize;
        if (!zipdir::fits(accessor.byteOffset, span, view->size())) return fail(what, " runs past the end of its buffer view");
    }
    at.first = view->data() + accessor.byteOffset;
    return at;
}

// `out` must have room for count * outStride floats. When outStride is larger than the component
// count, the floats in between are left untouched, which colors uses for alpha.
void Reader::copyFloats(const Located& at, float* out, size_t outStride, bool normalize) {
    // Empty outputs may come with a null `out`, so nothing below may run for them.
    if (at.count == 0) return;
    const bool normalized = at.normalized || normalize;
    if (at.componentType == kFloat) {
        const size_t elementSize = at.components * sizeof(float);
        // One copy is right only if both sides are packed; a gap on either side needs the loop. A
        // stride of 0 also takes the loop and repeats the zeros.
        if (at.stride == elementSize && outStride == at.components) {
            std::memcpy(out, at.first, at.count * elementSize);
        } else {
            for (size_t e = 0; e < at.count; ++e) std::memcpy(out + e * outStride, at.first + e * at.stride, elementSize);
        }
        return;
    }
    for (size_t e = 0; e < at.count; ++e) {
        const uint8_t* element = at.first + e * at.stride;
        for (size_t c = 0; c < at.components; ++c) {
            out[e * outStride + c] = readFloat(element + c * at.componentSize, at.componentType, normalized);
        }
    }
}

Result<std::vector<float>> Reader::floats(int index, std::initializer_list<int> types, uint64_t maxCount) const {
    auto view = locate(index, types, maxCount);
    if (!view) return view.error();
    // Sized after locate has checked and charged the count, so a bad accessor fails before this
    // allocation.
    std::vector<float> out(view->count * view->components);
    copyFloats(view.value(), out.data(), view->components, false);
    return out;
}

namespace {

template <class V, Reader::Mirror mirror>
void assignElements(const Located& at, std::vector<V>& out) {
    if (at.stride == sizeof(V)) {
        // Packed: one bulk copy, then the mirror over the copy while it is in cache.
        out.resize(at.count);
        if (at.count == 0) return;
        std::memcpy(out.data(), at.first, at.count * sizeof(V));
        if constexpr (mirror != Reader::Mirror::none) {
            float* f = &out[0][0];
            constexpr size_t n = static_cast<size_t>(V::length());
            // Treats the vectors as one flat run of floats: for vec3, i goes 0, 3, 6 and the signs
            // of f[2], f[5] and f[8] change.
            for (size_t i = 0; i < at.count * n; i += n) {
                f[i + 2] = -f[i + 2];
                if constexpr (mirror == Reader::Mirror::tangent) f[i + 3] = -f[i + 3];
            }
        }
        return;
    }
    // Interleaved data: assign gets the count back from the distance between the two iterators,
    // then loads and mirrors each element as it stores it.
    out.assign(Elements<V, mirror>{at.first, at.stride}, Elements<V, mirror>{at.first + at.count * at.stride, at.stride});
}

}  // namespace

// Fills `out` with exactly the accessor's count of elements, replacing what it held; if locate
// fails, `out` is unchanged. Float data goes through assignElements, while integers and all-zero
// accessors are converted by copyFloats and mirrored afterwards.
template <class V>
Status Reader::vectors(int index, int type, uint64_t maxCount, std::vector<V>& out, Mirror mirror) const {
    auto view = locate(index, {type}, maxCount);
    if (!view) return view.error();
    constexpr size_t n = static_cast<size_t>(V::length());
    // Ties the caller's `type` to V. Without it, a VEC4 read into vec3 elements would write past
    // the end of `out`.
    if (view->components != n) return fail("accessor ", std::to_string(index), " has the wrong element type");
    const Located& at = view.value();
    // A stride of 0 is kept out because Elements divides by its stride.
    if (at.componentType == kFloat && at.stride != 0) {
        // Floats, packed or interleaved: each element loaded once, mirrored and stored
        // straight into place (no zero fill first, no intermediate array).
        if constexpr (n >= 3) {
            if (mirror == Mirror::z) return assignElements<V, Mirror::z>(at, out), Status{};
        }
        if constexpr (n == 4) {
            if (mirror == Mirror::tangent) return assignElements<V, Mirror::tangent>(at, out), Status{};
        }
        return assignElements<V, Mirror::none>(at, out), Status{};
    }
    out.resize(at.count);
    // Taking out[0] of an empty vector is not allowed, hence the null, which copyFloats does not
    // use when the count is 0.
    copyFloats(at, out.empty() ? nullptr : &out[0][0], n, false);
    if constexpr (n >= 3) {
        if (mirror != Mirror::none) {
            for (V& v : out) {
                v[2] = -v[2];
                if constexpr (n == 4) {
                    if (mirror == Mirror::tangent) v[3] = -v[3];
                }
            }
        }
    }
    return {};
}

// The template's body is in this source file, so other sources can link only against the types
// instantiated here.
template Status Reader::vectors(int, int, uint64_t, std::vector<glm::vec2>&, Mirror) const;
template Status Reader::vectors(int, int, uint64_t, std::vector<glm::vec3>&, Mirror) const;
template Status Reader::vectors(int, int, uint64_t, std::vector<glm::vec4>&, Mirror) const;

Status Reader::colors(int index, uint64_t maxCount, std::vector<glm::vec4>& out) const {
    auto view = locate(index, {kVec3, kVec4}, maxCount);
    if (!view) return view.error();
    // The fill supplies alpha: for a VEC3 accessor copyFloats writes 3 of every 4 floats and
    // leaves the 1 in place.
    out.assign(view->count, glm::vec4(1.0f));
    // Integer colours are scaled to 0..1 even if the accessor is not marked normalised, so a byte
    // of 255 gives 1.0.
    copyFloats(view.value(), out.empty() ? nullptr : &out[0][0], 4, true);
    return {};
}

Result<std::vector<uint32_t>> Reader::uints(int index, std::initializer_list<int> types, uint64_t maxCount, uint32_t* highest,
                                            bool reverseWinding) const {
    auto view = locate(index, types, maxCount);
    if (!view) return view.error();
    const Located& at = view.value();
    // Signed types are refused because a negative index would widen to a huge unsigned one.
    if (at.componentType != kUnsignedByte && at.componentType != kUnsignedShort && at.componentType != kUnsignedInt) {
        return fail("accessor ", std::to_string(index), " must hold unsigned integers");
    }
    std::vector<uint32_t> out(at.count * at.components);
    const size_t elementSize = at.components * at.componentSize;
    // Cleared for multi-component data, where winding means nothing, so that packed 32-bit data of
    // that kind can still take the plain copy below.
    reverseWinding = reverseWinding && at.components == 1;
    // One loop per component size, so the inner loop has no branch.
    uint32_t top = 0;
    switch (at.componentSize) {
        case 1: top = widen<uint8_t>(at, out.data(), reverseWinding); break;
        case 2: top = widen<uint16_t>(at, out.data(), reverseWinding); break;
        default:
            if (at.stride == elementSize && !reverseWinding) {
                if (!out.empty()) std::memcpy(out.data(), at.first, out.size() * sizeof(uint32_t));
                // The copy finds no maximum on the way, so this second pass is made only when the
                // caller wants one. An empty accessor reports 0, the same as one holding only
                // zeros.
                if (highest) top = out.empty() ? 0 : *std::max_element(out.begin(), out.end());
            } else {
                top = widen<uint32_t>(at, out.data(), reverseWinding);
            }
            break;
    }
    if (highest) *highest = top;
    return out;
}

}  // namespace velmo::gltf
