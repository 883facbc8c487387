// A whole-program test on a private desktop: open() brings up the desktop and makes the
// program for it (not yet started). However the test went, a program still running must end
// well on SIGTERM, as at the end of a session, and a failed test shows its diagnostic log.
#pragma once

#include <gtest/gtest.h>

#include <iostream>
#include <memory>

#include "RunningProgram.h"
#include "XFixture.h"

namespace ostrel::e2e {

// `Base`: ::testing::Test, or ::testing::TestWithParam<...> for a suite over parameters.
template <typename Base = ::testing::Test>
class ProgramFixture : public Base {
protected:
    // Call under ASSERT_NO_FATAL_FAILURE: the test stops unless the desktop came up.
    void open(WindowManager wm) {
        desk = std::make_unique<XDesktop>(XDesktop::Options{.wm = wm});
        ASSERT_TRUE(desk->ready()) << wmName(wm) << ": " << desk->failure();
        program = std::make_unique<RunningProgram>(*desk);
    }
    void TearDown() override {
        if (program && program->alive()) {
            EXPECT_EQ(program->stop(), 0) << "exit status after SIGTERM; output: " << program->output();
        }
        if (Base::HasFailure() && program) std::cerr << "--- diagnostic log\n" << program->log() << "---\n";
    }

    std::unique_ptr<XDesktop> desk;
    std::unique_ptr<RunningProgram> program;
};

}  // namespace ostrel::e2e
