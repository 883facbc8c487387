// The command line: --help and --version, and a clear usage error for anything else.
#include <gtest/gtest.h>

#include "app/CommandLine.h"

using namespace ostrel;

namespace {

// Feeds a table of argument lists to CommandLine::parse and checks the action, exit status and
// start of the text for each. No argument means run, exactly one known option gives its text with
// status 0, and the rest are usage errors with status 2.
TEST(CommandLineTest, everyArgumentHasItsOutcome) {
    struct Case {
        std::vector<std::string> arguments;
        CommandLine::Action action;
        int exitStatus;
        // Compared as a prefix only, so the empty string in the run row matches whatever text
        // comes back.
        std::string textStart;
    };
    const std::vector<Case> cases = {
        {{}, CommandLine::Action::run, 0, ""},
        {{"--help"}, CommandLine::Action::help, 0, "Usage: ostrel [--help | --version]\n"},
        {{"--version"}, CommandLine::Action::version, 0, "ostrel 1.2.3\n"},
        {{"--verbose"},
         CommandLine::Action::usageError,
         2,
         "ostrel: unknown argument '--verbose'\nUsage: ostrel"},
        {{"-platform", "offscreen"}, CommandLine::Action::usageError, 2, "ostrel: too many arguments\n"},
        {{"--help", "--version"}, CommandLine::Action::usageError, 2, "ostrel: too many arguments\n"},
        {{"\x1b[31mred"}, CommandLine::Action::usageError, 2, "ostrel: unknown argument '?[31mred'"},
        {{""}, CommandLine::Action::usageError, 2, "ostrel: unknown argument ''"},
    };
    for (const auto& c : cases) {
        const auto outcome = CommandLine::parse(c.arguments, "1.2.3");
        // front() on an empty vector is undefined, so the row without arguments gets a label of
        // its own.
        const auto label = c.arguments.empty() ? std::string("(none)") : c.arguments.front();
        EXPECT_EQ(outcome.action, c.action) << label;
        EXPECT_EQ(outcome.exitStatus, c.exitStatus) << label;
        // Searching backwards from position 0 can match only at the start, so 0 means the text
        // begins with textStart.
        EXPECT_EQ(outcome.text.rfind(c.textStart, 0), 0u) << label << ": " << outcome.text;
    }
    EXPECT_NE(CommandLine::parse({"--help"}, "1").text.find("--version"), std::string::npos);
}

}  // namespace
