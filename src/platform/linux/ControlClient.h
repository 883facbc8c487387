// Sends one request to the running instance over the per-user control socket.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

// Blocking, for the short-lived command-line process: connect, send one line, read the reply
// until the server closes, each step bounded by `timeoutSeconds`. It talks only to a server of
// the same user, in a folder that is the user's own.
class ControlClient {
public:
    struct Reply {
        enum class Outcome {
            replied,     // `text` holds the server's reply
            noInstance,  // nothing listens at the path
            failed,      // `error` says why
        };
        Outcome outcome = Outcome::failed;
        std::string text;
        std::string error;
    };

    explicit ControlClient(std::filesystem::path socketPath, double timeoutSeconds = 5.0);
    // Tries each place in turn (ControlSocket::candidatePaths) until one answers other than "no
    // instance": the first reply or failure there is the outcome.
    explicit ControlClient(std::vector<std::filesystem::path> socketPaths, double timeoutSeconds = 5.0);

    // `requestLine` without its newline; a line containing one is refused.
    Reply send(std::string_view requestLine);

private:
    Reply sendTo(const std::filesystem::path& path, std::string_view requestLine);

    std::vector<std::filesystem::path> paths;
    double timeoutSeconds;
};

}  // namespace ostrel
