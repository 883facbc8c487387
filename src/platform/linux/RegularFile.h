// Reading the program's own files so that nothing placed at their names can hang or exhaust it:
// the open never blocks (a FIFO or a device is refused before anything is read), only regular
// files are read, and no more than a stated number of bytes is ever held.
#pragma once

#include <cstddef>
#include <filesystem>
#include <string>

#include <sys/types.h>

namespace ostrel::RegularFile {

enum class Outcome {
    read,        // `text` holds the whole file
    absent,      // nothing at the path (or a folder on the way is missing or a file)
    notRegular,  // a folder, FIFO, socket, device, or (without followLinks) a symbolic link
    tooLarge,    // larger than the limit; nothing was kept
    unreadable,  // the open or a read failed (permission, I/O error); `error` holds errno
};

struct Reading {
    Outcome outcome = Outcome::unreadable;
    std::string text;
    int error = 0;    // errno of a failed open or read
    uid_t owner = 0;  // the owner of the file read, when it was opened
    // One line for a person: what was found and why it was not read.
    std::string describe(const std::filesystem::path& path) const;
};

enum class Links { refuse, follow };

// Reads `path` whole when it is a regular file of at most `limit` bytes. Never throws, never
// blocks on the open, never reads past limit + 1 bytes.
Reading read(const std::filesystem::path& path, std::size_t limit, Links links = Links::refuse);

}  // namespace ostrel::RegularFile
