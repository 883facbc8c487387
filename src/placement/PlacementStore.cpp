// The placement store: load once, debounced whole-document writes through a synced temporary
// file and an atomic rename, eviction of the oldest records.
#include "placement/PlacementStore.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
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

enum class ReadOutcome { absent, notRegular, unreadable, tooLarge, read };

// Reads a regular file whole, up to `limit` bytes, without ever blocking on the open (a FIFO
// would block the queue). `error` holds errno when the open or a read failed.
ReadOutcome readFile(const fs::path& path, std::size_t limit, std::string& out, int& error) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        error = errno;
        if (error == ENOENT) return ReadOutcome::absent;
        if (error == ENXIO || error == EISDIR) return ReadOutcome::notRegular;
        return ReadOutcome::unreadable;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = errno;
        ::close(fd);
        return ReadOutcome::unreadable;
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return ReadOutcome::notRegular;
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
            error = errno;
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
// The reason for a person, empty on success.
std::string writeAtomically(const fs::path& dir, const std::string& bytes) {
    createStoreDirectory(dir);
    const fs::path temp = dir / PlacementStore::tempFileName;
    const fs::path target = dir / PlacementStore::fileName;
    auto reason = [](const char* what, const fs::path& path, int err) {
        return std::string(what) + " " + path.string() + ": " + std::strerror(err);
    };

    // A leftover of an interrupted write, or a link planted in its place, is removed first; the
    // exclusive create then refuses whatever could not be removed.
    ::unlink(temp.c_str());
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return reason("could not create", temp, errno);
    std::string error;
    if (!writeAll(fd, bytes) || ::fsync(fd) != 0) error = reason("could not write", temp, errno);
    if (::close(fd) != 0 && error.empty()) error = reason("could not write", temp, errno);
    if (error.empty() && ::rename(temp.c_str(), target.c_str()) != 0)
        error = reason("could not replace", target, errno);
    if (!error.empty()) {
        ::unlink(temp.c_str());
        return error;
    }
    syncDirectory(dir);
    return {};
}

// What a byte costs in the file: JSON writes a control character as a six-byte escape and a
// quote or backslash as two.
std::size_t encodedCost(unsigned char c) {
    if (c < 0x20) return 6;
    if (c == '"' || c == '\\') return 2;
    return 1;
}

// The length of the UTF-8 sequence a lead byte begins (1 for anything that is not a lead byte).
std::size_t sequenceLength(unsigned char lead) {
    if (lead >= 0xF0 && lead < 0xF8) return 4;
    if (lead >= 0xE0) return lead < 0xF0 ? 3 : 1;
    if (lead >= 0xC0) return 2;
    return 1;
}

// Nobody to tell.
class SilentLog : public DiagnosticLog {
public:
    void log(std::string) override {}
    void reset() override {}
};

SilentLog silentLog;

bool isFinite(const Rect& r) {
    return std::isfinite(r.origin.x) && std::isfinite(r.origin.y) && std::isfinite(r.size.width) &&
           std::isfinite(r.size.height);
}

}  // namespace

static_assert(PlacementStore::maxRecords *
                      (PlacementStore::maxKeyBytes + 6 * PlacementStore::maxDisplayIDBytes + 512) <
                  PlacementCodec::maxDocumentBytes,
              "a full store must fit in what is read back");

PlacementStore::PlacementStore(fs::path directory, SerialQueue& queue, DiagnosticLog& problems)
    : directory(std::move(directory)), queue(queue), problems(&problems) {}

PlacementStore::PlacementStore(fs::path directory, SerialQueue& queue)
    : PlacementStore(std::move(directory), queue, silentLog) {}

std::string PlacementStore::storedKey(const std::string& key) {
    std::size_t cost = 0;
    std::size_t i = 0;
    while (i < key.size()) {
        const auto lead = static_cast<unsigned char>(key[i]);
        const std::size_t length = std::min(sequenceLength(lead), key.size() - i);
        std::size_t charCost = 0;
        for (std::size_t k = 0; k < length; ++k)
            charCost += encodedCost(static_cast<unsigned char>(key[i + k]));
        if (cost + charCost > maxKeyBytes) return key.substr(0, i);
        cost += charCost;
        i += length;
    }
    return key;
}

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
    int error = 0;
    std::string why;
    switch (readFile(path, PlacementCodec::maxDocumentBytes, text, error)) {
        case ReadOutcome::absent:
            return;
        case ReadOutcome::read:
            if (auto file = PlacementCodec::decode(text); file && file->version == schemaVersion) {
                // Keys written by a version that did not cut them are cut as lookups are.
                for (auto& [key, record] : file->records) {
                    auto [it, fresh] = records.try_emplace(storedKey(key), record);
                    if (!fresh && it->second.updatedAt < record.updatedAt) it->second = record;
                }
                return;
            }
            why = "is not a placement document";
            break;
        case ReadOutcome::notRegular:
            why = "is not a regular file";
            break;
        case ReadOutcome::tooLarge:
            why = "is larger than a placement file can be";
            break;
        case ReadOutcome::unreadable:
            why = std::string("cannot be read (") + std::strerror(error) + ")";
            break;
    }
    // Keep it aside for inspection; the next write starts afresh. The previous aside copy is
    // given up for it.
    const fs::path corrupt = directory / corruptFileName;
    std::error_code ec;
    fs::remove(corrupt, ec);
    fs::rename(path, corrupt, ec);
    if (!ec) {
        problems->log("placements: " + path.string() + " " + why + "; moved to " + corrupt.string() +
                      ", starting with no remembered placements");
        return;
    }
    // Writing now would destroy records that may only be unreadable for the moment.
    writesHeldBecause = path.string() + " " + why + " and could not be moved aside (" + ec.message() +
                        "); it is left untouched and placements are kept in memory only until quit";
    problems->log("placements: " + writesHeldBecause);
}

std::optional<PlacementRecord> PlacementStore::get(const std::string& key) {
    std::optional<PlacementRecord> result;
    const std::string stored = storedKey(key);
    queue.sync([&] {
        loadLocked();
        auto it = records.find(stored);
        if (it != records.end()) result = it->second;
    });
    return result;
}

void PlacementStore::put(const std::string& key, PlacementRecord record) {
    // Such a record would make every later write of the whole map fail.
    if (record.displayUUID.size() > maxDisplayIDBytes) return;
    const std::string stored = storedKey(key);
    if (!PlacementCodec::isEncodable(stored, record)) return;
    queue.sync([&] {
        // A change made before the file was read must not become the whole file.
        loadLocked();
        records.insert_or_assign(stored, std::move(record));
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
    const std::string stored = storedKey(key);
    queue.sync([&] {
        loadLocked();
        if (records.erase(stored) == 0) return;
        dirty = true;
        scheduleFlushLocked();
    });
}

void PlacementStore::removeAll() {
    queue.sync([this] {
        loadLocked();
        records.clear();
        dirty = true;
        scheduleFlushLocked();
    });
}

void PlacementStore::removeConfig(const std::string& signature) {
    if (signature.empty()) return;
    const std::string prefix = signature + "|";
    queue.sync([&] {
        loadLocked();
        auto first = records.lower_bound(prefix);
        auto last = first;
        while (last != records.end() && last->first.compare(0, prefix.size(), prefix) == 0) ++last;
        if (first == last) return;
        records.erase(first, last);
        dirty = true;
        scheduleFlushLocked();
    });
}

std::vector<std::string> PlacementStore::keysUnder(const std::string& signature) {
    std::vector<std::string> rests;
    if (signature.empty()) return rests;
    const std::string prefix = signature + "|";
    queue.sync([&] {
        for (auto it = records.lower_bound(prefix);
             it != records.end() && it->first.compare(0, prefix.size(), prefix) == 0; ++it)
            rests.push_back(it->first.substr(prefix.size()));
    });
    return rests;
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
    // Changes stay marked unwritten until a write succeeds, so that the next scheduled write or
    // the flush at quit still writes them. Nothing is retried beyond that.
    if (!writesHeldBecause.empty()) {
        noteWriteOutcomeLocked(writesHeldBecause);
        return;
    }
    auto bytes = PlacementCodec::encode(file);
    std::string error;
    if (!bytes) {
        error = "the placements could not be encoded";
    } else if (bytes->size() > PlacementCodec::maxDocumentBytes) {
        error = "the placements would be larger than the next start reads";
    } else {
        error = writeAtomically(directory, *bytes);
    }
    noteWriteOutcomeLocked(error);
    if (error.empty()) dirty = false;
}

void PlacementStore::noteWriteOutcomeLocked(const std::string& error) {
    // One line when writing starts failing or fails for a new reason, one when it works again.
    if (error == lastWriteError) return;
    if (error.empty()) {
        problems->log("placements: saved again to " + (directory / fileName).string());
    } else {
        problems->log("placements: not saved, kept in memory: " + error);
    }
    lastWriteError = error;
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
