/*
 * Checks the built-in 8-bit decoding table against Qt's own windows-1250 converter. It also checks
 * that only an encoding attribute inside the XML declaration changes the charset a settings file
 * is read in.
 */
#include "TempDir.h"
#include "TextCharsets.h"
#include "XmlSettingsFile.h"

#include <QStringDecoder>
#include <gtest/gtest.h>

TEST(TextCharsets, TheCarriedTableDecodesAsTheConverterDoes) {
    // Each of these three spellings must yield a table that decodes exactly as the windows-1250
    // converter does.
    for (const char* name : {"windows-1250", "Windows-1250", "CP1250"}) {
        SCOPED_TRACE(name);
        const auto* upperHalf = TextCharsets::UpperHalf(name);
        ASSERT_NE(upperHalf, nullptr);
        // Every byte value from 0 to 255 goes through both decoders, so a difference in either
        // half of the range fails the case.
        QByteArray all;
        for (int b = 0; b < 256; ++b)
            all += char(b);
        QStringDecoder converter("windows-1250");
        EXPECT_EQ(TextCharsets::Decode(all, *upperHalf), QString(converter(all)));
        // An error would mean the reference output holds replacement characters, which would make
        // the equality above meaningless.
        EXPECT_FALSE(converter.hasError());
    }
    // Another charset, and a valid name with extra characters after it, both give null, so the
    // whole name must match.
    EXPECT_EQ(TextCharsets::UpperHalf("ISO-8859-2"), nullptr);
    EXPECT_EQ(TextCharsets::UpperHalf("windows-1250x"), nullptr);
}

// The byte 0xA9 is "©" in windows-1250, the default, and "Š" in ISO-8859-2: the value read shows which
// charset the declaration picked.
TEST(XmlSettingsFile, TheDeclarationPicksTheCharsetOnlyWhenItNamesOne) {
    struct Case {
        const char* declaration;
        const char16_t* value;
    };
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
        // Each case overwrites the same file and opens a new object, so nothing carries over
        // between cases.
        const TXmlSettingsFile file(path);
        EXPECT_EQ(file.ReadSection(QStringLiteral("S\\"), {{QStringLiteral("V"), QString()}}).at(0).Value,
                  TSettingValue(QString::fromUtf16(c.value)));
    }
}
