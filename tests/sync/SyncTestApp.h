#pragma once

// A QCoreApplication for the whole test program, and helpers to drive a runner from its event loop.

#include <QByteArray>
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

// Spins the event loop until done() holds; gives up after a generous guard so a fault cannot hang the run.
inline bool SpinUntil(const std::function<bool()>& done, int guardMs = 30000) {
    QEventLoop loop;
    QTimer guard;
    guard.setSingleShot(true);
    guard.start(guardMs);
    while (!done() && guard.isActive())
        loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
    return done();
}

// One scripted-child step that writes the bytes to a stream ("out" or "err").
inline QString Emit(const char* stream, const QByteArray& bytes) {
    return QString::fromLatin1(stream) + QLatin1Char(':') + QString::fromLatin1(bytes.toHex());
}
