/*
 * Runs the start-up steps in a fixed order through TStartupSteps and stops at the first one that
 * throws. The error is reported, with EAbort reported silently, and the outcome becomes Terminate
 * unless IsCtrlShiftDown returns true. SelectCurrentCompany then runs in every case, with its own
 * reporting, and does not change the outcome.
 */
#include "StartupSequence.h"

#include "Exception.h"

#include <exception>

namespace {
// Shows the error unless it is the silent abort; never lets anything out.
void Report(TStartupSteps& steps, std::exception_ptr error) noexcept {
    // The outer catch swallows a throw from ShowError itself, and any type the inner catches do
    // not list, so the noexcept promise holds.
    try {
        try {
            std::rethrow_exception(error);
        } catch (const EAbort&) {
        } catch (const Exception& e) {
            steps.ShowError(e.Message());
        } catch (const std::exception& e) {
            steps.ShowError(QString::fromLocal8Bit(e.what()));
        }
    } catch (...) {
    }
}
} // namespace

TStartupSequence::Outcome TStartupSequence::Run(TStartupSteps& steps) {
    // The outcome changes only if the main steps fail; the company selection after them cannot
    // change it.
    Outcome outcome = Outcome::Run;
    try {
        steps.CreateSettings();
        steps.CreateCatalogue();
        steps.ApplySkin();
        steps.ShowFontSize();
        steps.ResetApplicationMap();
        if (steps.ConnectionIncomplete())
            steps.ShowRsyncParameters();
        steps.GetPostavke();
        steps.ReloadCompanies();
        steps.FillCompanyList();
        steps.ExecuteLogin();
    } catch (...) {
        Report(steps, std::current_exception());
        bool keepRunning = false;
        try {
            // A keyboard query that fails counts as the keys not being held.
            keepRunning = steps.IsCtrlShiftDown();
        } catch (...) {
        }
        if (!keepRunning)
            outcome = Outcome::Terminate;
    }
    try {
        steps.SelectCurrentCompany();
    } catch (...) {
        Report(steps, std::current_exception());
    }
    return outcome;
}

bool TStartupSequence::ConnectionIncomplete(const QString& server, const QString& module,
                                            const QString& userName, const QString& password) {
    // Any empty part counts as incomplete: server "s", module "m", user "u" and an empty password
    // give true.
    return server.isEmpty() || module.isEmpty() || userName.isEmpty() || password.isEmpty();
}
