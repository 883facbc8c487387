// Whole-file replacement through a temp file, fsync and rename.
#include "platform/linux/AtomicFile.h"

#include <cerrno>
#include <cstring>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ostrel::AtomicFile {

namespace {

// Swaps in new file contents by building them beside the target and renaming, so a reader opening
// the path finds the old file or the complete new one. write takes the temp file through create,
// mode, data, fsync, close and rename; failures after the create unlink it. write does not create
// the target's folder, so ensureFolder has to succeed first where it may be missing. Both return
// false with the cause in error.
std::string reason(const std::string& what, const std::filesystem::path& path, int err) {
    return what + " " + path.string() + ": " + std::strerror(err);
}

// Best effort: the rename has already happened by now, so errors are ignored. A bare file name has
// an empty parent, hence ".".
void syncFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

}  // namespace

bool ensureFolder(const std::filesystem::path& folder, mode_t folderMode, std::string& error) {
    if (folder.empty()) return true;
    struct stat st {};
    if (::stat(folder.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return true;
        error = reason("not a folder:", folder, ENOTDIR);
        return false;
    }
    // Parents come first, as mkdir makes one level. The inequality ends the recursion at "/",
    // which is its own parent.
    if (folder.has_parent_path() && folder.parent_path() != folder) {
        if (!ensureFolder(folder.parent_path(), folderMode, error)) return false;
    }
    if (::mkdir(folder.c_str(), folderMode) != 0 && errno != EEXIST) {
        error = reason("could not create the folder", folder, errno);
        return false;
    }
    return true;
}

bool write(const std::filesystem::path& target, std::string_view contents, mode_t mode, std::string& error) {
    std::filesystem::path temp = target;
    temp += ".tmp";
    // A temp file left by a crash, or planted as a link, is removed rather than followed.
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd < 0) {
        error = reason("could not create", temp, errno);
        return false;
    }
    auto fail = [&](const char* what) {
        // Saved first, since close and unlink may overwrite errno.
        const int err = errno;
        ::close(fd);
        ::unlink(temp.c_str());
        error = reason(what, temp, err);
        return false;
    };
    // The umask may have narrowed the mode; settle it exactly.
    if (::fchmod(fd, mode) != 0) return fail("could not set the mode of");
    const char* data = contents.data();
    std::size_t left = contents.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, data, left);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail("could not write");
        }
        // A short write is normal: 4 of 10 bytes taken leaves 6 for the next pass.
        data += n;
        left -= static_cast<std::size_t>(n);
    }
    if (::fsync(fd) != 0) return fail("could not flush");
    // Not routed through fail, which would close the descriptor a second time.
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        error = reason("could not close", temp, err);
        return false;
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        error = reason("could not replace", target, err);
        return false;
    }
    syncFolder(target.parent_path());
    return true;
}

}  // namespace ostrel::AtomicFile
