// The program's command line: it takes no configuration, only --help and --version.
#pragma once

#include <string>
#include <vector>

namespace ostrel::CommandLine {

enum class Action { run, help, version, usageError };

struct Outcome {
    Action action = Action::run;
    // Text for standard output (help, version) or standard error (usage error); empty to run.
    std::string text;
    // The process's exit status for every action but run.
    int exitStatus = 0;
};

// `arguments` excludes the program name.
Outcome parse(const std::vector<std::string>& arguments, const std::string& version);

}  // namespace ostrel::CommandLine
