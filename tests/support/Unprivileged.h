#pragma once

// Running a test once more as an unprivileged user. Root reads, enters and changes every folder whatever
// its mode, so a test about modes that runs only as root can pass while the code fails for everyone else.

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <unistd.h>

// True in the copy that RunAgainAsNobody starts.
inline bool RunningAsNobody() {
    return qEnvironmentVariableIsSet("ORVELAN_TEST_AS_NOBODY");
}

// When this runs as root: runs the current test again in a child process as the user nobody, with a fresh
// folder of that user's as HOME and temporary folder, and expects it to pass. Otherwise does nothing.
inline void RunAgainAsNobody() {
    if (::geteuid() != 0 || RunningAsNobody())
        return;
    constexpr uid_t nobody = 65534;
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    ASSERT_EQ(::chown(QFile::encodeName(home.path()).constData(), nobody, nobody), 0);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", home.path());
    env.insert("TMPDIR", home.path());
    env.insert("XDG_CONFIG_HOME", home.path() + "/.config");
    env.insert("ORVELAN_TEST_AS_NOBODY", "1");
    QProcess child;
    child.setProcessEnvironment(env);
    child.setWorkingDirectory(home.path());
    child.setProcessChannelMode(QProcess::MergedChannels);
    child.start("setpriv",
                {"--reuid=65534", "--regid=65534", "--clear-groups", "--",
                 QFile::symLinkTarget("/proc/self/exe"),
                 QStringLiteral("--gtest_filter=%1.%2").arg(test->test_suite_name(), test->name())});
    ASSERT_TRUE(child.waitForFinished(300000));
    const QByteArray out = child.readAll();
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit) << out.constData();
    EXPECT_EQ(child.exitCode(), 0) << out.constData();
    // A filter that matched nothing would pass as well.
    EXPECT_TRUE(out.contains("[  PASSED  ] 1 test.")) << out.constData();
}
