// Any text as a settings file: decoding never fails loudly; a decoded document's values convert
// to settings values and back unchanged, and the document as it is written back (the same
// dump the settings file performs) decodes again and is written identically.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "platform/linux/SettingsFile.h"

using namespace ostrel;

namespace {

std::string written(const nlohmann::json& document) {
    return document.dump(2, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const auto document = SettingsFile::decode(text);
    if (!document) return 0;
    fuzz::check(document->is_object(), "a settings document is an object");

    for (const auto& [key, value] : document->items()) {
        const auto setting = SettingsFile::fromJSON(value);
        if (!setting) continue;
        fuzz::check(SettingsFile::fromJSON(SettingsFile::toJSON(*setting)) == setting,
                    "a setting survives a round trip through JSON");
    }

    const std::string first = written(*document);
    const auto again = SettingsFile::decode(first);
    fuzz::check(again.has_value(), "a written settings document decodes");
    fuzz::check(written(*again) == first, "writing a settings document is stable");
    return 0;
}
