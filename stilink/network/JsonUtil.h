// Safe reading of picojson values: a missing key and a value of another type read alike,
// and nothing here can throw.
#pragma once

#include <picojson.h>

#include <string>

namespace lanscan {

// The member `key` of an object, or null when `v` is no object or lacks it.
inline const picojson::value* json_member(const picojson::value* v, const char* key) {
    if (!v || !v->is<picojson::object>()) return nullptr;
    const picojson::object& o = v->get<picojson::object>();
    auto it = o.find(key);
    return it == o.end() ? nullptr : &it->second;
}

// The member as an object, or null.
inline const picojson::value* json_object(const picojson::value* v, const char* key) {
    const picojson::value* m = json_member(v, key);
    return m && m->is<picojson::object>() ? m : nullptr;
}

// The member's text when it is a string.
inline bool json_string(const picojson::value* v, const char* key, std::string& out) {
    const picojson::value* m = json_member(v, key);
    if (!m || !m->is<std::string>()) return false;
    out = m->get<std::string>();
    return true;
}

// True when the member is a string equal to `expected`.
inline bool json_string_is(const picojson::value* v, const char* key, const char* expected) {
    std::string s;
    return json_string(v, key, s) && s == expected;
}

// The request envelope of the session protocol: {"commandId", "commandTimeOut" (when
// given), "method", "parameters"}, keys in ascending order, no white space.
std::string envelope(const char* method, const char* commandTimeOut, const picojson::object& parameters);

}  // namespace lanscan
