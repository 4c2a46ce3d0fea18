/*
 * Holds property-list values in a tagged variant and carries them to and from XML, binary and
 * files. Reading picks a parser by the first bytes; writing first builds a libplist tree with
 * toNode and then has libplist serialise it. Failures come back as an empty optional, with a
 * reason in the caller's error string if one was given. The string-dictionary functions flatten a
 * parsed value to plain text, and writeFileAtomically stands apart, replacing a file with any
 * bytes.
 */
#include "platform/PropertyList.h"
#include "platform/FileIO.h"
#include "platform/PropertyListReaders.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace tw::platform {

PropertyValue::PropertyValue() = default;

// The alternative is named by its exact type, so no conversion can choose another one, such as a
// bool ending up as an integer.
template <class T>
PropertyValue PropertyValue::make(T value) {
    PropertyValue v;
    v.value_.emplace<T>(std::move(value));
    return v;
}

PropertyValue PropertyValue::string(std::string text) { return make(std::move(text)); }
PropertyValue PropertyValue::integer(std::int64_t value) { return make(value); }
PropertyValue PropertyValue::real(double value) { return make(value); }
PropertyValue PropertyValue::boolean(bool value) { return make(value); }
PropertyValue PropertyValue::date(PropertyDate value) { return make(value); }
// Wrapped in Data because strings and data both hold a std::string, and the variant must tell them
// apart.
PropertyValue PropertyValue::data(std::string bytes) { return make(Data{std::move(bytes)}); }
PropertyValue PropertyValue::array(Array items) { return make(std::move(items)); }
PropertyValue PropertyValue::dictionary(Dictionary entries) { return make(std::move(entries)); }

// The enumeration follows the variant's order.
PropertyValue::Type PropertyValue::type() const { return static_cast<Type>(value_.index()); }

const std::string* PropertyValue::asString() const { return std::get_if<std::string>(&value_); }
const std::int64_t* PropertyValue::asInteger() const { return std::get_if<std::int64_t>(&value_); }
const double* PropertyValue::asReal() const { return std::get_if<double>(&value_); }
const bool* PropertyValue::asBoolean() const { return std::get_if<bool>(&value_); }
const PropertyDate* PropertyValue::asDate() const { return std::get_if<PropertyDate>(&value_); }
const PropertyValue::Array* PropertyValue::asArray() const { return std::get_if<Array>(&value_); }
PropertyValue::Array* PropertyValue::asArray() { return std::get_if<Array>(&value_); }
const PropertyValue::Dictionary* PropertyValue::asDictionary() const { return std::get_if<Dictionary>(&value_); }
PropertyValue::Dictionary* PropertyValue::asDictionary() { return std::get_if<Dictionary>(&value_); }

const std::string* PropertyValue::asData() const {
    const Data* d = std::get_if<Data>(&value_);
    return d ? &d->bytes : nullptr;
}

// Null both when this is no dictionary and when the key is missing. The pointer leads into this
// value, so it is good only while the entry stays there.
const PropertyValue* PropertyValue::find(const std::string& key) const {
    const Dictionary* d = asDictionary();
    if (!d) return nullptr;
    auto it = d->find(key);
    return it == d->end() ? nullptr : &it->second;
}

std::string PropertyValue::text() const {
    switch (type()) {
    case Type::string:
        return *asString();
    case Type::integer:
        return std::to_string(*asInteger());
    case Type::real: {
        // The stream's default precision is six significant digits, so this is not exact:
        // 3.14159265 gives "3.14159" and 1234567 gives "1.23457e+06".
        std::ostringstream s;
        s << *asReal();
        return s.str();
    }
    case Type::boolean:
        return *asBoolean() ? "1" : "0";
    // Dates, data and containers have no text form here and give an empty string, the same as an
    // empty string value would.
    default:
        return {};
    }
}

// The types must match as well as the contents: integer 1 and real 1.0 are not equal.
bool PropertyValue::operator==(const PropertyValue& other) const { return value_ == other.value_; }

std::optional<PropertyValue> parsePropertyList(std::string_view bytes, std::string* error) {
    std::string why;
    auto value = bytes.starts_with("bplist") ? plistreaders::parseBinary(bytes, why) : plistreaders::parseXML(bytes, why);
    // error is written only on failure; after a success it keeps whatever the caller had in it.
    if (!value && error) *error = std::move(why);
    return value;
}

std::optional<PropertyValue> readPropertyList(const fs::path& path, std::string* error) {
    const auto bytes = readWholeFile(path);
    if (!bytes) {
        if (error) *error = "cannot read " + path.string();
        return std::nullopt;
    }
    return parsePropertyList(*bytes, error);
}

namespace {

// Freeing a node frees its whole subtree, so a Node must own only a root or a child not yet
// attached.
struct NodeFree {
    void operator()(plist_t node) const { plist_free(node); }
};
using Node = std::unique_ptr<std::remove_pointer_t<plist_t>, NodeFree>;

bool isUTF8(const std::string& s) {
    for (size_t i = 0; i < s.size();) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // The lead byte tells how many bytes follow: 0xE2 has 1110 as its high bits, so 2 follow.
        // A continuation byte in this place, or 0xF8 and above, gives -1.
        const int extra = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
        // The second test catches a sequence cut off by the end of the text, so s[i + k] below
        // stays in range.
        if (extra < 0 || s.size() - i <= static_cast<size_t>(extra)) return false;
        // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for 1, 2 or 3 extra bytes. E2
        // 82 AC starts as 0x2, becomes 0x82 and ends as 0x20AC.
        std::uint32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra; ++k) {
            const unsigned char t = static_cast<unsigned char>(s[i + k]);
            if ((t & 0xC0) != 0x80) return false;
            cp = cp << 6 | (t & 0x3F);
        }
        static const std::uint32_t kLeast[] = {0, 0x80, 0x800, 0x10000};  // shorter forms are overlong
        // Refuses C0 AF, for example, which decodes to 0x2F although two-byte forms start at 0x80,
        // as well as surrogates and values beyond Unicode's end.
        if (cp < kLeast[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += extra + 1;
    }
    return true;
}

// libplist keeps texts as C strings, and its binary writer transcodes them to UTF-16.
bool checkText(const std::string& s, bool binary, const char* what, std::string& error) {
    // c_str() would end the text at the NUL, and the rest would be lost without a sign.
    if (s.find('\0') != std::string::npos) {
        error = std::string(what) + " holds a NUL character";
        return false;
    }
    if (binary && !isUTF8(s)) {
        error = std::string(what) + " is not UTF-8";
        return false;
    }
    return true;
}

// Builds the libplist tree depth first. A null result means the whole write fails, with the reason
// in error. depth is that of v itself, 1 for the root.
Node toNode(const PropertyValue& v, int depth, bool binary, std::string& error) {
    using Type = PropertyValue::Type;
    switch (v.type()) {
    case Type::string:
        if (!checkText(*v.asString(), binary, "a string", error)) return nullptr;
        return Node(plist_new_string(v.asString()->c_str()));
    case Type::integer:
        // libplist stores the two's complement and writes it back signed.
        return Node(plist_new_uint(static_cast<std::uint64_t>(*v.asInteger())));
    case Type::real:
        return Node(plist_new_real(*v.asReal()));
    case Type::boolean:
        return Node(plist_new_bool(*v.asBoolean()));
    case Type::date: {
        const double t = v.asDate()->sinceReferenceDate;
        // floor and not truncation, so the microseconds are never negative: -0.25 becomes second
        // -1 plus 750000.
        double seconds = std::floor(t);
        auto micros = std::llround((t - seconds) * 1e6);
        // Rounding can reach a full second: 5.9999999 gives 1000000 microseconds, which is carried
        // over to make 6 and 0.
        if (micros == 1000000) {
            seconds += 1;
            micros = 0;
        }
        // Checked after the carry, and written as a negation so that NaN, for which every
        // comparison is false, is refused too. The cast to 32 bits below depends on it.
        if (!(seconds >= INT32_MIN && seconds <= INT32_MAX)) {
            error = "a date more than 68 years from 2001";
            return nullptr;
        }
        return Node(plist_new_date(static_cast<std::int32_t>(seconds), static_cast<std::int32_t>(micros)));
    }
    case Type::data:
        return Node(plist_new_data(v.asData()->data(), v.asData()->size()));
    case Type::array:
    case Type::dictionary:
        break;
    }
    // Only containers get this far, so a plain value inside the deepest allowed container is still
    // accepted. The limit also bounds this function's recursion.
    if (depth > kPropertyListMaxDepth) {
        error = "containers nested deeper than " + std::to_string(kPropertyListMaxDepth);
        return nullptr;
    }
    if (const auto* items = v.asArray()) {
        Node node(plist_new_array());
        for (const auto& item : *items) {
            Node child = toNode(item, depth + 1, binary, error);
            // Returning here drops node, which frees the children already attached to it.
            if (!child) return nullptr;
            // The array owns the child from now on; without release() it would be freed twice.
            plist_array_append_item(node.get(), child.release());
        }
        return node;
    }
    Node node(plist_new_dict());
    for (const auto& [key, item] : *v.asDictionary()) {
        if (!checkText(key, binary, "a key", error)) return nullptr;
        Node child = toNode(item, depth + 1, binary, error);
        if (!child) return nullptr;
        // Ownership passes to the dictionary, as with arrays above.
        plist_dict_set_item(node.get(), key.c_str(), child.release());
    }
    return node;
}

// bytes staying null is the one sign of failure, whether toNode refused the value or libplist gave
// no output; why then holds the reason.
std::optional<std::string> writePropertyList(const PropertyValue& value, bool binary, std::string* error) {
    std::string why;
    Node root = toNode(value, 1, binary, why);
    char* bytes = nullptr;
    uint32_t length = 0;
    if (root) {
        if (binary) plist_to_bin(root.get(), &bytes, &length);
        else plist_to_xml(root.get(), &bytes, &length);
        if (!bytes) why = "libplist could not write the value";
    }
    if (!bytes) {
        if (error) *error = "cannot write the property list: " + why;
        return std::nullopt;
    }
    // Copied so that libplist's buffer can go back through the free function belonging to the
    // writer that made it.
    std::string out(bytes, length);
    if (binary) plist_to_bin_free(bytes);
    else plist_to_xml_free(bytes);
    return out;
}

// Empty if there was no value or its root is no dictionary. Entries that text() cannot express
// keep their key with an empty string.
std::optional<StringDictionary> flatten(const std::optional<PropertyValue>& value) {
    const auto* entries = value ? value->asDictionary() : nullptr;
    if (!entries) return std::nullopt;
    StringDictionary out;
    for (const auto& [key, item] : *entries) out[key] = item.text();
    return out;
}

}  // namespace

std::optional<std::string> xmlPropertyList(const PropertyValue& value, std::string* error) {
    return writePropertyList(value, false, error);
}

std::optional<std::string> binaryPropertyList(const PropertyValue& value, std::string* error) {
    return writePropertyList(value, true, error);
}

std::optional<StringDictionary> parseStringPlist(const std::string& bytes) { return flatten(parsePropertyList(bytes)); }

std::optional<StringDictionary> readStringPlist(const fs::path& path) { return flatten(readPropertyList(path)); }

// Writes a temporary file and renames it over the target, so a reader finds either the old
// contents or the complete new ones. On failure the target is left as it was.
bool writeFileAtomically(const fs::path& path, const std::string& bytes, unsigned mode) {
    std::error_code ec;
    // The result is ignored because a folder that is still missing makes the open below fail.
    fs::create_directories(path.parent_path(), ec);
    // One generator per thread needs no lock, and the random suffix keeps writers of the same path
    // off each other's temporary file.
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    // The temporary name lies in the target's own folder because rename cannot cross file systems.
    fs::path tmp = path;
    tmp += ".tmp" + std::to_string(rng());
    // O_EXCL refuses a name that already exists instead of writing into it. The umask may remove
    // bits from mode here, which the fchmod below puts back.
    int fd = ::open(tmp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    // Synced before the rename, so that after a crash the name should not lead to contents that
    // never reached the disk.
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    ::fchmod(fd, mode);
    // close comes first in the expression so that it runs even when writing has failed.
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    // Also reached when only the rename failed; otherwise the temporary file would stay behind.
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

}  // namespace tw::platform
