// A writer killed at any moment leaves the placement file as one whole document.
#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "WriterPattern.h"
#include "placement/PlacementCodec.h"
#include "placement/PlacementStore.h"
#include "platform/sim/ManualClock.h"
#include "platform/sim/ManualQueue.h"
#include "support/TempDir.h"

namespace ostrel {
namespace {

namespace fs = std::filesystem;
using test::readText;
using test::TempDir;

// Starts the writer on `dir` with its standard output on a pipe; returns the pid and read end.
std::pair<pid_t, int> startWriter(const fs::path& dir, const fs::path& home) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {-1, -1};
    const std::string writer = PLACEMENT_WRITER;
    const std::string dirArg = dir.string();
    const std::string homeVar = "HOME=" + home.string();
    const std::string dataVar = "XDG_DATA_HOME=" + (home / "data").string();
    const std::string configVar = "XDG_CONFIG_HOME=" + (home / "config").string();
    std::vector<char*> args = {const_cast<char*>(writer.c_str()), const_cast<char*>(dirArg.c_str()), nullptr};
    std::vector<char*> env = {const_cast<char*>(homeVar.c_str()), const_cast<char*>(dataVar.c_str()),
                              const_cast<char*>(configVar.c_str()), nullptr};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(fds[1], STDOUT_FILENO);
        ::execve(args[0], args.data(), env.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    return {pid, fds[0]};
}

// Number of completed writes reported, up to `wanted`; fewer only when the writer went away.
int awaitWrites(int fd, int wanted) {
    int seen = 0;
    char buffer[1];
    while (seen < wanted) {
        const ssize_t n = ::read(fd, buffer, 1);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        ++seen;
    }
    return seen;
}

TEST(PlacementCrash, aKilledWriterLeavesTheWholeOldOrNewDocument) {
    TempDir temp;
    ASSERT_FALSE(temp.path().empty());
    const fs::path dir = temp.path() / "Ostrel";
    const unsigned seed = std::random_device{}();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 rng(seed);

    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        auto [pid, out] = startWriter(dir, temp.path());
        ASSERT_GT(pid, 0);
        // Let it finish a few writes, then kill it somewhere inside a later one.
        const int wanted = std::uniform_int_distribution<int>(1, 6)(rng);
        const int seen = awaitWrites(out, wanted);
        std::this_thread::sleep_for(
            std::chrono::microseconds(std::uniform_int_distribution<int>(0, 3000)(rng)));
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::close(out);
        ASSERT_EQ(seen, wanted) << "writer stopped on its own, status " << status;
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "status " << status;

        auto text = readText(dir / PlacementStore::fileName);
        ASSERT_TRUE(text);
        auto file = PlacementCodec::decode(*text);
        ASSERT_TRUE(file) << "torn document of " << text->size() << " bytes";
        ASSERT_FALSE(file->records.empty());
        const double generation = file->records.begin()->second.updatedAt;
        // Every write reported finished before the kill is on disk: the document is that one or
        // a later one.
        ASSERT_GE(generation, static_cast<double>(seen)) << "an acknowledged write was lost";
        ASSERT_EQ(file->records.size(), WriterPattern::recordsIn(static_cast<std::uint64_t>(generation)));
        for (std::size_t i = 0; i < file->records.size(); ++i) {
            auto it = file->records.find(WriterPattern::key(i));
            ASSERT_NE(it, file->records.end()) << i;
            ASSERT_EQ(it->second.updatedAt, generation) << i;
        }
        ASSERT_FALSE(fs::exists(dir / PlacementStore::corruptFileName));
    }

    // And the next start reads it.
    ManualClock clock;
    ManualQueue queue(clock);
    PlacementStore store(dir, queue);
    store.loadIfNeeded();
    EXPECT_GT(store.count(), 0u);
    EXPECT_FALSE(fs::exists(dir / PlacementStore::corruptFileName));
}

}  // namespace
}  // namespace ostrel
