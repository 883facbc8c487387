// The diagnostic log file: lines in call order, exactly as given, and never through a planted file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "diagnostics/Diag.h"
#include "platform/linux/AsioSerialQueue.h"
#include "support/TempDir.h"

using namespace ostrel;
namespace fs = std::filesystem;

namespace {

// Checks the lines Diag writes, how it empties and bounds its file, and which files it refuses to
// use. log() hands its line to a serial queue, so a test waits with flush(), an empty job that
// runs after everything queued before it, and then reads the file from disk. reset() needs no such
// wait, because the file is already emptied when it returns. Each test gets its own temporary
// folder, so files planted or left by one do not reach another.
std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

struct DiagTest : ::testing::Test {
    test::TempDir temp;
    fs::path dir = temp.path();
    fs::path path = dir / "diag.log";
    AsioSerialQueue queue{"ostrel.test.diag"};
    Diag diag{path, queue};

    // Runs before any member is destroyed. The members go in reverse order, diag first, so lines
    // still queued must be finished while diag and the folder exist.
    ~DiagTest() override {
        queue.sync([] {});
    }
    // Every line logged so far has been written once this returns.
    void flush() {
        queue.sync([] {});
    }
};

// The text is not altered or escaped: an empty message gives a blank line, and one with a line
// feed inside takes up two lines.
TEST_F(DiagTest, WritesEachMessageAsOneLineInCallOrder) {
    diag.log("a");
    diag.log("b");
    diag.log("");
    diag.log("apply \"Notes\" Δw=4.0 (0.0,25.0 1440.0×875.0)");
    diag.log("two\nlines");
    flush();
    EXPECT_EQ(contents(path), "a\nb\n\napply \"Notes\" Δw=4.0 (0.0,25.0 1440.0×875.0)\ntwo\nlines\n");
    EXPECT_EQ(contents(path).find("\xCE\x94w=4.0"), std::string("a\nb\n\napply \"Notes\" ").size())
        << "Δ is written as its UTF-8 bytes";
}

TEST_F(DiagTest, CreatesTheFileOnlyForItsOwner) {
    diag.log("x");
    flush();
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: read and write for the owner,
    // nothing for others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(DiagTest, ResetEmptiesInPlaceAfterEarlierLinesWhetherOrNotTheFileExisted) {
    // There is no file yet, so this reset has to create it.
    diag.reset();
    ASSERT_TRUE(fs::exists(path));
    EXPECT_EQ(fs::file_size(path), 0u);

    diag.log("before");
    struct stat before {};
    ::stat(path.c_str(), &before);
    diag.reset();  // no flush first: the reset waits for the line, then empties the file
    EXPECT_EQ(contents(path), "");
    struct stat after {};
    ::stat(path.c_str(), &after);
    // The same inode means that a reader holding the file open still sees the lines that follow.
    EXPECT_EQ(before.st_ino, after.st_ino) << "emptied in place, not replaced";

    diag.log("after");
    flush();
    EXPECT_EQ(contents(path), "after\n");
}

TEST_F(DiagTest, RecreatesAFileDeletedWhileRunning) {
    diag.log("first");
    flush();
    fs::remove(path);
    // The line must go to a new file at the path; written to the deleted one, it would be lost.
    diag.log("second");
    flush();
    EXPECT_EQ(contents(path), "second\n");
}

// Lines of the two threads may mix in any order, but each thread's own numbers must rise without a
// gap from 0 to 1999.
TEST_F(DiagTest, LinesFromTwoThreadsStayWhole) {
    constexpr int perThread = 2000;
    auto writer = [&](char tag) {
        for (int i = 0; i < perThread; ++i) diag.log(std::string(40, tag) + " " + std::to_string(i));
    };
    std::thread t1(writer, 'x');
    std::thread t2(writer, 'y');
    t1.join();
    t2.join();
    flush();

    std::istringstream in(contents(path));
    std::string line;
    int next[2] = {0, 0};
    int total = 0;
    while (std::getline(in, line)) {
        ++total;
        // The shortest line has 42 characters: 40 tags, a space and one digit.
        ASSERT_GT(line.size(), 41u) << "cut line: " << line;
        const char tag = line[0];
        ASSERT_TRUE(tag == 'x' || tag == 'y') << line;
        const int who = tag == 'x' ? 0 : 1;
        // Rebuilds the full line expected next from this thread, so a cut, mixed, repeated or
        // missing line fails here.
        ASSERT_EQ(line, std::string(40, tag) + " " + std::to_string(next[who])) << "cut or out of order";
        ++next[who];
    }
    EXPECT_EQ(total, 2 * perThread);
}

// What an attacker can put at the fixed name before the program starts.
TEST_F(DiagTest, NeverWritesThroughAPlantedFile) {
    const fs::path victim = dir / "victim";
    const std::string original = "precious\n";
    struct Case {
        const char* name;
        std::function<void()> plant;
        // False where nothing creates the victim; for the dangling link it shows that no file was
        // created through the link.
        bool victimExistsAfter;
    };
    const std::vector<Case> cases = {
        {"symbolic link to a file",
         [&] {
             writeFile(victim, original);
             fs::create_symlink(victim, path);
         },
         true},
        {"dangling symbolic link", [&] { fs::create_symlink(victim, path); }, false},
        {"hard link to a file",
         [&] {
             writeFile(victim, original);
             fs::create_hard_link(victim, path);
         },
         true},
        {"FIFO", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the link or FIFO of the previous case, not a link's target, which is why the
        // victim is removed separately. A missing file is no error.
        fs::remove(path);
        fs::remove(victim);
        c.plant();
        // symlink_status does not follow the link, so the comparison below sees the planted entry
        // itself.
        const auto kind = fs::symlink_status(path).type();

        diag.log("injected");
        flush();
        diag.reset();

        EXPECT_EQ(fs::symlink_status(path).type(), kind) << "the planted file was replaced";
        EXPECT_EQ(fs::exists(victim), c.victimExistsAfter);
        if (c.victimExistsAfter) {
            EXPECT_EQ(contents(victim), original);
        }
    }
}

TEST_F(DiagTest, RefusesAFileOwnedBySomeoneElse) {
    // Root could write to the file whatever its permissions, so the refusal has to come from the
    // owner check.
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to give the file away";
    writeFile(path, "theirs\n");
    ASSERT_EQ(::chown(path.c_str(), 65534, 65534), 0);
    diag.log("ours");
    flush();
    diag.reset();
    EXPECT_EQ(contents(path), "theirs\n");
}

}  // namespace

namespace {

TEST_F(DiagTest, StartsOverPastItsSizeBoundAndSaysSoInItsFirstLine) {
    AsioSerialQueue smallQueue{"ostrel.test.diag.small"};
    const auto small = dir / "small.log";
    Diag bounded(small, smallQueue, 1000);
    const std::string line(49, 'x');  // 50 bytes with its line feed
    // A hundred lines of 50 bytes come to about 5000, five times the bound, so the file starts
    // over more than once. The last line ends in "!" to tell it from the rest.
    for (int i = 0; i < 100; ++i) bounded.log(line + (i == 99 ? "!" : ""));
    smallQueue.sync([] {});
    const auto text = contents(small);
    EXPECT_LE(text.size(), 1000u);
    // The bound of 1000 bytes is less than one KiB, so the notice says 0.
    EXPECT_EQ(text.rfind("ostrel: the log reached 0 KiB and started over", 0), 0u) << text.substr(0, 120);
    EXPECT_NE(text.find(line + "!\n"), std::string::npos) << "the newest line is kept";
    const auto lines = std::count(text.begin(), text.end(), '\n');
    EXPECT_GT(lines, 5) << "it starts over rather than keeping only the last line";
}

TEST_F(DiagTest, SaysWhyAFileCannotBeItsLog) {
    // Asking has an effect: the missing file exists afterwards, which the next check relies on.
    EXPECT_EQ(Diag::refusal(path), std::nullopt) << "a missing file is created and used";
    EXPECT_TRUE(fs::exists(path));
    fs::create_directory(dir / "folder");
    EXPECT_NE(Diag::refusal(dir / "folder"), std::nullopt);
    // The target is the file just accepted, so the refusal is about the link alone.
    fs::create_symlink(path, dir / "link");
    EXPECT_NE(Diag::refusal(dir / "link")->find("symbolic link"), std::string::npos);
    if (::geteuid() == 0) {
        writeFile(dir / "theirs", "x");
        ASSERT_EQ(::chown((dir / "theirs").c_str(), 65534, 65534), 0);
        EXPECT_NE(Diag::refusal(dir / "theirs")->find("another account"), std::string::npos);
    }
}

}  // namespace
