#pragma once

#include <optional>
#include <string>

namespace tw {

// An item handed to a share sheet by its file: what is shared is the file's bytes, read when
// the sheet asks for them, not when the provider is made.
class FileActivityItemProvider {
public:
    explicit FileActivityItemProvider(std::string path) : path(std::move(path)) {}

    // The file's contents; none when it cannot be read.
    std::optional<std::string> item() const;

    std::string path;
};

}  // namespace tw
