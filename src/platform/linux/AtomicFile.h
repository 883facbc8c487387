// Whole-file replacement that never leaves a half-written file: temp file, fsync, rename.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include <sys/types.h>

namespace ostrel::AtomicFile {

// Creates `folder` and any missing parents with `folderMode`; an existing folder keeps its mode.
// False with the reason in `error` when it cannot.
bool ensureFolder(const std::filesystem::path& folder, mode_t folderMode, std::string& error);

// Replaces `target` with `contents`: writes "<target>.tmp" (never through a symbolic link),
// flushes it to disk, gives it `mode`, renames it over the target and flushes the folder.
// On failure the target is untouched, the temp file removed, and `error` says why.
bool write(const std::filesystem::path& target, std::string_view contents, mode_t mode, std::string& error);

}  // namespace ostrel::AtomicFile
