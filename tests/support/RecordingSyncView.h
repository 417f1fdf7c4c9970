#pragma once

// A console view for tests that drive a sync session without a window: it records the failure reports and
// the closes, and lets the session close when it asks.

#include "SyncSession.h"

#include <QStringList>
#include <functional>
#include <gtest/gtest.h>

class TRecordingSyncView : public TSyncView {
public:
    TSyncSession* Session = nullptr;
    QStringList Reports;
    int Closes = 0;
    std::function<void(int)> OnProgress;
    void ShowConsole() override {}
    void SetProgressMarquee(bool) override {}
    void SetProgress(int position, const QString&) override {
        if (OnProgress)
            OnProgress(position);
    }
    void SetLabel(const QString&) override {}
    void SetBusyCursor(bool) override {}
    bool ConfirmStop(const QString&) override { return true; }
    void ShowFailureReport(const QString& text) override { Reports << text; }
    void CloseConsole() override {
        ++Closes;
        EXPECT_TRUE(Session->CloseQuery());
    }
};
