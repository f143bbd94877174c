/*
 * Holds typed values in a sorted map that mirrors one JSON file. Construction loads the file,
 * turning each JSON value into an int, float or string, and a single unusable value empties the
 * whole store. The setters all go through setValues, which checks every entry, updates the map and
 * then rewrites the file. Getters read only the map.
 */
#include "platform/preferences.h"

#include <cfloat>
#include <cmath>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/files.h"
#include "platform/log.h"
#include "platform/utf8.h"

namespace velmo {
namespace {

using nlohmann::json;

// A value read from the file, or nothing where the JSON value is of a kind the store does
// not hold.
std::optional<PreferenceValue> fromJson(const json& value) {
    // Must come before the is_number_integer test, which is also true for unsigned values. Read as
    // int64_t, 18446744073709551615 would wrap to -1 and pass the range check.
    if (value.is_number_unsigned()) {
        const auto number = value.get<uint64_t>();
        if (number > static_cast<uint64_t>(std::numeric_limits<int32_t>::max())) return std::nullopt;
        return PreferenceValue(static_cast<int32_t>(number));
    }
    // When parsing text, the library gives this kind to integers written with a minus sign;
    // -2147483648 is still accepted, -2147483649 is not.
    if (value.is_number_integer()) {
        const auto number = value.get<int64_t>();
        if (number < std::numeric_limits<int32_t>::min() || number > std::numeric_limits<int32_t>::max()) {
            return std::nullopt;
        }
        return PreferenceValue(static_cast<int32_t>(number));
    }
    if (value.is_number_float()) {
        const auto number = value.get<double>();
        // The range is checked while the number is still a double, because converting one beyond
        // float's range is undefined behaviour. For example, 1e39 is refused.
        if (!std::isfinite(number) || std::fabs(number) > static_cast<double>(FLT_MAX)) return std::nullopt;
        return PreferenceValue(static_cast<float>(number));
    }
    if (value.is_string()) return PreferenceValue(value.get_ref<const std::string&>());
    return std::nullopt;
}

// Why a value cannot be stored, or empty when it can.
std::string refusal(std::string_view key, const PreferenceValue& value) {
    if (!isValidUtf8(key)) return "key is not valid UTF-8";
    if (const auto* text = std::get_if<std::string>(&value); text && !isValidUtf8(*text)) {
        return "text is not valid UTF-8";
    }
    if (const auto* number = std::get_if<float>(&value); number && !std::isfinite(*number)) {
        return "number is not finite";
    }
    return {};
}

}  // namespace

PreferenceStore::PreferenceStore(std::string path) : path_(std::move(path)) { load(); }

void PreferenceStore::load() {
    if (!exists(path_)) return;  // first run: nothing stored yet
    auto unreadable = [this](std::string_view why) {
        // Entries ahead of the bad one are already in the map: for {"a": 1, "b": true}, "a" has
        // been stored when "b" fails. Clearing keeps a half-read file from passing as a full one.
        values_.clear();
        logLine("preference file unreadable, starting empty: ", path_, " (", std::string(why), ")");
    };

    auto bytes = readAll(path_);
    if (!bytes) return unreadable(bytes.message());
    // With exceptions off, a syntax error or invalid UTF-8 comes back as a discarded value, tested
    // next.
    const json document = json::parse(bytes->begin(), bytes->end(), nullptr, /*allow_exceptions=*/false);
    if (document.is_discarded()) return unreadable("not valid JSON");
    if (!document.is_object()) return unreadable("not a JSON object");
    for (const auto& [key, value] : document.items()) {
        std::optional<PreferenceValue> stored = fromJson(value);
        if (!stored) return unreadable("a value is not an int, float or string");
        values_.insert_or_assign(key, std::move(*stored));
    }
}

Status PreferenceStore::save() const {
    json document = json::object();
    for (const auto& [key, value] : values_) {
        // Assigning the held type itself keeps it across a reload: the float 1.0f is written as
        // 1.0 and read back as a float, while the int 1 is written as 1. A float widens to double
        // exactly, so narrowing it on load returns the same value.
        std::visit([&, &name = key](const auto& v) { document[name] = v; }, value);
    }
    std::string text;
    try {
        // Every key and string was checked to be valid UTF-8, so the strict dump cannot
        // fail; the guard keeps that promise from ever turning into an escaping exception.
        text = document.dump(2);
    } catch (const json::exception& error) {
        return fail("cannot save preferences to ", path_, ": ", error.what());
    }
    text.push_back('\n');
    return writeAllAtomic(path_, text);
}

bool PreferenceStore::hasKey(std::string_view key) const { return values_.find(key) != values_.end(); }

std::string PreferenceStore::getString(std::string_view key, std::string_view defaultValue) const {
    const auto it = values_.find(key);
    if (it != values_.end()) {
        // get_if yields null when the key holds another type, so hasKey can be true while this
        // getter still answers the default. The int and float getters work the same way.
        if (const auto* value = std::get_if<std::string>(&it->second)) return *value;
    }
    return std::string(defaultValue);
}

int32_t PreferenceStore::getInt(std::string_view key, int32_t defaultValue) const {
    const auto it = values_.find(key);
    if (it != values_.end()) {
        if (const auto* value = std::get_if<int32_t>(&it->second)) return *value;
    }
    return defaultValue;
}

float PreferenceStore::getFloat(std::string_view key, float defaultValue) const {
    const auto it = values_.find(key);
    if (it != values_.end()) {
        if (const auto* value = std::get_if<float>(&it->second)) return *value;
    }
    return defaultValue;
}

Status PreferenceStore::setString(std::string_view key, std::string_view value) {
    // The text is copied into a std::string here because the variant owns its strings and has no
    // string_view alternative.
    return setValues({{key, PreferenceValue(std::string(value))}});
}

Status PreferenceStore::setInt(std::string_view key, int32_t value) { return setValues({{key, PreferenceValue(value)}}); }

Status PreferenceStore::setFloat(std::string_view key, float value) { return setValues({{key, PreferenceValue(value)}}); }

Status PreferenceStore::setValues(std::initializer_list<std::pair<std::string_view, PreferenceValue>> entries) {
    // All entries are checked before the first is stored; checking and storing in one loop would
    // leave earlier entries changed when a later one is refused.
    for (const auto& [key, value] : entries) {
        if (std::string why = refusal(key, value); !why.empty()) {
            return fail("cannot store preference in ", path_, ": ", why);
        }
    }
    // Entries are applied in list order, so a key given twice keeps its last value. An empty list
    // changes nothing but still writes the file.
    for (const auto& [key, value] : entries) values_.insert_or_assign(std::string(key), value);
    return save();
}

Status PreferenceStore::deleteKey(std::string_view key) {
    const auto it = values_.find(key);
    // Returning here also means that deleting from a store whose file does not exist yet does not
    // create one.
    if (it == values_.end()) return {};
    values_.erase(it);
    return save();
}

}  // namespace velmo
