// What every measurement program that runs the program itself has alike: its command line of
// `--name value` pairs with --program and --out among them, its main, and its result file.
#pragma once

#include <fstream>
#include <iostream>
#include <nlohmann/json.hpp>
#include <string>

namespace ostrel::bench {

// Reads the pairs: --program and --out into `program` and `out`, every other name through
// `own(name, value)`, which says whether it knew the name. False for an unknown name, a name
// without a value, or a missing --program or --out.
template <typename Own>
bool readPairs(int argc, char** argv, std::string& program, std::string& out, Own own) {
    if (argc % 2 == 0) return false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--program") {
            program = value;
        } else if (name == "--out") {
            out = value;
        } else if (!own(name, value)) {
            return false;
        }
    }
    return !program.empty() && !out.empty();
}

inline void writeResult(const std::string& path, const nlohmann::json& result) {
    std::ofstream(path) << result.dump(2) << "\n";
}

// A measurement program: its usage, how it reads its options (which have an `out` path), and
// its run, which fills the result and returns 0, or tells why it failed and returns 1.
template <typename Options>
struct Tool {
    const char* usage;
    bool (*parse)(int, char**, Options&);
    int (*run)(const Options&, nlohmann::json& result);
};

// A tool's main: its options read, else its usage told with exit status 2; then its run, and
// the result written to --out when the run succeeded.
template <typename Options>
int toolMain(int argc, char** argv, const Tool<Options>& tool) {
    Options options;
    if (!tool.parse(argc, argv, options)) {
        std::cerr << tool.usage << "\n";
        return 2;
    }
    nlohmann::json result;
    const int status = tool.run(options, result);
    if (status == 0) writeResult(options.out, result);
    return status;
}

}  // namespace ostrel::bench
