// What the writer process puts in each document it writes, so that a reader can tell a whole
// document from a mixture: generation g holds recordsIn(g) records, all stamped g.
#pragma once

#include <cstdint>
#include <string>

namespace ostrel::WriterPattern {

inline std::size_t recordsIn(std::uint64_t generation) { return 1 + (generation * 97) % 400; }

inline std::string key(std::size_t i) {
    return "A+B|com.example.app" + std::to_string(i) + "|window title " + std::to_string(i);
}

}  // namespace ostrel::WriterPattern
