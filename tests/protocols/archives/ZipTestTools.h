#pragma once

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

// Outside archivers used as the reference by the ZIP and TAR tests.
namespace tw::test {

struct CommandResult {
    int status = -1;
    std::string output;  // stdout and stderr together
};

inline std::string shellQuote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string quotedPath(const std::filesystem::path& p) { return shellQuote(p.string()); }

inline CommandResult runCommand(const std::string& command) {
    CommandResult r;
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return r;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.output.append(buf, n);
    int rc = ::pclose(p);
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    return r;
}

// Debian's interpreter, whatever python is first on the PATH.
inline CommandResult runPython(const std::string& script) {
    return runCommand("/usr/bin/python3 -c " + shellQuote(script));
}

// Every regular file and link below `root`, relative path -> contents (or "-> target").
inline std::map<std::string, std::string> treeOf(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> tree;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::string rel = it->path().lexically_relative(root).string();
        if (it->is_symlink()) {
            tree[rel] = "-> " + fs::read_symlink(it->path()).string();
        } else if (it->is_regular_file()) {
            FILE* f = std::fopen(it->path().c_str(), "rb");
            std::string bytes;
            char buf[4096];
            size_t n;
            while (f && (n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
            if (f) std::fclose(f);
            tree[rel] = bytes;
        } else if (it->is_directory()) {
            tree[rel + "/"] = "";
        }
    }
    return tree;
}

}  // namespace tw::test
