// XDG folders, system information, the single-instance lock and the signal watcher.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <csignal>
#include <map>
#include <mutex>

#include <sys/wait.h>
#include <unistd.h>

#include "platform/linux/AsioSerialQueue.h"
#include "platform/linux/LinuxSystemInfo.h"
#include "platform/linux/SignalWatcher.h"
#include "platform/linux/SingleInstanceLock.h"
#include "platform/linux/XdgLocations.h"
#include "support/TempDir.h"

using namespace ostrel;
using test::TempDir;

namespace {

XdgLocations locationsWith(std::map<std::string, std::string> env) {
    // The map is captured by value because the parameter is gone once this function returns, while
    // the lookup lives on in the returned object. A missing key gives nothing, which keeps an
    // unset variable distinct from one set to an empty string.
    return XdgLocations([env](const char* name) -> std::optional<std::string> {
        auto it = env.find(name);
        if (it == env.end()) return std::nullopt;
        return it->second;
    });
}

TEST(XdgLocationsTest, variablesThatAreUnsetEmptyOrRelativeGiveTheDefaults) {
    // The XDG rules accept absolute paths only, so "./x" is ignored just like an empty value.
    for (const std::string value : {"", "relative/path", "./x"}) {
        auto xdg = locationsWith({{"HOME", "/home/ann"},
                                  {"XDG_DATA_HOME", value},
                                  {"XDG_CONFIG_HOME", value},
                                  {"XDG_RUNTIME_DIR", value}});
        EXPECT_EQ(xdg.applicationSupportDirectory(), "/home/ann/.local/share") << value;
        EXPECT_EQ(xdg.configDirectory(), "/home/ann/.config") << value;
        // Unlike the data and config folders, the runtime folder has no default under the home
        // folder, so a rejected value leaves nothing.
        EXPECT_EQ(xdg.runtimeDirectory(), std::nullopt) << value;
    }
    auto unset = locationsWith({{"HOME", "/home/ann"}});
    EXPECT_EQ(unset.configDirectory(), "/home/ann/.config");
    auto set = locationsWith({{"HOME", "/home/ann"},
                              {"XDG_DATA_HOME", "/data"},
                              {"XDG_CONFIG_HOME", "/cfg"},
                              {"XDG_RUNTIME_DIR", "/run/user/1000"}});
    EXPECT_EQ(set.applicationSupportDirectory(), "/data");
    EXPECT_EQ(set.configDirectory(), "/cfg");
    EXPECT_EQ(set.runtimeDirectory(), "/run/user/1000");
    // Without HOME the folder has to come from somewhere other than the environment; only its
    // being absolute can be checked, as it depends on the account running the test.
    auto noHome = locationsWith({});
    EXPECT_TRUE(noHome.homeDirectory().is_absolute()) << "the account's home folder";
}

TEST(LinuxSystemInfoTest, localeIdentifiers) {
    // Everything from the first "." or "@" is dropped: "pt_BR.utf8@x" becomes "pt_BR". "C.UTF-8"
    // is thereby treated as "C", which like "POSIX" and an empty name maps to "en_US_POSIX".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"en_US.UTF-8", "en_US"}, {"de_DE@euro", "de_DE"},  {"pt_BR.utf8@x", "pt_BR"},  {"fr", "fr"},
        {"C", "en_US_POSIX"},     {"POSIX", "en_US_POSIX"}, {"C.UTF-8", "en_US_POSIX"}, {"", "en_US_POSIX"},
    };
    for (const auto& [name, id] : cases) EXPECT_EQ(LinuxSystemInfo::localeIdentifierFrom(name), id) << name;
}

TEST(LinuxSystemInfoTest, prettyNameUndoesShellQuoting) {
    // The escaped case reads "Say \"hi\" \$5" in the file, and each backslash goes while the
    // character after it stays. In the first case the NAME line must not be taken for PRETTY_NAME,
    // and a text without that key gives nothing, not an empty name.
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"NAME=\"Debian\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n",
         "Debian GNU/Linux 12 (bookworm)"},
        {"PRETTY_NAME='Arch Linux'\n", "Arch Linux"},
        {"PRETTY_NAME=Plain\n", "Plain"},
        {"PRETTY_NAME=\"Say \\\"hi\\\" \\$5\"\n", "Say \"hi\" $5"},
        {"NAME=x\n", std::nullopt},
    };
    for (const auto& [text, name] : cases) EXPECT_EQ(LinuxSystemInfo::prettyName(text), name) << text;
}

TEST(LinuxSystemInfoTest, readsItsSourcesOnce) {
    TempDir temp;
    test::writeText(temp.path() / "os-release", "PRETTY_NAME=\"Test OS 1\"\n");
    test::writeText(temp.path() / "product_name", "Precision 5570\n");
    LinuxSystemInfo::Sources sources{temp.path() / "os-release", temp.path() / "none",
                                     temp.path() / "product_name", "sv_SE.UTF-8"};
    LinuxSystemInfo info({"com.kelvane.ostrel", "0.1.0", ""}, sources);
    EXPECT_EQ(info.bundleIdentifier(), "com.kelvane.ostrel");
    EXPECT_EQ(info.shortVersionString(), "0.1.0");
    // The empty third value given above counts as absent.
    EXPECT_EQ(info.bundleVersion(), std::nullopt);
    EXPECT_EQ(info.localeIdentifier(), "sv_SE");
    EXPECT_EQ(info.osName(), "Linux");
    // rfind with position 0 tests for a prefix. What follows "(Linux " depends on the machine, so
    // it is only printed on failure.
    EXPECT_EQ(info.osVersionString().rfind("Test OS 1 (Linux ", 0), 0u) << info.osVersionString();
    // The line break at the end of the file is not part of the model.
    EXPECT_EQ(info.hardwareModel(), "Precision 5570");

    // With none of the files present, the name before the parenthesis falls back to plain "Linux",
    // the model is an empty string and the identifier is nothing; construction still succeeds.
    LinuxSystemInfo missing({}, {temp.path() / "none", temp.path() / "none", temp.path() / "none", "C"});
    EXPECT_EQ(missing.hardwareModel(), "");
    EXPECT_EQ(missing.osVersionString().rfind("Linux (Linux ", 0), 0u) << missing.osVersionString();
    EXPECT_EQ(missing.bundleIdentifier(), std::nullopt);
}

TEST(SingleInstanceLockTest, secondHolderIsTurnedAwayUntilTheFirstIsGone) {
    TempDir temp;
    const auto file = temp.path() / "ostrel.lock";
    {
        SingleInstanceLock first(file);
        EXPECT_EQ(first.outcome(), SingleInstanceLock::Outcome::acquired);
        EXPECT_EQ(test::modeOf(file), 0600u);
        // Another process, as a second copy of the program would be.
        const pid_t child = ::fork();
        // The child reports through its exit code alone. _exit skips destructors and exit
        // handlers, so the child does not clean up objects it inherited from the parent, such as
        // the temporary folder.
        if (child == 0) {
            SingleInstanceLock second(file);
            ::_exit(second.outcome() == SingleInstanceLock::Outcome::heldByAnother ? 0 : 1);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        // WIFEXITED comes first because a child ended by a signal has no meaningful exit status.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    // Leaving the block destroyed the first holder, and that alone must free the lock for the next
    // one.
    SingleInstanceLock again(file);
    EXPECT_EQ(again.outcome(), SingleInstanceLock::Outcome::acquired);

    // The parent folder does not exist, so the lock file cannot be created. That is reported apart
    // from heldByAnother and comes with an error text.
    SingleInstanceLock nowhere(temp.path() / "missing" / "ostrel.lock");
    EXPECT_EQ(nowhere.outcome(), SingleInstanceLock::Outcome::unavailable);
    EXPECT_FALSE(nowhere.error().empty());
}

TEST(SingleInstanceLockTest, oneLockPerHomeAndDisplayWhateverTheRuntimeAndConfigFolders) {
    // A start from the desktop session and one from ssh, su or cron (no XDG_RUNTIME_DIR, another
    // XDG_CONFIG_HOME) must meet at the same lock.
    TempDir temp;
    const std::string home = temp.path().string();
    auto session = locationsWith(
        {{"HOME", home}, {"XDG_RUNTIME_DIR", home + "/runtime"}, {"XDG_CONFIG_HOME", home + "/config"}});
    auto ssh = locationsWith({{"HOME", home}});
    const auto display0 = SingleInstanceLock::sessionName(std::string(":0"), std::nullopt);
    // The test never creates .config/ostrel itself, so the mode check below relies on this call
    // making the folder, open to its owner only.
    const auto lock = SingleInstanceLock::defaultLockFile(session, display0);
    EXPECT_EQ(SingleInstanceLock::defaultLockFile(ssh, display0), lock);
    // The session's XDG_CONFIG_HOME points to home/config, yet the lock lies under .config: the
    // path follows HOME alone.
    EXPECT_EQ(lock.parent_path(), temp.path() / ".config" / "ostrel");
    EXPECT_EQ(test::modeOf(lock.parent_path()), 0700u);

    // The flag tells whether the display must share the name of ":0". The screen number after the
    // dot does not matter, and "unix:" and "unix/:" are other spellings of the local display;
    // another display number or another host is a different session.
    const std::vector<std::pair<std::string, bool>> displays = {
        {":0.0", true}, {"unix:0", true}, {"unix/:0.1", true}, {":1", false}, {"remote:0", false}};
    for (const auto& [display, same] : displays) {
        EXPECT_EQ(SingleInstanceLock::sessionName(display, std::nullopt) == display0, same) << display;
    }
    const auto wayland = SingleInstanceLock::sessionName(std::nullopt, std::string("wayland-0"));
    EXPECT_NE(wayland, display0);
    // The session name helps form the lock's path, so a slash from the environment must not
    // survive in it.
    EXPECT_EQ(SingleInstanceLock::sessionName(std::nullopt, std::string("../../x")).find('/'),
              std::string::npos);
    // With neither kind of display there is still a fixed name, so such starts share one lock.
    EXPECT_EQ(SingleInstanceLock::sessionName(std::nullopt, std::nullopt), "none");

    // The same lock turns a second start away, in another process as a second copy would be.
    SingleInstanceLock first(lock);
    ASSERT_EQ(first.outcome(), SingleInstanceLock::Outcome::acquired);
    const pid_t child = ::fork();
    if (child == 0) {
        // The child works out the path again from the ssh environment, so this covers the path and
        // the locking together.
        SingleInstanceLock second(SingleInstanceLock::defaultLockFile(ssh, display0));
        ::_exit(second.outcome() == SingleInstanceLock::Outcome::heldByAnother ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(SignalWatcherTest, eachSignalBecomesATaskOnTheQueue) {
    // The queue, mutex, condition and vector are declared before the watcher because its handler
    // refers to them; they are destroyed after it.
    AsioSerialQueue queue("test.signals");
    std::mutex lock;
    std::condition_variable seen;
    std::vector<int> received;
    {
        SignalWatcher watcher(queue, [&](int number) {
            std::lock_guard guard(lock);
            // The handler runs as an ordinary task and not in signal context, which is what allows
            // it to lock a mutex and grow a vector.
            EXPECT_TRUE(queue.isCurrent());
            received.push_back(number);
            seen.notify_all();
        });
        // This has to stop the test before any signal is sent: with the default disposition,
        // SIGTERM would end the whole test process.
        ASSERT_TRUE(watcher.isActive());
        for (int number : {SIGTERM, SIGINT, SIGHUP}) ::kill(::getpid(), number);
        std::unique_lock guard(lock);
        // The predicate counts signals that arrived before the wait started, so none of the three
        // can be missed.
        ASSERT_TRUE(seen.wait_for(guard, std::chrono::seconds(20), [&] { return received.size() == 3; }))
            << "received " << received.size();
    }
    // Different pending signals need not be delivered in the order they were sent, so both lists
    // are sorted before they are compared.
    std::sort(received.begin(), received.end());
    std::vector<int> expected{SIGTERM, SIGINT, SIGHUP};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(received, expected);
    // The previous (default) disposition is back once the watcher is gone.
    struct sigaction current {};
    ::sigaction(SIGTERM, nullptr, &current);
    EXPECT_EQ(current.sa_handler, SIG_DFL);
}

}  // namespace
