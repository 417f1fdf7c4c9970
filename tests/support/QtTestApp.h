#pragma once

// A QCoreApplication for the whole test program, and a way to run its event loop until something holds.

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

class TQtAppEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        if (!QCoreApplication::instance())
            FApp = new QCoreApplication(FArgc, FArgv);
    }
    void TearDown() override {
        delete FApp;
        FApp = nullptr;
    }

private:
    int FArgc = 1;
    char FName[8] = "tests";
    char* FArgv[2] = {FName, nullptr};
    QCoreApplication* FApp = nullptr;
};

// Runs the event loop until done() holds; gives up after a generous guard so a fault cannot hang the run.
// A real loop (not bare processEvents) so that windows freed with deleteLater are freed here too.
inline bool SpinUntil(const std::function<bool()>& done, int guardMs = 90000) {
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done())
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(guardMs, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}
