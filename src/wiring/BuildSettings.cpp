// Settings of the product build.
#include "wiring/BuildSettings.h"

namespace ostrel::BuildSettings {

// The OSTREL_BUILD_ macros must be defined by the build, or this file does not compile.
std::string bundleIdentifier() { return OSTREL_BUILD_BUNDLE_ID; }

std::string version() { return OSTREL_BUILD_VERSION; }

// Fields not assigned here keep the defaults of AnalyticsConfig.
AnalyticsConfig analytics() {
    AnalyticsConfig config;
    config.appKey = OSTREL_BUILD_ANALYTICS_APP_KEY;
    config.usHost = OSTREL_BUILD_ANALYTICS_HOST_US;
    config.euHost = OSTREL_BUILD_ANALYTICS_HOST_EU;
    config.sdkVersion = "ostrel-linux@0.3.11";
    return config;
}

}  // namespace ostrel::BuildSettings
