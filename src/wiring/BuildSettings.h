// Settings of the product build (CMake cache variables), compiled into the wiring only.
#pragma once

#include <string>

#include "diagnostics/Analytics.h"

namespace ostrel::BuildSettings {

// The program's identifier, "com.kelvane.ostrel" unless the build says otherwise.
std::string bundleIdentifier();
// The program's version, e.g. "0.1.0".
std::string version();
// The analytics app key and ingestion hosts; the default key keeps analytics off.
AnalyticsConfig analytics();

}  // namespace ostrel::BuildSettings
