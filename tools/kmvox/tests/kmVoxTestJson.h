// A small JSON reader for the tests: reads back what kmvox prints, strictly
// (one value, nothing after it), so that a malformed document fails the test.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kmvoxtest {

struct JsonValue {
    enum class Type { Null, Bool, Number, String, Array, Object };
    Type type = Type::Null;
    bool boolean = false;
    double number = 0.0;
    std::string text;
    std::vector<JsonValue> items;
    std::map<std::string, JsonValue> members;
    std::vector<std::string> keys; // member names in document order

    bool Has(const std::string& key) const { return members.count(key) != 0; }
    const JsonValue& operator[](const std::string& key) const { return members.at(key); }
    const JsonValue& operator[](size_t index) const { return items.at(index); }
};

// The value of the whole text; nullopt when it is not exactly one JSON value
// (surrounding white space allowed).
std::optional<JsonValue> ParseJson(const std::string& text);

} // namespace kmvoxtest
