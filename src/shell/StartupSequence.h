#pragma once

// The order of the start-up and what an error on the way does. The main window supplies the steps.

#include <QString>

class TStartupSteps {
public:
    virtual ~TStartupSteps() = default;
    virtual void CreateSettings() = 0;       // 1
    virtual void CreateCatalogue() = 0;      // 2
    virtual void ApplySkin() = 0;            // 3
    virtual void ShowFontSize() = 0;         // 4
    virtual void ResetApplicationMap() = 0;  // 5
    virtual bool ConnectionIncomplete() = 0; // 6
    virtual void ShowRsyncParameters() = 0;  // 6
    virtual void GetPostavke() = 0;          // 7
    virtual void ReloadCompanies() = 0;      // 8
    virtual void FillCompanyList() = 0;      // 9
    virtual void ExecuteLogin() = 0;         // 10
    virtual void SelectCurrentCompany() = 0; // 12
    virtual bool IsCtrlShiftDown() = 0;
    virtual void ShowError(const QString& message) = 0;
};

class TStartupSequence {
public:
    enum class Outcome {
        Run,       // the window opens
        Terminate, // the program ends as soon as its message loop starts
    };

    // Runs the steps; an error is shown (the silent abort is not) and ends the program unless exactly
    // Ctrl+Shift is held. The company list is synchronised in every case.
    static Outcome Run(TStartupSteps& steps);

    // True when any part of the rsync account is missing.
    static bool ConnectionIncomplete(const QString& server, const QString& module, const QString& userName,
                                     const QString& password);
};
