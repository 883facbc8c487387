// The placement store: persistence, eviction, debounced writes, failures of the file system.
#include "placement/PlacementStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "placement/PlacementCodec.h"
#include "platform/sim/ManualClock.h"
#include "platform/sim/ManualQueue.h"
#include "support/ChildProcess.h"
#include "support/RecordingLog.h"
#include "support/TempDir.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using test::readText;
using test::TempDir;
using test::writeText;

// Runs the store over a temporary directory with a manual clock and queue, so its delayed writes
// happen when a test advances the time. The tests compare three views: the answers from memory,
// the document on disk, and what a second store reads back. Records from this helper differ mainly
// in their time stamp, which decides eviction. Failures are provoked with real file system
// obstacles such as damaged documents, folders in the way and missing permissions. The last test
// covers the conversions between rectangles and fractions, which need no store.
PlacementRecord at(double updatedAt, std::string uuid = "U1") {
    return PlacementRecord{std::move(uuid), {0.1, 0.2, 0.5, 0.6}, updatedAt};
}

// The store is built but not loaded, and its directory is not created, so each test decides when
// the first read happens and the store has to make its own folder.
class PlacementStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // With an empty path, dir would become a relative folder in the working directory, so the
        // test stops here.
        ASSERT_FALSE(temp.path().empty());
        dir = temp.path() / "Ostrel";
        store = std::make_unique<PlacementStore>(dir, queue);
    }
    void TearDown() override {
        // The store is destroyed first, so whatever it does to the queue at its end is included in
        // the count checked next.
        store.reset();
        EXPECT_EQ(queue.reentrantSyncCount(), 0u);
    }

    // A second process start: a fresh store over the same directory.
    std::unique_ptr<PlacementStore> reopen() {
        auto fresh = std::make_unique<PlacementStore>(dir, queue);
        fresh->loadIfNeeded();
        return fresh;
    }
    fs::path file() const { return dir / PlacementStore::fileName; }
    fs::path corrupt() const { return dir / PlacementStore::corruptFileName; }
    // Empty both when the file is missing and when it does not decode, so a true result means that
    // a whole, valid document is on disk.
    std::optional<PlacementFileV1> onDisk() const {
        auto text = readText(file());
        if (!text) return std::nullopt;
        return PlacementCodec::decode(*text);
    }

    // The order of these members matters: the queue refers to the clock and the store uses the
    // queue, so destruction in reverse order takes the store first.
    TempDir temp;
    fs::path dir;
    ManualClock clock;
    ManualQueue queue{clock};
    std::unique_ptr<PlacementStore> store;
};

TEST_F(PlacementStoreTest, keepsRecordsAcrossARestart) {
    store->loadIfNeeded();
    EXPECT_FALSE(fs::exists(corrupt()));  // a missing file is not a corrupt one
    PlacementRecord top = at(10);
    top.topCenter = true;
    store->put("A|app|one", at(9));
    store->put("A|app|two", top);
    store->put("A|app|gone", at(11));
    store->remove("A|app|gone");
    store->flushNow();

    // Only the permission bits are compared; the mask 0777 drops the file type that st_mode also
    // carries.
    struct stat st {};
    ASSERT_EQ(::stat(file().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);  // the folder the store created is the user's alone
    // The temporary file used for writing must be gone once the write has finished.
    EXPECT_FALSE(fs::exists(dir / PlacementStore::tempFileName));

    auto again = reopen();
    EXPECT_EQ(again->count(), 2u);
    EXPECT_EQ(again->get("A|app|one"), at(9));
    EXPECT_EQ(again->get("A|app|two"), top);
    EXPECT_FALSE(again->get("A|app|gone"));
}

// A change that reaches the store before anything asked it to read the file joins the records
// already there instead of becoming the whole file; so does a removal.
TEST_F(PlacementStoreTest, changesBeforeTheFirstReadKeepWhatTheFileHeld) {
    store->put("A|app|kept", at(1));
    store->put("A|app|dropped", at(2));
    store->flushNow();

    // The two passes build on each other: the first adds a record to the two on disk, and the
    // second expects that record still there while it removes another.
    for (bool removing : {false, true}) {
        SCOPED_TRACE(removing ? "remove first" : "put first");
        auto next = std::make_unique<PlacementStore>(dir, queue);  // a start that has not read yet
        if (removing) {
            next->remove("A|app|dropped");
        } else {
            next->put("A|app|new", at(3));
        }
        next->flushNow();
        auto disk = onDisk();
        ASSERT_TRUE(disk);
        EXPECT_TRUE(disk->records.count("A|app|kept"));
        EXPECT_TRUE(disk->records.count("A|app|new"));
        EXPECT_EQ(disk->records.count("A|app|dropped"), removing ? 0u : 1u);
    }
}

TEST_F(PlacementStoreTest, evictsExactlyTheOldestBeyond512) {
    // Time stamps shuffled against key order, the oldest in the middle of the map.
    std::vector<int> stamps(PlacementStore::maxRecords);
    // Gives the distinct stamps 100 to 611, so the oldest record is unambiguous; the fixed seed
    // makes every run use the same order.
    std::iota(stamps.begin(), stamps.end(), 100);
    std::shuffle(stamps.begin(), stamps.end(), std::mt19937(7));
    for (std::size_t i = 0; i < stamps.size(); ++i) store->put("A|app|" + std::to_string(i), at(stamps[i]));
    const std::string oldest =
        "A|app|" + std::to_string(std::find(stamps.begin(), stamps.end(), 100) - stamps.begin());
    const std::string secondOldest =
        "A|app|" + std::to_string(std::find(stamps.begin(), stamps.end(), 101) - stamps.begin());
    // Checks the plain number 512, so a changed limit is noticed here although the loop above
    // follows the constant.
    ASSERT_EQ(store->count(), 512u);

    store->put("A|app|7", at(5000));  // replacing never evicts
    EXPECT_EQ(store->count(), 512u);
    EXPECT_TRUE(store->get(oldest));

    // The 513th key pushes out exactly one record, the one stamped 100; the next oldest, stamped
    // 101, has to survive.
    store->put("A|app|new", at(5001));
    EXPECT_EQ(store->count(), 512u);
    EXPECT_FALSE(store->get(oldest));
    EXPECT_TRUE(store->get(secondOldest));
    EXPECT_TRUE(store->get("A|app|new"));
}

TEST_F(PlacementStoreTest, anOversizedFileLoadsWholeAndTheNextPutTrimsIt) {
    PlacementFileV1 big;
    for (int i = 0; i < 600; ++i)
        big.records["A|app|" + std::to_string(i)] = at(1000 - i);  // higher i is older
    fs::create_directories(dir);
    // Written straight through the codec, because the store itself would trim the records to its
    // limit while they were being put.
    writeText(file(), *PlacementCodec::encode(big));

    store->loadIfNeeded();
    EXPECT_EQ(store->count(), 600u);
    store->remove("A|app|0");
    EXPECT_EQ(store->count(), 599u);  // removing never trims

    // The removal above is still waiting for its delayed write, so the second store finds all 600
    // records in the file.
    auto fresh = reopen();
    ASSERT_EQ(fresh->count(), 600u);
    fresh->put("A|app|new", at(2000));
    EXPECT_EQ(fresh->count(), 512u);
    // Of 601 records 512 stay: the new one and the 511 youngest old ones. Their stamps fall from
    // 1000 as i rises, so 0 to 510 remain and 511 to 599 go.
    for (int i = 0; i < 600; ++i) {
        EXPECT_EQ(fresh->get("A|app|" + std::to_string(i)).has_value(), i < 511) << i;
    }
}

TEST_F(PlacementStoreTest, writesOnceTwoSecondsAfterTheFirstChange) {
    store->loadIfNeeded();
    // The puts come at 0 to 0.9 s and the loop ends at 1.0 s. The delay runs from the first put,
    // so later ones neither postpone the write nor cause another.
    for (int i = 0; i < 10; ++i) {
        store->put("A|app|" + std::to_string(i), at(i));
        queue.advance(0.1);
    }
    queue.advance(0.99);  // 1.99 s after the first put
    EXPECT_FALSE(fs::exists(file()));
    queue.advance(0.01);
    auto written = onDisk();
    ASSERT_TRUE(written);
    EXPECT_EQ(written->records.size(), 10u);

    // Nothing more is written: not by the passing of time, not by a flush or a removal that
    // changes nothing.
    fs::remove(file());
    // The file has just been deleted, so any write would bring it back and be seen. An absent key,
    // a signature without records and an empty signature all count as no change.
    store->remove("A|app|absent");
    store->removeConfig("B");
    store->removeConfig("");
    store->flushNow();
    queue.advance(30);
    EXPECT_FALSE(fs::exists(file()));

    // Takes out all ten records at once. This is a real change, so a new delay of 2 s begins:
    // nothing at 1.9 s, the write at 2.0 s.
    store->removeConfig("A");
    queue.advance(1.9);
    EXPECT_FALSE(fs::exists(file()));
    queue.advance(0.1);
    written = onDisk();
    ASSERT_TRUE(written);
    // An empty store is written as a document without records; the file is not deleted.
    EXPECT_TRUE(written->records.empty());
}

TEST_F(PlacementStoreTest, flushNowWritesPendingChangesAtOnce) {
    store->loadIfNeeded();
    store->put("A|app|x", at(1));
    store->flushNow();
    ASSERT_TRUE(onDisk());
    EXPECT_EQ(onDisk()->records.size(), 1u);
    // Without writing the empty map, the removed record would return at the next start.
    store->removeAll();  // even an empty map is written
    store->removeAll();
    queue.advance(2);
    ASSERT_TRUE(onDisk());
    EXPECT_TRUE(onDisk()->records.empty());
}

// A key belongs to a signature when it starts with the signature followed by a bar. Of these seven
// only the first two go: A+BC and A+B+C merely share the beginning, the plain A+B has no bar, and
// B|A+B|x|t has the match further in.
TEST_F(PlacementStoreTest, removeConfigTakesOnlyKeysOfThatSignature) {
    const std::vector<std::string> keys = {"A+B|x|t",   "A+B|y|",    "A+BC|x|t", "A+B",
                                           "A+B+C|x|t", "B|A+B|x|t", "A|x|t"};
    for (const auto& k : keys) store->put(k, at(1));
    store->removeConfig("A+B");
    for (const auto& k : keys) {
        EXPECT_EQ(store->get(k).has_value(), k.rfind("A+B|", 0) != 0) << k;
    }
}

TEST_F(PlacementStoreTest, unreadableFilesAreMovedAsideAndTheStoreStartsEmpty) {
    const std::vector<std::pair<const char*, std::string>> cases = {
        {"not JSON", "not json at all"},
        {"other version", R"({"version":2,"records":{}})"},
        {"empty", ""},
        {"torn", R"({"version":1,"records":{"A|app|x":{"displayUUID":"U1","rel":{"fx":0.1,)"},
        {"enormous",
         R"({"version":1,"records":{},"x":")" + std::string(PlacementCodec::maxDocumentBytes, ' ') + "\"}"},
    };
    for (const auto& [what, text] : cases) {
        fs::remove_all(dir);
        fs::create_directories(dir);
        // An earlier damaged file already holds the name. It is replaced, since the content
        // checked below must be that of the newest one.
        writeText(corrupt(), "an older corrupt file");
        writeText(file(), text);
        auto fresh = std::make_unique<PlacementStore>(dir, queue);
        fresh->loadIfNeeded();
        EXPECT_EQ(fresh->count(), 0u) << what;
        EXPECT_FALSE(fs::exists(file())) << what;
        EXPECT_EQ(readText(corrupt()), text) << what;

        fresh->loadIfNeeded();  // a second load does not touch the moved file
        // After the damaged file is set aside the store works normally again and writes a new
        // document under the usual name.
        fresh->put("A|app|x", at(3));
        fresh->flushNow();
        ASSERT_TRUE(onDisk()) << what;
        EXPECT_EQ(onDisk()->records.at("A|app|x"), at(3)) << what;
    }
}

TEST_F(PlacementStoreTest, aRefusedWriteKeepsTheChangesForTheNextWrite) {
    store->loadIfNeeded();
    store->put("A|app|old", at(1));
    store->flushNow();
    ASSERT_TRUE(onDisk());

    // Something occupying the temporary file's name makes every write fail until it is gone.
    const fs::path blocker = dir / PlacementStore::tempFileName;
    // The store writes to a temporary name first, so a folder there stops the write before the
    // real file is touched.
    fs::create_directory(blocker);
    store->put("A|app|new", at(2));
    // The delay runs out here, and the write is tried and fails.
    queue.advance(2);
    EXPECT_FALSE(onDisk()->records.contains("A|app|new"));  // old document still whole
    EXPECT_TRUE(store->get("A|app|new"));                   // memory still answers

    fs::remove(blocker);
    queue.advance(30);  // a failed write is not retried on its own
    EXPECT_FALSE(onDisk()->records.contains("A|app|new"));
    // The failed change is still marked as unsaved, so a flush without any new put writes it.
    store->flushNow();  // the flush at quit
    ASSERT_TRUE(onDisk());
    EXPECT_TRUE(onDisk()->records.contains("A|app|new"));
    EXPECT_FALSE(fs::exists(blocker));
}

TEST_F(PlacementStoreTest, answersFromMemoryWhenTheDirectoryCannotBeMade) {
    writeText(temp.path() / "plain-file", "x");
    // The parent of this directory is a plain file, so the folder cannot be created, whatever
    // rights the test runs with.
    PlacementStore stranded(temp.path() / "plain-file" / "Ostrel", queue);
    stranded.loadIfNeeded();
    stranded.put("A|app|x", at(1));
    stranded.put("A|app|y", at(2));
    stranded.remove("A|app|y");
    stranded.flushNow();
    queue.advance(5);
    EXPECT_EQ(stranded.get("A|app|x"), at(1));
    EXPECT_EQ(stranded.count(), 1u);
}

TEST_F(PlacementStoreTest, recordsThatCouldNeverBeWrittenAreNotStored) {
    store->loadIfNeeded();
    // Such a record must be turned away on its own: the codec refuses a whole file for one bad
    // entry, so keeping it in memory would block the saving of all others.
    store->put("A|app|nan", PlacementRecord{"U1", {std::nan(""), 0, 1, 1}, 1});
    store->put("A|app|\xff", at(1));
    EXPECT_FALSE(store->get("A|app|nan"));
    EXPECT_EQ(store->count(), 0u);
    store->put("A|app|fine", at(2));
    store->flushNow();
    ASSERT_TRUE(onDisk());
    EXPECT_EQ(onDisk()->records.size(), 1u);
}

TEST_F(PlacementStoreTest, aFileThatCannotBeReadIsMovedAsideNeverWrittenOver) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file the user cannot read";
    // A root-owned file in the user's own folder, as a `sudo` run leaves it.
    const std::string records = R"({"version":1,"records":{"A|app|x":{"displayUUID":"U1",)"
                                R"("rel":{"fx":0.1,"fy":0.2,"fw":0.5,"fh":0.6},"updatedAt":1}}})";
    fs::create_directories(dir);
    writeText(file(), records);
    ::chmod(file().c_str(), 0600);
    constexpr uid_t user = 65534;
    // Owning the folder is what lets the user rename a file in it that belongs to root; being able
    // to read that file is not needed for this.
    ASSERT_EQ(::chown(dir.c_str(), user, user), 0);
    ::chmod(temp.path().c_str(), 0711);
    // Giving up root cannot be undone, so it happens in a child process, and the test itself keeps
    // the rights to read the results.
    EXPECT_TRUE(test::succeedsInChild([&] {
        // The group is changed first, because after giving up the root user id the process may no
        // longer change its groups.
        if (::setresgid(user, user, user) != 0 || ::setresuid(user, user, user) != 0) return false;
        RecordingLog log;
        PlacementStore store(dir, queue, log);
        store.loadIfNeeded();
        store.put("A|app|y", at(2));
        store.flushNow();
        // Only the new record counts in memory, since none could be read from the old file.
        return store.count() == 1 && log.count("cannot be read (Permission denied); moved to") == 1;
    }));
    EXPECT_EQ(readText(corrupt()), records) << "every record is still there for the user";
    ASSERT_TRUE(onDisk());
    EXPECT_TRUE(onDisk()->records.contains("A|app|y"));
}

TEST_F(PlacementStoreTest, aFileThatCannotBeMovedAsideStaysAndChangesLiveInMemory) {
    RecordingLog log;
    // A file cannot be renamed onto a directory, so this folder at the reserved name makes the
    // move fail.
    fs::create_directories(corrupt());
    writeText(corrupt() / "older", "an earlier damaged file the user keeps");
    writeText(file(), R"({"version":1,"records":{"A|app|x":)");
    PlacementStore held(dir, queue, log);
    held.loadIfNeeded();
    held.put("A|app|y", at(2));
    // Both ways of writing are tried, the flush and then the delayed write; neither may replace a
    // file that could not be set aside.
    held.flushNow();
    queue.advance(5);
    EXPECT_EQ(readText(file()), R"({"version":1,"records":{"A|app|x":)") << "not written over";
    EXPECT_EQ(held.get("A|app|y"), at(2));
    EXPECT_EQ(log.linesStartingWith("placements: " + file().string() +
                                    " is not a placement document and could "
                                    "not be moved aside")
                  .size(),
              1u);
    EXPECT_EQ(log.count("not saved, kept in memory"), 1u) << "said once, not at every write";
}

TEST_F(PlacementStoreTest, aFolderAtTheFileNameIsSetAsideAndSaid) {
    RecordingLog log;
    // Unlike in the previous test the target name is free, so the folder can be moved and the name
    // is open for a regular file.
    fs::create_directories(file());
    PlacementStore store2(dir, queue, log);
    store2.loadIfNeeded();
    store2.put("A|app|x", at(1));
    store2.flushNow();
    EXPECT_TRUE(fs::is_directory(corrupt()));
    ASSERT_TRUE(onDisk());
    EXPECT_EQ(onDisk()->records.size(), 1u);
    EXPECT_EQ(log.count("is not a regular file; moved to"), 1u);
}

TEST_F(PlacementStoreTest, failedWritesAreSaidWhenTheyStartAndWhenTheyEnd) {
    RecordingLog log;
    PlacementStore store2(dir, queue, log);
    store2.loadIfNeeded();
    // The folder is given a child, so it is not empty and cannot be cleared away like a leftover
    // file or an empty folder.
    fs::create_directories(dir / PlacementStore::tempFileName / "x");  // blocks every write
    store2.put("A|app|x", at(1));
    store2.flushNow();
    // The second failure in a row adds no line to the log, hence the count of 1 below.
    store2.put("A|app|y", at(2));
    store2.flushNow();
    EXPECT_EQ(log.count("placements: not saved, kept in memory: could not create"), 1u);
    fs::remove_all(dir / PlacementStore::tempFileName);
    // This flush has no new put before it: the two earlier changes are still waiting, and their
    // success is what ends the failure and is logged.
    store2.flushNow();
    EXPECT_EQ(log.count("placements: saved again"), 1u);
}

TEST_F(PlacementStoreTest, aFullStoreOfLongTitlesIsReadBackWhole) {
    // Titles of control characters cost six bytes each in the file; uncut, 512 of them made a
    // file the next start refused.
    store->loadIfNeeded();
    // Uncut, each title would take 4096 times 6, or 24576 bytes, in the file, which makes over 12
    // million for 512 records.
    const std::string title(4096, '\x01');
    for (std::size_t i = 0; i < PlacementStore::maxRecords; ++i) {
        // All titles are equal and the app name comes before them, so keys cut at the end still
        // differ from one another.
        store->put("S|app" + std::to_string(i) + "|" + title, at(static_cast<double>(i)));
    }
    store->flushNow();
    EXPECT_LE(fs::file_size(file()), PlacementCodec::maxDocumentBytes);
    auto fresh = reopen();
    EXPECT_EQ(fresh->count(), PlacementStore::maxRecords);
    // The lookup is given the full key, so get has to shorten it in the same way as put did.
    EXPECT_EQ(fresh->get("S|app7|" + title), at(7)) << "a long key finds its record";
    EXPECT_FALSE(fs::exists(corrupt()));

    // The cut keeps whole characters and the cost as written.
    const std::string cut = PlacementStore::storedKey("S|app|" + std::string(2000, 'e') + "\u00e9\u00e9");
    // Each e costs one byte, so the cut can use the limit to the last byte.
    EXPECT_EQ(cut.size(), PlacementStore::maxKeyBytes);
    // The text has 1023 single bytes and one character of two, 1025 in all. Keeping only half of
    // that character would leave invalid UTF-8, so it is dropped whole.
    const std::string multibyte = PlacementStore::storedKey(std::string(1023, 'a') + "\u00e9");
    EXPECT_EQ(multibyte, std::string(1023, 'a')) << "no half character";
    // A key within the limit comes back unchanged.
    EXPECT_EQ(PlacementStore::storedKey("S|app|short"), "S|app|short");
}

TEST(PlacementStoreConversions, relativeAndAbsolute) {
    // Fractions are shares of the second rectangle's size, so a width or height of 0 gives no
    // result instead of a division by zero.
    EXPECT_FALSE(PlacementStore::relative(Rect(0, 0, 10, 10), Rect(0, 0, 0, 800)));
    EXPECT_FALSE(PlacementStore::relative(Rect(0, 0, 10, 10), Rect(0, 0, 800, 0)));
    EXPECT_FALSE(PlacementStore::relative(Rect(std::nan(""), 0, 10, 10), Rect(0, 0, 800, 600)));
    // The position counts from the corner of the outer rectangle: (300 - 100) / 1000 is 0.2 and
    // (125 - 25) / 800 is 0.125; the size gives 500 / 1000 and 300 / 800.
    EXPECT_EQ(PlacementStore::relative(Rect(300, 125, 500, 300), Rect(100, 25, 1000, 800)),
              (RelFrame{0.2, 0.125, 0.5, 0.375}));
    // A window reaching beyond the area keeps its true fractions, -0.1 and 1.2; limiting happens
    // only on the way back.
    EXPECT_EQ(PlacementStore::relative(Rect(-100, 0, 1200, 800), Rect(0, 0, 1000, 800)),
              (RelFrame{-0.1, 0, 1.2, 1}));

    struct Case {
        RelFrame rel;
        Rect in;
        Rect expected;
    };
    // The result is fitted into the area. In the first row x would be 900 with a width of 500, so
    // it moves back to 500. In the second the width of 2000 is cut to 1000 and x becomes 0. The
    // third is pulled in to the corner at 100, 25. In the fourth the sizes 0 and 0.08 are raised
    // to 1. The last reverses the first successful conversion above.
    const std::vector<Case> cases = {
        {{0.9, 0, 0.5, 0.5}, Rect(0, 0, 1000, 800), Rect(500, 0, 500, 400)},
        {{0.3, 0.2, 2, 0.5}, Rect(0, 0, 1000, 800), Rect(0, 160, 1000, 400)},
        {{-0.5, -0.5, 0.25, 0.25}, Rect(100, 25, 1000, 800), Rect(100, 25, 250, 200)},
        {{0.5, 0.5, 0, 0.0001}, Rect(0, 0, 1000, 800), Rect(500, 400, 1, 1)},
        {{0.2, 0.125, 0.5, 0.375}, Rect(100, 25, 1000, 800), Rect(300, 125, 500, 300)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PlacementStore::absolute(c.rel, c.in), c.expected) << c.rel.fx << "," << c.rel.fy;
    }
}

}  // namespace
}  // namespace ostrel
