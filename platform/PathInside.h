#pragma once

#include <filesystem>
#include <string>

namespace tw::platform {

// Whether a folder counts as inside itself.
enum class FolderItself { Outside, Inside };

// Is `path` inside `folder`? Both are resolved as far as they exist ("." and "..", symbolic links
// on the way and at the end; relative paths from the current folder) and compared by whole
// components, so "/a/bc" is not inside "/a/b". The folder itself is outside unless `itself` says
// otherwise. False when either cannot be resolved or the folder is empty.
bool pathIsInside(const std::filesystem::path& folder, const std::filesystem::path& path,
                  FolderItself itself = FolderItself::Outside);

// The same judgement for one plain name in the folder (no separator, not "." or ".."): inside
// unless a link standing at that name leads out. One lookup, where a link is not there.
bool nameIsInside(const std::filesystem::path& folder, const std::string& name);

// The same judgement on the text alone: "." and ".." resolved lexically, links never followed.
// Only for paths that are not, or not yet, on this disk (a link's text inside an archive) or
// whose text is what the caller goes on to use. A relative path is never inside an absolute
// folder, nor the other way round.
bool pathIsInsideLexically(const std::filesystem::path& folder, const std::filesystem::path& path,
                           FolderItself itself = FolderItself::Outside);

}  // namespace tw::platform
