// Diagnostic log writes. The file lives at a fixed name in a world-writable folder, so every
// open refuses to follow a symbolic link, never blocks on a planted FIFO, and the file is
// used only when it is a regular file of ours with a single name.
#include "diagnostics/Diag.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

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

void appendLine(const std::filesystem::path& path, const std::string& line) {
    const int fd = openLog(path, O_APPEND);
    if (fd < 0) return;  // the line is lost; later lines try again
    // One write for the whole line; the loop only finishes a short write.
    const char* data = line.data();
    std::size_t left = line.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            break;
        }
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
}

void emptyFile(const std::filesystem::path& path) {
    const int fd = openLog(path, 0);
    if (fd < 0) return;
    while (::ftruncate(fd, 0) != 0 && errno == EINTR) {}
    ::close(fd);
}

}  // namespace

Diag::Diag(std::filesystem::path path, SerialQueue& queue)
    : filePath(std::make_shared<const std::filesystem::path>(std::move(path))), queue(queue) {}

void Diag::log(std::string message) {
    message.push_back('\n');
    queue.async([path = filePath, line = std::move(message)] { appendLine(*path, line); });
}

void Diag::reset() {
    queue.sync([path = filePath] { emptyFile(*path); });
}

}  // namespace ostrel
