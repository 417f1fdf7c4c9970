/*
 * Checks four platform helpers against real environment and file-system state: the user
 * configuration folder chosen from XDG_CONFIG_HOME or the home folder, the read-only test on file
 * permission bits, a replaceable keyboard-state source, and the search for an rsync program. Three
 * of the tests change process-wide state (an environment variable, the installed source, the
 * current folder) and reset it before returning, so tests that run later see the state they
 * expect.
 */
#include "platform.h"
#include "TempDir.h"

#include <QDir>
#include <QFile>
#include <gtest/gtest.h>

TEST(Platform, UserConfigDirFollowsXdgAndFallsBackToHome) {
    // The old value is kept so it can be put back at the end; a null result means the variable was
    // unset, which the unset step below already leaves in place.
    const QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", "/tmp/orvelan-xdg");
    EXPECT_EQ(Platform::UserConfigDir(), "/tmp/orvelan-xdg");
    qputenv("XDG_CONFIG_HOME", "relative/path"); // not absolute: ignored, as the XDG rules say
    EXPECT_EQ(Platform::UserConfigDir(), QDir::homePath() + "/.config");
    qunsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(Platform::UserConfigDir(), QDir::homePath() + "/.config");
    if (!saved.isNull())
        qputenv("XDG_CONFIG_HOME", saved);
}

TEST(Platform, ReadOnlyMeansNoWriteBitAtAll) {
    TestDir dir;
    const QString path = dir.Write("f.xml", "x");
    // Each case pairs a permission set with the expected answer; the third shows that any write
    // bit, even one for others alone, makes the file count as writable.
    struct Case {
        QFile::Permissions perms;
        bool readOnly;
    } cases[] = {
        {QFile::ReadOwner | QFile::WriteOwner, false},
        {QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther, true},
        {QFile::ReadOwner | QFile::WriteOther, false},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(QFile::setPermissions(path, c.perms));
        EXPECT_EQ(Platform::IsMarkedReadOnly(path), c.readOnly) << int(c.perms);
    }
    // A file that does not exist is not reported as read-only.
    EXPECT_FALSE(Platform::IsMarkedReadOnly(dir.File("missing.xml")));
}

TEST(Platform, KeyboardStateComesFromTheInstalledSource) {
    Platform::SetKeyboardStateSource([] {
        Platform::KeyboardState s;
        s.Ctrl = s.Shift = true;
        return s;
    });
    const Platform::KeyboardState s = Platform::QueryKeyboardState();
    EXPECT_TRUE(s.Ctrl && s.Shift && !s.Alt);
    // Passing nullptr removes the installed source, so later tests see the default query again.
    Platform::SetKeyboardStateSource(nullptr);
    EXPECT_FALSE(Platform::QueryKeyboardState().Ctrl); // no GUI application here
}

TEST(Platform, RsyncFromTheCurrentFolderWinsOverThePath) {
    TestDir dir;
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.Path()));
    // Taken before any rsync exists in the current folder, so this is the result of the search
    // elsewhere.
    const QString fromPath = Platform::FindRsyncProgram();
    dir.Write("rsync", "#!/bin/sh\n");
    // The owner execute bit is set so the file is a runnable program.
    QFile::setPermissions(dir.File("rsync"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(Platform::FindRsyncProgram(), QDir(dir.Path()).absoluteFilePath("rsync"));
    QFile::remove(dir.File("rsync"));
    // Once the local file is gone, the result goes back to the earlier one.
    EXPECT_EQ(Platform::FindRsyncProgram(), fromPath);
    QDir::setCurrent(saved);
}

