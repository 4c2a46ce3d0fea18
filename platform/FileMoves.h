#pragma once

#include <filesystem>
#include <system_error>

namespace tw::platform {

// Moves a file or folder to a name that must not exist yet: an existing target fails with
// EEXIST and both items stay as they were (rename(2) would replace it silently). Across file
// systems a regular file is copied into an exclusive temporary beside the target, synced,
// renamed into place without replacing and then removed at its source; a folder is copied the
// same way (a temporary folder beside the target, links copied as links), then removed.
std::error_code moveItemNoReplace(const std::filesystem::path& from, const std::filesystem::path& to);

// Tests: the next moves' first rename fails with this error (0: none), as it would between
// two file systems (EXDEV) or on one without the no-replace flag (EINVAL).
void injectMoveRenameErrorForTesting(int error);

// Whether a copy is flushed to the disk before it counts as made.
enum class CopySync { synced, unsynced };

// Copies what is left of `in` into `out`, syncs `out` unless asked not to and closes it: the
// first failure of any step. The caller removes what it made on failure.
std::error_code copyAndClose(int in, int out, CopySync sync);

// Copies a regular file into a new file that must not exist yet (O_EXCL, never following a
// link at the target), with the source's permission bits, synced unless asked otherwise. A
// failed copy leaves no partial target behind.
std::error_code copyFileExclusive(const std::filesystem::path& from, const std::filesystem::path& to,
                                  CopySync sync = CopySync::synced);

}  // namespace tw::platform
