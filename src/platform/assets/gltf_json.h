// glTF JSON access for the loader: the document parsed by simdjson (DOM), and a small checked
// view of one JSON object that reads members by name with their glTF types and defaults.
//
// A member of the wrong type (an index that is not a non-negative integer, a factor that is
// not a number, an array of the wrong length) is a problem: the first one is kept, with the
// object it belongs to and the member's name, and the reads after it return their defaults,
// so the loader checks once per object instead of after every member. Objects are named only
// when a problem is reported, so reading costs no string work.
//
// Thread safety: one document per load; nothing shared.
#pragma once

#include <simdjson.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace velmo::gltf {

namespace dom = simdjson::dom;

// The first problem found while reading the document.
class Problems {
public:
    void add(std::string message) {
        if (message_.empty()) message_ = std::move(message);
    }
    bool any() const { return !message_.empty(); }
    const std::string& first() const { return message_; }

private:
    std::string message_;
};

// One JSON object of the document, named "<kind> <index>" (index -1: "<kind>") in problems.
// A default-made or absent object has no members.
class JsonObject {
public:
    JsonObject() = default;
    JsonObject(dom::element element, const char* kind, int64_t index, Problems& problems);

    bool exists() const { return problems_ != nullptr && valid_; }
    bool has(std::string_view key) const;
    // The member's value, or none.
    bool member(std::string_view key, dom::element& out) const;

    int index(std::string_view key) const;  // -1 when absent; else 0 .. 2^31 - 1
    uint64_t count(std::string_view key, uint64_t fallback) const;  // a non-negative integer
    double number(std::string_view key, double fallback) const;
    float factor(std::string_view key, float fallback) const { return static_cast<float>(number(key, fallback)); }
    bool flag(std::string_view key, bool fallback) const;
    std::string_view text(std::string_view key, std::string_view fallback = {}) const;
    // Exactly out.size() numbers; false (out untouched) when absent.
    bool numbers(std::string_view key, std::span<float> out) const;
    bool numbers(std::string_view key, std::span<double> out) const;
    // Members that are objects (absent: an empty object), named as given.
    JsonObject object(std::string_view key, const char* kind, int64_t index = -1) const;
    // A member that is an object, named after this one (absent: an empty object).
    JsonObject inner(std::string_view key) const;
    // extensions.<name>, named after this object.
    JsonObject extension(const char* name) const;
    // An array member: false when absent or not an array (a problem then).
    bool array(std::string_view key, dom::array& out) const;
    // Calls f(element, i) for each element of an array member (none when absent).
    template <class F>
    void forEach(std::string_view key, F&& f) const {
        dom::array items;
        if (!array(key, items)) return;
        size_t i = 0;
        for (dom::element item : items) f(item, i++);
    }
    // The keys of every member of "extensions".
    template <class F>
    void forEachExtension(F&& f) const {
        dom::element e;
        if (!member("extensions", e)) return;
        dom::object extensions;
        if (e.get_object().get(extensions)) return problem("extensions", "an object");
        for (auto field : extensions) f(field.key);
    }

    void problem(std::string_view key, std::string_view expected) const;
    std::string name() const;
    Problems& problems() const { return *problems_; }

private:
    dom::object object_;
    const char* kind_ = "";
    int64_t index_ = -1;
    Problems* problems_ = nullptr;
    bool valid_ = false;
};

// A parsed document. The text must stay alive while the document is read; `text` may be
// parsed in place when `readableAfter` bytes past its end may be read (simdjson reads up to
// 64 bytes ahead), else it is copied once.
class JsonDocument {
public:
    Status parse(std::string_view text, size_t readableAfter, int maxDepth);
    dom::element root() const { return root_; }

private:
    std::unique_ptr<dom::parser> parser_;
    dom::element root_;
};

}  // namespace velmo::gltf
