// Bounded, non-blocking reads of regular files.
#include "platform/linux/RegularFile.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel::RegularFile {

std::string Reading::describe(const std::filesystem::path& path) const {
    switch (outcome) {
        case Outcome::read:
            return path.string() + " was read";
        case Outcome::absent:
            return path.string() + " does not exist";
        case Outcome::notRegular:
            return path.string() + " is not a regular file";
        case Outcome::tooLarge:
            return path.string() + " is larger than the program ever writes";
        case Outcome::unreadable:
            return "could not read " + path.string() + ": " + std::strerror(error);
    }
    // Reached only when the outcome holds none of the enumerators.
    return path.string();
}

Reading read(const std::filesystem::path& path, std::size_t limit, Links links) {
    Reading result;
    // O_NONBLOCK keeps the open of a FIFO without a writer from waiting; O_NOCTTY keeps a
    // terminal planted at the name from becoming ours.
    int flags = O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY;
    // This concerns the last part of the path only; links among the folders leading to it are
    // still followed.
    if (links == Links::refuse) flags |= O_NOFOLLOW;
    const int fd = ::open(path.c_str(), flags);
    if (fd < 0) {
        // Copied at once, because later calls may overwrite errno.
        result.error = errno;
        if (result.error == ENOENT || result.error == ENOTDIR) {  // nothing, or no folder, there
            result.outcome = Outcome::absent;
        } else if (result.error == ELOOP || result.error == ENXIO || result.error == EISDIR) {
            result.outcome = Outcome::notRegular;  // a refused link, a socket, a folder
        } else {
            result.outcome = Outcome::unreadable;
        }
        return result;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        result.error = errno;
        ::close(fd);
        // The outcome is still the initial Outcome::unreadable, which is the right answer here.
        return result;
    }
    // Set before the checks below, so a refused file has its owner reported as well. After a
    // failed open it stays 0, which is also root's id, so it says nothing then.
    result.owner = st.st_uid;
    // A folder can be opened for reading, so it is this test that turns it away.
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        result.outcome = Outcome::notRegular;
        return result;
    }
    // The sign is tested first because the cast would turn a negative size into a huge one. A file
    // of exactly `limit` bytes passes.
    if (st.st_size > 0 && static_cast<std::uintmax_t>(st.st_size) > limit) {
        ::close(fd);
        result.outcome = Outcome::tooLarge;
        return result;
    }
    std::string text;
    // The check above keeps this reservation within the limit. The size is only a hint, and the
    // loop reads on until the end of the file.
    text.reserve(static_cast<std::size_t>(st.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            // A signal interrupted the read before any data arrived, so it is simply repeated.
            if (errno == EINTR) continue;
            result.error = errno;
            ::close(fd);
            result.outcome = Outcome::unreadable;
            return result;
        }
        if (n == 0) break;
        text.append(buffer, static_cast<std::size_t>(n));
        if (text.size() > limit) {  // it grew while being read, or reports no size
            ::close(fd);
            result.outcome = Outcome::tooLarge;
            return result;
        }
    }
    ::close(fd);
    result.outcome = Outcome::read;
    // The text is handed over only on success; the failing returns above drop what was gathered
    // and leave it empty.
    result.text = std::move(text);
    return result;
}

}  // namespace ostrel::RegularFile
