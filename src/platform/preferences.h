// PreferenceStore: the persistent key-value store of the app (the module keeps its sound
// switches here). One store object works on one file, given by path; it reads the file
// once when constructed and writes the whole file again on every change.
//
// Values are typed: a 32-bit int, a float or a UTF-8 string. A getter answers the stored
// value only when the key holds that type, otherwise the caller's default (an int is not
// read as a float, nor the other way round). Keys are arbitrary UTF-8 text, the empty key
// included.
//
// File: a JSON object {"key": value, ...}; ints are JSON integers, floats JSON numbers
// with a fraction or exponent, strings JSON strings.
//
// Durability: each set or delete saves at once with writeAllAtomic (temporary file,
// fsync, rename), so a crash or power loss leaves either the previous file or the new one,
// never a torn one. setValues changes several keys in one save, so they are never seen
// apart. When a save fails the change stays in memory for this run (and goes to disk with
// the next successful save) and the error is returned.
//
// Failures of the file: a missing file is an empty store (the first run). A file that
// cannot be read, is not valid JSON, is not an object, or holds a value of another kind
// (bool, null, array, object, an integer beyond 32 bits, invalid UTF-8) is read as an
// empty store and one log line names the file:
//   "preference file unreadable, starting empty: " + path + " (" + reason + ")"
// The bad file is replaced by the first successful save.
//
// Thread safety: none; one thread (the main thread) uses a store. Two stores on the same
// file do not see each other's changes; the last save wins.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

#include "platform/result.h"

namespace velmo {

using PreferenceValue = std::variant<int32_t, float, std::string>;

class PreferenceStore {
public:
    explicit PreferenceStore(std::string path);

    const std::string& path() const { return path_; }

    bool hasKey(std::string_view key) const;
    size_t size() const { return values_.size(); }

    std::string getString(std::string_view key, std::string_view defaultValue = {}) const;
    int32_t getInt(std::string_view key, int32_t defaultValue = 0) const;
    float getFloat(std::string_view key, float defaultValue = 0.0f) const;

    // Each stores the value and saves. A key or string value that is not valid UTF-8, or
    // a float that is not finite, is refused with an error and nothing changes.
    Status setString(std::string_view key, std::string_view value);
    Status setInt(std::string_view key, int32_t value);
    Status setFloat(std::string_view key, float value);
    // Several keys in one save: all of them or (on a refused entry) none.
    Status setValues(std::initializer_list<std::pair<std::string_view, PreferenceValue>> entries);

    // Removes the key and saves; a missing key changes nothing and saves nothing.
    Status deleteKey(std::string_view key);

private:
    void load();
    Status save() const;

    std::string path_;
    std::map<std::string, PreferenceValue, std::less<>> values_;
};

}  // namespace velmo
