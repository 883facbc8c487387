// The command line's control commands, sent to the running instance of this user.
#include "wiring/ControlCommandLine.h"

#include <iostream>

#include "app/ControlCommands.h"
#include "platform/linux/ControlClient.h"
#include "platform/linux/ControlSocket.h"
#include "platform/linux/XdgLocations.h"

namespace ostrel {

int runControlCommandLine(const std::vector<std::string>& arguments) {
    XdgLocations locations;
    // The instance may have been started from an environment with another runtime folder (or
    // none) than this shell's: each place an instance of this user listens is tried.
    ControlClient client(ControlSocket::candidatePaths(locations.runtimeDirectory()));
    const ControlSender send = [&client](const std::string& request) {
        const auto reply = client.send(request);
        ControlExchange exchange;
        switch (reply.outcome) {
            case ControlClient::Reply::Outcome::replied:
                exchange.result = ControlExchange::Result::replied;
                break;
            case ControlClient::Reply::Outcome::noInstance:
                exchange.result = ControlExchange::Result::noInstance;
                break;
            case ControlClient::Reply::Outcome::failed:
                exchange.result = ControlExchange::Result::failed;
                break;
        }
        exchange.reply = reply.text;
        exchange.error = reply.error;
        return exchange;
    };
    return runControlCommand(arguments, send, std::cout, std::cerr);
}

}  // namespace ostrel
