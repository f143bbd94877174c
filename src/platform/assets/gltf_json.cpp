/*
 * Turns simdjson's DOM into reads that cannot stop half way: a lookup goes through member(), and a
 * wrong type is recorded in the shared Problems object while the caller gets a default. Child
 * objects made by object(), inner() and extension() carry the same Problems pointer, so an error
 * found deep in the document reaches the place where the loader checks. JsonDocument::parse has to
 * succeed before any of this, and the document must outlive every JsonObject made from it, because
 * they refer to the parser's memory.
 */
#include "platform/assets/gltf_json.h"

#include <cmath>

namespace velmo::gltf {

JsonObject::JsonObject(dom::element element, const char* kind, int64_t index, Problems& problems)
    : kind_(kind), index_(index), problems_(&problems) {
    // simdjson returns an error code, so a true result means failure. After a failure problems_ is
    // set but valid_ is false, exists() is false, and later reads return their fallbacks without
    // adding more problems.
    valid_ = !element.get_object().get(object_);
    if (!valid_) problems.add(name() + " is not a JSON object");
}

std::string JsonObject::name() const { return index_ < 0 ? std::string(kind_) : std::string(kind_) + " " + std::to_string(index_); }

void JsonObject::problem(std::string_view key, std::string_view expected) const {
    // A default-made object has no Problems to report to.
    if (problems_) problems_->add(name() + ": \"" + std::string(key) + "\" must be " + std::string(expected));
}

bool JsonObject::member(std::string_view key, dom::element& out) const {
    if (!exists()) return false;
    return !object_.at_key(key).get(out);
}

bool JsonObject::has(std::string_view key) const {
    dom::element ignored;
    return member(key, ignored);
}

namespace {

// A non-negative integer, also when written as a number with no fraction (1.0).
bool wholeNumber(dom::element e, uint64_t& out) {
    if (e.is_uint64()) return !e.get_uint64().get(out);
    double d = 0;
    // The upper bound is 2^64: converting a larger double to uint64_t is undefined, so the range
    // is tested before the cast. 3.0 passes as 3; 2.5 and -1 are refused.
    if (e.is_double() && !e.get_double().get(d) && d >= 0 && d < 18446744073709551616.0 && std::floor(d) == d) {
        out = static_cast<uint64_t>(d);
        return true;
    }
    return false;
}

}  // namespace

int JsonObject::index(std::string_view key) const {
    dom::element e;
    if (!member(key, e)) return -1;
    uint64_t value = 0;
    // The limit is the largest int, so the cast below keeps the value. A malformed index also
    // gives -1, like an absent one; only the recorded problem tells them apart.
    if (!wholeNumber(e, value) || value > 0x7FFFFFFF) {
        problem(key, "an index (a whole number from 0)");
        return -1;
    }
    return static_cast<int>(value);
}

uint64_t JsonObject::count(std::string_view key, uint64_t fallback) const {
    dom::element e;
    if (!member(key, e)) return fallback;
    uint64_t value = 0;
    if (!wholeNumber(e, value)) {
        problem(key, "a whole number from 0");
        return fallback;
    }
    return value;
}

double JsonObject::number(std::string_view key, double fallback) const {
    dom::element e;
    if (!member(key, e)) return fallback;
    double value = 0;
    // simdjson converts integers here too, so both 1 and 1.0 are accepted.
    if (e.get_double().get(value)) {
        problem(key, "a number");
        return fallback;
    }
    return value;
}

bool JsonObject::flag(std::string_view key, bool fallback) const {
    dom::element e;
    if (!member(key, e)) return fallback;
    bool value = false;
    if (e.get_bool().get(value)) {
        problem(key, "true or false");
        return fallback;
    }
    return value;
}

std::string_view JsonObject::text(std::string_view key, std::string_view fallback) const {
    dom::element e;
    if (!member(key, e)) return fallback;
    std::string_view value;
    if (e.get_string().get(value)) {
        problem(key, "a string");
        return fallback;
    }
    // The view points into the parser's own string storage, so a caller that keeps the text must
    // copy it.
    return value;
}

namespace {

template <class T>
bool readNumbers(const JsonObject& object, std::string_view key, std::span<T> out) {
    dom::element e;
    if (!object.member(key, e)) return false;
    dom::array array;
    const std::string expected = "an array of " + std::to_string(out.size()) + " numbers";
    // The length is checked before anything is written, so a wrong length leaves `out` as it was.
    // An item that is not a number is found only on the way: [1, "x", 3] has already stored the 1.
    if (e.get_array().get(array) || array.size() != out.size()) {
        object.problem(key, expected);
        return false;
    }
    size_t i = 0;
    for (dom::element item : array) {
        double value = 0;
        if (item.get_double().get(value)) {
            object.problem(key, expected);
            return false;
        }
        out[i++] = static_cast<T>(value);
    }
    return true;
}

}  // namespace

bool JsonObject::numbers(std::string_view key, std::span<float> out) const { return readNumbers(*this, key, out); }
bool JsonObject::numbers(std::string_view key, std::span<double> out) const { return readNumbers(*this, key, out); }

JsonObject JsonObject::object(std::string_view key, const char* kind, int64_t index) const {
    dom::element e;
    if (!member(key, e)) return {};
    // problems_ can be dereferenced because member() succeeds only on an object that exists.
    return JsonObject(e, kind, index, *problems_);
}

JsonObject JsonObject::inner(std::string_view key) const {
    dom::element e;
    if (!member(key, e)) return {};
    return JsonObject(e, kind_, index_, *problems_);
}

JsonObject JsonObject::extension(const char* name) const {
    dom::element e;
    if (!member("extensions", e)) return {};
    dom::object extensions;
    if (e.get_object().get(extensions)) {
        problem("extensions", "an object");
        return {};
    }
    dom::element value;
    if (extensions.at_key(name).get(value)) return {};
    // Named after its owner, so that a problem says where the extension sits.
    return JsonObject(value, kind_, index_, *problems_);
}

bool JsonObject::array(std::string_view key, dom::array& out) const {
    dom::element e;
    if (!member(key, e)) return false;
    if (e.get_array().get(out)) {
        problem(key, "an array");
        return false;
    }
    return true;
}

Status JsonDocument::parse(std::string_view text, size_t readableAfter, int maxDepth) {
    if (text.empty()) return fail("the JSON is empty");
    // A new parser replaces the old one, which ends the life of elements read from an earlier
    // parse. Held by pointer, it keeps its address when the document is moved, and root_ refers
    // into it.
    parser_ = std::make_unique<dom::parser>();
    if (auto error = parser_->allocate(text.size(), static_cast<size_t>(maxDepth) + 2); error) {
        return fail("cannot parse the JSON: ", simdjson::error_message(error));
    }
    const bool inPlace = readableAfter >= simdjson::SIMDJSON_PADDING;
    // The last argument asks simdjson to copy the text into a padded buffer, needed unless the
    // caller vouches for enough readable bytes after it.
    if (auto error = parser_->parse(text.data(), text.size(), !inPlace).get(root_); error) {
        return fail("the JSON is not valid (", simdjson::error_message(error), ")");
    }
    return {};
}

}  // namespace velmo::gltf
