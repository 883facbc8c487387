// The built program answers --help and --version on standard output and refuses anything
// else on standard error with exit status 2, before it starts anything.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <string>

#include <sys/wait.h>

namespace {

struct Run {
    int status = -1;
    std::string output;
};

// Runs the program with the argument, standard error joined to standard output.
Run run(const std::string& argument) {
    const std::string command = std::string("'") + OSTREL_BINARY + "' " + argument + " 2>&1";
    Run result;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return result;
    std::array<char, 512> buffer;
    while (std::fgets(buffer.data(), buffer.size(), pipe)) result.output += buffer.data();
    const int raw = ::pclose(pipe);
    result.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    return result;
}

TEST(CommandLineBinary, helpVersionAndUsageErrors) {
    const auto help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output.rfind("Usage: ostrel [--help | --version]\n", 0), 0u) << help.output;
    const auto version = run("--version");
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.output.rfind("ostrel ", 0), 0u) << version.output;
    const auto bad = run("--frobnicate");
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.output.rfind("ostrel: unknown argument '--frobnicate'\n", 0), 0u) << bad.output;
}

}  // namespace
