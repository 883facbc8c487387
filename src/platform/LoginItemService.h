// Registration of the program itself to start at login.
#pragma once

#include <string>

namespace ostrel {

enum class LoginItemStatus { notRegistered = 0, enabled = 1, requiresApproval = 2, notFound = 3 };

struct ServiceResult {
    bool ok = true;
    std::string errorText;  // the failure's description when !ok
};

class LoginItemService {
public:
    virtual ~LoginItemService() = default;
    virtual LoginItemStatus status() = 0;
    virtual ServiceResult registerItem() = 0;
    virtual ServiceResult unregisterItem() = 0;
};

}  // namespace ostrel
