#pragma once

#include "MinisignTool.h"
#include "TempDir.h"
#include "Trust.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

// A publisher's key made by the real minisign, with its public half beside the executable's folder Root/exe;
// the user's settings file is Root/cfg/orvelan.xml.
class TrustFixture : public ::testing::Test {
protected:
    void SetUp() override {
        Root = Dir.Path();
        Key.emplace(Root + "/keys", "publisher");
        ASSERT_TRUE(QDir().mkpath(Root + "/exe"));
        ASSERT_TRUE(QFile::copy(Key->PublicFile(), Root + "/exe/" + Trust::RootFileName));
    }

    std::unique_ptr<Trust::TTrust> Load() const {
        return Trust::TTrust::Load(Root + "/exe", Root + "/cfg/orvelan.xml");
    }

    // The message of the ETrustError the call raises; empty when it raises none.
    template <typename F> static QString Refusal(F&& call) {
        try {
            call();
        } catch (const Trust::ETrustError& e) {
            return e.Message();
        }
        return {};
    }

    TestDir Dir;
    QString Root;
    std::optional<MinisignKey> Key;
};
