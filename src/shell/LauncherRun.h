#pragma once

// One run of the launcher, from the creation of the main window to the freeing of everything, in the order
// that makes the last company and user name reach the settings file.

#include "AppModules.h"

#include <memory>

class TShellServices;
class TfmMain2;

class TLauncherRun {
public:
    explicit TLauncherRun(TShellServices& services);
    ~TLauncherRun();
    TLauncherRun(const TLauncherRun&) = delete;
    TLauncherRun& operator=(const TLauncherRun&) = delete;

    // Creates the main window, which runs the start-up sequence.
    TfmMain2& Start();
    // Shows the window (or ends at once when the start-up asked to) and runs the message loop until the
    // window has closed or EndProgram was called; then frees every update console that is still open and
    // everything else (Shutdown). Returns the loop's result.
    int Exec();
    // Ends the program from any state, also from inside a dialog or the catalogue fetch: every open update
    // console stops its rsync (its destination stays marked incomplete), no application waiting for an
    // update is started, and every message loop ends.
    static void EndProgram();
    TfmMain2* Window() const { return FWindow.get(); }
    TAppModules& Modules() { return FModules; }

    // The window forgets its applications, the catalogue module hands company and user name to the
    // settings, the settings write their files, and then the window goes. Safe to call twice.
    void Shutdown() noexcept;

private:
    static bool FEnding;
    TShellServices& FServices;
    TAppModules FModules;
    std::unique_ptr<TfmMain2> FWindow;
};
