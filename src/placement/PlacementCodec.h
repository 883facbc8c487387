// The JSON form of the placement document: compact text, optional flags left out when absent,
// every required member checked, non-finite numbers refused.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "placement/PlacementRecord.h"

namespace ostrel::PlacementCodec {

// The largest placement text decoded. A full store is a few hundred kilobytes; anything beyond
// this is not a placement file and is refused before it is parsed.
inline constexpr std::size_t maxDocumentBytes = 8 * 1024 * 1024;

// The document as compact UTF-8 JSON, or nothing when it cannot be written: a non-finite number
// or a text that is not valid UTF-8 anywhere refuses the whole document.
std::optional<std::string> encode(const PlacementFileV1& file);

// The document read back, or nothing when the text is not JSON, not UTF-8, larger than
// maxDocumentBytes, of a version other than 1, or when any required member anywhere is missing
// or of the wrong type. Unknown members are ignored. Never throws.
std::optional<PlacementFileV1> decode(std::string_view text);

// Whether a document holding this record under this key could be written.
bool isEncodable(const std::string& key, const PlacementRecord& record);

}  // namespace ostrel::PlacementCodec
