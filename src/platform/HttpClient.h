// One HTTP request on a background task; the caller never waits for it.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace ostrel {

struct HttpRequest {
    std::string method = "POST";
    std::string url;
    std::vector<std::pair<std::string, std::string>> headers;
    std::string body;
    double timeoutSeconds = 10.0;
};

class HttpClient {
public:
    virtual ~HttpClient() = default;
    // Starts the request and returns at once. `done` (optional) receives the status code, or
    // nothing on a transport failure, on whatever thread the client uses.
    virtual void send(HttpRequest request, std::function<void(std::optional<long> status)> done = {}) = 0;
};

}  // namespace ostrel
