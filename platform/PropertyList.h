#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace tw::platform {

// An instant as property lists keep it: seconds since 2001-01-01 00:00:00 UTC.
struct PropertyDate {
    double sinceReferenceDate = 0;
    bool operator==(const PropertyDate&) const = default;
};

// One property-list value: a string, integer, real, boolean, date, data, array or dictionary.
// Strings are UTF-8 as given; data are raw bytes.
class PropertyValue {
public:
    enum class Type { string, integer, real, boolean, date, data, array, dictionary };
    using Array = std::vector<PropertyValue>;
    using Dictionary = std::map<std::string, PropertyValue>;

    PropertyValue();  // the empty string
    static PropertyValue string(std::string text);
    static PropertyValue integer(std::int64_t value);
    static PropertyValue real(double value);
    static PropertyValue boolean(bool value);
    static PropertyValue date(PropertyDate value);
    static PropertyValue data(std::string bytes);
    static PropertyValue array(Array items = {});
    static PropertyValue dictionary(Dictionary entries = {});

    Type type() const;
    // Each answers null when the value is of another type.
    const std::string* asString() const;
    const std::int64_t* asInteger() const;
    const double* asReal() const;
    const bool* asBoolean() const;
    const PropertyDate* asDate() const;
    const std::string* asData() const;
    const Array* asArray() const;
    Array* asArray();
    const Dictionary* asDictionary() const;
    Dictionary* asDictionary();
    // The entry of a dictionary; null when absent or not a dictionary.
    const PropertyValue* find(const std::string& key) const;

    // What a reader of flat string settings sees: the string itself, an integer in decimal, a
    // real in short form, a boolean as "1"/"0", and "" for a date, data or a container.
    std::string text() const;

    bool operator==(const PropertyValue& other) const;

private:
    struct Data {
        std::string bytes;
        bool operator==(const Data&) const = default;
    };
    template <class T>
    static PropertyValue make(T value);
    std::variant<std::string, std::int64_t, double, bool, PropertyDate, Data, Array, Dictionary> value_;
};

// Containers nest at most this deep in what is read or written, so hostile input cannot exhaust the stack.
constexpr int kPropertyListMaxDepth = 512;

// Reads an XML or a binary ("bplist00") property list; on failure, says why in *error.
std::optional<PropertyValue> parsePropertyList(std::string_view bytes, std::string* error = nullptr);
std::optional<PropertyValue> readPropertyList(const std::filesystem::path& path, std::string* error = nullptr);

// Writes the value as an XML or a binary property list. Fails for a value nested deeper than the
// limit, a string or key holding a NUL, a date more than 68 years from 2001 (libplist keeps 32-bit
// seconds), and, in binary form, text that is not UTF-8.
std::optional<std::string> xmlPropertyList(const PropertyValue& value, std::string* error = nullptr);
std::optional<std::string> binaryPropertyList(const PropertyValue& value, std::string* error = nullptr);

// A flat property-list dictionary of texts, each entry as PropertyValue::text() reads it.
using StringDictionary = std::map<std::string, std::string>;

std::optional<StringDictionary> readStringPlist(const std::filesystem::path& path);
std::optional<StringDictionary> parseStringPlist(const std::string& bytes);

// Writes the file through a temporary sibling and an atomic rename, with the given mode.
bool writeFileAtomically(const std::filesystem::path& path, const std::string& bytes, unsigned mode = 0600);

}  // namespace tw::platform
