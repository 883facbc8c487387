// The placement store: load once, debounced whole-document writes through a synced temporary
// file and an atomic rename, eviction of the oldest records.
#include "placement/PlacementStore.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <system_error>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "placement/PlacementCodec.h"

namespace ostrel {

namespace fs = std::filesystem;

namespace {

enum class ReadOutcome { unreadable, tooLarge, read };

// Reads a regular file whole, up to `limit` bytes. Anything that is not a regular file (a FIFO
// would block the queue) counts as unreadable and is left alone.
ReadOutcome readFile(const fs::path& path, std::size_t limit, std::string& out) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return ReadOutcome::unreadable;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadOutcome::unreadable;
    }
    if (st.st_size > 0 && static_cast<std::uintmax_t>(st.st_size) > limit) {
        ::close(fd);
        return ReadOutcome::tooLarge;
    }
    out.clear();
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0) {
            if (errno == EINTR) continue;
            ::close(fd);
            return ReadOutcome::unreadable;
        }
        if (n == 0) break;
        out.append(buffer, static_cast<std::size_t>(n));
        if (out.size() > limit) {  // grew while being read
            ::close(fd);
            return ReadOutcome::tooLarge;
        }
    }
    ::close(fd);
    return ReadOutcome::read;
}

bool writeAll(int fd, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// Makes the rename itself durable. The document is whole either way, so a failure here does not
// make the write a failure.
void syncDirectory(const fs::path& dir) {
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

// Creates the store folder when it is missing, closed to other users (its file names say which
// applications and titles were arranged); an existing folder keeps the mode its owner gave it.
void createStoreDirectory(const fs::path& dir) {
    std::error_code ec;
    if (fs::exists(dir, ec)) return;
    fs::create_directories(dir.parent_path(), ec);
    ::mkdir(dir.c_str(), 0700);
}

// Writes the document to the temporary file (fresh, 0600, fully written and synced) and renames
// it over the placement file, so the placement file is at every moment the whole old or the
// whole new document.
bool writeAtomically(const fs::path& dir, const std::string& bytes) {
    createStoreDirectory(dir);
    const fs::path temp = dir / PlacementStore::tempFileName;
    const fs::path target = dir / PlacementStore::fileName;

    // A leftover of an interrupted write, or a link planted in its place, is removed first; the
    // exclusive create then refuses whatever could not be removed.
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return false;
    bool ok = writeAll(fd, bytes) && ::fsync(fd) == 0;
    if (::close(fd) != 0) ok = false;
    if (ok && ::rename(temp.c_str(), target.c_str()) != 0) ok = false;
    if (!ok) {
        ::unlink(temp.c_str());
        return false;
    }
    syncDirectory(dir);
    return true;
}

bool isFinite(const Rect& r) {
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height);
}

}  // namespace

PlacementStore::PlacementStore(fs::path directory, SerialQueue& queue)
    : directory(std::move(directory)), queue(queue) {}

PlacementStore::~PlacementStore() {
    // Cancel the delayed write on the queue, so it cannot be running while the store goes away.
    if (queue.isCurrent()) {
        flushTimer.reset();
    } else {
        queue.sync([this] { flushTimer.reset(); });
    }
}

void PlacementStore::loadIfNeeded() {
    queue.sync([this] { loadLocked(); });
}

void PlacementStore::loadLocked() {
    if (loaded) return;
    loaded = true;  // never attempted twice, whatever the outcome

    createStoreDirectory(directory);
    const fs::path path = directory / fileName;
    std::string text;
    const ReadOutcome outcome = readFile(path, PlacementCodec::maxDocumentBytes, text);
    if (outcome == ReadOutcome::unreadable) return;

    if (outcome == ReadOutcome::read) {
        auto file = PlacementCodec::decode(text);
        if (file && file->version == schemaVersion) {
            records = std::move(file->records);
            return;
        }
    }
    // Not a placement document: keep it aside for inspection; the next write starts afresh.
    const fs::path corrupt = directory / corruptFileName;
    std::error_code ec;
    fs::remove(corrupt, ec);
    fs::rename(path, corrupt, ec);
}

std::optional<PlacementRecord> PlacementStore::get(const std::string& key) {
    std::optional<PlacementRecord> result;
    queue.sync([&] {
        auto it = records.find(key);
        if (it != records.end()) result = it->second;
    });
    return result;
}

void PlacementStore::put(const std::string& key, PlacementRecord record) {
    // Such a record would make every later write of the whole map fail.
    if (!PlacementCodec::isEncodable(key, record)) return;
    queue.sync([&] {
        records.insert_or_assign(key, std::move(record));
        if (records.size() > maxRecords) {
            std::vector<std::pair<double, const std::string*>> byAge;
            byAge.reserve(records.size());
            for (const auto& [k, r] : records) byAge.emplace_back(r.updatedAt, &k);
            std::stable_sort(byAge.begin(), byAge.end(),
                             [](const auto& a, const auto& b) { return a.first < b.first; });
            std::vector<std::string> doomed;
            const std::size_t excess = records.size() - maxRecords;
            for (std::size_t i = 0; i < excess; ++i) doomed.push_back(*byAge[i].second);
            for (const auto& k : doomed) records.erase(k);
        }
        dirty = true;
        scheduleFlushLocked();
    });
}

void PlacementStore::remove(const std::string& key) {
    queue.sync([&] {
        if (records.erase(key) == 0) return;
        dirty = true;
        scheduleFlushLocked();
    });
}

void PlacementStore::removeAll() {
    queue.sync([this] {
        records.clear();
        dirty = true;
        scheduleFlushLocked();
    });
}

void PlacementStore::removeConfig(const std::string& signature) {
    if (signature.empty()) return;
    const std::string prefix = signature + "|";
    queue.sync([&] {
        auto first = records.lower_bound(prefix);
        auto last = first;
        while (last != records.end() && last->first.compare(0, prefix.size(), prefix) == 0) ++last;
        if (first == last) return;
        records.erase(first, last);
        dirty = true;
        scheduleFlushLocked();
    });
}

void PlacementStore::flushNow() {
    queue.sync([this] { writeLocked(); });
}

std::size_t PlacementStore::count() {
    std::size_t n = 0;
    queue.sync([&] { n = records.size(); });
    return n;
}

void PlacementStore::scheduleFlushLocked() {
    if (flushPending) return;
    flushPending = true;
    // The handle is a member: destroying the store cancels the write, so the task never outlives it.
    flushTimer = queue.after(flushDelay, [this] {
        flushPending = false;
        writeLocked();
    });
}

void PlacementStore::writeLocked() {
    if (!dirty) return;
    PlacementFileV1 file;
    file.version = schemaVersion;
    file.records = records;
    auto bytes = PlacementCodec::encode(file);
    // Changes stay marked unwritten until a write succeeds, so that the next scheduled write or
    // the flush at quit still writes them. Nothing is retried beyond that.
    if (!bytes || !writeAtomically(directory, *bytes)) return;
    dirty = false;
}

std::optional<RelFrame> PlacementStore::relative(const Rect& of, const Rect& in) {
    const double w = in.width();
    const double h = in.height();
    if (!(w > 0) || !(h > 0)) return std::nullopt;
    if (!isFinite(of) || !isFinite(in)) return std::nullopt;
    const RelFrame rel{(of.minX() - in.minX()) / w, (of.minY() - in.minY()) / h, of.width() / w,
                       of.height() / h};
    if (!std::isfinite(rel.fx) || !std::isfinite(rel.fy) || !std::isfinite(rel.fw) ||
        !std::isfinite(rel.fh)) {
        return std::nullopt;
    }
    return rel;
}

Rect PlacementStore::absolute(const RelFrame& rel, const Rect& in) {
    const double width = in.width();
    const double height = in.height();
    double w = rel.fw * width;
    if (!(w > 1)) w = 1;
    if (width < w) w = width;
    double h = rel.fh * height;
    if (!(h > 1)) h = 1;
    if (height < h) h = height;
    double x = in.minX() + rel.fx * width;
    if (!(x > in.minX())) x = in.minX();
    if (in.maxX() - w < x) x = in.maxX() - w;
    double y = in.minY() + rel.fy * height;
    if (!(y > in.minY())) y = in.minY();
    if (in.maxY() - h < y) y = in.maxY() - h;
    return Rect(x, y, w, h);
}

}  // namespace ostrel
