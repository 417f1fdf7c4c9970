/*
 * Tests TStartupSequence::Run against fake steps that log each call by name and can throw an
 * Exception or an EAbort at a chosen step. Each test builds a fresh TRecordingSteps, sets its
 * switches and runs the sequence. It then compares the logged call order, the collected error
 * messages and the returned outcome with what it expects. The expected order is built from
 * kAllSteps, so that list must follow the order in which Run calls the steps. The last test checks
 * the static ConnectionIncomplete rule on its own.
 */
#include "Exception.h"
#include "StartupSequence.h"

#include <QStringList>
#include <gtest/gtest.h>

namespace {

// Records every step; throws at one chosen step.
class TRecordingSteps : public TStartupSteps {
public:
    // The step whose name matches this one throws; every other step only records itself.
    QString ThrowAt;
    // Chooses EAbort instead of Exception at the throwing step; the tests expect an EAbort to show
    // no message.
    bool ThrowAbort = false;
    // The value ConnectionIncomplete returns, which decides whether ShowRsyncParameters runs.
    bool Incomplete = false;
    // What IsCtrlShiftDown reports after an error; when it is held, the sequence still ends with
    // Outcome::Run.
    bool CtrlShift = false;
    // Every step and every IsCtrlShiftDown query in call order, including the step that throws,
    // because Step records before it throws.
    QStringList Calls;
    QStringList Errors;

    void CreateSettings() override { Step("CreateSettings"); }
    void CreateCatalogue() override { Step("CreateCatalogue"); }
    void ApplySkin() override { Step("ApplySkin"); }
    void ShowFontSize() override { Step("ShowFontSize"); }
    void ResetApplicationMap() override { Step("ResetApplicationMap"); }
    bool ConnectionIncomplete() override {
        Step("ConnectionIncomplete");
        return Incomplete;
    }
    void ShowRsyncParameters() override { Step("ShowRsyncParameters"); }
    void GetPostavke() override { Step("GetPostavke"); }
    void ReloadCompanies() override { Step("ReloadCompanies"); }
    void FillCompanyList() override { Step("FillCompanyList"); }
    void ExecuteLogin() override { Step("ExecuteLogin"); }
    void SelectCurrentCompany() override { Step("SelectCurrentCompany"); }
    // Records itself directly instead of going through Step, so it can never be the throwing step.
    bool IsCtrlShiftDown() override {
        Calls << "IsCtrlShiftDown";
        return CtrlShift;
    }
    // Not a step: messages go only to Errors and never appear in Calls.
    void ShowError(const QString& message) override { Errors << message; }

private:
    // Records first and then throws, so the failing step is the last entry in Calls before the
    // error handling begins.
    void Step(const QString& name) {
        Calls << name;
        if (name != ThrowAt)
            return;
        if (ThrowAbort)
            throw EAbort();
        // The message is "kvar u " followed by the step name, which the tests match in Errors.
        throw Exception("kvar u " + name);
    }
};

// The steps in the order Run is expected to call them, up to ExecuteLogin. SelectCurrentCompany is
// kept out because it runs even after an error, so the tests append it themselves.
const QStringList kAllSteps = {"CreateSettings",      "CreateCatalogue",     "ApplySkin",
                               "ShowFontSize",        "ResetApplicationMap", "ConnectionIncomplete",
                               "ShowRsyncParameters", "GetPostavke",         "ReloadCompanies",
                               "FillCompanyList",     "ExecuteLogin"};

} // namespace

// Runs twice: with a complete account the expected list drops ShowRsyncParameters, and with an
// incomplete one it keeps it. Both runs end with SelectCurrentCompany and return Outcome::Run.
TEST(StartupSequence, RunsTheStepsInOrderAndAsksForParametersOnlyWhenTheAccountIsIncomplete) {
    for (const bool incomplete : {false, true}) {
        TRecordingSteps steps;
        steps.Incomplete = incomplete;
        EXPECT_EQ(TStartupSequence::Run(steps), TStartupSequence::Outcome::Run);
        QStringList expected = kAllSteps;
        if (!incomplete)
            expected.removeAll("ShowRsyncParameters");
        expected << "SelectCurrentCompany";
        EXPECT_EQ(steps.Calls, expected) << "incomplete=" << incomplete;
        EXPECT_TRUE(steps.Errors.isEmpty());
    }
}

// Makes each step of kAllSteps fail, with both kinds of throw and both Ctrl+Shift states: 11 × 2 ×
// 2 = 44 runs. Incomplete is set so that ShowRsyncParameters is on the path and can fail too.
TEST(StartupSequence, AnErrorStopsTheStepsShowsItsMessageAndEndsUnlessCtrlShiftIsHeld) {
    for (const QString& failing : kAllSteps) {
        for (const bool abort : {false, true}) {
            for (const bool ctrlShift : {false, true}) {
                TRecordingSteps steps;
                steps.Incomplete = true;
                steps.ThrowAt = failing;
                steps.ThrowAbort = abort;
                steps.CtrlShift = ctrlShift;
                const auto outcome = TStartupSequence::Run(steps);
                const QString where =
                    failing + (abort ? " abort" : " error") + (ctrlShift ? " ctrl+shift" : "");

                // Keeps the calls up to and including the failing step. For example, failing at
                // ApplySkin (index 2) keeps the first 3 calls; the error path then asks
                // IsCtrlShiftDown and still runs SelectCurrentCompany.
                QStringList expected = kAllSteps.mid(0, kAllSteps.indexOf(failing) + 1);
                expected << "IsCtrlShiftDown"
                         << "SelectCurrentCompany";
                EXPECT_EQ(steps.Calls, expected) << where.toStdString();
                // An EAbort shows nothing; an Exception shows its own message exactly once.
                EXPECT_EQ(steps.Errors, abort ? QStringList() : QStringList{"kvar u " + failing})
                    << where.toStdString();
                // Holding Ctrl+Shift lets the program go on after the error; otherwise Run returns
                // Terminate.
                EXPECT_EQ(outcome,
                          ctrlShift ? TStartupSequence::Outcome::Run : TStartupSequence::Outcome::Terminate)
                    << where.toStdString();
            }
        }
    }
}

// SelectCurrentCompany is outside kAllSteps, so this test covers it separately: its error is
// shown, yet the outcome stays Run.
TEST(StartupSequence, AnErrorInTheFinalSelectionIsShownAndDoesNotEndTheProgram) {
    TRecordingSteps steps;
    steps.ThrowAt = "SelectCurrentCompany";
    EXPECT_EQ(TStartupSequence::Run(steps), TStartupSequence::Outcome::Run);
    EXPECT_EQ(steps.Errors, QStringList{"kvar u SelectCurrentCompany"});
}

// Parts are checked only for emptiness and are not trimmed, so a row of single blanks counts as
// complete.
TEST(StartupSequence, AccountIsIncompleteWhenAnyOfItsFourPartsIsEmpty) {
    struct Case {
        const char* server;
        const char* module;
        const char* user;
        const char* password;
        bool incomplete;
    } cases[] = {
        {"s", "m", "u", "p", false}, {"", "m", "u", "p", true}, {"s", "", "u", "p", true},
        {"s", "m", "", "p", true},   {"s", "m", "u", "", true}, {"", "", "", "", true},
        {" ", " ", " ", " ", false}, // blanks are values; the account is checked as stored
    };
    for (const Case& c : cases)
        EXPECT_EQ(TStartupSequence::ConnectionIncomplete(c.server, c.module, c.user, c.password),
                  c.incomplete)
            << c.server << "|" << c.module << "|" << c.user << "|" << c.password;
}
