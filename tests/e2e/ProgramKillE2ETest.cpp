// The real program killed (SIGKILL) at random moments while the user keeps giving windows frames
// of their own, again and again. After every kill the placement file is one whole document, the
// old or a newer one, and nothing that was already on disk before the kill is lost; the next
// start reads it without setting it aside. Rounds and parallel desktops come from
// OSTREL_E2E_KILLS (default 200) and OSTREL_E2E_KILL_DESKTOPS (default 8).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <random>
#include <thread>

#include "HostileClient.h"
#include "RunningProgram.h"
#include "XFixture.h"
#include "placement/PlacementCodec.h"

namespace ostrel::e2e {
namespace {

int fromEnvironment(const char* name, int fallback) {
    const char* v = std::getenv(name);
    if (!v || !*v) return fallback;
    const int n = std::atoi(v);
    return n > 0 ? n : fallback;
}

struct Figures {
    std::atomic<int> kills{0};
    std::atomic<int> torn{0};
    std::atomic<int> lost{0};
    std::atomic<int> drags{0};
    std::atomic<int> remembered{0};
    std::atomic<int> documentsRead{0};
    std::atomic<int> newDocuments{0};
};

// Every record of `acknowledged` is in `now`, at least as recent.
int lostRecords(const PlacementFileV1& acknowledged, const PlacementFileV1& now, std::string& which) {
    int lost = 0;
    for (const auto& [key, record] : acknowledged.records) {
        auto it = now.records.find(key);
        if (it == now.records.end() || it->second.updatedAt < record.updatedAt) {
            ++lost;
            which = key;
        }
    }
    return lost;
}

// One desktop's share of the rounds.
void killRounds(int rounds, unsigned seed, Figures& figures) {
    XDesktop desk({.wm = WindowManager::openbox});
    ASSERT_TRUE(desk.ready()) << desk.failure();
    std::mt19937 rng(seed);
    auto uniform = [&](double a, double b) { return std::uniform_real_distribution<double>(a, b)(rng); };

    // Several windows of one application, so that each title is a placement of its own.
    std::vector<xcb_window_t> windows;
    for (int i = 0; i < 3; ++i) {
        HelperWindow spec;
        spec.title = "document " + std::to_string(i);
        spec.windowClass = "OstrelKill";
        spec.rect = Rect(100 + 60 * i, 100 + 40 * i, 500, 380);
        windows.push_back(desk.createWindow(spec));
    }

    RunningProgram program(desk);
    const auto placements = program.placementsPath();
    const auto corrupt = program.dataFolder() / "placements.corrupt.json";
    std::optional<PlacementFileV1> acknowledged;
    std::string lastText;

    // Reads the file as it is now; false when it is there but not a whole document.
    auto observe = [&]() -> bool {
        auto text = readWhole(placements);
        if (!text) return true;
        ++figures.documentsRead;
        auto file = PlacementCodec::decode(*text);
        if (!file) return false;
        if (*text != lastText) ++figures.newDocuments;
        lastText = *text;
        std::string which;
        if (acknowledged && lostRecords(*acknowledged, *file, which) > 0) {
            ++figures.lost;
            ADD_FAILURE() << "an earlier document had " << which << "; now: " << *text;
        }
        acknowledged = std::move(file);
        return true;
    };

    // Retitled every round, so that each round's frames are placements the program has not
    // seen yet: it records them instead of restoring older ones.
    HostileClient titles(desk.display());
    ASSERT_TRUE(titles.connected());

    for (int round = 0; round < rounds; ++round) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", round " + std::to_string(round));
        for (std::size_t i = 0; i < windows.size(); ++i)
            titles.setTitle(windows[i],
                            "document " + std::to_string(i) + " of round " + std::to_string(round));
        titles.sync();
        ASSERT_TRUE(program.start()) << program.output();
        using Clock = std::chrono::steady_clock;
        auto after = [](double seconds) {
            return Clock::now() +
                   std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        };
        // A quarter of the kills come early, while the program starts and reads the file; the
        // others around the delayed write that follows the round's first remembered frame.
        const bool early = uniform(0, 1) < 0.25;
        std::optional<Clock::time_point> killAt;
        if (early)
            killAt = after(uniform(0.05, 1.0));
        else
            eventually([&] { return program.count("apply \"") >= 1; }, 2);  // its first tick is done
        const auto giveUp = after(8);
        // More frames while the time to the kill allows one (a drag and its tick take about one second).
        auto roomForADrag = [&] {
            return killAt ? *killAt - Clock::now() > std::chrono::milliseconds(1200) : Clock::now() < giveUp;
        };
        while (roomForADrag()) {
            const xcb_window_t w =
                windows[std::uniform_int_distribution<std::size_t>(0, windows.size() - 1)(rng)];
            const int before = program.count("remember(custom)");
            // Frames of the user's own: away from the full work area and from every half and quarter.
            dragAsUser(desk, w,
                       Rect(std::round(uniform(40, 700)), std::round(uniform(40, 500)),
                            std::round(uniform(400, 800)), std::round(uniform(300, 450))));
            ++figures.drags;
            // The program takes it up at its next tick, with the button released.
            const bool taken = eventually([&] { return program.count("remember(custom)") > before; }, 1.5);
            if (taken && !killAt) killAt = after(uniform(1.2, 2.8));
            if (!observe()) {
                ++figures.torn;
                ADD_FAILURE() << "torn while running: " << readWhole(placements).value_or("");
            }
        }
        if (killAt) std::this_thread::sleep_until(*killAt);
        program.kill();
        figures.remembered += program.count("remember(custom)");
        if (std::getenv("OSTREL_E2E_KILL_SHOW_LOG"))
            std::cerr << "--- round " << round << "\n" << program.log();
        ++figures.kills;
        if (!observe()) {
            ++figures.torn;
            ADD_FAILURE() << "torn by the kill: " << readWhole(placements).value_or("");
        }
        EXPECT_FALSE(std::filesystem::exists(corrupt)) << "a start set the placement file aside";
    }
    // The program starts on what the last kill left, reads it as it is, and ends cleanly when a
    // session ends it.
    ASSERT_TRUE(program.start()) << program.output();
    ASSERT_TRUE(program.sync());
    EXPECT_EQ(program.stop(), 0) << program.output();
    EXPECT_TRUE(observe()) << "torn after a clean end: " << readWhole(placements).value_or("");
    EXPECT_FALSE(std::filesystem::exists(corrupt)) << "a start set the placement file aside";
    // The file keeps its private mode through every rewrite.
    struct stat st {};
    if (::stat(placements.c_str(), &st) == 0) {
        EXPECT_EQ(st.st_mode & 0777, 0600u);
    }
}

TEST(ProgramKill, KilledAtRandomWhilePlacementsChangeLosesNothingWritten) {
    const int rounds = fromEnvironment("OSTREL_E2E_KILLS", 200);
    const int desktops = std::min(rounds, fromEnvironment("OSTREL_E2E_KILL_DESKTOPS", 8));
    const unsigned seed = std::random_device{}();
    Figures figures;
    std::vector<std::thread> workers;
    for (int d = 0; d < desktops; ++d) {
        const int share = rounds / desktops + (d < rounds % desktops ? 1 : 0);
        workers.emplace_back([share, s = seed + d, &figures] { killRounds(share, s, figures); });
    }
    for (auto& t : workers) t.join();

    EXPECT_EQ(figures.kills.load(), rounds);
    EXPECT_EQ(figures.torn.load(), 0);
    EXPECT_EQ(figures.lost.load(), 0);
    EXPECT_GT(figures.newDocuments.load(), 0) << "the program never wrote: the test proves nothing";
    std::cout << "[ figures  ] seed " << seed << ": " << figures.kills << " kills survived on " << desktops
              << " desktops, " << figures.drags << " frames given by hand (" << figures.remembered
              << " remembered), " << figures.documentsRead << " reads of the file (" << figures.newDocuments
              << " new documents), " << figures.torn << " torn, " << figures.lost
              << " acknowledged placements lost\n";
}

}  // namespace
}  // namespace ostrel::e2e
