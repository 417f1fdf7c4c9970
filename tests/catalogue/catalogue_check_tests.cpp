/*
 * Compares TCatalogueCheck, which reads a catalogue file on past its errors and keeps a list of
 * findings, with the launcher's reader TdmMain, which stops at the first error. Each case writes
 * its body into a fresh folder as postavke.xml and gives the same file to both. Error-free bodies
 * must give the same companies, hidden companies and used templates, compared through Dump. For
 * bodies with errors, the check's first error must contain the reader's message and carry a line
 * above zero, and at least one more error must follow it.
 */
#include "CatalogueCheck.h"
#include "CatalogueDump.h"
#include "TempDir.h"
#include "dmuMain.h"
#include "dmuSettings.h"

#include <gtest/gtest.h>

namespace {

// The whole catalogue in one line, with what the check and the launcher both keep beside it.
QString DumpReading(const TlnCompanyList& companies, const QStringList& hidden, const QStringList& used) {
    // Both lists are joined into one string, so a difference in hidden companies or used templates
    // fails the comparison even when the visible companies agree.
    return Dump(companies) + " hidden:" + hidden.join(",") + " used:" + used.join(",");
}

// The body is decoded as UTF-8 into the %1 slot and the caller encodes it back, so the file holds
// the body's bytes unchanged, between a declaration without an encoding and the postavke root.
QString Doc(const char* body) {
    return QStringLiteral("<?xml version=\"1.0\"?>\n<postavke>\n%1\n</postavke>\n")
        .arg(QString::fromUtf8(body));
}

} // namespace

// The check reads on its own, past errors; where the launcher's reader meets no error, both must come to
// the same catalogue, by the same rules for names and values.
TEST(CatalogueCheck, ReadsAnErrorFreeCatalogueAsTheLaunchersReaderDoes) {
    // Each body is free of errors as the launcher sees them, yet uses the lookup, quoting,
    // template and visibility rules at their edges.
    const char* const catalogues[] = {
        // Names of the single children in any ASCII case and with a namespace prefix; the last one counts.
        R"(<Company><FIRMA>A</FIRMA><x:udl>one</x:udl><UDL>two</UDL>
           <group><Grupa>G</Grupa><application><NAME>App</NAME><Aplikacija>Apps\a.exe</Aplikacija>
           <Parameters>-p</Parameters><RSYNC><RemoteDirectory>R</RemoteDirectory></RSYNC></application>
           <Application><name>Ignored</name></Application></group>
           <Group><grupa>Ignored too</grupa></Group></Company>)",
        // Quoted and raw values, white space kept, entities as written, names of white space only.
        R"(<company><firma>'B''s'</firma><udl>'Provider=X'rest</udl>
           <group><grupa>  G &amp; H  </grupa><application><name>'x'</name><aplikacija>..\y\z.exe</aplikacija>
           </application><application><name>   </name></application></group></company>
           <company><firma> </firma><group><grupa>lost</grupa></group></company>
           <company><firma><b>mixed</b></firma></company>)",
        // Templates (hidden and not, a chain, itself), merged groups, the first "visible" attribute.
        R"(<sso/><company visible="0" VISIBLE="1"><firma>T</firma><udl>t</udl>
           <group><grupa>G</grupa><application><name>a</name><aplikacija>A\a.exe</aplikacija></application>
           </group></company>
           <company template="t" visible="nein"><firma>U</firma>
           <group><grupa>g</grupa><application><name>b</name><aplikacija>B\b.exe</aplikacija></application>
           </group><group><grupa>H</grupa></group></company>
           <company template="U"><firma>V</firma><udl>v</udl></company>
           <company template="W"><firma>W</firma></company>
           <company visible="FALSE"><firma>Unused</firma></company>)",
    };
    for (const char* body : catalogues) {
        SCOPED_TRACE(body);
        TestDir dir;
        // Both readers get the same bytes, with the UTF-8 byte order mark in front; the bodies are
        // plain ASCII, so the mark changes no character.
        const QString file = dir.Write("postavke.xml", Doc(body).toUtf8().prepend("\xEF\xBB\xBF"));
        TSettings settings(TSettingsLocations{});
        TdmMain reader(settings, file);
        // A body only proves something if the launcher's reader takes it without an error; the
        // comparison below rests on that.
        ASSERT_NO_THROW(reader.ReloadCompanies());
        const TCatalogueCheck check(file);
        // Only the first finding is tested. There may be none, or the first may be a warning; an
        // error first would mean the check rejects what the launcher accepts.
        EXPECT_TRUE(check.Findings().empty() ||
                    check.Findings().front().Level == TCatalogueFinding::TLevel::Warning);
        // The check must have gone through the whole file rather than stopping early.
        EXPECT_TRUE(check.ReadToEnd());
        EXPECT_EQ(
            DumpReading(check.Companies(), check.HiddenCompanies(), check.UsedTemplates()).toStdString(),
            DumpReading(reader.Companies(), reader.HiddenCompanies(), reader.UsedTemplates()).toStdString());
    }
}

// The first error the check gives is the one the launcher stops at.
TEST(CatalogueCheck, ItsFirstErrorIsTheLaunchersError) {
    // Each body carries more than one error, such as a duplicate name, an unknown template, a
    // clashing application or a copied application whose remote folder cannot be derived, so the
    // check has errors to read on to.
    const char* const catalogues[] = {
        R"(<company><firma>A</firma></company><company><firma>a</firma></company>
           <company template="Z"><firma>B</firma></company>)",
        R"(<company visible="false"><firma>A</firma></company><company template="B"><firma>B</firma></company>
           <company><firma>A</firma></company><company><firma>b</firma></company>)",
        R"(<company><firma>A</firma><group><grupa>G</grupa><application><name>x</name></application></group>
           <group><grupa>g</grupa><application><name>X</name></application></group>
           <group><grupa>H</grupa><application><name>y</name></application>
           <application><name>Y</name></application></group></company>)",
        R"(<company><firma>T</firma><group><grupa>G</grupa>
           <application><name>x</name><aplikacija>A\x.exe</aplikacija></application></group>
           </company><company template="T"><firma>U</firma><group><grupa>G</grupa>
           <application><name>X</name></application></group></company><company template="U"><firma>T</firma></company>)",
        R"(<company><firma>T</firma><group><grupa>G</grupa><application><name>x</name></application></group>
           </company><company template="T"><firma>U</firma></company><company template="u"><firma>V</firma></company>)",
    };
    for (const char* body : catalogues) {
        SCOPED_TRACE(body);
        TestDir dir;
        const QString file = dir.Write("postavke.xml", Doc(body).toUtf8());
        TSettings settings(TSettingsLocations{});
        TdmMain reader(settings, file);
        QString readerError;
        try {
            reader.ReloadCompanies();
        } catch (const Exception& e) {
            readerError = e.Message();
        }
        // The case counts only if the launcher really stops with a message.
        ASSERT_FALSE(readerError.isEmpty());
        const TCatalogueCheck check(file);
        // Warnings may come before the first error; find_if passes over them.
        const auto firstError =
            std::find_if(check.Findings().begin(), check.Findings().end(), [](const TCatalogueFinding& f) {
                return f.Level == TCatalogueFinding::TLevel::Error;
            });
        ASSERT_NE(firstError, check.Findings().end());
        // The finding's text may say more than the launcher's message, so the test asks for
        // containment, not equality.
        EXPECT_TRUE(firstError->Text.contains(readerError)) << firstError->Text.toStdString();
        EXPECT_GT(firstError->Line, 0);
        EXPECT_GE(std::count_if(
                      check.Findings().begin(), check.Findings().end(),
                      [](const TCatalogueFinding& f) { return f.Level == TCatalogueFinding::TLevel::Error; }),
                  2)
            << "the check reads on past the first error";
    }
}
