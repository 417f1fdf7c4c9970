/*
 * Exercises the XML settings file end to end by writing bytes into a temporary folder and opening
 * them with TXmlSettingsFile. Sections are read back against defaults; after SetReadOnly(false),
 * sections are written and the file's bytes are compared. The cases cover typed value parsing,
 * case-insensitive lookup, encodings and byte-order marks, read-only and failed writes, and the
 * EFileError thrown for bad input, whose message carries the file path. A WriteSection made before
 * the read-only state is lifted leaves no trace.
 */
#include "Exception.h"
#include "TempDir.h"
#include "XmlSettingsFile.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>
#include <sys/stat.h>

namespace {

// Produces the raw bytes a file in that charset would hold, so cases can build UTF-16 or 8-bit
// files.
QByteArray Encode(const char* charset, const QString& text) {
    QStringEncoder encoder(charset);
    return encoder(text);
}

// Wraps inner XML in Configuration/Settings, the path that ReadSection with "Settings\\" looks up.
QString Section(const QString& values) {
    return QStringLiteral("<Configuration><Settings>") + values +
           QStringLiteral("</Settings></Configuration>");
}

// The bytes go out with no declaration and no mark, which the reader takes as windows-1250. That
// is why every element fed through here is ASCII and writes other characters as references. Each
// call overwrites f.xml and opens a fresh object.
TSettingValue ReadOne(const TestDir& dir, const QString& xml, const TSettingValue& def) {
    const QString path = dir.Write(QStringLiteral("f.xml"), xml.toUtf8());
    const TXmlSettingsFile file(path);
    return file.ReadSection(QStringLiteral("Settings\\"), {{QStringLiteral("V"), def}}).at(0).Value;
}

// True only when the constructor throws EFileError and its message names both the path and the
// fragment. A constructor that succeeds gives false, as does a message missing either part. When
// message is given, it receives the text so a failing case can print it.
bool Throws(const QString& path, const QString& fragment, QString* message = nullptr) {
    try {
        TXmlSettingsFile file(path);
    } catch (const EFileError& e) {
        if (message)
            *message = e.Message();
        return e.Message().contains(path) && e.Message().contains(fragment);
    }
    return false;
}

} // namespace

TEST(XmlSettingsFile, TypedValuesFollowTheReadingRules) {
    struct Case {
        const char* element; // inner XML of Configuration/Settings
        // The default's type picks how the element's text is parsed, and the expected value has
        // that same type.
        TSettingValue def;
        TSettingValue expected;
    };
    // Boolean: yes, Y, true in any case and any nonzero number read as true, while 0, No, unknown
    // words, nan and empty text read as false rather than keeping the default. Integer: text that
    // is not a whole number in int range reads as -1. Examples are abc, 12abc, empty text, and
    // 99999999999, which is above 2147483647.
    const Case cases[] = {
        {"<V>yes</V>", false, true},
        {"<V>Y</V>", false, true},
        {"<V>tRuE</V>", false, true},
        {"<V>1</V>", false, true},
        {"<V>-2.5</V>", false, true},
        {"<V>0</V>", true, false},
        {"<V>No</V>", true, false},
        {"<V>maybe</V>", true, false},
        {"<V>nan</V>", true, false},
        {"<V></V>", true, false},
        {"<V/>", true, false},
        {"", true, true}, // absent element keeps its default
        {"<V>42</V>", 7, 42},
        {"<V>-7</V>", 7, -7},
        {"<V>abc</V>", 7, -1},
        {"<V>12abc</V>", 7, -1},
        {"<V>99999999999</V>", 7, -1},
        {"<V></V>", 7, -1},
        {"", 7, 7},
        {"<V>a &amp;amp; b</V>", QString(), QStringLiteral("a &amp; b")},
        {"<V>&#x107;&#263;&lt;&gt;&quot;&apos;</V>", QString(), QStringLiteral("ćć<>\"'")},
        {"<V>&#xD83D;&#xDE00;</V>", QString(), QStringLiteral("\U0001F600")},
        {"<V>  x  </V>", QString(), QStringLiteral("  x  ")},
        {"<V>   </V>", QStringLiteral("d"), QString()},
        {"<V>&#x20;&#x9;</V>", QStringLiteral("d"), QString()},
        {"<V><![CDATA[a&amp;<b>]]></V>", QString(), QStringLiteral("a&amp;<b>")},
        {"<V>&unknown; & x</V>", QString(), QStringLiteral("&unknown; & x")},
        {"", QStringLiteral("d"), QStringLiteral("d")},
    };
    TestDir dir;
    // String cases: entities are decoded once, so &amp;amp; becomes &amp;. Surrogate-pair
    // references join into one character. Surrounding spaces are kept, but text made only of white
    // space, even from references, reads empty instead of the default. CDATA and unknown entities
    // pass through literally. Absent elements keep the default.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.element);
        EXPECT_EQ(ReadOne(dir, Section(QString::fromUtf8(c.element)), c.def), c.expected);
    }
}

TEST(XmlSettingsFile, NegativeFormVersionGivesAllDefaults) {
    struct Case {
        const char* formVersion;
        bool fromFile;
    };
    // A FormVersion that is negative, unparsable or empty makes every value read as its default,
    // even the ones present in the file. A FormVersion of 0 or above, or none at all, lets the
    // file's values through.
    const Case cases[] = {{"<FormVersion>-1</FormVersion>", false},
                          {"<FormVersion>abc</FormVersion>", false},
                          {"<FormVersion/>", false},
                          {"<FormVersion>0</FormVersion>", true},
                          {"<FormVersion>3</FormVersion>", true},
                          {"", true}};
    TestDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.formVersion);
        const QString xml = Section(QString::fromUtf8(c.formVersion) + QStringLiteral("<A>x</A><B>5</B>"));
        const TXmlSettingsFile file(dir.Write(QStringLiteral("f.xml"), xml.toUtf8()));
        const TSettingItems values =
            file.ReadSection(QStringLiteral("Settings\\"),
                             {{QStringLiteral("A"), QStringLiteral("d")}, {QStringLiteral("B"), 12}});
        EXPECT_EQ(values.at(0).Value, c.fromFile ? TSettingValue(QStringLiteral("x")) : QStringLiteral("d"));
        EXPECT_EQ(values.at(1).Value, c.fromFile ? TSettingValue(5) : 12);
    }
}

TEST(XmlSettingsFile, LookupsIgnoreAsciiCaseAndTakeTheLastOfSameNamedChildren) {
    TestDir dir;
    // Two sections differ only in case, and the later one is used. Inside it, SKINNAME and
    // SkinName both match and the last one, b, wins. The root element's name is not checked.
    const QString path =
        dir.Write(QStringLiteral("f.xml"), "<anyroot>"
                                           "<SETTINGS><skinname>first</skinname></SETTINGS>"
                                           "<settings><SKINNAME>a</SKINNAME><SkinName>b</SkinName>"
                                           "<FontSize>3</FontSize></settings>"
                                           "</anyroot>");
    TXmlSettingsFile file(path);
    const TSettingItems values =
        file.ReadSection(QStringLiteral("Settings\\"),
                         {{QStringLiteral("SkinName"), QString()}, {QStringLiteral("fontsize"), 0}});
    EXPECT_EQ(values.at(0).Value, TSettingValue(QStringLiteral("b")));
    EXPECT_EQ(values.at(1).Value, TSettingValue(3));

    // A write goes to the element that a read finds, keeping its spelling.
    file.SetReadOnly(false);
    file.WriteSection(QStringLiteral("Settings\\"), {{QStringLiteral("SkinName"), QStringLiteral("c")}});
    const QByteArray out = file.Serialize();
    EXPECT_TRUE(out.contains("<SKINNAME>a</SKINNAME>")) << out.constData();
    EXPECT_TRUE(out.contains("<SkinName>c</SkinName>")) << out.constData();
    // The first section's matching element is untouched, so writes resolve to the same last match
    // that reads do.
    EXPECT_TRUE(out.contains("<skinname>first</skinname>")) << out.constData();
}

TEST(XmlSettingsFile, WritesTheDocumentByteExactlyKeepingUnknownNodes) {
    TestDir dir;
    const QString path =
        dir.Write(QStringLiteral("settings.xml"),
                  TestDir::Read(TestDataDir() + QStringLiteral("/settings/keep_unknown.xml")));
    TXmlSettingsFile file(path);
    file.SetReadOnly(false);
    // The values stress escaping: non-ASCII letters, all five XML special characters, an empty
    // string, control characters with tab and DEL, a bool and a negative int.
    file.WriteSection(QStringLiteral("rsync\\"),
                      {
                          {QStringLiteral("UserName"), QStringLiteral("Čuvar ćevapčića é")},
                          {QStringLiteral("Password"), QStringLiteral("a\"b&c'd<e>f")},
                          {QStringLiteral("Server"), QStringLiteral("srv")},
                          {QStringLiteral("Module"), QString()},
                          {QStringLiteral("Control"), QStringLiteral("x\x01y\x1Fz\tq\x7F")},
                          {QStringLiteral("IcaclsPermissions"), true},
                          {QStringLiteral("Size"), -5},
                      });
    // The expected file fixes the exact escaping, indentation and the position of every unknown
    // node, so any change to the writer's output fails here.
    ASSERT_TRUE(file.WriteFile());
    const QByteArray expected =
        TestDir::Read(TestDataDir() + QStringLiteral("/settings/keep_unknown.expected.xml"));
    EXPECT_EQ(TestDir::Read(path).toStdString(), expected.toStdString());

    // What was written reads back as it was given.
    const TXmlSettingsFile again(path);
    const TSettingItems values =
        again.ReadSection(QStringLiteral("rsync\\"), {{QStringLiteral("UserName"), QString()},
                                                      {QStringLiteral("Password"), QString()},
                                                      {QStringLiteral("Control"), QString()},
                                                      {QStringLiteral("Size"), 0}});
    EXPECT_EQ(values.at(0).Value, TSettingValue(QStringLiteral("Čuvar ćevapčića é")));
    EXPECT_EQ(values.at(1).Value, TSettingValue(QStringLiteral("a\"b&c'd<e>f")));
    EXPECT_EQ(values.at(2).Value, TSettingValue(QStringLiteral("x\x01y\x1Fz\tq\x7F")));
    EXPECT_EQ(values.at(3).Value, TSettingValue(-5));
}

TEST(XmlSettingsFile, ReadsEveryEncodingAndWritesBackInIt) {
    const QString word = QStringLiteral("Čćžšđ");
    const auto doc = [&](const QString& declaration) -> QString {
        return declaration + QStringLiteral("<Configuration><S><V>") + word +
               QStringLiteral("</V></S></Configuration>");
    };
    struct Case {
        const char* name;
        QByteArray bytes;
        QByteArray writtenStart; // the first bytes of the rewritten file
    };
    // Either UTF-16 byte order is written back as UTF-16LE with a mark and an encoding
    // declaration. UTF-8 is written with a mark even when it had none, and 8-bit charsets are
    // written without one. The declaration is rebuilt with double quotes and the input's version,
    // with standalone="no" unless the input said yes. A character reference in the encoding name
    // is resolved, and a file with neither mark nor declaration gets windows-1250 declared.
    const Case cases[] = {
        {"UTF-8 with mark, no declaration", "\xEF\xBB\xBF" + doc(QString()).toUtf8(),
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\"?>\r\n"},
        {"UTF-16LE with mark",
         "\xFF\xFE" + Encode("UTF-16LE", doc(QStringLiteral("<?xml version=\"1.0\"?>"))),
         QByteArray("\xFF\xFE") +
             Encode("UTF-16LE", QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\""))},
        {"UTF-16BE with mark, declared UTF-16",
         "\xFE\xFF" + Encode("UTF-16BE", doc(QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\"?>"))),
         QByteArray("\xFF\xFE") +
             Encode("UTF-16LE", QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-16\""))},
        {"declared windows-1250",
         Encode("windows-1250",
                doc(QStringLiteral("<?xml version=\"1.0\" encoding=\"windows-1250\" standalone='yes'?>"))),
         "<?xml version=\"1.0\" encoding=\"windows-1250\" standalone=\"yes\"?>\r\n"},
        {"declared with a character reference",
         Encode("windows-1250",
                doc(QStringLiteral("<?xml version=\"1.0\" encoding=\"windows&#x2D;1250\"?>"))),
         "<?xml version=\"1.0\" encoding=\"windows-1250\" standalone=\"no\"?>\r\n"},
        {"declared ISO-8859-2",
         Encode("ISO-8859-2", doc(QStringLiteral("<?xml version='1.1' encoding='ISO-8859-2'?>"))),
         "<?xml version=\"1.1\" encoding=\"ISO-8859-2\" standalone=\"no\"?>\r\n"},
        {"declared UTF-8 without mark",
         doc(QStringLiteral("<?xml version=\"1.0\" encoding=\"utf-8\"?>")).toUtf8(),
         "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"no\"?>\r\n"},
        {"no declaration, no mark", Encode("windows-1250", doc(QString())),
         "<?xml version=\"1.0\" encoding=\"windows-1250\" standalone=\"no\"?>\r\n"},
    };
    TestDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.Write(QStringLiteral("f.xml"), c.bytes);
        TXmlSettingsFile file(path);
        EXPECT_EQ(file.ReadSection(QStringLiteral("S\\"), {{QStringLiteral("V"), QString()}}).at(0).Value,
                  TSettingValue(word));
        file.SetReadOnly(false);
        file.WriteSection(QStringLiteral("S\\"), {{QStringLiteral("V"), word}});
        ASSERT_TRUE(file.WriteFile());
        const QByteArray written = TestDir::Read(path);
        // Only the start is compared; the hex dump in the failure message shows the mark and byte
        // order.
        EXPECT_TRUE(written.startsWith(c.writtenStart)) << written.toHex().constData();
        // A fresh object reading the rewritten file confirms that the declared and actual
        // encodings agree.
        EXPECT_EQ(TXmlSettingsFile(path)
                      .ReadSection(QStringLiteral("S\\"), {{QStringLiteral("V"), QString()}})
                      .at(0)
                      .Value,
                  TSettingValue(word));
    }
}

TEST(XmlSettingsFile, NewFileIsWindows1250UnlessTheOwnerDeclaresAnEncoding) {
    TestDir dir;
    const QString path = dir.File(QStringLiteral("a/b/new.xml"));
    {
        TXmlSettingsFile file(path);
        // A missing path does not make the constructor throw; ExistedOnDisk reports the absence.
        EXPECT_FALSE(file.ExistedOnDisk());
        file.SetReadOnly(false);
        file.WriteSection(QStringLiteral("Settings\\"), {{QStringLiteral("Name"), QStringLiteral("ž")}});
        ASSERT_TRUE(file.WriteFile()); // creates the missing folders
    }
    // A new file gets windows-1250, and a FormVersion of 0 is placed ahead of the written value.
    // The letter is written as a four-digit hex reference although windows-1250 has it. Lines end
    // in CRLF with a two-space indent per level.
    EXPECT_EQ(TestDir::Read(path),
              QByteArray("<?xml version=\"1.0\" encoding=\"windows-1250\" standalone=\"no\"?>\r\n"
                         "<Configuration>\r\n"
                         "  <Settings>\r\n"
                         "    <FormVersion>0</FormVersion>\r\n"
                         "    <Name>&#x017E;</Name>\r\n"
                         "  </Settings>\r\n"
                         "</Configuration>\r\n"));

    // Declaring UTF-8 before the first write gives a mark and a UTF-8 declaration. With no section
    // written, the root is an empty element and no FormVersion appears.
    const QString declared = dir.File(QStringLiteral("declared.xml"));
    TXmlSettingsFile file(declared);
    file.SetDeclaredEncoding(QStringLiteral("UTF-8"));
    file.SetReadOnly(false);
    ASSERT_TRUE(file.WriteFile());
    EXPECT_EQ(TestDir::Read(declared), QByteArray("\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" "
                                                  "standalone=\"no\"?>\r\n<Configuration/>\r\n"));
}

TEST(XmlSettingsFile, ReadOnlyStatesKeepTheFileAsItWas) {
    TestDir dir;
    const QByteArray original = "<Configuration><S><V>old</V></S></Configuration>";
    const QString path = dir.Write(QStringLiteral("f.xml"), original);
    const TSettingItems change = {{QStringLiteral("V"), QStringLiteral("new")}};

    {
        TXmlSettingsFile file(path);
        // The object starts read-only in its own sense, while PhysicallyReadOnly follows only the
        // file's permissions.
        EXPECT_TRUE(file.ReadOnly());
        EXPECT_FALSE(file.PhysicallyReadOnly());
        file.WriteSection(QStringLiteral("S\\"), change); // ignored while read-only
        file.SetReadOnly(false);
        // The change made while read-only is gone after unlocking, so it was dropped rather than
        // held back.
        EXPECT_FALSE(file.Serialize().contains("new"));
        file.WriteSection(QStringLiteral("S\\"), change);
        EXPECT_TRUE(file.Serialize().contains("new"));
        // Destroying the object writes nothing.
    }
    EXPECT_EQ(TestDir::Read(path), original);

    ASSERT_TRUE(QFile::setPermissions(path, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    TXmlSettingsFile file(path);
    // Without write permission, reading still works, and WriteFile below returns false instead of
    // throwing.
    EXPECT_TRUE(file.PhysicallyReadOnly());
    EXPECT_EQ(file.ReadSection(QStringLiteral("S\\"), {{QStringLiteral("V"), QString()}}).at(0).Value,
              TSettingValue(QStringLiteral("old")));
    file.SetReadOnly(false);
    file.WriteSection(QStringLiteral("S\\"), change);
    EXPECT_FALSE(file.WriteFile());
    EXPECT_EQ(TestDir::Read(path), original);
}

TEST(XmlSettingsFile, FailedWriteLeavesTheOldFileWhole) {
    TestDir dir;
    // A folder that cannot be created: a plain file stands in its way.
    dir.Write(QStringLiteral("blocker"), "x");
    // WriteFile creates missing folders, so a folder that cannot be made throws EFileError rather
    // than returning false.
    TXmlSettingsFile blocked(dir.File(QStringLiteral("blocker/sub/settings.xml")));
    blocked.SetReadOnly(false);
    EXPECT_THROW(blocked.WriteFile(), EFileError);

    // A full disk: the file-size limit stops the write half way.
    const QByteArray original = "<Configuration><S><V>old</V></S></Configuration>";
    const QString path = dir.Write(QStringLiteral("f.xml"), original);
    TXmlSettingsFile file(path);
    file.SetReadOnly(false);
    // 100000 characters make the serialized file far larger than the 4096-byte limit set below.
    file.WriteSection(QStringLiteral("S\\"), {{QStringLiteral("V"), QString(100000, QLatin1Char('x'))}});

    // With RLIMIT_FSIZE at 4096, any write past that size fails. Ignoring SIGXFSZ turns that into
    // a write error instead of ending the process. Both settings are put back right after the
    // write attempt.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool threw = false;
    try {
        file.WriteFile();
    } catch (const EFileError& e) {
        threw = e.Message().contains(path);
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(threw);
    EXPECT_EQ(TestDir::Read(path), original);
    // No other file is left beside these two after the failed write, and f.xml keeps its old
    // bytes.
    EXPECT_EQ(QDir(dir.Path()).entryList(QDir::Files),
              QStringList({QStringLiteral("blocker"), QStringLiteral("f.xml")}));

    // A file the reader takes, 2.2 MB of Croatian letters in windows-1250, would be written with every
    // letter escaped: eight bytes each, over the reader's limit. The write is refused, so the next start can
    // still read the file.
    const QByteArray large = "<?xml version=\"1.0\" encoding=\"windows-1250\"?><Configuration><S><V>" +
                             QByteArray(2'200'000, '\xE8') + "</V><W>0</W></S></Configuration>";
    // The reader accepts this file, but 2,200,000 letters at eight bytes each come to 17,600,000
    // bytes once escaped.
    const QString largePath = dir.Write(QStringLiteral("large.xml"), large);
    TXmlSettingsFile grown(largePath);
    grown.SetReadOnly(false);
    // Changing only W forces a rewrite while the large V value stays as read.
    grown.WriteSection(QStringLiteral("S\\"), {{QStringLiteral("W"), 1}});
    QString refusal;
    try {
        grown.WriteFile();
    } catch (const EFileError& e) {
        refusal = e.Message();
    }
    EXPECT_TRUE(refusal.contains(largePath) && refusal.contains(QStringLiteral("veća od")))
        << refusal.toStdString();
    EXPECT_EQ(TestDir::Read(largePath), large);
}

TEST(XmlSettingsFile, BadInputGivesAnErrorNamingFileAndPosition) {
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* fragment;
    };
    // A fixed block computed from each index, the same on every run, so a failure reproduces.
    QByteArray garbage(4096, '\0');
    for (int i = 0; i < garbage.size(); ++i)
        garbage[i] = char((i * 7919 + 13) % 256);
    const Case cases[] = {
        {"malformed", "<Configuration>\n<S>\n<V>x</W></S></Configuration>", "redak 3"},
        {"unknown charset", "<?xml version=\"1.0\" encoding=\"x-no-such\"?><Configuration/>", "x-no-such"},
        {"bad UTF-8 after mark", "\xEF\xBB\xBF<Configuration>\xC3\x28</Configuration>", "na poziciji 19"},
        {"NUL byte", QByteArray("<Configuration>\n<A>\0</A></Configuration>", 40), "redak 2, stupac 4"},
        {"binary garbage", garbage, "redak"},
        {"empty file", "", "redak 1"},
        {"no root element", "<?xml version=\"1.0\"?>", "redak"},
        {"deep nesting", QByteArray("<a>").repeated(1000) + QByteArray("</a>").repeated(1000), "dublje od"},
    };
    TestDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString message;
        EXPECT_TRUE(
            Throws(dir.Write(QStringLiteral("bad.xml"), c.bytes), QString::fromUtf8(c.fragment), &message))
            << message.toStdString();
    }

    // Resize extends the file one byte past MaxFileSize without writing its content, and the size
    // alone must be refused.
    QFile huge(dir.File(QStringLiteral("huge.xml")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    ASSERT_TRUE(huge.resize(TXmlSettingsFile::MaxFileSize + 1));
    huge.close();
    EXPECT_TRUE(Throws(huge.fileName(), QStringLiteral("veća je od")));

    // A FIFO must be refused as not a regular file; reading one blocks until a writer opens it,
    // and no test does.
    const QString fifo = dir.File(QStringLiteral("pipe.xml"));
    ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    EXPECT_TRUE(Throws(fifo, QStringLiteral("nije obična datoteka")));
}

TEST(XmlSettingsFile, ElementNamesReplaceInvalidCharactersAndRejectWhiteSpace) {
    // Letters, digits, hyphen, dot, colon and underscore pass through unchanged.
    EXPECT_EQ(TXmlSettingsFile::ElementName(QStringLiteral("Ab-1.x:y_z")), QStringLiteral("Ab-1.x:y_z"));
    // Each disallowed character, the non-ASCII č included, becomes one underscore, so "/", "&" and
    // "č" give three.
    EXPECT_EQ(TXmlSettingsFile::ElementName(QStringLiteral("a/b&č")), QStringLiteral("a_b__"));
    // White space is rejected with an error rather than replaced.
    EXPECT_THROW(TXmlSettingsFile::ElementName(QStringLiteral("a b")), EFileError);
    EXPECT_THROW(TXmlSettingsFile::ElementName(QStringLiteral("a\tb")), EFileError);
}

// The byte 0xA9 is "©" in windows-1250, the default, and "Š" in ISO-8859-2: the value read shows which
// charset the declaration picked.
TEST(XmlSettingsFile, TheDeclarationPicksTheCharsetOnlyWhenItNamesOne) {
    struct Case {
        const char* declaration;
        const char16_t* value;
    };
    // Leading white space, spaces around "=", single quotes and other attributes before encoding
    // are all accepted. An attribute whose name only ends in "encoding" does not count, and
    // neither does encoding text inside a comment.
    const Case cases[] = {
        {"<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?>", u"Š"},
        {" \r\n\t<?xml encoding = 'ISO-8859-2' ?>", u"Š"},
        {"<?xml version=\"1.0\" standalone=\"yes\" encoding=\"ISO-8859-2\"?>", u"Š"},
        {"<?xml version=\"1.0\" myencoding=\"x\" encoding=\"ISO-8859-2\"?>", u"Š"},
        {"<?xml version=\"1.0\" myencoding=\"ISO-8859-2\"?>", u"©"},
        {"<?xml version=\"1.0\"?><!-- encoding=\"ISO-8859-2\" -->", u"©"},
        {"", u"©"},
    };
    TestDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declaration);
        const QString path =
            dir.Write(QStringLiteral("f.xml"),
                      QByteArray(c.declaration) + "<Configuration><S><V>\xA9</V></S></Configuration>");
        const TXmlSettingsFile file(path);
        EXPECT_EQ(file.ReadSection(QStringLiteral("S\\"), {{QStringLiteral("V"), QString()}}).at(0).Value,
                  TSettingValue(QString::fromUtf16(c.value)));
    }
}
