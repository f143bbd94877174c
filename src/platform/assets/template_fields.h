// Template fields: how component readers (component_registry.h) take their tunables from a
// template's JSON. Each reader leaves `out` as it is when the field is absent, so the code
// default stays, and fails with "Type.field must be ..." when the value has the wrong type
// or is not finite:
//
//   if (Status s = readField(fields, "UpdownObject", "height", bob->height); !s) return s.error();
//
// Thread safety: pure functions; any thread.
#pragma once

#include <nlohmann/json_fwd.hpp>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include <string>
#include <vector>

#include "platform/result.h"

namespace velmo {

Status readField(const nlohmann::json& fields, const char* type, const char* key, float& out);
// A whole number within 32-bit signed range.
Status readField(const nlohmann::json& fields, const char* type, const char* key, int& out);
Status readField(const nlohmann::json& fields, const char* type, const char* key, bool& out);
Status readField(const nlohmann::json& fields, const char* type, const char* key, std::string& out);
// Lists of 2 or 3 numbers.
Status readField(const nlohmann::json& fields, const char* type, const char* key, glm::vec2& out);
Status readField(const nlohmann::json& fields, const char* type, const char* key, glm::vec3& out);
// A list of texts (entry names).
Status readField(const nlohmann::json& fields, const char* type, const char* key, std::vector<std::string>& out);

}  // namespace velmo
