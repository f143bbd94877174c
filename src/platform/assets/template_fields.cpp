/*
 * Turns single members of a template's JSON object into typed values, one overload per target
 * type. Each call looks the key up, takes a missing key as success, checks the JSON type before
 * converting, and assigns the output last, so a failed call leaves the caller's value untouched
 * too. The two vector overloads share one template. No state is kept between calls, so fields can
 * be read in any order.
 */
#include "platform/assets/template_fields.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include <nlohmann/json.hpp>

namespace velmo {
namespace {

using nlohmann::json;

// A key holding a JSON null is still found, so it fails the type checks instead of counting as
// absent.
const json* field(const json& fields, const char* key) {
    auto it = fields.find(key);
    return it == fields.end() ? nullptr : &*it;
}

bool finiteNumber(const json& value) { return value.is_number() && std::isfinite(value.get<double>()); }

template <int N, class Vec>
Status readNumbers(const json& fields, const char* type, const char* key, Vec& out) {
    const json* value = field(fields, key);
    if (!value) return {};
    if (!value->is_array() || value->size() != N) return fail(type, ".", key, " must be a list of ", std::to_string(N), " numbers");
    // Filled apart from out, so a bad last number can't leave the earlier ones already changed.
    Vec read;
    for (int i = 0; i < N; ++i) {
        const json& c = (*value)[static_cast<size_t>(i)];
        if (!finiteNumber(c)) return fail(type, ".", key, " must be a list of ", std::to_string(N), " numbers");
        read[i] = c.get<float>();
    }
    out = read;
    return {};
}

}  // namespace

Status readField(const json& fields, const char* type, const char* key, float& out) {
    const json* value = field(fields, key);
    if (!value) return {};
    if (!finiteNumber(*value)) return fail(type, ".", key, " must be a number");
    const double v = value->get<double>();
    // A finite double can still be too large for a float: 1e39 passes the check above but exceeds
    // about 3.4e38.
    if (std::abs(v) > std::numeric_limits<float>::max()) return fail(type, ".", key, " must be a number");
    out = static_cast<float>(v);
    return {};
}

Status readField(const json& fields, const char* type, const char* key, int& out) {
    const json* value = field(fields, key);
    if (!value) return {};
    if (!value->is_number_integer()) return fail(type, ".", key, " must be a whole number");
    const bool isUnsigned = value->is_number_unsigned();
    // An unsigned value is kept out of v, because one above the int64_t range would not survive
    // the conversion; the 0 simply passes the signed limits. So 3000000000 parsed as unsigned
    // fails the first test, and -3000000000 fails the lower limit.
    const int64_t v = isUnsigned ? 0 : value->get<int64_t>();
    if ((isUnsigned && value->get<uint64_t>() > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) ||
        v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max()) {
        return fail(type, ".", key, " must be a whole number within 32 bits");
    }
    out = isUnsigned ? static_cast<int>(value->get<uint64_t>()) : static_cast<int>(v);
    return {};
}

Status readField(const json& fields, const char* type, const char* key, bool& out) {
    const json* value = field(fields, key);
    if (!value) return {};
    if (!value->is_boolean()) return fail(type, ".", key, " must be true or false");
    out = value->get<bool>();
    return {};
}

Status readField(const json& fields, const char* type, const char* key, std::string& out) {
    const json* value = field(fields, key);
    if (!value) return {};
    if (!value->is_string()) return fail(type, ".", key, " must be a text");
    out = value->get<std::string>();
    return {};
}

Status readField(const json& fields, const char* type, const char* key, glm::vec2& out) {
    return readNumbers<2>(fields, type, key, out);
}

Status readField(const json& fields, const char* type, const char* key, glm::vec3& out) {
    return readNumbers<3>(fields, type, key, out);
}

Status readField(const json& fields, const char* type, const char* key, std::vector<std::string>& out) {
    const json* value = field(fields, key);
    if (!value) return {};
    if (!value->is_array()) return fail(type, ".", key, " must be a list of texts");
    // The finished list replaces the default rather than adding to it, so an empty array clears
    // it.
    std::vector<std::string> read;
    for (const json& item : *value) {
        if (!item.is_string()) return fail(type, ".", key, " must be a list of texts");
        read.push_back(item.get<std::string>());
    }
    out = std::move(read);
    return {};
}

}  // namespace velmo
