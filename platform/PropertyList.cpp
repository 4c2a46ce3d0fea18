#include "platform/PropertyList.h"
#include "platform/FileIO.h"

#include <fcntl.h>
#include <plist/plist.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <random>
#include <sstream>

namespace fs = std::filesystem;

namespace tw::platform {
namespace {

std::string nodeText(plist_t node) {
    switch (plist_get_node_type(node)) {
    case PLIST_STRING: {
        uint64_t len = 0;
        const char* p = plist_get_string_ptr(node, &len);
        // The XML writer takes C strings: a text ends at its first NUL here too, so a value
        // does not change when the file is written back.
        return p ? std::string(p, ::strnlen(p, len)) : std::string();
    }
    case PLIST_BOOLEAN: {
        uint8_t b = 0;
        plist_get_bool_val(node, &b);
        return b ? "1" : "0";
    }
    case PLIST_UINT: {
        uint64_t v = 0;
        plist_get_uint_val(node, &v);
        return std::to_string(static_cast<int64_t>(v));
    }
    case PLIST_REAL: {
        double v = 0;
        plist_get_real_val(node, &v);
        std::ostringstream s;
        s << v;
        return s.str();
    }
    default:
        return {};
    }
}

// libplist asserts, and so aborts, when asked for a key that holds a NUL (a binary plist can
// spell one in UTF-16). Its XML writer keeps the whole key: look there first.
bool keyHoldsNul(plist_t keyNode) {
    char* xml = nullptr;
    uint32_t length = 0;
    plist_to_xml(keyNode, &xml, &length);
    bool nul = !xml || std::memchr(xml, 0, length) != nullptr;
    plist_to_xml_free(xml);
    return nul;
}

}  // namespace

std::optional<StringDictionary> parseStringPlist(const std::string& bytes) {
    if (bytes.empty()) return std::nullopt;
    plist_t root = nullptr;
    plist_from_memory(bytes.data(), static_cast<uint32_t>(bytes.size()), &root);
    if (!root) return std::nullopt;
    if (plist_get_node_type(root) != PLIST_DICT) {
        plist_free(root);
        return std::nullopt;
    }
    StringDictionary out;
    plist_dict_iter it = nullptr;
    plist_dict_new_iter(root, &it);
    for (;;) {
        plist_t value = nullptr;
        plist_dict_next_item(root, it, nullptr, &value);
        if (!value) break;
        plist_t keyNode = plist_dict_item_get_key(value);
        if (!keyNode || keyHoldsNul(keyNode)) continue;
        char* key = nullptr;
        plist_get_key_val(keyNode, &key);
        if (key) out[key] = nodeText(value);
        free(key);
    }
    free(it);
    plist_free(root);
    return out;
}

std::optional<StringDictionary> readStringPlist(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream buf;
    buf << in.rdbuf();
    return parseStringPlist(buf.str());
}

std::string xmlStringPlist(const StringDictionary& values) {
    plist_t root = plist_new_dict();
    for (const auto& [k, v] : values) plist_dict_set_item(root, k.c_str(), plist_new_string(v.c_str()));
    char* xml = nullptr;
    uint32_t len = 0;
    plist_to_xml(root, &xml, &len);
    std::string out(xml ? xml : "", len);
    plist_to_xml_free(xml);
    plist_free(root);
    return out;
}

bool writeFileAtomically(const fs::path& path, const std::string& bytes, unsigned mode) {
    std::error_code ec;
    fs::create_directories(path.parent_path(), ec);
    static thread_local std::mt19937_64 rng{std::random_device{}()};
    fs::path tmp = path;
    tmp += ".tmp" + std::to_string(rng());
    int fd = ::open(tmp.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) return false;
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    ::fchmod(fd, mode);
    ok = (::close(fd) == 0) && ok;
    if (ok) ok = ::rename(tmp.c_str(), path.c_str()) == 0;
    if (!ok) ::unlink(tmp.c_str());
    return ok;
}

}  // namespace tw::platform
