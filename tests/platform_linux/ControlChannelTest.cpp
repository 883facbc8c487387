// The control channel end to end in one process: a server on a temporary runtime folder, the
// client and the command layer, and the checks that keep other users and odd peers out.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <future>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "app/ControlCommands.h"
#include "platform/linux/AsioSerialQueue.h"
#include "platform/linux/ControlClient.h"
#include "platform/linux/ControlServer.h"
#include "platform/linux/ControlSocket.h"
#include "support/TempDir.h"

using namespace ostrel;
using test::modeOf;
using test::TempDir;

namespace {

// Records the commands that reach it; called on the queue's thread, read by the test's.
class FakeTarget : public ControlTarget {
public:
    void pause() override { record("pause"); }
    void resume() override { record("resume"); }
    void maximizeAll() override { record("maximizeAll"); }
    // Not journaled, unlike most calls here, so a status request leaves calls() unchanged and the
    // tables can expect an empty list for it.
    StatusReport status() override {
        std::lock_guard lock(mutex);
        return report;
    }
    void quit() override { record("quit"); }
    bool openPreferences() override {
        record("preferences");
        return true;
    }
    // The answer depends on the kind alone: true for a boolean, 2.5 for everything else. That is
    // why a list setting such as seededDefaultExcludes prints 2.5 in the get test.
    SettingValue setting(const SettingInfo& setting) override {
        record("get " + std::string(setting.key));
        return setting.kind == SettingInfo::Kind::boolean ? SettingValue(true) : SettingValue(2.5);
    }
    // Journals the parsed value, not the typed text, so "off" shows up as "false". The empty
    // string returned means there is no error to report.
    std::string changeSetting(const SettingInfo& setting, const SettingValue& value) override {
        record("set " + std::string(setting.key) + " " + formatSettingValue(value));
        return {};
    }
    // Held until the test finishes the wait, as a tick and a round trip would.
    void sync(std::function<void()> done) override {
        // Must come before the lock below: record() takes the same mutex, and std::mutex cannot be
        // locked twice by one thread.
        record("sync");
        std::lock_guard lock(mutex);
        syncWaiters.push_back(std::move(done));
    }
    void finishSyncs() {
        // The waiters are moved out under the lock and called after it is released. A callback
        // that led back into this object would otherwise deadlock, and swapping empties the list
        // so that each one runs once.
        std::vector<std::function<void()>> due;
        {
            std::lock_guard lock(mutex);
            due.swap(syncWaiters);
        }
        for (auto& done : due) done();
    }
    std::vector<WindowLine> windows() override {
        // The two lines cover the formatting cases: a tab inside a title, and an empty class and
        // title. The ids are short on purpose, since 0x2c has to be printed as 0x0000002c.
        return {{0x1a00003, "xterm", "a\ttitle", "maximized", "fills its monitor's work area"},
                {0x2c, "", "", "not an application window", "minimized"}};
    }

    void set(StatusReport value) {
        std::lock_guard lock(mutex);
        report = value;
    }
    std::vector<std::string> calls() {
        std::lock_guard lock(mutex);
        return journal;
    }

private:
    // Takes the mutex itself, so a caller must not hold it.
    void record(const std::string& call) {
        std::lock_guard lock(mutex);
        journal.push_back(call);
    }
    // Guards the report, the journal and the waiters, which the queue's thread and the test's
    // thread both touch.
    std::mutex mutex;
    StatusReport report;
    std::vector<std::string> journal;
    std::vector<std::function<void()>> syncWaiters;
};

// A main queue that never gets to its tasks, like a main thread stuck in a long operation.
class StuckQueue : public SerialQueue {
public:
    // The task is dropped, so a request handed to this queue gets no answer from its handler and
    // only the server's own time limit can end the wait.
    void async(std::function<void()>) override {}
    void sync(std::function<void()>) override {}
    std::unique_ptr<TimerHandle> after(double, std::function<void()>) override { return nullptr; }
    std::unique_ptr<TimerHandle> repeating(double, double, std::function<void()>) override { return nullptr; }
    bool isCurrent() const override { return false; }
};

// Joins the real client to the command layer by translating its reply into a ControlExchange. The
// path is captured by value, so the sender may outlive the argument, and each request uses a new
// ControlClient.
ControlSender senderFor(const std::filesystem::path& socket) {
    return [socket](const std::string& request) {
        const auto reply = ControlClient(socket, 10.0).send(request);
        ControlExchange exchange;
        // Any outcome other than replied and noInstance ends up as failed, including one added to
        // the enum later.
        exchange.result =
            reply.outcome == ControlClient::Reply::Outcome::replied      ? ControlExchange::Result::replied
            : reply.outcome == ControlClient::Reply::Outcome::noInstance ? ControlExchange::Result::noInstance
                                                                         : ControlExchange::Result::failed;
        exchange.reply = reply.text;
        exchange.error = reply.error;
        return exchange;
    };
}

struct CommandRun {
    int status;
    std::string out;
    std::string err;
};

// Runs the command layer in this process with string streams in place of the terminal, so a test
// can compare exit status, output and error text separately.
CommandRun run(const std::vector<std::string>& arguments, const ControlSender& send) {
    std::ostringstream out;
    std::ostringstream err;
    const int status = runControlCommand(arguments, send, out, err);
    return {status, out.str(), err.str()};
}

// Polls every 10 ms for up to 10 s. The last check after the loop gives a condition that came true
// during the final sleep one more chance.
bool eventuallyTrue(const std::function<bool()>& check) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < end) {
        if (check()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return check();
}

// A bare connection, for peers that do not follow the protocol.
int connectRaw(const std::filesystem::path& socket) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The address was zeroed and at most size - 1 bytes are copied, so sun_path stays terminated.
    std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
    // On failure the descriptor is closed here and -1 returned; otherwise the caller owns it and
    // must close it.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Everything the server sends until it closes, waiting at most 10 s in all.
std::optional<std::string> readUntilClosed(int fd) {
    std::string text;
    char buffer[512];
    for (;;) {
        pollfd pfd{fd, POLLIN, 0};
        // No value means that the peer kept the connection open without sending, which is
        // different from an empty string, meaning it closed without a reply. The tests on silent
        // and foreign peers rely on that difference.
        if (::poll(&pfd, 1, 10000) <= 0) return std::nullopt;
        const ssize_t n = ::recv(fd, buffer, sizeof(buffer), 0);
        // Zero is an orderly close and a negative result an error such as a reset; both end the
        // reading and keep what has arrived.
        if (n <= 0) return text;
        text.append(buffer, static_cast<std::size_t>(n));
    }
}

// A server on <temp>/ostrel/control, its main queue a thread of its own.
struct ChannelFixture : ::testing::Test {
    TempDir runtime;
    std::filesystem::path socket = ControlSocket::defaultPath(runtime.path());
    AsioSerialQueue mainQueue{"control-test"};
    FakeTarget target;
    // Handed over when the server is constructed, so a test that needs other limits must change
    // them before startServer().
    ControlServer::Timeouts timeouts{0.2, 2.0, 10.0};
    // Declared last and so destroyed first, while the target and the queue that the server refers
    // to still exist.
    std::unique_ptr<ControlServer> server;

    void startServer(SerialQueue& queue) {
        // The handler is named as a PendingHandler because it gets a Reply to call later instead
        // of returning text. Sync needs this: its answer comes long after the handler has
        // returned.
        server = std::make_unique<ControlServer>(
            queue,
            ControlServer::PendingHandler([this](const std::string& request, ControlServer::Reply reply) {
                answerControlRequest(target, request, std::move(reply));
            }),
            timeouts);
        std::string error;
        ASSERT_TRUE(server->listen(socket, error)) << error;
    }
    void startServer() { startServer(mainQueue); }
};

TEST_F(ChannelFixture, eachCommandReachesTheTargetAndPrintsItsReply) {
    struct Case {
        std::string command;
        bool paused;
        std::vector<std::string> calls;
        std::string out;
    };
    const std::vector<Case> cases = {
        {"pause", false, {"pause"}, "paused\n"},
        {"pause", true, {}, "already paused\n"},
        {"resume", true, {"resume"}, "resumed\n"},
        {"resume", false, {}, "already running\n"},
        {"maximize-all", false, {"maximizeAll"}, "maximizing all windows\n"},
        {"status", true, {}, "trusted: yes\npaused: yes\nwindows maximized: 12\ncannot fill: 3\n"},
    };
    startServer();
    std::size_t before = 0;
    for (const auto& c : cases) {
        // In order: trusted, paused, windows maximized, cannot fill. The paused flag decides
        // whether pause and resume act or only say "already".
        target.set({true, c.paused, 12, 3, {}, {}, {}});
        const auto result = run({c.command}, senderFor(socket));
        EXPECT_EQ(result.status, 0) << c.command << ": " << result.err;
        EXPECT_EQ(result.out, c.out) << c.command;
        EXPECT_EQ(result.err, "");
        const auto calls = target.calls();
        // The journal grows over all cases, so only the part after the previous case is compared.
        // After the first pause it holds one call and before is 1; the second pause adds none,
        // which leaves an empty slice.
        EXPECT_EQ(std::vector<std::string>(calls.begin() + static_cast<long>(before), calls.end()), c.calls)
            << c.command << " paused=" << c.paused;
        before = calls.size();
    }
}

TEST_F(ChannelFixture, quitGetSetAndWindowsReachTheTargetAndPrintTheirReplies) {
    startServer();
    struct Case {
        std::vector<std::string> arguments;
        std::string call;  // empty: none expected
        std::string out;
    };
    // The expected calls show what is normalized on the way: " org.a , org.b,org.a" loses its
    // spaces and its duplicate, and an empty value clears the list. In the windows output a tab
    // within a title turns into "?", because tabs separate the columns.
    const std::vector<Case> cases = {
        {{"quit"}, "quit", "quitting\n"},
        {{"preferences"}, "preferences", "preferences opened\n"},
        {{"get", "autoHideIcon"}, "get autoHideIcon", "true\n"},
        {{"get", "seededDefaultExcludes"}, "get seededDefaultExcludes", "2.5\n"},
        {{"set", "placeNewWindowsAtOnce", "off"},
         "set placeNewWindowsAtOnce false",
         "placeNewWindowsAtOnce = false\n"},
        {{"set", "unhideDelay", "2.5"}, "set unhideDelay 2.5", "unhideDelay = 2.5\n"},
        {{"set", "excludedBundleIDs", " org.a , org.b,org.a"},
         "set excludedBundleIDs org.a,org.b",
         "excludedBundleIDs = org.a,org.b\n"},
        {{"set", "topCenterApps", ""}, "set topCenterApps ", "topCenterApps = \n"},
        {{"windows"},
         "",
         "0x01a00003\txterm\t\"a?title\"\tmaximized\tfills its monitor's work area\n"
         "0x0000002c\t-\t\"\"\tnot an application window\tminimized\n"},
    };
    for (const auto& c : cases) {
        const auto before = target.calls().size();
        const auto result = run(c.arguments, senderFor(socket));
        EXPECT_EQ(result.status, 0) << c.arguments.front() << ": " << result.err;
        EXPECT_EQ(result.out, c.out) << c.arguments.front();
        const auto calls = target.calls();
        if (!c.call.empty()) {
            // An assertion that stops the test here, since back() on an empty journal would be
            // undefined.
            ASSERT_EQ(calls.size(), before + 1) << c.call;
            EXPECT_EQ(calls.back(), c.call);
        }
    }
}

TEST_F(ChannelFixture, syncAnswersOnceTheWaitEndsWhileOtherCommandsAreServed) {
    startServer();
    std::promise<CommandRun> synced;
    auto syncResult = synced.get_future();
    // The client blocks until its reply arrives, so it needs a thread of its own while the test
    // goes on to send a second command.
    std::thread client([&] { synced.set_value(run({"sync"}, senderFor(socket))); });
    // Waiting for the journal entry first makes the next check meaningful: without it, a request
    // that had not yet arrived would look just like one being held.
    ASSERT_TRUE(eventuallyTrue([&] { return !target.calls().empty(); })) << "the request reached the target";
    EXPECT_EQ(syncResult.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout)
        << "sync answered before the pass it waits for";
    // The reply also proves that the queue's thread has left sync(), as the queue runs one task at
    // a time. The waiter is therefore stored by the time finishSyncs() collects it.
    const auto status = run({"status"}, senderFor(socket));
    EXPECT_EQ(status.status, 0) << "the main thread is free while sync waits: " << status.err;
    target.finishSyncs();  // from another thread than the main queue's, as the engine queue does
    const auto result = syncResult.get();
    client.join();
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, "synced\n");
}

TEST(ControlCommandLineTest, wrongKeysAndValuesAreRefusedWithStatusTwoAndNothingSent) {
    int sends = 0;
    // Would answer with a success if it were called, so a request that slipped through shows up in
    // the counter as well as in the exit status.
    const ControlSender send = [&](const std::string&) {
        ++sends;
        return ControlExchange{ControlExchange::Result::replied, "ok\n", ""};
    };
    struct Case {
        std::vector<std::string> arguments;
        std::string message;
    };
    // Keys are case-sensitive, so "Paused" is unknown although "paused" exists. The value 11 lies
    // just past the upper end of 0 to 10, and "nan" is refused although common number parsers
    // accept it.
    const std::vector<Case> cases = {
        {{"get", "Paused"}, "ostrel: unknown setting 'Paused'"},
        {{"get"}, "ostrel: get takes one setting"},
        {{"set", "paused"}, "ostrel: set takes a setting and a value"},
        {{"set", "paused", "maybe"}, "ostrel: paused takes true or false, not 'maybe'"},
        {{"set", "unhideDelay", "11"},
         "ostrel: unhideDelay takes a number of seconds from 0 to 10, not '11'"},
        {{"set", "unhideDelay", "nan"}, "ostrel: unhideDelay takes a number of seconds"},
        {{"set", "maximizeApps", "org.a,,org.b"}, "an empty id between commas"},
        {{"set", "maximizeApps", "org.a b"}, "a space or control character"},
        {{"set", "didApplyLoginItemDefault", "false"}, "is written by Ostrel itself"},
        {{"windows", "all"}, "ostrel: windows takes no arguments"},
    };
    for (const auto& c : cases) {
        std::ostringstream out;
        std::ostringstream err;
        EXPECT_EQ(runControlCommand(c.arguments, send, out, err), 2) << c.message;
        EXPECT_NE(err.str().find(c.message), std::string::npos) << err.str();
    }
    EXPECT_EQ(sends, 0);
}

TEST(ControlCommandsTest, theRunningSideChecksRequestsAgain) {
    FakeTarget target;
    // Calls the server's side directly, without the command line's own checks, because a peer can
    // write any text to the socket.
    EXPECT_EQ(handleControlRequest(target, "set paused sometimes"),
              "error: paused takes true or false, not 'sometimes'\n");
    EXPECT_EQ(handleControlRequest(target, "set nope 1"),
              "error: unknown setting 'nope'; the settings are listed in 'man ostrel'\n");
    EXPECT_EQ(handleControlRequest(target, "set floatUtilityWindows true"),
              "error: floatUtilityWindows is written by Ostrel itself\n");
    EXPECT_TRUE(target.calls().empty());
}

TEST_F(ChannelFixture, withoutARunningInstanceTheCommandSaysSoAndFails) {
    // No folder at all, then a socket left behind by a run that crashed (bound, nobody listening).
    auto first = run({"status"}, senderFor(socket));
    // Status 1 stands for a request that could not be carried out; wrong usage gives 2 and is
    // caught before anything is sent.
    EXPECT_EQ(first.status, 1);
    EXPECT_EQ(first.err, "ostrel: no running instance\n");

    std::string error;
    ASSERT_TRUE(ControlSocket::ensurePrivateFolder(socket.parent_path(), error)) << error;
    // bind() creates the socket file, and closing the descriptor does not remove it. With no
    // listener behind the file a connection is refused, which must read as "no running instance"
    // and not as a failure of another kind.
    const int stale = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socket.c_str(), sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(stale, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(stale);
    auto second = run({"pause"}, senderFor(socket));
    EXPECT_EQ(second.status, 1);
    EXPECT_EQ(second.err, "ostrel: no running instance\n");

    // The next run replaces the stale socket and serves on it.
    startServer();
    EXPECT_EQ(run({"status"}, senderFor(socket)).status, 0);
}

TEST(ControlCommandLineTest, usageErrorsExitWithTwoAndSendNothing) {
    bool sent = false;
    const ControlSender send = [&sent](const std::string&) {
        sent = true;
        return ControlExchange{};
    };
    // One case each for a surplus argument, an unknown option and an unknown command; all of them
    // have to print the usage text.
    for (const auto& arguments :
         {std::vector<std::string>{"pause", "now"}, {"status", "--verbose"}, {"frobnicate"}}) {
        const auto result = run(arguments, send);
        EXPECT_EQ(result.status, 2) << arguments.front();
        EXPECT_NE(result.err.find("Usage: ostrel"), std::string::npos) << result.err;
        EXPECT_EQ(result.out, "");
    }
    EXPECT_FALSE(sent);
}

TEST(ControlCommandLineTest, repliesThatAreErrorsOrGarbledFailWithAMessage) {
    struct Case {
        ControlExchange exchange;
        std::string err;
    };
    // An "error: " prefix is replaced by the program's name and the rest passed on. Having
    // received some text is not enough for success: an empty reply and "okay\nstuff\n" are both
    // reported as unexpected.
    const std::vector<Case> cases = {
        {{ControlExchange::Result::replied, "error: the running instance did not answer in time\n", ""},
         "ostrel: the running instance did not answer in time\n"},
        {{ControlExchange::Result::replied, "", ""}, "ostrel: unexpected reply from the running instance\n"},
        {{ControlExchange::Result::replied, "okay\nstuff\n", ""},
         "ostrel: unexpected reply from the running instance\n"},
        {{ControlExchange::Result::failed, "", "no reply from the running instance within 5 s"},
         "ostrel: no reply from the running instance within 5 s\n"},
    };
    for (const auto& c : cases) {
        const auto result = run({"status"}, [&](const std::string&) { return c.exchange; });
        EXPECT_EQ(result.status, 1) << c.err;
        EXPECT_EQ(result.err, c.err);
        // Output stays empty on failure, so a script reading it never takes an error for a status.
        EXPECT_EQ(result.out, "");
    }
}

TEST(ControlCommandsTest, anUnknownRequestIsAnErrorThatEchoesItSafely) {
    FakeTarget target;
    EXPECT_EQ(handleControlRequest(target, "shutdown"), "error: unknown command 'shutdown'\n");
    // The escape byte comes back as "?". Echoed unchanged, ESC[2J would clear the screen of the
    // terminal that shows the message.
    EXPECT_EQ(handleControlRequest(target, "st\x1b[2Jatus"), "error: unknown command 'st?[2Jatus'\n");
    EXPECT_TRUE(target.calls().empty());
}

TEST(ControlSocketTest, onlyTheOwningUserIsServed) {
    using ControlSocket::PeerCredentials;
    struct Case {
        std::optional<PeerCredentials> peer;
        bool allowed;
    };
    // The second case differs from the first in a single id, and that is enough to be refused.
    // Missing credentials count as a stranger, not as a pass.
    const std::vector<Case> cases = {
        {PeerCredentials{4242, 1000, 1000}, true},
        {PeerCredentials{4242, 1001, 1000}, false},
        {PeerCredentials{4242, 0, 0}, false},  // not even root is served someone else's program
        {std::nullopt, false},                 // credentials that could not be read
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ControlSocket::isPeerAllowed(c.peer, 1000), c.allowed) << (c.peer ? c.peer->uid : -1);
    }
}

TEST(ControlSocketTest, theSocketIsInTheRuntimeFolderOrAPerUserFolderInTmp) {
    EXPECT_EQ(ControlSocket::defaultPath(std::filesystem::path("/run/user/1000")),
              "/run/user/1000/ostrel/control");
    // /tmp is shared by all users, so the folder's name carries the uid to keep their sockets
    // apart.
    const auto fallback = "/tmp/ostrel-" + std::to_string(::getuid()) + "/control";
    EXPECT_EQ(ControlSocket::defaultPath(std::nullopt), fallback);
    // A relative runtime folder would depend on where the program was started, so it is treated
    // like none at all.
    EXPECT_EQ(ControlSocket::defaultPath(std::filesystem::path("relative")), fallback);
}

// An instance is found wherever it was started from: a shell without a runtime folder (ssh, su,
// cron) reaches the one the desktop session started, a session shell reaches one started
// without, and a socket left behind by an ended run is passed over. The per-user runtime root
// and the temporary root stand in for /run/user and /tmp.
TEST(ControlClientPlacesTest, theRunningInstanceIsFoundFromAnotherEnvironment) {
    // Where the server listens in a case: below the per-user runtime root or below the temporary
    // root.
    enum class Place { session, temporary };
    struct Case {
        const char* name;
        Place server;
        bool clientHasRuntime;
        bool staleSessionSocket;
    };
    const Case cases[] = {
        {"session instance, shell without a runtime folder", Place::session, false, false},
        {"instance started without one, session shell", Place::temporary, true, false},
        {"session instance, session shell", Place::session, true, false},
        {"a socket left in the session folder, instance in the temporary one", Place::temporary, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new tree for each case, so that no socket or folder of an earlier round can be found.
        TempDir root;
        const auto perUser = root.path() / "run";
        const auto session = perUser / std::to_string(::getuid());
        std::filesystem::create_directories(session);
        std::filesystem::create_directories(root.path() / "tmp");
        ::chmod(session.c_str(), 0700);
        const auto sessionSocket = ControlSocket::defaultPath(session);
        const auto socket = c.server == Place::session
                                ? sessionSocket
                                : ControlSocket::defaultPath(std::nullopt, root.path() / "tmp");
        if (c.staleSessionSocket) {
            std::string error;
            ASSERT_TRUE(ControlSocket::ensurePrivateFolder(sessionSocket.parent_path(), error)) << error;
            const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
            const auto address = ControlSocket::addressOf(sessionSocket);
            ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)), 0);
            ::close(fd);  // the file stays, nobody listens
        }

        // The client's list is built from its own environment and never told where the server is.
        // Without a runtime folder it still holds the per-user place and the temporary one.
        const auto places = ControlSocket::candidatePaths(
            c.clientHasRuntime ? std::optional(session) : std::nullopt, perUser, root.path() / "tmp");
        // Nothing runs yet: every place is tried, none is created.
        EXPECT_EQ(ControlClient(places, 10.0).send("status").outcome,
                  ControlClient::Reply::Outcome::noInstance);
        // In the stale case the test made this folder itself, so its existence would say nothing
        // about the client.
        if (!c.staleSessionSocket) {
            EXPECT_FALSE(std::filesystem::exists(sessionSocket.parent_path()));
        }
        EXPECT_FALSE(std::filesystem::exists(root.path() / "tmp" / ("ostrel-" + std::to_string(::getuid()))));

        // The queue and the target come before the server, so they are destroyed after it.
        AsioSerialQueue mainQueue{"control-places"};
        FakeTarget target;
        target.set({true, true, 4, 0, {}, {}, {}});
        ControlServer server(
            mainQueue,
            [&target](const std::string& request) { return handleControlRequest(target, request); },
            ControlServer::Timeouts{0.2, 2.0, 10.0});
        std::string error;
        ASSERT_TRUE(server.listen(socket, error)) << error;

        // The same list as before the server started. In the stale case the first place refuses
        // the connection and the client has to go on to the next.
        const auto reply = ControlClient(places, 10.0).send("status");
        ASSERT_EQ(reply.outcome, ControlClient::Reply::Outcome::replied) << reply.error;
        EXPECT_NE(reply.text.find("paused: yes\nwindows maximized: 4\n"), std::string::npos) << reply.text;
    }
}

TEST(ControlSocketTest, clientsLookInTheirOwnRuntimeFolderThenTheSessionsThenTmp) {
    const std::string uid = std::to_string(::getuid());
    const std::filesystem::path session = "/run/user/" + uid;
    const std::filesystem::path tmp = "/tmp/ostrel-" + uid + "/control";
    using Paths = std::vector<std::filesystem::path>;
    EXPECT_EQ(ControlSocket::candidatePaths(std::nullopt), (Paths{session / "ostrel/control", tmp}));
    // A client whose own folder is the session's gets the same two places as one without a folder:
    // the duplicate is dropped, not tried twice.
    EXPECT_EQ(ControlSocket::candidatePaths(session), (Paths{session / "ostrel/control", tmp}));
    EXPECT_EQ(ControlSocket::candidatePaths(std::filesystem::path("/home/u/rt/")),
              (Paths{"/home/u/rt/ostrel/control", session / "ostrel/control", tmp}));
}

TEST_F(ChannelFixture, aPeerOfAnotherUserIsDisconnectedUnheard) {
    if (::geteuid() != 0) GTEST_SKIP() << "needs root to connect as another user";
    startServer();
    // Open the way for the other user, so that only the credential check stands in between.
    ::chmod(runtime.path().c_str(), 0755);
    ::chmod(socket.parent_path().c_str(), 0755);
    ::chmod(socket.c_str(), 0666);
    // Carries the child's one-letter verdict to the parent, where alone a failed expectation
    // counts for the test run.
    int toParent[2];
    ASSERT_EQ(::pipe(toParent), 0);
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(toParent[0]);
        // The group has to change first, because a process that has given up root may no longer
        // switch it. Leaving through _exit() skips the destructors and exit handlers copied from
        // the parent.
        if (::setgid(65534) != 0 || ::setuid(65534) != 0) _exit(3);
        const int fd = connectRaw(socket);
        if (fd < 0) _exit(4);
        const std::string request = "pause\n";
        // The server may already have closed the connection, so the result is ignored, and
        // MSG_NOSIGNAL keeps a failed send from killing the child before it reports.
        [[maybe_unused]] auto n = ::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
        const auto reply = readUntilClosed(fd);
        const char verdict = !reply ? 't' : reply->empty() ? 'c' : 'r';
        [[maybe_unused]] auto m = ::write(toParent[1], &verdict, 1);
        _exit(0);
    }
    ::close(toParent[1]);
    char verdict = 0;
    // The parent has closed its own write end, so a child that exits early yields 0 bytes and a
    // failure here instead of a wait without end.
    ASSERT_EQ(::read(toParent[0], &verdict, 1), 1);
    ::close(toParent[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(verdict, 'c') << "t: the connection was left open, r: the peer got a reply";
    EXPECT_TRUE(target.calls().empty());
}

TEST_F(ChannelFixture, aSilentPeerIsDroppedAndTheNextOneServed) {
    startServer();
    const int silent = connectRaw(socket);
    ASSERT_GE(silent, 0);
    // The server gives up after its read timeout and closes without a reply.
    EXPECT_EQ(readUntilClosed(silent), std::optional<std::string>(""));
    ::close(silent);
    // Not paused, so that pause really acts and is journaled instead of being answered with
    // "already paused".
    target.set({false, false, 0, 0, {}, {}, {}});
    const auto result = run({"pause"}, senderFor(socket));
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(target.calls(), std::vector<std::string>{"pause"});
}

TEST_F(ChannelFixture, idleAndNonReadingPeersDelayNobody) {
    timeouts.read = 30.0;  // long enough that only serving others at once can pass
    startServer();
    target.set({true, false, 0, 0, {}, {}, {}});
    // More silent peers than the server keeps open, and peers that send and never read.
    std::vector<int> idle;
    // Eight more than the server keeps open, so it has to deal with the surplus while every
    // descriptor on this side stays open until the end of the test.
    for (std::size_t i = 0; i < ControlServer::maxConnections + 8; ++i) {
        const int fd = connectRaw(socket);
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    for (int i = 0; i < 4; ++i) {
        const int fd = connectRaw(socket);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, "status\n", 7, MSG_NOSIGNAL), 7);
        idle.push_back(fd);
    }
    for (int round = 0; round < 3; ++round) {
        const auto result = run({"status"}, senderFor(socket));
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_NE(result.out.find("trusted: yes"), std::string::npos) << result.out;
        // Reopening silent connections between requests changes nothing.
        const int fd = connectRaw(socket);
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    for (int fd : idle) ::close(fd);
}

TEST_F(ChannelFixture, anOversizedRequestIsRefusedUnread) {
    startServer();
    const int fd = connectRaw(socket);
    ASSERT_GE(fd, 0);
    // "pause" padded past the limit: nothing of it may be acted on.
    const std::string request = "pause" + std::string(ControlSocket::maxRequestBytes, ' ') + "\n";
    // The text is 5 + maxRequestBytes + 1 bytes long, and all of it must have been sent for the
    // reply below to be about its length.
    ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
    EXPECT_EQ(readUntilClosed(fd), std::optional<std::string>("error: request too long\n"));
    ::close(fd);
    EXPECT_TRUE(target.calls().empty());

    // The client reports a text of this length as failed and does not return the server's message
    // as a reply.
    const auto local = ControlClient(socket, 10.0).send(std::string(ControlSocket::maxRequestBytes, 'x'));
    EXPECT_EQ(local.outcome, ControlClient::Reply::Outcome::failed);
}

TEST_F(ChannelFixture, aBusyMainThreadGetsAnErrorReplyNotAHang) {
    // A local queue ends before the fixture's server would, so the server is reset at the end of
    // the test while the queue it refers to still exists.
    StuckQueue stuck;
    timeouts.handler = 0.2;
    startServer(stuck);
    const auto result = run({"status"}, senderFor(socket));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "ostrel: the running instance did not answer in time\n");
    server.reset();  // must return although the posted task never ran
}

TEST_F(ChannelFixture, theFolderAndSocketAreClosedToOthersAndRemovedAtTheEnd) {
    // A folder of ours left open by something else is closed before use.
    ASSERT_EQ(::mkdir(socket.parent_path().c_str(), 0755), 0);
    ::chmod(socket.parent_path().c_str(), 0755);
    startServer();
    // listen() has to narrow the existing folder from 0755 to 0700, not merely accept it because
    // it is ours.
    EXPECT_EQ(modeOf(socket.parent_path()), 0700u);
    struct stat st {};
    // lstat() looks at the entry itself, so a link to a socket elsewhere would fail the next
    // check.
    ASSERT_EQ(::lstat(socket.c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    EXPECT_EQ(st.st_uid, ::getuid());
    server.reset();
    // symlink_status() does not follow links, so a dangling one left under this name would count
    // as not removed.
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(socket)));
}

TEST_F(ChannelFixture, aFolderThatIsALinkOrSomeoneElsesIsRefusedByBothEnds) {
    TempDir elsewhere;
    // The link leads to a folder of our own that could be used as it is, so only the check for
    // links can be what refuses it.
    std::filesystem::create_symlink(elsewhere.path(), socket.parent_path());
    ControlServer linked(
        mainQueue, [](const std::string&) { return std::string("ok\n"); }, timeouts);
    std::string error;
    EXPECT_FALSE(linked.listen(socket, error));
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
    const auto viaLink = ControlClient(socket, 10.0).send("status");
    // The outcome is failed and not noInstance: a folder the client will not use must not pass for
    // a program that is not running.
    EXPECT_EQ(viaLink.outcome, ControlClient::Reply::Outcome::failed);
    EXPECT_NE(viaLink.error.find("symbolic link"), std::string::npos) << viaLink.error;

    if (::geteuid() != 0) return;  // only root can make a folder that belongs to another user
    // Removes the link and leaves its target alone, freeing the name for a real folder.
    std::filesystem::remove(socket.parent_path());
    // With mode 0700 the folder is right in everything but its owner, which the chown then
    // changes.
    ASSERT_EQ(::mkdir(socket.parent_path().c_str(), 0700), 0);
    ASSERT_EQ(::chown(socket.parent_path().c_str(), 65534, 65534), 0);
    ControlServer foreign(
        mainQueue, [](const std::string&) { return std::string("ok\n"); }, timeouts);
    EXPECT_FALSE(foreign.listen(socket, error));
    EXPECT_NE(error.find("another user"), std::string::npos) << error;
    EXPECT_EQ(ControlClient(socket, 10.0).send("status").outcome, ControlClient::Reply::Outcome::failed);
}

}  // namespace
