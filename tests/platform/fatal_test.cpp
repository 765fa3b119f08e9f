// The undo table that the normal end and the fatal exit share: order, each step at most once,
// failures fatal or passed over.
#include "platform/fatal.h"

#include <gtest/gtest.h>

#include <iterator>
#include <string>

#include "platform/console.h"

namespace {

std::string Ran;
bool First, Second, Third;

bool UndoFirst() {
    Ran += First ? "first still standing;" : "first;";
    ConsoleWriteError("first\n");
    return true;
}
bool UndoSecondFails() {
    Ran += "second;";
    ConsoleWriteError("second\n");
    return false;
}
bool UndoThird() {
    Ran += "third;";
    ConsoleWriteError("third\n");
    return true;
}

const UndoStep kSteps[] = {
    {&First, UndoFirst, "First failed."},
    {&Second, UndoSecondFails, "Second failed."},
    {&Third, UndoThird, "Third failed."},
};

class UndoSteps : public ::testing::Test {
  protected:
    void SetUp() override {
        Ran.clear();
        First = Second = Third = true;
        SetFatalNote("");  // an earlier test's failed sound file leaves its note
    }
    void TearDown() override { SetFatalUndoSteps(nullptr, 0); }
};

TEST_F(UndoSteps, StandingStepsRunOnceInTableOrderFailuresPassedOver) {
    Third = false;
    RunUndoSteps(kSteps, std::size(kSteps), false);
    // The flag is down before the step runs, so a step failing into the fatal exit is not
    // run again there.
    EXPECT_EQ(Ran, "first;second;");
    EXPECT_FALSE(First || Second || Third);
    RunUndoSteps(kSteps, std::size(kSteps), false);
    EXPECT_EQ(Ran, "first;second;");
}

TEST_F(UndoSteps, AFailureAtTheNormalEndIsFatalAndTheRestIsUndoneFirst) {
    SetFatalUndoSteps(kSteps, std::size(kSteps));
    EXPECT_EXIT(RunUndoSteps(kSteps, std::size(kSteps), true), ::testing::ExitedWithCode(1),
                "^first\nsecond\nthird\nDruml Error : Second failed\\.\n\n$");
}

TEST_F(UndoSteps, TheFatalExitUndoesTheRegisteredStepsBeforeItsMessage) {
    Second = false;
    EXPECT_EXIT(FatalError("Vould not load module"), ::testing::ExitedWithCode(1),
                "^Druml Error : Vould not load module\n\n$");  // nothing registered yet
    SetFatalUndoSteps(kSteps, std::size(kSteps));
    EXPECT_EXIT(FatalError("Vould not load module"), ::testing::ExitedWithCode(1),
                "^first\nthird\nDruml Error : Vould not load module\n\n$");
}

// A note about the failure comes after the undo (text mode given back clears a terminal, and
// would take the line with it), just before the message.
TEST_F(UndoSteps, TheFatalNoteComesAfterTheUndoJustBeforeTheMessage) {
    Second = false;
    SetFatalUndoSteps(kSteps, std::size(kSteps));
    SetFatalNote("druml: why it failed");
    EXPECT_EXIT(FatalError("Configuration failed."), ::testing::ExitedWithCode(1),
                "^first\nthird\ndruml: why it failed\nDruml Error : Configuration failed\\.\n\n$");
    SetFatalNote({});
}

}  // namespace
