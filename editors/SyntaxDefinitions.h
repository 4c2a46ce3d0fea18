#pragma once

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace tw {

// What closes a region a token opens: a string (searched ignoring case) or the end of the line.
struct SyntaxCloser {
    std::u16string text;
    std::u16string folded;
    bool newline = false;
};

// One language's tables, keyed by token as UTF-16 so the scanner looks tokens up in place.
struct SyntaxTables {
    std::map<std::u16string, std::string, std::less<>> tags;    // token -> kind
    std::map<std::u16string, std::string, std::less<>> values;  // token -> anything: a value
    std::map<std::u16string, SyntaxCloser, std::less<>> endtags;
};

// The language definitions read from the bundle's definition files: "c-based.plist" (also
// every unnamed language), "javascript.plist" and "php.plist" (over the C-based tables),
// "ruby.plist", "asp.plist", "css.plist", and "html.plist" for the markup pass. A missing or
// unreadable file or key leaves its table empty.
class SyntaxDefinitions {
public:
    // The process's tables, loaded from the resources folder on first use (setupMyScanner);
    // read-only afterwards, so any thread may share them.
    static const SyntaxDefinitions& shared();
    static SyntaxDefinitions load(const std::filesystem::path& folder);
    // From file contents by file name; a name not given counts as a missing file.
    using FileReader = std::function<std::optional<std::string>(const std::string& fileName)>;
    static SyntaxDefinitions fromFiles(const FileReader& read);

    const SyntaxTables& tablesFor(std::string_view language) const;
    const SyntaxTables& html() const { return html_; }

    // One definition file's key: its string-to-string entries; absent when the file is not a
    // property list, the key is missing or is no dictionary.
    static std::optional<std::map<std::string, std::string>> readTable(std::string_view plistBytes,
                                                                       const std::string& key);

private:
    SyntaxTables cBased_, javascript_, php_, ruby_, asp_, css_, html_;
};

}  // namespace tw
