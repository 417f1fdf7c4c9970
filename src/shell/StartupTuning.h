#pragma once

// What the start does beside the window's own work so that the window shows sooner. A part stays here only
// while it shortens the start by at least 3 % (bench/startup_bench --compare against a build without it).

#include <thread>

class TStartupTuning {
public:
    // Call once the application object exists; the work ends with the object.
    TStartupTuning();

private:
    // The session bus, connected on a thread of its own: the accessibility bridge asks for it when the
    // first widget names itself, and the window's thread then finds it ready (about 7 % of the start).
    std::jthread FSessionBus;
};
