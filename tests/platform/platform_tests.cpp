#include "CodePage.h"
#include "TempDir.h"
#include "platform.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <gtest/gtest.h>

TEST(Platform, UserConfigDirFollowsXdgAndFallsBackToHome) {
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
    Platform::SetKeyboardStateSource(nullptr);
    EXPECT_FALSE(Platform::QueryKeyboardState().Ctrl); // no GUI application here
}

TEST(Platform, RsyncFromTheCurrentFolderWinsOverThePath) {
    TestDir dir;
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(dir.Path()));
    const QString fromPath = Platform::FindRsyncProgram();
    dir.Write("rsync", "#!/bin/sh\n");
    QFile::setPermissions(dir.File("rsync"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    EXPECT_EQ(Platform::FindRsyncProgram(), QDir(dir.Path()).absoluteFilePath("rsync"));
    QFile::remove(dir.File("rsync"));
    EXPECT_EQ(Platform::FindRsyncProgram(), fromPath);
    QDir::setCurrent(saved);
}

// The carried table reads every byte as the system's converter does, under each spelling of its name; a
// code page that is not carried is left to the converter.
TEST(CodePage, TheCarriedTableReadsEveryByteAsTheConverterDoes) {
    QByteArray every;
    for (int b = 0; b < 256; ++b)
        every += char(b);
    for (const char* name : {"windows-1250", "Windows-1250", "WINDOWS_1250", "cp1250", "CP-1250"}) {
        const CodePage::THighHalf* carried = CodePage::Carried(name);
        ASSERT_NE(carried, nullptr) << name;
        QStringDecoder converter("windows-1250");
        const QString expected = converter(every);
        ASSERT_FALSE(converter.hasError());
        EXPECT_EQ(CodePage::Decode(*carried, every), expected) << name;
        EXPECT_EQ(CodePage::Decode(*carried, QByteArrayView(every).sliced(0x80)), expected.sliced(0x80));
    }
    for (const char* name : {"ISO-8859-2", "windows-1252", "UTF-8", "windows-12500", ""})
        EXPECT_EQ(CodePage::Carried(name), nullptr) << name;
    EXPECT_EQ(CodePage::Decode(*CodePage::Carried("cp1250"), ""), QString());
}
