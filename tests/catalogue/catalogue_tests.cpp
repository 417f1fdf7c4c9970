/*
 * Tests the catalogue reading of TdmMain and its helpers. They cover CatalogueText's unquoting,
 * decoding and boolean rules; the reader's rules for names, values, visibility, templates and
 * group merges; errors and the partial state they leave; large catalogues read in pieces, with
 * companies built only when asked; and the index file that lets a later start skip the text. Most
 * tests build a catalogue with the byte builders Doc, Company and App, read it through a Reader
 * over scratch settings, and compare Dump's one-line form with an expected string. The index tests
 * check that a start from the index leaves the same state as a full reading of the text.
 */
#include "CatalogueDump.h"
#include "CatalogueIndex.h"
#include "TempDir.h"
#include "dmuMain.h"
#include "dmuSettings.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringDecoder>
#include <functional>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>

namespace {

// A catalogue module over scratch settings files.
struct Reader {
    // Declared first, so it is destroyed last, after the settings and the module that use files
    // inside it.
    TestDir dir;
    std::unique_ptr<TSettings> settings;
    // Declared after settings, so it is destroyed first. This matters because a TdmMain going away
    // writes the user and the selected company back into its settings, as the LoginState test
    // shows.
    std::unique_ptr<TdmMain> dm;

    explicit Reader(const QString& selected = {}) {
        settings =
            std::make_unique<TSettings>(TSettingsLocations{dir.File("user.xml"), dir.File("settings.xml")});
        // The stored selection must be in place before the module exists, since a reading looks it
        // up once it has read the companies.
        settings->SetSelectedCompany(selected);
        // The catalogue path lies in the scratch folder. Nothing is there until a test writes it;
        // Read passes bytes directly and does not use the file.
        dm = std::make_unique<TdmMain>(*settings, dir.File("postavke.xml"));
    }
    // Reads bytes; returns the error message, empty when reading succeeded.
    QString Read(const QByteArray& bytes) {
        // Catching the common base Exception turns every catalogue, list and file error into its
        // message, so a case can compare one string.
        try {
            dm->ReadCatalogueBytes(bytes);
        } catch (const Exception& e) {
            return e.Message();
        }
        return {};
    }
};

// Bytes of a literal, NULs included.
template <size_t N> QByteArray B(const char (&s)[N]) {
    // N - 1 drops only the literal's closing NUL. The length is given explicitly, so NULs inside
    // the literal stay in the bytes.
    return QByteArray(s, N - 1);
}

QByteArray Doc(const QByteArray& body) {
    // No XML declaration and no byte order mark, so the reader takes the bytes as windows-1250
    // unless a test prepends a mark.
    return "<postavke>" + body + "</postavke>";
}

QByteArray Company(const QByteArray& name, const QByteArray& rest = {}, const QByteArray& attrs = {}) {
    // Callers write attrs with a leading space, for example " template='T'".
    return "<company" + attrs + "><firma>" + name + "</firma>" + rest + "</company>";
}

QByteArray App(const QByteArray& name, const QByteArray& file = "x.exe") {
    // With the default file x.exe, Dump shows the derived remote folder as x.exe/.
    return "<application><name>" + name + "</name><aplikacija>" + file + "</aplikacija></application>";
}

} // namespace

// The cases fix the quoting rules. A leading single quote opens a quoted value, a doubled quote
// inside stands for one, and text after the closing quote is dropped. A value not starting with a
// quote, a leading space included, is kept as written. Unbalanced or empty quotes are pinned by
// their exact results.
TEST(CatalogueText, Unquote) {
    const char* cases[][2] = {
        {"'abc'", "abc"}, {"'it''s'", "it's"}, {"'abc'xyz", "abc"}, {"''", ""},       {"''xyz", "''xyz"},
        {"'abc", "'abc"}, {"'ab''", "ab'"},    {"'a''", ""},        {"x'y'", "x'y'"}, {"abc", "abc"},
        {"''''", "'"},    {" 'a'", " 'a'"},    {"'a'b'", "a"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CatalogueText::Unquote(QString::fromUtf8(c[0])), QString::fromUtf8(c[1])) << c[0];
}

// Decode gives text with CR LF line ends and adds a CR LF only when the text does not already end
// in one. It stops at the first NUL, so "\0ab" gives empty text. It drops a single byte order
// mark, which alone chooses UTF-8 or UTF-16; without a mark the bytes are read as windows-1250.
TEST(CatalogueText, DecodeNormalisesLineBreaksAndStopsAtNul) {
    struct Case {
        QByteArray bytes;
        QString text;
    } cases[] = {
        {"", ""},
        {"a", "a\r\n"},
        {"a\nb\rc\r\nd\n", "a\r\nb\r\nc\r\nd\r\n"},
        {"a\n\n", "a\r\n\r\n"},
        {"\r\r\n", "\r\n\r\n"},
        {B("ab\0cd"), "ab\r\n"},
        {B("\0ab"), ""},
        {"\xEF\xBB\xBF\xC5\xA0", QString::fromUtf8("Š\r\n")},
        {"\x8A", QString::fromUtf8("Š\r\n")},           // windows-1250 without a mark
        {"\xC5\xA0", QString::fromUtf8("Ĺ\u00A0\r\n")}, // UTF-8 without a mark is read byte by byte
        {B("\xFF\xFE"
           "a\0\n\0"
           "b\0"),
         "a\r\nb\r\n"},                          // UTF-16 little-endian
        {B("\xFE\xFF\0a\0\r\0b"), "a\r\nb\r\n"}, // UTF-16 big-endian
        {B("\xFF\xFE"
           "a\0\0\0b\0"),
         "a\r\n"},                                                              // NUL in UTF-16 text
        {"\xEF\xBB\xBF\xEF\xBB\xBFx", QChar(0xFEFF) + QStringLiteral("x\r\n")}, // only one mark is dropped
    };
    for (const Case& c : cases) {
        // Decode and DecodeToUtf8 must agree on every case, the second giving the UTF-8 bytes of
        // the first's text.
        EXPECT_EQ(CatalogueText::Decode(c.bytes), c.text) << c.bytes.toHex().constData();
        EXPECT_EQ(CatalogueText::DecodeToUtf8(c.bytes), c.text.toUtf8()) << c.bytes.toHex().constData();
        // Fed in pieces (a CR and its LF, a UTF-8 sequence, a UTF-16 unit cut apart), the text is the same.
        for (int cut = 1; cut <= 3; ++cut) {
            // The decoder is built over the whole input, so it sees the mark up front; feeding
            // then starts after MarkSize bytes.
            CatalogueText::TUtf8Decoder decoder(c.bytes);
            QByteArray out;
            // Pieces of 1 to 3 bytes split a CR from its LF, a UTF-8 sequence, and a UTF-16 unit
            // across two Feed calls.
            for (qsizetype at = decoder.MarkSize(); at < c.bytes.size(); at += cut)
                decoder.Feed(
                    QByteArrayView(c.bytes).sliced(at).first(std::min<qsizetype>(cut, c.bytes.size() - at)),
                    out);
            // Finish gives out what is still held, such as a closing CR and the final line break.
            decoder.Finish(out);
            EXPECT_EQ(out, c.text.toUtf8()) << c.bytes.toHex().constData() << " in pieces of " << cut;
        }
    }
    // The direct way to UTF-8 agrees with the decoder on every byte, wherever it stands: also at each place
    // of a run of plain bytes, which is looked at eight bytes at a time.
    QByteArray every;
    // Each byte value from 255 down to 1 comes after a CR, before an x, and inside a run of 17
    // letters at offset b % 17. Over all values, every offset of the run is hit. NUL is left out,
    // since it ends the text.
    for (int b = 255; b >= 1; --b)
        every +=
            char(b) + QByteArray("x\r") + char(b) + QByteArray("abcdefghijklmnopq").insert(b % 17, char(b));
    // Three inputs: the whole run, the run shifted by one byte, which moves every offset, and the
    // run twice with a NUL between, after which everything must be dropped.
    for (const QByteArray& bytes : {every, every.mid(1), QByteArray(every).append('\0').append(every)}) {
        const QByteArray text = CatalogueText::Decode(bytes).toUtf8();
        EXPECT_EQ(CatalogueText::DecodeToUtf8(bytes), text);
        // A piece of 7 bytes is shorter than the eight-byte look-ahead, so runs of plain bytes are
        // cut at changing places.
        for (const int cut : {1, 2, 7}) {
            CatalogueText::TUtf8Decoder decoder(bytes);
            QByteArray out;
            for (qsizetype at = 0; at < bytes.size(); at += cut)
                decoder.Feed(
                    QByteArrayView(bytes).sliced(at).first(std::min<qsizetype>(cut, bytes.size() - at)), out);
            decoder.Finish(out);
            EXPECT_EQ(out, text) << "in pieces of " << cut;
        }
    }
}

// Judging by the cases: empty, any non-zero number and true in the shown spellings are true; zero
// in any form, false, and every other word, yes included, are false.
TEST(CatalogueText, Boolean) {
    for (const char* v : {"", "1", "-1", "true", "TRUE", "True", "2.5", "1e3"})
        EXPECT_TRUE(CatalogueText::ReadBoolean(QString::fromUtf8(v))) << v;
    for (const char* v : {"0", "false", "FALSE", "no", "nein", "yes", "0.0", "-0", " x"})
        EXPECT_FALSE(CatalogueText::ReadBoolean(QString::fromUtf8(v))) << v;
}

// The byte order mark, not the encoding in the declaration, decides how the text is read:
// Predložak comes out as UTF-8.
TEST(CatalogueReader, TheSampleFile) {
    Reader r;
    const QByteArray file = "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"windows-1250\"?>\n"
                            "<postavke>\n"
                            "  <sso/>\n"
                            "  <company visible=\"false\">\n"
                            "    <firma>Predložak</firma>\n"
                            "    <group><grupa>Financije</grupa>\n"
                            "      <application><name>Knjiga</name>"
                            "<aplikacija>..\\Apps\\Ledger\\ledger.exe</aplikacija><parameters>-m</parameters>"
                            "</application>\n"
                            "    </group>\n"
                            "  </company>\n"
                            "  <company template=\"Predložak\"><firma>Primjer d.d.</firma>"
                            "<udl>'Provider=X;Data Source=Y'</udl></company>\n"
                            "</postavke>\n";
    // Hidden templates take part in the reading, but only visible companies end in the list.
    ASSERT_EQ(r.Read(file), "");
    EXPECT_TRUE(r.dm->SSO());
    // The template's group reaches the company, and the quoted connection string is unquoted. With
    // no RemoteDirectory, the remote folder is the first folder after the leading "..":
    // ..\Apps\Ledger\ledger.exe gives Apps/.
    EXPECT_EQ(
        Dump(r.dm->Companies()),
        R"(Primjer d.d.[Provider=X;Data Source=Y]{Financije:Knjiga(..\Apps\Ledger\ledger.exe|-m|Apps/)})");
    // With nothing stored, the first visible company is selected.
    EXPECT_EQ(r.dm->CompanyName(), "Primjer d.d.");
    EXPECT_EQ(r.dm->HiddenCompanies(), QStringList{QString::fromUtf8("Predložak")});
    EXPECT_EQ(r.dm->UsedTemplates(), QStringList{QString::fromUtf8("Predložak")});
}

// A name is kept exactly as written: spaces, entity references left unexpanded, a lone LF widened
// to CR LF. Only a leading quote is unquoted. A name that is empty, white space only, or holds any
// markup (comment, CDATA, element, processing instruction) makes the company ignored.
TEST(CatalogueReader, ValueRules) {
    struct Case {
        QByteArray firma;
        const char* name; // nullptr: the company is ignored
    } cases[] = {
        {"ACME", "ACME"},
        {"  ACME  ", "  ACME  "},
        {"A&amp;B &#65;", "A&amp;B &#65;"},
        {"A\nB", "A\r\nB"},
        {"'it''s'", "it's"},
        {"''", nullptr},
        {" \t\r\n ", nullptr},
        {"", nullptr},
        {"<!--c-->ACME", nullptr},
        {"ACME<!--c-->", nullptr},
        {"<![CDATA[ACME]]>", nullptr},
        {"AC<b/>ME", nullptr},
        {"<x>ACME</x>", nullptr},
        {"AC<?pi x?>ME", nullptr},
    };
    for (const Case& c : cases) {
        Reader r;
        // One group with one application, so Dump shows the whole company for each name.
        ASSERT_EQ(r.Read(Doc(Company(c.firma, "<group><grupa>G</grupa>" + App("a") + "</group>"))), "")
            << c.firma.constData();
        // A null expected name means the company is dropped, so the list must be empty.
        if (c.name)
            EXPECT_EQ(Dump(r.dm->Companies()), QString::fromUtf8(c.name) + "[]{G:a(x.exe||x.exe/)}")
                << c.firma.constData();
        else
            EXPECT_EQ(r.dm->Companies().Count(), 0) << c.firma.constData();
    }
    // Unicode white space counts as white space; attributes are taken as written, never unquoted.
    Reader r;
    // No-break space and em space as UTF-8 count as white space, so the first company is ignored.
    // The template attribute keeps its quotes, so company 'B', named B once unquoted, asks for a
    // template 'A' that does not exist.
    ASSERT_EQ(r.Read("\xEF\xBB\xBF" + Doc(Company("\xC2\xA0\xE2\x80\x83") + Company("A") +
                                          Company("'B'", "", " template=\"'A'\""))),
              QString::fromUtf8("Firma B koristi kao predložak nepostojeći firmu 'A'"));
}

// As the expectations show, single children (firma, udl, parameters, the rsync folder) match in
// any case and behind a prefix, and the last one wins. Group and application elements count only
// in lower case, a prefix allowed. An empty template means none, and the first visible attribute
// decides.
TEST(CatalogueReader, Lookups) {
    Reader r;
    const QByteArray file =
        Doc("<Sso>ignored content</Sso>"
            "<COMPANY TEMPLATE='' Visible='1' visible='0'>"
            "<FIRMA>first</FIRMA><firma>ACME</firma>"
            "<UDL>one</UDL><udl>two</udl>"
            "<Group><grupa>Ignored</grupa>" +
            App("a") +
            "</Group>"
            "<group><Grupa>G</Grupa>"
            "<Application><name>ignored</name></Application>"
            "<x:application><NAME>b</NAME><Aplikacija>Apps\\b.exe</Aplikacija>"
            "<PARAMETERS>-p</PARAMETERS><parameters>-q</parameters>"
            "<RSYNC><remotedirectory>ignored</remotedirectory></RSYNC>"
            "<rsync><RemoteDirectory>first\\r</RemoteDirectory><remotedirectory>R\\S</remotedirectory>"
            "</rsync></x:application>"
            "<application><name>c</name><rsync/></application>"
            "</group></COMPANY>"
            "<ns:company><ns:firma>NS</ns:firma><sso/></ns:company>");
    ASSERT_EQ(r.Read(file), "");
    EXPECT_TRUE(r.dm->SSO());
    // b gets the last parameters and the last rsync element's last folder, R\S shown as R/S. c has
    // an empty rsync and no file, so its remote folder cannot be derived and Dump shows "!".
    EXPECT_EQ(Dump(r.dm->Companies()), R"(ACME[two]{G:b(Apps\b.exe|-q|R/S),c(||!)} NS[]{})");

    // An sso element inside a company does not count.
    Reader inner;
    // Only an sso at the top level sets SSO.
    ASSERT_EQ(inner.Read(Doc(Company("A", "<sso/>"))), "");
    EXPECT_FALSE(inner.dm->SSO());
}

// The first visible attribute counts, found in any case, and its value is read as ReadBoolean
// reads one. With no attribute, or an empty one, the company is shown.
TEST(CatalogueReader, VisibleValues) {
    struct Case {
        QByteArray attrs;
        bool visible;
    } cases[] = {
        {" visible='0'", false},     {" visible='false'", false},
        {" visible='FALSE'", false}, {" visible='no'", false},
        {" visible='nein'", false},  {" visible='1'", true},
        {" visible='-1'", true},     {" visible='true'", true},
        {" visible=''", true},       {"", true},
        {" Visible='false'", false}, {" visible='1' visible='0'", true},
    };
    for (const Case& c : cases) {
        Reader r;
        // Company B is always there, so a hidden A shows as its absence.
        ASSERT_EQ(r.Read(Doc(Company("A", "", c.attrs) + Company("B"))), "") << c.attrs.constData();
        EXPECT_EQ(Dump(r.dm->Companies()), c.visible ? "A[]{} B[]{}" : "B[]{}") << c.attrs.constData();
    }
}

// Each case reads without error and must match its Dump. Template groups come first and a
// company's own group of the same name, in any case, joins the template's under the template's
// spelling. Repeated own groups merge. The connection string is not passed down. A template named
// in another case is found, and a self-template is harmless.
TEST(CatalogueReader, TemplatesAndGroupMerges) {
    struct Case {
        const char* what;
        QByteArray body;
        const char* expected;
    } cases[] = {
        {"group merge and order",
         Company("T", "<udl>tu</udl><group><grupa>G1</grupa>" + App("a", "A\\a.exe") +
                          "</group><group><grupa>G2</grupa>" + App("b") + "</group>") +
             Company("C",
                     "<group><grupa>g2</grupa>" + App("c") + "</group><group><grupa>G3</grupa>" + App("d") +
                         "</group><group><grupa>G3</grupa>" + App("e") + "</group>",
                     " template='t'"),
         R"(T[tu]{G1:a(A\a.exe||A/);G2:b(x.exe||x.exe/)} C[]{G1:a(A\a.exe||A/);G2:b(x.exe||x.exe/),c(x.exe||x.exe/);G3:d(x.exe||x.exe/),e(x.exe||x.exe/)})"},
        {"chain passes everything down",
         Company("A", "<udl>ua</udl><group><grupa>G</grupa>" + App("a") + "</group>") +
             Company("B", "<group><grupa>G</grupa>" + App("b") + "</group>", " template='A'") +
             Company("C", "<udl>uc</udl>", " template='B'"),
         "A[ua]{G:a(x.exe||x.exe/)} B[]{G:a(x.exe||x.exe/),b(x.exe||x.exe/)} "
         "C[uc]{G:a(x.exe||x.exe/),b(x.exe||x.exe/)}"},
        {"self template", Company("S", "<udl>u</udl><group><grupa>G</grupa></group>", " template='S'"),
         "S[u]{G:}"},
        {"group with empty name is ignored",
         Company("A", "<group><grupa> </grupa>" + App("a") + "</group><group>" + App("b") + "</group>"),
         "A[]{}"},
        {"application with empty name is ignored",
         Company("A", "<group><grupa>G</grupa>" + App("") + App("<!---->") + "</group>"), "A[]{G:}"},
        {"only named applications count, however the name is written",
         Company("A", "<group><grupa>G</grupa>" + App("''") + App(" \t ") + App("\xA0") +
                          App("<![CDATA[c]]>") + App("'q'") + App("\x8A") + "<application/>" +
                          "</group><group><grupa>g</grupa>" + App("p") + "</group>"),
         "A[]{G:q(x.exe||x.exe/),\u0160(x.exe||x.exe/),p(x.exe||x.exe/)}"},
    };
    // Nameless groups, unnamed applications and applications named by markup or white space are
    // left out. An application named by a single windows-1250 byte shows as Š, and a later group g
    // joins G.
    for (const Case& c : cases) {
        Reader r;
        ASSERT_EQ(r.Read(Doc(c.body)), "") << c.what;
        EXPECT_EQ(Dump(r.dm->Companies()), QString::fromUtf8(c.expected)) << c.what;
    }
}

// After an error, the companies read so far stay in the list, hidden ones and often the failing
// one included. None is selected, and SSO keeps what was seen before the error.
TEST(CatalogueReader, ErrorsAndThePartialStateTheyLeave) {
    const QByteArray tpl = Company("T", "<group><grupa>G</grupa>" + App("a") + "</group>", " visible='0'");
    struct Case {
        const char* what;
        QByteArray body;
        const char* message;
        const char* left; // companies still in the list
        bool sso;
    } cases[] = {
        {"duplicate company", Company("A") + "<sso/>" + Company("a"), "Firma a već postoji", "A", true},
        {"hidden then visible of the same name", tpl + Company("t"), "Firma t već postoji", "T", false},
        {"template defined later", Company("A") + Company("B", "", " template='C'") + Company("C"),
         "Firma B koristi kao predložak nepostojeći firmu C", "A B", false},
        {"application clashes with the template's",
         tpl + Company("C", "<group><grupa>g</grupa>" + App("A") + "</group>", " template='T'"),
         "Aplikacija A već postoji", "T C", false},
        {"duplicate application in merged groups",
         Company("A", "<group><grupa>G</grupa>" + App("x") + "</group><group><grupa>G</grupa>" + App("X") +
                          "</group>"),
         "Aplikacija X već postoji", "A", false},
    };
    for (const Case& c : cases) {
        // The stored selection is "A", so even where A is in the list the test shows that no
        // company is selected after an error.
        Reader r(QStringLiteral("A"));
        EXPECT_EQ(r.Read(Doc(c.body)), QString::fromUtf8(c.message)) << c.what;
        QStringList names;
        for (const TlnCompany* co : r.dm->Companies())
            names << co->Name();
        EXPECT_EQ(names.join(" "), c.left) << c.what;
        EXPECT_EQ(r.dm->SelectedCompany(), nullptr) << c.what;
        EXPECT_EQ(r.dm->SSO(), c.sso) << c.what;
    }

    // The duplicates and the template error are catalogue errors.
    Reader r;
    // Besides the message, the exception types are fixed: a duplicate name raises
    // EDuplicateCompanyName, and an unknown template an ElnException.
    EXPECT_THROW(r.dm->ReadCatalogueBytes(Doc(Company("A") + Company("A"))), EDuplicateCompanyName);
    EXPECT_THROW(r.dm->ReadCatalogueBytes(Doc(Company("A", "", " template='X'"))), ElnException);
    // A template application with nothing to derive its remote directory from fails the copy.
    EXPECT_THROW(r.dm->ReadCatalogueBytes(
                     Doc(Company("T", "<group><grupa>G</grupa>" + App("a", "..\\..") + "</group>") +
                         Company("C", "", " template='T'"))),
                 EListError);
    // Both T and C stay: C was added before the copy failed.
    EXPECT_EQ(r.dm->Companies().Count(), 2);
}

TEST(CatalogueReader, MalformedXmlNamesFileLineAndColumn) {
    struct Case {
        QByteArray bytes;
        const char* prefix; // the message starts with it
    } cases[] = {
        {"<a>\n<company>\n<firma>A</firma></comp>\n</a>", "postavke.xml:3:"},
        {"<a>\n <b>", "postavke.xml:2:"},
        {"<a x=1/>", "postavke.xml:1:"},
        {"<a><1/></a>", "postavke.xml:1:"},
        {"\r\n\r\ntext<a/>", "postavke.xml:3:1: tekst prije korijenskog elementa"},
        {"text", "postavke.xml:1:1: tekst prije korijenskog elementa"},
        {"\xEF\xBB\xBF<a>\n\xC5\xA0\xC5\xA0</b>", "postavke.xml:2:5:"}, // columns count characters
    };
    for (const Case& c : cases) {
        Reader r;
        const QString message = r.Read(c.bytes);
        EXPECT_TRUE(message.startsWith(QString::fromUtf8(c.prefix))) << message.toStdString();
        // The parser says what is wrong after the position.
        EXPECT_TRUE(QRegularExpression(R"(^postavke\.xml:\d+:\d+: \S)").match(message).hasMatch())
            << message.toStdString();
    }
}

// Empty input, white space only or a prolog alone give an empty catalogue without error, and the
// root may have any name. Anything after the root element ends is not read: garbage, a second
// document, a NUL.
TEST(CatalogueReader, AcceptedDocumentShapes) {
    struct Case {
        QByteArray bytes;
        const char* expected;
    } cases[] = {
        {"", ""},
        {" \r\n\t", ""},
        {"<?xml version='1.0'?><!-- only a comment -->", ""},
        {"<root/>", ""},
        {"<?xml version='1.0'?>\n<!DOCTYPE r [<!ELEMENT r ANY>]>\n<?pi?><!--c--><r>" + Company("A") + "</r>",
         "A[]{}"},
        {Doc(Company("A")) + "trailing <garbage & <<", "A[]{}"},
        {Doc(Company("A")) + "<b x=1>", "A[]{}"},
        {Doc(Company("A")) + Doc(Company("B")), "A[]{}"},
        {Doc(Company("A")) + QByteArray("\0<<<", 4), "A[]{}"},
    };
    for (const Case& c : cases) {
        Reader r;
        ASSERT_EQ(r.Read(c.bytes), "") << c.bytes.constData();
        EXPECT_EQ(Dump(r.dm->Companies()), c.expected) << c.bytes.constData();
    }
}

// A UTF-8 mark reads UTF-8. Without it, the same bytes are two windows-1250 characters, and a
// declared utf-8 encoding changes nothing. A lone CR becomes CR LF.
TEST(CatalogueReader, Encodings) {
    struct Case {
        QByteArray bytes;
        QString name;
    } cases[] = {
        {"\xEF\xBB\xBF<a><company><firma>\xC5\xA0ibenik</firma></company></a>", QString::fromUtf8("Šibenik")},
        {"<a><company><firma>\xC5\xA0ibenik</firma></company></a>", QString::fromUtf8("Ĺ\u00A0ibenik")},
        {"<?xml version='1.0' encoding='utf-8'?><a><company><firma>\x8Aibenik</firma></company></a>",
         QString::fromUtf8("Šibenik")},
        {"<a><company><firma>A\rB</firma></company></a>", "A\r\nB"},
    };
    for (Case& c : cases) {
        Reader r;
        ASSERT_EQ(r.Read(c.bytes), "");
        ASSERT_EQ(r.dm->Companies().Count(), 1);
        EXPECT_EQ(r.dm->Companies().GetItem(0)->Name(), c.name);
    }
    // UTF-16 in both byte orders.
    const QString text = "<a><company><firma>" + QString::fromUtf8("Čakovec") + "</firma></company></a>";
    // UTF-16 is built by hand from the code units: the mark, then each unit's low byte first for
    // little-endian, high byte first for big-endian.
    QByteArray le("\xFF\xFE"), be("\xFE\xFF");
    for (const QChar ch : text) {
        le += char(ch.unicode() & 0xFF), le += char(ch.unicode() >> 8);
        be += char(ch.unicode() >> 8), be += char(ch.unicode() & 0xFF);
    }
    for (const QByteArray& bytes : {le, be}) {
        Reader r;
        ASSERT_EQ(r.Read(bytes), "");
        EXPECT_EQ(Dump(r.dm->Companies()), QString::fromUtf8("Čakovec[]{}"));
    }
}

// The stored name is found in any case, non-ASCII letters too: šibenik finds Šibenik. A hidden or
// unknown stored name falls back to the first visible company.
TEST(CatalogueReader, SelectionAfterReading) {
    const QByteArray file = "\xEF\xBB\xBF" + Doc(Company("Hidden", "", " visible='false'") +
                                                 Company("Alpha") + Company("Šibenik"));
    struct Case {
        const char* stored;
        const char* selected;
    } cases[] = {{"", "Alpha"}, {"šibenik", "Šibenik"}, {"Hidden", "Alpha"}, {"Nobody", "Alpha"}};
    for (const Case& c : cases) {
        Reader r(QString::fromUtf8(c.stored));
        ASSERT_EQ(r.Read(file), "");
        EXPECT_EQ(r.dm->CompanyName(), QString::fromUtf8(c.selected)) << c.stored;
    }
    Reader r;
    ASSERT_EQ(r.Read(file), "");
    // SetCompanyName also ignores case, and an empty name clears both the selection and
    // CompanyName.
    r.dm->SetCompanyName("ALPHA");
    EXPECT_EQ(r.dm->SelectedCompany(), r.dm->Companies().GetItem(0));
    r.dm->SetCompanyName("");
    EXPECT_EQ(r.dm->SelectedCompany(), nullptr);
    EXPECT_EQ(r.dm->CompanyName(), "");
}

// A reload rebuilds the list and SSO from the file. A missing file is an empty catalogue, not an
// error. The stored selection is looked up again after each reading.
TEST(CatalogueReader, ReloadFromTheFile) {
    Reader r(QStringLiteral("B"));
    // No file: an empty catalogue, no error.
    r.dm->ReloadCompanies();
    EXPECT_EQ(r.dm->Companies().Count(), 0);
    EXPECT_EQ(r.dm->CompanyName(), "");

    r.dir.Write("postavke.xml", Doc("<sso/>" + Company("A") + Company("B")));
    r.dm->ReloadCompanies();
    EXPECT_EQ(Dump(r.dm->Companies()), "A[]{} B[]{}");
    EXPECT_EQ(r.dm->CompanyName(), "B");
    EXPECT_TRUE(r.dm->SSO());

    // A reload starts from scratch.
    r.dir.Write("postavke.xml", Doc(Company("C")));
    r.dm->ReloadCompanies();
    EXPECT_EQ(Dump(r.dm->Companies()), "C[]{}");
    EXPECT_FALSE(r.dm->SSO());

    // A relative name is looked up in the current folder at reload time.
    TestDir other;
    other.Write("cat.xml", Doc(Company("Rel")));
    // A relative catalogue name is resolved against the current folder when ReloadCompanies runs,
    // not when the module is made.
    TdmMain relative(*r.settings, "cat.xml");
    const QString saved = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(other.Path()));
    relative.ReloadCompanies();
    // The current folder is set back at once, so later tests run where they expect.
    QDir::setCurrent(saved);
    EXPECT_EQ(Dump(relative.Companies()), "Rel[]{}");

    // Unreadable: the error names the file.
    QDir(r.dir.Path()).mkdir("folder.xml");
    // A folder of that name cannot be read as a file, and the EFileError must name it.
    TdmMain folder(*r.settings, r.dir.File("folder.xml"));
    try {
        folder.ReloadCompanies();
        ADD_FAILURE() << "a folder was read";
    } catch (const EFileError& e) {
        EXPECT_TRUE(e.Message().contains("folder.xml")) << e.Message().toStdString();
    }
}

// The user comes from the settings, the password starts empty, and nothing is selected before a
// reading. When the module is destroyed, the selected company, spelled as in the catalogue (Beta
// for beta), and the user go back into the settings.
TEST(LoginState, UserComesFromTheSettingsAndGoesBackWithTheCompany) {
    TestDir dir;
    TSettings settings(TSettingsLocations{dir.File("user.xml"), dir.File("settings.xml")});
    settings.SetUserName("ivana");
    settings.SetSelectedCompany("A");
    {
        TdmMain dm(settings, dir.File("none.xml"));
        EXPECT_EQ(dm.User(), "ivana");
        EXPECT_EQ(dm.Pass(), "");
        EXPECT_EQ(dm.SelectedCompany(), nullptr);
        EXPECT_FALSE(dm.SSO());
        dm.ReadCatalogueBytes(Doc(Company("A") + Company("Beta")));
        dm.SetCompanyName("beta");
        dm.SetUser("marko");
        dm.SetPass("tajna");
    }
    EXPECT_EQ(settings.SelectedCompany(), "Beta");
    EXPECT_EQ(settings.UserName(), "marko");
    {
        TdmMain dm(settings, dir.File("none.xml"));
        dm.SetUser("");
    } // nothing selected: the stored company becomes empty
    EXPECT_EQ(settings.SelectedCompany(), "");
    EXPECT_EQ(settings.UserName(), "");
}

// Deeply nested values, elements and markup declarations must each end in an error message.
TEST(CatalogueReader, AnyBytesGiveAResultOrAnError) {
    // Deep nesting in values, in the tree and in markup declarations.
    QByteArray deep =
        Doc(Company("A", "<group><grupa>" + QByteArray(200000, '<').replace("<", "<x>") + "</grupa>"));
    QByteArray deep2 = "<a>" + QByteArray("<b>").repeated(500000);
    QByteArray deep3 = "<!DOCTYPE a [" + QByteArray("<![").repeated(500000);
    for (const QByteArray& bytes : {deep, deep2, deep3}) {
        Reader r;
        EXPECT_NE(r.Read(bytes), "");
    }
    // An oversized file is refused before it is read (sparse, so the test stays small).
    Reader big;
    QFile huge(big.dir.File("postavke.xml"));
    // resize makes a sparse file one byte over MaxCatalogueSize, so the limit is tested without
    // writing that much.
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly) && huge.resize(TdmMain::MaxCatalogueSize + 1));
    huge.close();
    // The refusal comes as an EFileError naming the file.
    try {
        big.dm->ReloadCompanies();
        ADD_FAILURE() << "an oversized file was read";
    } catch (const EFileError& e) {
        EXPECT_TRUE(e.Message().contains("postavke.xml")) << e.Message().toStdString();
    }

    // Random damage to a valid catalogue: every outcome is either a catalogue or one of our errors.
    const QByteArray valid =
        "\xEF\xBB\xBF" +
        Doc("<sso/>" +
            Company("T", "<group><grupa>G</grupa>" + App("a", "..\\A\\a.exe") + "</group>", " visible='0'") +
            Company("C", "<udl>'u''v'</udl><group><grupa>G</grupa>" + App("b") + "</group>",
                    " template='T'"));
    // A fixed seed makes every run apply the same damage.
    QRandomGenerator rng(20261213);
    Reader r;
    int read = 0, failed = 0;
    for (int i = 0; i < 3000; ++i) {
        QByteArray bytes = valid;
        // One to four edits per copy. Each edit either overwrites a byte, removes 1 to 8 bytes, or
        // inserts a copy of 1 to 12 bytes taken from elsewhere in the text.
        const int edits = 1 + int(rng.bounded(4));
        for (int e = 0; e < edits; ++e) {
            const int pos = int(rng.bounded(bytes.size()));
            switch (rng.bounded(3)) {
            case 0:
                bytes[pos] = char(rng.bounded(256));
                break;
            case 1:
                bytes.remove(pos, 1 + int(rng.bounded(8)));
                break;
            default:
                bytes.insert(pos, bytes.mid(int(rng.bounded(bytes.size())), 1 + int(rng.bounded(12))));
                break;
            }
        }
        try {
            // One module is reused for every copy, so each reading must start from scratch.
            r.dm->ReadCatalogueBytes(bytes);
            ++read;
            // A successful reading never keeps a company with an empty name.
            for (const TlnCompany* c : r.dm->Companies())
                EXPECT_FALSE(c->Name().isEmpty());
        } catch (const Exception& e) {
            ++failed;
            EXPECT_FALSE(e.Message().isEmpty());
            // A failed reading leaves nothing selected, as the error tests require.
            EXPECT_EQ(r.dm->SelectedCompany(), nullptr);
        }
    }
    // Both outcomes must occur, so the damage neither always breaks the catalogue nor always
    // leaves it readable.
    EXPECT_GT(read, 0);
    EXPECT_GT(failed, 0);
}

namespace {

// A catalogue far larger than one piece of reading: companies of 3 groups x 6 applications; every fourth
// company is hidden and the next one takes it as its template, adds to its group "G1" and adds a group "G7".
// Line breaks mix LF and CR LF.
struct BigCatalogue {
    QByteArray bytes;

    // The name holds a windows-1250 byte, read as Š since the text has no mark.
    static QByteArray Name(int c) { return "Tvrtka \x8A" + QByteArray::number(c); }
    // Six applications per group. Quoted parameters with doubled quotes unquote to -m 'c': for
    // company 5, '-m ''5''' gives -m '5'. Odd applications end with LF, even ones with CR LF.
    static QByteArray Apps(int c, int g) {
        QByteArray out;
        for (int a = 0; a < 6; ++a)
            out += "<application><name>A" + QByteArray::number(a) + "</name><aplikacija>..\\Apps\\C" +
                   QByteArray::number(c) + "G" + QByteArray::number(g) + "\\a" + QByteArray::number(a) +
                   ".exe</aplikacija><parameters>'-m ''" + QByteArray::number(c) +
                   "'''</parameters></application>" + (a % 2 ? "\n" : "\r\n");
        return out;
    }
    static QByteArray Group(int g, const QByteArray& apps) {
        return "<group><grupa>G" + QByteArray::number(g) + "</grupa>\n" + apps + "</group>\r\n";
    }

    // Company c % 4 == 0 is hidden. Company c % 4 == 1 takes c - 1 as its template, with its own
    // unquoted connection string. It adds Own to G1 and a new group G7, so it is built at once.
    // The rest have three groups of their own.
    explicit BigCatalogue(int count) {
        bytes = "<?xml version=\"1.0\"?>\r\n<!-- generated -->\n<postavke>\r\n";
        for (int c = 0; c < count; ++c) {
            if (c % 4 == 1) {
                bytes +=
                    "<company template=\"" + Name(c - 1) + "\"><firma>" + Name(c) + "</firma><udl>U" +
                    QByteArray::number(c) + "</udl>\n" +
                    Group(1, "<application><name>Own</name><aplikacija>own.exe</aplikacija></application>") +
                    Group(7, Apps(c, 7)) + "</company>\n";
                continue;
            }
            bytes += QByteArray("<company") + (c % 4 == 0 ? " visible='0'" : "") + "><firma>" + Name(c) +
                     "</firma>\r\n<udl>'U" + QByteArray::number(c) + "'</udl>\r\n";
            for (int g = 0; g < 3; ++g)
                bytes += Group(g, Apps(c, g));
            bytes += "</company>\r\n";
            // After each company c % 10 == 3, an sso element and a comment stand between
            // companies.
            if (c % 10 == 3)
                bytes += "<sso/><!-- between -->\r\n";
        }
        bytes += "</postavke>\r\n";
    }

    // What Dump shows for company c.
    static QString Expected(int c) {
        const auto apps = [](int from, int g) {
            QStringList out;
            for (int a = 0; a < 6; ++a)
                out << QStringLiteral("A%1(..\\Apps\\C%2G%3\\a%1.exe|-m '%2'|Apps/)").arg(a).arg(from).arg(g);
            return out.join(",");
        };
        const QString name = QString::fromUtf8("Tvrtka Š%1").arg(c);
        if (c % 4 == 1)
            return QStringLiteral("%1[U%2]{G0:%3;G1:%4,Own(own.exe||own.exe/);G2:%5;G7:%6}")
                .arg(name)
                .arg(c)
                .arg(apps(c - 1, 0), apps(c - 1, 1), apps(c - 1, 2), apps(c, 7));
        return QStringLiteral("%1[U%2]{G0:%3;G1:%4;G2:%5}")
            .arg(name)
            .arg(c)
            .arg(apps(c, 0), apps(c, 1), apps(c, 2));
    }
};

// Copying the company into a one-company list builds its groups and applications, so the dump
// shows them. The tests then find the company no longer pending.
QString DumpOne(const TlnCompany* c) {
    TlnCompanyList one;
    one.AddCompany(c->Name())->CopyFrom(c);
    return Dump(one);
}

} // namespace

TEST(CatalogueReader, ALargeCatalogueReadsAsAWholeOneWould) {
    // 400 companies are well over 512 KiB, so the file is read in many pieces.
    const BigCatalogue big(400);
    ASSERT_GT(big.bytes.size(), 512 * 1024);
    Reader r(QString::fromUtf8("Tvrtka Š5"));
    r.dir.Write("postavke.xml", big.bytes);
    r.dm->ReloadCompanies();

    EXPECT_TRUE(r.dm->SSO());
    EXPECT_EQ(r.dm->CompanyName(), QString::fromUtf8("Tvrtka Š5"));
    // 100 of the 400 are hidden (every c % 4 == 0) and serve as the templates of the 100 companies
    // with c % 4 == 1.
    ASSERT_EQ(r.dm->Companies().Count(), 300); // the hidden quarter is gone
    EXPECT_EQ(r.dm->HiddenCompanies().size(), 100);
    EXPECT_EQ(r.dm->UsedTemplates().size(), 100);
    // Nothing is built until asked for, except a company that adds groups to a template's (it is checked
    // against the template's applications at once).
    for (const TlnCompany* c : r.dm->Companies())
        EXPECT_EQ(c->ContentsPending(), c->UDL().mid(1).toInt() % 4 != 1) << c->Name().toStdString();

    // The list skips hidden numbers, so c jumps past multiples of 4: list items 0, 1, 2, 3 are
    // companies 1, 2, 3, 5.
    int c = 0;
    for (const TlnCompany* company : r.dm->Companies()) {
        if (c % 4 == 0)
            ++c;
        EXPECT_EQ(DumpOne(company), BigCatalogue::Expected(c)) << c;
        EXPECT_FALSE(company->ContentsPending());
        ++c;
    }

    // The same text from memory gives the same catalogue, also behind a prolog longer than a piece of
    // reading.
    QByteArray prolog; // complete comments, so that a piece can end between them
    // More than 1 MiB of whole comments, so the root starts only after several pieces.
    while (prolog.size() < 1024 * 1024)
        prolog += "<!-- a comment line of the prolog -->\r\n";
    // xml is the declaration and first comment, before the root; the long prolog goes right after
    // it.
    const QByteArray xml = big.bytes.left(big.bytes.indexOf("<postavke>"));
    for (const QByteArray& bytes : {big.bytes, QByteArray(xml + prolog + big.bytes.mid(xml.size()))}) {
        Reader fromBytes(QString::fromUtf8("Tvrtka Š5"));
        fromBytes.dm->ReadCatalogueBytes(bytes);
        EXPECT_EQ(Dump(fromBytes.dm->Companies()), Dump(r.dm->Companies()));
        EXPECT_TRUE(fromBytes.dm->SSO());
    }
}

// Errors in company 350, well past the first 512 KiB, must still come from ReloadCompanies and
// leave the list as far as the reading got.
TEST(CatalogueReader, ErrorsFarIntoALargeCatalogueComeAtLoad) {
    const BigCatalogue big(400);
    const QByteArray at = "<firma>" + BigCatalogue::Name(350) + "</firma>";
    ASSERT_GT(big.bytes.indexOf(at), 512 * 1024);
    // Counting LFs covers both CR LF and lone LF line ends, giving the 1-based line of company
    // 350's firma.
    const int line = static_cast<int>(big.bytes.left(big.bytes.indexOf(at)).count('\n')) + 1;
    // Company 350 has 350 % 4 == 2, so it has groups of its own; its first group starts right
    // after its firma and connection string.
    const QByteArray groupStart = at + "\r\n<udl>'U350'</udl>\r\n<group><grupa>G0</grupa>\n";
    struct Case {
        const char* what;
        QByteArray from, to; // the first occurrence is replaced
        QString message;     // the message starts with it
        int left;            // companies in the list after the failure
    } cases[] = {
        {"duplicate application", groupStart, groupStart + "<application><name>a0</name></application>",
         QString::fromUtf8("Aplikacija A0 već postoji"), 351},
        {"duplicate company", at, "<firma>" + BigCatalogue::Name(2) + "</firma>",
         QString::fromUtf8("Firma Tvrtka Š2 već postoji"), 350},
        {"unknown template", "<company><firma>" + BigCatalogue::Name(350),
         "<company template='Nema'><firma>" + BigCatalogue::Name(350),
         QString::fromUtf8("Firma Tvrtka Š350 koristi kao predložak nepostojeći firmu Nema"), 351},
        {"malformed", at, at + "</grupa>", QStringLiteral("postavke.xml:%1:").arg(line), 0},
    };
    for (const Case& c : cases) {
        QByteArray bytes = big.bytes;
        const qsizetype pos = bytes.indexOf(c.from);
        ASSERT_GE(pos, 0) << c.what;
        bytes.replace(pos, c.from.size(), c.to);
        // A stored selection shows that none survives the failure.
        Reader r(QString::fromUtf8("Tvrtka Š1"));
        r.dir.Write("postavke.xml", bytes);
        QString message;
        try {
            r.dm->ReloadCompanies();
        } catch (const Exception& e) {
            message = e.Message();
        }
        EXPECT_TRUE(message.startsWith(c.message)) << c.what << ": " << message.toStdString();
        EXPECT_EQ(r.dm->Companies().Count(), c.left) << c.what;
        EXPECT_EQ(r.dm->SelectedCompany(), nullptr) << c.what;
    }
}

// Companies built after the reading take their text from the file as it was when read.
TEST(CatalogueReader, CompaniesBuiltLaterComeFromTheFileAsItWasRead) {
    const BigCatalogue big(200);
    Reader r;
    const QString path = r.dir.Write("postavke.xml", big.bytes);
    r.dm->ReloadCompanies();

    // A new file put in its place (as the fetch does) leaves the one that was read.
    QByteArray other = big.bytes;
    // If the new file were read, A3 would show as B3 and the expected dump would not match.
    other.replace("<name>A3</name>", "<name>B3</name>");
    const QString fresh = r.dir.Write("fresh.xml", other);
    ASSERT_TRUE(QFile::remove(path));
    ASSERT_TRUE(QFile::rename(fresh, path));
    EXPECT_EQ(DumpOne(r.dm->Companies().GetItem(0)), BigCatalogue::Expected(1));

    // The file rewritten in place after reading: a company not yet built says so instead of showing other
    // contents, and says it again when asked again.
    r.dm->ReloadCompanies();
    {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_EQ(f.write(big.bytes), big.bytes.size());
    }
    // The last company is a template user built at once, so it shows the refusal only if it is
    // still pending; the test asks it twice and expects it pending both times.
    const TlnCompany* last = r.dm->Companies().GetItem(r.dm->Companies().Count() - 1);
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            last->Groups();
            ADD_FAILURE() << "built from a changed file";
        } catch (const EFileError& e) {
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8("promijenila se nakon čitanja")))
                << e.Message().toStdString();
        }
        EXPECT_TRUE(last->ContentsPending());
    }
}

// Save then Load must give back an equal index. Any damage must give no index: empty, cut short,
// one byte too many, a changed bit near the end, a changed digest byte, or another first line.
TEST(CatalogueIndex, SavedAndLoadedAlikeAndNothingFromDamagedOrInconsistentBytes) {
    TCatalogueIndex index;
    index.Catalogue = QString::fromUtf8("/opt/orvelan/postavke.xml");
    index.Device = 2049;
    index.Number = 131077;
    index.Size = 4000;
    index.Modified = 1234567890123456789;
    index.Changed = 1700000000000000000;
    index.Head = "\xEF\xBB\xBF<";
    index.Marks = {{3, 0}, {2000, 1990}};
    index.SSO = true;
    index.Companies = {
        {QString::fromUtf8("Tvrtka Š0"), "U0", "", 20, 900, false, true},
        {QString::fromUtf8("Tvrtka Š1"), "", QString::fromUtf8("Tvrtka Š0"), 900, 1000, true, false}};
    const QByteArray bytes = index.Save();
    ASSERT_EQ(TCatalogueIndex::Load(bytes), index);

    QByteArray flipped = bytes;
    flipped[flipped.size() - 3] = char(flipped[flipped.size() - 3] ^ 0x10);
    QByteArray digest = bytes;
    digest[30] = char(digest[30] ^ 0x01);
    const QByteArray damages[] = {QByteArray(),
                                  bytes.left(10),
                                  bytes.left(bytes.size() - 1),
                                  bytes + 'x',
                                  flipped,
                                  digest,
                                  QByteArray("Another file\n") + bytes.mid(13)};
    for (const QByteArray& damaged : damages)
        EXPECT_FALSE(TCatalogueIndex::Load(damaged).has_value()) << damaged.size();

    // Any byte after the seal changed and sealed again (a fault of the writer's), opened from a file as a
    // start opens it, which reads the part before the records only: refused, or read in full without a read
    // outside what was read (the sanitizers watch).
    const QByteArray payload = bytes.mid(24 + 4);
    const TestDir dir;
    int refused = 0;
    for (qsizetype at = 0; at < payload.size(); ++at)
        for (const char bit : {char(0x01), char(0x80)}) {
            QByteArray changed = payload;
            changed[at] = char(changed[at] ^ bit);
            auto file = std::make_unique<QFile>(dir.Write("katalog.idx", TCatalogueIndex::Sealed(changed)));
            ASSERT_TRUE(file->open(QIODevice::ReadOnly));
            const std::shared_ptr<TIndexedCatalogue> opened = TIndexedCatalogue::Open(std::move(file));
            refused += !opened;
            if (!opened)
                continue;
            for (int n = 0; n < opened->Names().Count(); ++n)
                EXPECT_FALSE(opened->Names().At(n).isEmpty());
            for (int r = 0; r < opened->RecordCount(); ++r)
                opened->Record(r);
        }
    // Some changes must be refused and some must open, so the checks neither accept all nor refuse
    // all.
    EXPECT_GT(refused, 0);
    EXPECT_LT(refused, 2 * payload.size());

    // Sealed correctly, but not what a reading can have written.
    const std::function<void(TCatalogueIndex&)> inconsistent[] = {
        [](TCatalogueIndex& i) { i.Marks.clear(); },
        [](TCatalogueIndex& i) { std::swap(i.Marks[0], i.Marks[1]); },
        [](TCatalogueIndex& i) { i.Marks[1].first = i.Size + 1; },
        [](TCatalogueIndex& i) { i.Companies[1].Bound = i.Companies[1].Begin; },
        [](TCatalogueIndex& i) { i.Companies[0].Begin = -5; },
        [](TCatalogueIndex& i) { i.Companies[0].Name.clear(); },
    };
    for (const auto& change : inconsistent) {
        TCatalogueIndex bad = index;
        change(bad);
        EXPECT_FALSE(TCatalogueIndex::Load(bad.Save()).has_value());
    }
}

namespace {

// A catalogue of several pieces whose companies are all built when first asked: even companies carry two
// groups, odd ones take the one before as their template, every fifth is hidden.
QByteArray LazyCatalogue(int count) {
    QByteArray bytes = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<postavke>\r\n<sso/>\r\n";
    for (int c = 0; c < count; ++c) {
        const QByteArray name = "Tvrtka \x8A" + QByteArray::number(c);
        const QByteArray hidden = c % 5 == 4 ? " visible='0'" : "";
        if (c % 2) {
            bytes += "<company template='Tvrtka \x8A" + QByteArray::number(c - 1) + "'" + hidden +
                     "><firma>" + name + "</firma><udl>U" + QByteArray::number(c) + "</udl></company>\r\n";
            continue;
        }
        bytes += "<company" + hidden + "><firma>" + name + "</firma><udl>'U" + QByteArray::number(c) +
                 "'</udl>\r\n";
        for (int g = 0; g < 2; ++g) {
            bytes += " <group><grupa>Grupa \x9A" + QByteArray::number(g) + "</grupa>\r\n";
            for (int a = 0; a < 4; ++a)
                bytes += "  <application><name>A" + QByteArray::number(a) + "</name><aplikacija>..\\Apps\\C" +
                         QByteArray::number(c) + "\\a" + QByteArray::number(a) +
                         ".exe</aplikacija></application>\r\n";
            bytes += " </group>\r\n";
        }
        bytes += "</company>\r\n";
    }
    return bytes + "</postavke>\r\n";
}

// Everything a reading leaves, companies built.
QString State(const TdmMain& dm) {
    // Dump builds every company, so the string holds the whole catalogue with SSO, hidden names,
    // used templates and the selection.
    return QStringLiteral("%1 sso=%2 hidden=%3 used=%4 selected=%5")
        .arg(Dump(dm.Companies()))
        .arg(dm.SSO())
        .arg(dm.HiddenCompanies().join(','), dm.UsedTemplates().join(','), dm.CompanyName());
}

} // namespace

TEST(CatalogueReader, TheIndexStandsInForTheFileOnlyWhileTheFileIsTheSame) {
    const QByteArray catalogue = LazyCatalogue(300);
    // More than two 64 KiB pieces, so a reading from text and one from the index differ in what
    // they touch.
    ASSERT_GT(catalogue.size(), 2 * 64 * 1024);
    Reader plain(QString::fromUtf8("Tvrtka Š3"));
    plain.dir.Write("postavke.xml", catalogue);
    plain.dm->ReloadCompanies();
    const QString expected = State(*plain.dm);

    Reader r(QString::fromUtf8("Tvrtka Š3"));
    const QString path = r.dir.Write("postavke.xml", catalogue);
    const QString indexFile = TdmMain::IndexFileFor(r.settings->Locations().UserFile, path);
    const auto reload = [&] {
        auto dm = std::make_unique<TdmMain>(*r.settings, path);
        dm->SetIndexFile(indexFile);
        dm->ReloadCompanies();
        return dm;
    };
    const auto stored = [&] { return TCatalogueIndex::Load(TestDir::Read(indexFile)); };
    const auto WriteIndex = [&](const QByteArray& bytes) {
        QFile f(indexFile);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(bytes), bytes.size());
    };
    // An index whose first company says where it came from.
    const auto mark = [&] {
        std::optional<TCatalogueIndex> index = stored();
        ASSERT_TRUE(index.has_value());
        index->Companies[0].UDL = "from the index";
        WriteIndex(index->Save());
    };

    // The first reading writes the index; readings from it give the same catalogue.
    EXPECT_EQ(State(*reload()), expected);
    ASSERT_TRUE(stored().has_value());
    // The index keeps all 300 companies, the 60 hidden ones included.
    EXPECT_EQ(stored()->Companies.size(), 300u);
    // It carries the connection strings: only its owner may read it.
    EXPECT_EQ(QFileInfo(indexFile).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther |
                                                    QFileDevice::WriteGroup | QFileDevice::WriteOther),
              QFileDevice::Permissions());
    EXPECT_EQ(State(*reload()), expected);
    // It is read instead of the file.
    mark();
    EXPECT_EQ(reload()->Companies().GetItem(0)->UDL(), "from the index");

    // Written again in place after a reading from the index: a company not yet built says so.
    {
        mark();
        const std::unique_ptr<TdmMain> dm = reload();
        // The connection string comes from the index, but groups are read from the catalogue text
        // at the place the index marks.
        ASSERT_EQ(dm->Companies().GetItem(0)->UDL(), "from the index");
        // Its groups come from the file.
        EXPECT_EQ(DumpOne(dm->Companies().GetItem(0)).section('{', 1).toStdString(),
                  DumpOne(plain.dm->Companies().GetItem(0)).section('{', 1).toStdString());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_EQ(f.write(catalogue), catalogue.size());
        f.close();
        try {
            // The third listed company is not built yet, so building it meets the rewritten file.
            dm->Companies().GetItem(2)->Groups();
            ADD_FAILURE() << "built from a changed file";
        } catch (const EFileError& e) {
            EXPECT_TRUE(e.Message().contains(QString::fromUtf8("promijenila se nakon čitanja")))
                << e.Message().toStdString();
        }
    }

    // A file put in place, or written again, is read as usual and indexed anew.
    for (const auto& change : std::vector<std::function<void()>>{
             [&] {
                 const QString fresh = r.dir.Write("fresh.xml", catalogue);
                 ASSERT_TRUE(QFile::remove(path));
                 ASSERT_TRUE(QFile::rename(fresh, path));
             },
             [&] {
                 QFile f(path);
                 ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                 ASSERT_TRUE(f.setFileTime(QDateTime::currentDateTime().addSecs(60),
                                           QFileDevice::FileModificationTime));
             }}) {
        mark();
        change();
        EXPECT_EQ(State(*reload()), expected);
        ASSERT_TRUE(stored().has_value());
        EXPECT_EQ(stored()->Companies[0].UDL, QStringLiteral("U0"));
    }

    // A damaged index is passed over and replaced.
    WriteIndex("Orvelan catalogue index\nnot one");
    EXPECT_EQ(State(*reload()), expected);
    EXPECT_TRUE(stored().has_value());

    // A company built at once (it adds a group to its template's) leaves no index.
    QByteArray eager = catalogue;
    // Giving company 1 its own group makes it build at once. Removing the old index first makes
    // its absence afterwards show that none was written.
    eager.replace("<udl>U1</udl>", "<udl>U1</udl><group><grupa>Vlastita</grupa></group>");
    ASSERT_TRUE(QFile::remove(indexFile));
    r.dir.Write("postavke.xml", eager);
    reload();
    EXPECT_FALSE(QFile::exists(indexFile));
}

TEST(CatalogueReader, AStartFromTheIndexMakesTheSelectedCompanyAndEachPickedOneAsAFullReadingWould) {
    // Odd companies take the one before as their template; every fifth is hidden, templates among them.
    const QByteArray catalogue = LazyCatalogue(300);
    const auto start = [&](Reader& r, const QString& stored) {
        r.settings->SetSelectedCompany(stored);
        auto dm = std::make_unique<TdmMain>(*r.settings, r.dir.File("postavke.xml"));
        dm->SetIndexFile(r.dir.File("katalog.idx"));
        dm->ReloadCompanies();
        return dm;
    };
    Reader full;
    full.dm->ReadCatalogueBytes(catalogue);
    QStringList names;
    for (const TlnCompany* c : full.dm->Companies())
        names << c->Name();

    Reader r;
    r.dir.Write("postavke.xml", catalogue);
    // The first start reads the text and writes katalog.idx beside the catalogue.
    start(r, {}); // writes the index
    ASSERT_TRUE(QFile::exists(r.dir.File("katalog.idx")));

    // The stored selection is found as a full reading finds it; only that company is made.
    for (const char* stored : {"", "tvrtka š7", "Tvrtka Š4", "Nobody"}) {
        SCOPED_TRACE(stored);
        full.settings->SetSelectedCompany(QString::fromUtf8(stored));
        full.dm->ReadCatalogueBytes(catalogue);
        const std::unique_ptr<TdmMain> dm = start(r, QString::fromUtf8(stored));
        EXPECT_EQ(dm->MadeCompanies(), 1);
        EXPECT_EQ(dm->CompanyNames()->List(), names);
        EXPECT_EQ(dm->CompanyCount(), names.size());
        EXPECT_EQ(dm->CompanyName(), full.dm->CompanyName());
        EXPECT_EQ(dm->SelectedIndex(), full.dm->SelectedIndex());
        EXPECT_EQ(DumpOne(dm->SelectedCompany()), DumpOne(full.dm->SelectedCompany()));
    }

    // Each company picked is made then, once, and is the one a full reading gives.
    const std::unique_ptr<TdmMain> dm = start(r, QString::fromUtf8("Tvrtka Š1"));
    struct Pick {
        const char* name;
        int made; // companies made after picking it
    } picks[] = {{"Tvrtka Š5", 2},   {"TVRTKA Š0", 3}, {"Tvrtka Š5", 3},  {"Tvrtka Š9", 3},
                 {"Tvrtka Š299", 3}, {"", 3},          {"Tvrtka Š298", 4}};
    for (const Pick& pick : picks) {
        SCOPED_TRACE(pick.name);
        dm->SetCompanyName(QString::fromUtf8(pick.name));
        full.dm->SetCompanyName(QString::fromUtf8(pick.name));
        EXPECT_EQ(dm->MadeCompanies(), pick.made);
        EXPECT_EQ(dm->SelectedIndex(), full.dm->SelectedIndex());
        ASSERT_EQ(dm->SelectedCompany() != nullptr, full.dm->SelectedCompany() != nullptr);
        if (dm->SelectedCompany()) {
            EXPECT_EQ(DumpOne(dm->SelectedCompany()), DumpOne(full.dm->SelectedCompany()));
        }
    }

    // Asked for all of them, it gives what the full reading gives, the selection with them.
    dm->SetCompanyName(QString::fromUtf8("Tvrtka Š3"));
    full.dm->SetCompanyName(QString::fromUtf8("Tvrtka Š3"));
    // State dumps every company, so all are made, and the result must match the full reading.
    EXPECT_EQ(State(*dm), State(*full.dm));
    EXPECT_EQ(dm->SelectedCompany(), dm->Companies().FindCompany(QString::fromUtf8("Tvrtka Š3")));
    EXPECT_EQ(dm->SelectedIndex(), full.dm->SelectedIndex());

    // A damaged record of the company a start selects leaves the index to the text, which writes it anew.
    {
        QByteArray index = TestDir::Read(r.dir.File("katalog.idx"));
        const QString udl = QStringLiteral("U298");
        // The 8 bytes are the four UTF-16 units of U298 in this machine's byte order; the last
        // match in the index is changed so the seal no longer holds.
        const qsizetype at = index.lastIndexOf(QByteArray(reinterpret_cast<const char*>(udl.utf16()), 8));
        ASSERT_GT(at, 0);
        index[at] = 'V';
        QFile f(r.dir.File("katalog.idx"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        ASSERT_EQ(f.write(index), index.size());
        f.close();
        ASSERT_FALSE(TCatalogueIndex::Load(index).has_value());
        full.dm->SetCompanyName(QString::fromUtf8("Tvrtka Š298"));
        EXPECT_EQ(State(*start(r, QString::fromUtf8("Tvrtka Š298"))), State(*full.dm));
        EXPECT_TRUE(TCatalogueIndex::Load(TestDir::Read(r.dir.File("katalog.idx"))).has_value());
    }

    // A catalogue with an error is never indexed: each start reads the text and raises what it raised.
    QByteArray wrong = catalogue;
    wrong.replace("template='Tvrtka \x8A"
                  "200'",
                  "template='Nema'");
    ASSERT_NE(wrong, catalogue);
    ASSERT_TRUE(QFile::remove(r.dir.File("katalog.idx")));
    r.dir.Write("postavke.xml", wrong);
    for (int reading = 0; reading < 2; ++reading) {
        QString message;
        try {
            start(r, {});
        } catch (const Exception& e) {
            message = e.Message();
        }
        EXPECT_TRUE(message.startsWith(QString::fromUtf8("Firma Tvrtka Š201 koristi kao predložak")))
            << message.toStdString();
        EXPECT_FALSE(QFile::exists(r.dir.File("katalog.idx")));
    }
}

// The index lives in the user settings file's folder under a katalog-*.idx name. The name is the
// same for the same catalogue path and differs for another. Without a user settings file there is
// no index name.
TEST(CatalogueIndex, OneFileBesideTheUserSettingsPerCatalogue) {
    const QString a = TdmMain::IndexFileFor("/home/ana/.config/Kalmo/Orvelan/postavke_lokalno.xml",
                                            "/opt/orvelan/postavke.xml");
    EXPECT_TRUE(a.startsWith("/home/ana/.config/Kalmo/Orvelan/katalog-")) << a.toStdString();
    EXPECT_TRUE(a.endsWith(".idx")) << a.toStdString();
    EXPECT_EQ(a, TdmMain::IndexFileFor("/home/ana/.config/Kalmo/Orvelan/postavke_lokalno.xml",
                                       "/opt/orvelan/postavke.xml"));
    EXPECT_NE(a, TdmMain::IndexFileFor("/home/ana/.config/Kalmo/Orvelan/postavke_lokalno.xml",
                                       "/opt/other/postavke.xml"));
    EXPECT_EQ(TdmMain::IndexFileFor(QString(), "/opt/orvelan/postavke.xml"), QString());
}

// Qt's text hash differs from one process to the next, so nothing in an index may depend on it: the test
// program runs this test again as a second process, which reads the index the first one wrote and prints
// the catalogue with every company built.
TEST(CatalogueReader, AnIndexWrittenByOneProcessServesTheNext) {
    // The variable is set only for the child run: it reads the parent's folder through the index
    // and prints its state.
    const QString childFolder = qEnvironmentVariable("ORVELAN_INDEX_CHILD");
    if (!childFolder.isEmpty()) {
        TSettings settings({childFolder + "/user.xml", childFolder + "/settings.xml"});
        TdmMain dm(settings, childFolder + "/postavke.xml");
        dm.SetIndexFile(childFolder + "/katalog.idx");
        dm.ReloadCompanies();
        std::cout << "STATE " << State(dm).toStdString() << std::endl;
        return;
    }
    Reader r;
    r.dir.Write("postavke.xml", LazyCatalogue(300));
    const QString indexFile = r.dir.File("katalog.idx");
    r.dm->SetIndexFile(indexFile);
    r.dm->ReloadCompanies();
    // The child's output shows the changed connection string only if it read the index the parent
    // wrote.
    const QString expected = State(*r.dm).replace(QString::fromUtf8("Tvrtka Š0[U0]"),
                                                  QString::fromUtf8("Tvrtka Š0[from the index]"));
    // What the second process prints shows that it read the index.
    std::optional<TCatalogueIndex> index = TCatalogueIndex::Load(TestDir::Read(indexFile));
    ASSERT_TRUE(index.has_value());
    index->Companies[0].UDL = "from the index";
    QFile f(indexFile);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    ASSERT_GT(f.write(index->Save()), 0);
    f.close();

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("ORVELAN_INDEX_CHILD", r.dir.Path());
    child.setProcessEnvironment(env);
    // The child is this same test program, limited to this one test.
    child.start(QFileInfo("/proc/self/exe").canonicalFilePath(),
                {"--gtest_filter=CatalogueReader.AnIndexWrittenByOneProcessServesTheNext"});
    ASSERT_TRUE(child.waitForFinished(60000));
    const QString out = QString::fromUtf8(child.readAllStandardOutput());
    EXPECT_EQ(child.exitCode(), 0) << out.toStdString() << child.readAllStandardError().toStdString();
    // Only the line after STATE counts, so gtest's own output around it is ignored.
    EXPECT_EQ(out.section("STATE ", 1).section('\n', 0, 0).toStdString(), expected.toStdString());
}

namespace {

// A chain of templates: company K<n> takes K<n-1> as its template. K0 has a group "G" of one application;
// every company whose number is a multiple of adding (none when 0) adds an application to "G" and a group of
// its own. With flat, each company is written out whole instead, without a template: what the chain must
// read as. Hidden companies are left out of the flat form.
QByteArray TemplateChain(int length, int adding, bool hiddenButLast, bool flat) {
    const auto app = [](const char* prefix, int n) -> QByteArray {
        return "<application><name>" + QByteArray(prefix) + QByteArray::number(n) +
               "</name><aplikacija>..\\Apps\\" + QByteArray(prefix) + QByteArray::number(n) +
               "\\x.exe</aplikacija></application>";
    };
    // K0 always adds; otherwise only multiples of adding do, and none when adding is 0.
    const auto adds = [&](int n) { return n == 0 || (adding > 0 && n % adding == 0); };
    QByteArray out = "<postavke>\r\n";
    for (int n = 0; n < length; ++n) {
        const bool hidden = hiddenButLast && n + 1 < length;
        if (flat && hidden)
            continue;
        out += "<company";
        if (!flat && n > 0)
            out += " template='K" + QByteArray::number(n - 1) + "'";
        out += hidden ? " visible='0'>" : ">";
        out += "<firma>K" + QByteArray::number(n) + "</firma><udl>U" + QByteArray::number(n) + "</udl>";
        QByteArray shared, own;
        // Written flat, a company lists what every company up to it adds; in chain form, only what
        // it adds itself.
        for (int m = flat ? 0 : n; m <= n; ++m) {
            if (!adds(m))
                continue;
            shared += app("a", m);
            if (m > 0)
                own += "<group><grupa>H" + QByteArray::number(m) + "</grupa>" + app("b", m) + "</group>";
        }
        if (!shared.isEmpty())
            out += "<group><grupa>G</grupa>" + shared + "</group>" + own;
        out += "</company>\r\n";
    }
    return out + "</postavke>\r\n";
}

} // namespace

TEST(CatalogueReader, TemplateChainsOfAnyLengthReadAsTheirContentsWrittenOut) {
    struct Case {
        int length, adding;
        bool hiddenButLast;
    } cases[] = {
        {20000, 0, true},   // only the last one shown: built from the chain's start in one walk
        {20000, 997, true}, // some on the way are built at once, as they add to what they take
        {1500, 0, false},   // every one shown, built in any order
        {1500, 50, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.length << " companies, adding every " << c.adding);
        Reader flat;
        flat.dm->ReadCatalogueBytes(TemplateChain(c.length, c.adding, c.hiddenButLast, true));
        const QString expected = Dump(flat.dm->Companies());

        Reader r;
        const QString path =
            r.dir.Write("postavke.xml", TemplateChain(c.length, c.adding, c.hiddenButLast, false));
        const QString indexFile = r.dir.File("katalog.idx");
        for (int reading = 0; reading < 2; ++reading) {
            // The second reading comes from the index when the first could write one.
            TdmMain dm(*r.settings, path);
            dm.SetIndexFile(indexFile);
            dm.ReloadCompanies();
            // With all but the last hidden, only the last is listed; each company except K0 serves
            // as a template.
            ASSERT_EQ(dm.Companies().Count(), c.hiddenButLast ? 1 : c.length);
            EXPECT_EQ(dm.UsedTemplates().size(), c.length - 1);
            // Built last to first, the order that gains least from what was built before.
            for (int i = dm.Companies().Count() - 1; i >= 0; --i)
                dm.Companies().GetItem(i)->Groups();
            EXPECT_EQ(Dump(dm.Companies()), expected);
        }
        // Any company that adds to what it takes is built at once, and that stops the index from
        // being written, so only adding == 0 leaves one.
        EXPECT_EQ(QFile::exists(indexFile), c.adding == 0);
    }
}

TEST(CatalogueReader, ACatalogueOnOneLineReadsAsWithLineBreaks) {
    const BigCatalogue big(400);
    // Without line breaks the whole catalogue is one line of over 512 KiB, longer than a piece of
    // reading.
    QByteArray oneLine = big.bytes;
    oneLine.replace("\r\n", "").replace("\n", "");
    ASSERT_GT(oneLine.size(), 8 * 64 * 1024);
    const QString text = QStringDecoder("windows-1250")(big.bytes);
    const QString oneLineText = QStringDecoder("windows-1250")(oneLine);
    const auto utf16 = [](const QString& s, bool little) {
        QByteArray out = little ? "\xFF\xFE" : "\xFE\xFF";
        for (const QChar ch : s) {
            const char low = static_cast<char>(ch.unicode() & 0xFF),
                       high = static_cast<char>(ch.unicode() >> 8);
            out.append(little ? low : high).append(little ? high : low);
        }
        return out;
    };
    struct Encoding {
        const char* name;
        std::function<QByteArray(const QString&, const QByteArray&)> encode;
    } encodings[] = {
        {"windows-1250", [](const QString&, const QByteArray& bytes) { return bytes; }},
        {"UTF-8",
         [](const QString& s, const QByteArray&) -> QByteArray { return "\xEF\xBB\xBF" + s.toUtf8(); }},
        {"UTF-16LE", [&](const QString& s, const QByteArray&) { return utf16(s, true); }},
        {"UTF-16BE", [&](const QString& s, const QByteArray&) { return utf16(s, false); }},
    };

    Reader reference;
    reference.dir.Write("postavke.xml", big.bytes);
    reference.dm->ReloadCompanies();
    int pending = 0;
    for (const TlnCompany* c : reference.dm->Companies())
        pending += c->ContentsPending();
    const QString expected = Dump(reference.dm->Companies());

    for (const Encoding& e : encodings) {
        for (const bool lines : {true, false}) {
            SCOPED_TRACE(::testing::Message() << e.name << (lines ? " with line breaks" : " on one line"));
            Reader r;
            // The windows-1250 form gets the original bytes; the others encode the decoded text,
            // with a mark.
            r.dir.Write("postavke.xml", e.encode(lines ? text : oneLineText, lines ? big.bytes : oneLine));
            r.dm->ReloadCompanies();
            // Read piece by piece: the same companies wait to be built.
            int waiting = 0;
            for (const TlnCompany* c : r.dm->Companies())
                waiting += c->ContentsPending();
            EXPECT_EQ(waiting, pending);
            EXPECT_EQ(Dump(r.dm->Companies()), expected);
        }
    }

    // An error is placed where it is in either form: the line, and the column within the line.
    const QByteArray at = "<firma>" + BigCatalogue::Name(350) + "</firma>";
    const auto message = [](const QByteArray& bytes) {
        Reader r;
        r.dir.Write("postavke.xml", bytes);
        try {
            r.dm->ReloadCompanies();
        } catch (const EFileError& e) {
            return e.Message();
        }
        return QString();
    };
    // A stray closing tag after company 350's firma makes the file malformed at a known place.
    QByteArray broken = big.bytes;
    broken.insert(broken.indexOf(at) + at.size(), "</grupa>");
    const QString withLines = message(broken);
    const QRegularExpressionMatch position =
        QRegularExpression(QStringLiteral("^postavke\\.xml:(\\d+):(\\d+): ")).match(withLines);
    ASSERT_TRUE(position.hasMatch()) << withLines.toStdString();
    const int line = position.captured(1).toInt();
    EXPECT_EQ(line, broken.left(broken.indexOf(at)).count('\n') + 1);
    // On one line, the text of the lines before it comes first.
    qsizetype lineStart = 0;
    for (int l = 1; l < line; ++l)
        lineStart = broken.indexOf('\n', lineStart) + 1;
    const QByteArray before = broken.left(lineStart);
    // Each windows-1250 character is one byte, so the characters of the earlier lines without
    // their CR and LF, plus the column, give the column on the single line.
    const qsizetype column =
        before.size() - before.count('\r') - before.count('\n') + position.captured(2).toInt();
    QByteArray brokenLine = broken;
    brokenLine.replace("\r\n", "").replace("\n", "");
    // The part after the position must be the same text from the parser.
    const QString expectedOnOneLine =
        QStringLiteral("postavke.xml:1:%1: ").arg(column) + withLines.section(": ", 1, -1);
    EXPECT_EQ(message(brokenLine), expectedOnOneLine);
    // UTF-16 must give the same column, since columns count characters, not bytes.
    EXPECT_EQ(message(utf16(QStringDecoder("windows-1250")(brokenLine), true)), expectedOnOneLine);
}

// An index that would exceed MaxFileSize is not written: 1000-character connection strings fit,
// 56000-character ones do not.
TEST(CatalogueReader, NoIndexIsWrittenThatWouldBeTooLargeToRead) {
    // The index keeps the connection strings as UTF-16: twice their size in the catalogue.
    struct Case {
        int udlLength;
        bool written;
    } cases[] = {{1000, true}, {56000, false}};
    const int companies = 620;
    ASSERT_GT(qint64(companies) * 56000 * 2, TCatalogueIndex::MaxFileSize);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.udlLength);
        const QByteArray udl(c.udlLength, 'u');
        QByteArray bytes = "<postavke>\r\n";
        for (int n = 0; n < companies; ++n)
            bytes +=
                "<company><firma>F" + QByteArray::number(n) + "</firma><udl>" + udl + "</udl></company>\r\n";
        bytes += "</postavke>\r\n";
        Reader r;
        const QString path = r.dir.Write("postavke.xml", bytes);
        // One left from an earlier catalogue goes too: it cannot serve this one.
        const QString indexFile = r.dir.Write("katalog.idx", "Orvelan catalogue index\nold");
        r.dm->SetIndexFile(indexFile);
        r.dm->ReloadCompanies();
        EXPECT_EQ(r.dm->Companies().Count(), companies);
        EXPECT_EQ(QFile::exists(indexFile), c.written);
        if (c.written) {
            EXPECT_TRUE(TCatalogueIndex::Load(TestDir::Read(indexFile)).has_value());
        }
    }
}
