// Diagnostic log writes. The file lives at a fixed name in a world-writable folder, so every
// open refuses to follow a symbolic link, never blocks on a planted FIFO, and the file is
// used only when it is a regular file of ours with a single name.
#include "diagnostics/Diag.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ostrel {

namespace {

// Opens the log for writing, creating it with mode 0600; -1 when it cannot be opened or is not
// a file we may write to. The checks come after the open, on the descriptor itself, so nothing
// can swap the file between check and use.
int openLog(const std::filesystem::path& path, int extraFlags) {
    const int fd =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK | extraFlags, 0600);
    if (fd < 0) return -1;
    struct stat st {};
    // A hard link planted to one of our own files passes the owner test; the link count
    // gives it away.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid() || st.st_nlink != 1) {
        ::close(fd);
        return -1;
    }
    return fd;
}

void writeAll(int fd, const std::string& text) {
    // One write for the whole text; the loop only finishes a short write.
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
}

std::string startedOverLine(std::uintmax_t maxBytes) {
    return "ostrel: the log reached " + std::to_string(maxBytes / 1024) +
           " KiB and started over; the earlier lines of this run are gone\n";
}

void appendLine(const std::filesystem::path& path, const std::string& line, std::uintmax_t maxBytes) {
    const int fd = openLog(path, O_APPEND);
    if (fd < 0) return;  // the line is lost; later lines try again
    struct stat st {};
    if (::fstat(fd, &st) == 0 && static_cast<std::uintmax_t>(st.st_size) + line.size() > maxBytes) {
        // A run that logs without end (a window fought for hours) must not fill the disk.
        while (::ftruncate(fd, 0) != 0 && errno == EINTR) {}
        writeAll(fd, startedOverLine(maxBytes));
    }
    writeAll(fd, line);
    ::close(fd);
}

void emptyFile(const std::filesystem::path& path) {
    const int fd = openLog(path, 0);
    if (fd < 0) return;
    while (::ftruncate(fd, 0) != 0 && errno == EINTR) {}
    ::close(fd);
}

}  // namespace

Diag::Diag(std::filesystem::path path, SerialQueue& queue, std::uintmax_t maxBytes)
    : filePath(std::make_shared<const std::filesystem::path>(std::move(path))),
      queue(queue),
      maxBytes(maxBytes) {}

std::optional<std::string> Diag::refusal(const std::filesystem::path& path) {
    const int fd = openLog(path, 0);
    if (fd >= 0) {
        ::close(fd);
        return std::nullopt;
    }
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) return path.string() + " cannot be created: " + std::strerror(errno);
    if (S_ISLNK(st.st_mode)) return path.string() + " is a symbolic link";
    if (!S_ISREG(st.st_mode)) return path.string() + " is not a regular file";
    if (st.st_uid != ::geteuid()) return path.string() + " belongs to another account";
    if (st.st_nlink != 1) return path.string() + " has more than one name";
    return path.string() + " cannot be opened: " + std::strerror(errno);
}

void Diag::log(std::string message) {
    message.push_back('\n');
    queue.async(
        [path = filePath, line = std::move(message), limit = maxBytes] { appendLine(*path, line, limit); });
}

void Diag::reset() {
    queue.sync([path = filePath] { emptyFile(*path); });
}

}  // namespace ostrel
