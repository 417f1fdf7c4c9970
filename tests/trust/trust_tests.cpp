// Signed catalogues and application folders, checked with keys and signatures made by the real minisign.

#include "TrustFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>

using namespace Trust;

namespace {

// Tests TTrust with keys and signatures made by the real minisign. Load reads the public key from
// the executable's folder and returns nullptr when there is no key file, which turns signing off.
// A key file that is present but is not a key throws. CheckCatalogue throws on any refusal. Its
// third argument is the name under which accepted versions are counted, and the settings path
// given to Load decides whether those versions outlast the object. Each test starts from an
// unsigned catalogue in work, signs it as the case needs, and edits files in place to cover each
// way of being refused.
class TrustTest : public TrustFixture {
protected:
    void SetUp() override {
        TrustFixture::SetUp();
        Catalogue =
            Dir.Write("work/postavke.xml", "<postavke><company><firma>A</firma></company></postavke>\n");
    }

    // The catalogue's own path serves as its name for version tracking. A different name starts
    // with no accepted version.
    QString CheckCatalogue(TTrust& trust) const {
        return Refusal([&] { trust.CheckCatalogue(Catalogue, SignatureFileOf(Catalogue), Catalogue); });
    }

    QString Catalogue;
};

// Changes the lowest bit of one byte and writes the same length back, so only that byte differs.
// The ASSERT makes sure the offset is inside the file.
void FlipByte(const QString& path, qint64 at) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    ASSERT_LT(at, bytes.size());
    bytes[at] = static_cast<char>(bytes[at] ^ 0x01);
    f.seek(0);
    f.write(bytes);
}

} // namespace

TEST_F(TrustTest, TrustIsOffWithoutTheKeyFileAndRefusesAKeyFileThatIsNone) {
    // The work folder has no key file, so trust is off instead of refused.
    EXPECT_EQ(TTrust::Load(Root + "/work", Root + "/cfg/orvelan.xml"), nullptr);
    EXPECT_NE(Load(), nullptr);

    const QByteArray good = TestDir::Read(Key->PublicFile());
    const struct {
        const char* Name;
        QByteArray Bytes;
    } broken[] = {
        {"empty", ""},
        {"key line only", good.split('\n')[1]},
        {"third line", good + "x\n"},
        {"not base64", good.left(good.size() - 5) + "!!!!\n"},
        {"a signature's algorithm", QByteArray(good).replace("\nRW", "\nRU")},
    };
    // Every malformed key gets the "nije javni ključ" refusal, which names the key file.
    for (const auto& c : broken) {
        Dir.Write("exe/" + RootFileName, c.Bytes);
        const QString refusal = Refusal([&] { Load(); });
        EXPECT_TRUE(refusal.startsWith("Datoteka " + Root + "/exe/postavke.pub nije javni ključ"))
            << c.Name << ": " << refusal.toStdString();
    }
    // A folder or a dangling link in its place turns nothing off.
    QFile::remove(Root + "/exe/" + RootFileName);
    // A folder where the key file should be does not turn signing off; it is refused as not a
    // regular file. A dangling link is also refused.
    ASSERT_TRUE(QDir().mkpath(Root + "/exe/" + RootFileName));
    EXPECT_EQ(Refusal([&] { Load(); }),
              "Datoteku javnog ključa " + Root +
                  "/exe/postavke.pub nije moguće pročitati: to nije obična datoteka.");
    ASSERT_TRUE(QDir(Root + "/exe/" + RootFileName).removeRecursively());
    ASSERT_TRUE(QFile::link(Root + "/nowhere", Root + "/exe/" + RootFileName));
    EXPECT_NE(Refusal([&] { Load(); }), "");
    QFile::remove(Root + "/exe/" + RootFileName);
    // Written on a system with CR LF line ends, it is still the key.
    QByteArray crlf = good;
    // A key whose lines end in CR LF still loads.
    Dir.Write("exe/" + RootFileName, crlf.replace("\n", "\r\n"));
    EXPECT_NE(Load(), nullptr);
}

TEST_F(TrustTest, CatalogueSignedInEitherFormIsAcceptedAndAFlippedByteAnywhereIsRefused) {
    // Both the legacy and the prehashed signing forms are covered. Each pass rewrites the
    // catalogue and signs it again.
    for (const bool legacy : {false, true}) {
        SCOPED_TRACE(legacy ? "legacy" : "prehashed");
        Dir.Write("work/postavke.xml", "<postavke><company><firma>A</firma></company></postavke>\n");
        Key->Sign(Catalogue, "version=1", legacy);
        const QString signature = SignatureFileOf(Catalogue);
        const QByteArray signed_ = TestDir::Read(signature);
        auto trust = Load();
        EXPECT_EQ(CheckCatalogue(*trust), "");

        const QString invalid = "Potpis datoteke " + Catalogue + " nije valjan.";
        const QString commentChanged = invalid.chopped(1) + ": potpisani komentar je izmijenjen.";
        const struct {
            const char* Where;
            QString File;
            // For Line ≥ 0, that signature line is base64-decoded, the byte is flipped, and the
            // line is encoded again. The byte at 30 of the signature line lies past the algorithm
            // and key id. A flip in the global signature gives the same refusal as an edited
            // trusted comment.
            int Line; // of the signature file, whose base64 is decoded first; -1: the file's bytes
            qint64 At;
            QString Expected;
        } flips[] = {
            // Anyone may change the untrusted comment.
            {"untrusted comment", signature, -1, 25, ""},
            {"catalogue", Catalogue, -1, 20, invalid},
            // Past the algorithm and the key id: the signature itself.
            {"signature", signature, 1, 30, invalid},
            {"trusted comment", signature, -1, signed_.indexOf("\ntrusted comment: ") + 20, commentChanged},
            {"global signature", signature, 3, 10, commentChanged},
        };
        for (const auto& flip : flips) {
            const QByteArray before = TestDir::Read(flip.File);
            if (flip.Line < 0) {
                FlipByte(flip.File, flip.At);
            } else {
                QList<QByteArray> lines = before.split('\n');
                QByteArray raw = QByteArray::fromBase64(lines[flip.Line]);
                raw[flip.At] = static_cast<char>(raw[flip.At] ^ 0x01);
                lines[flip.Line] = raw.toBase64();
                Dir.Write(QDir(Root).relativeFilePath(flip.File), lines.join('\n'));
            }
            EXPECT_EQ(CheckCatalogue(*trust), flip.Expected) << flip.Where;
            // Puts back the original bytes, so each flip is judged on its own. The check after the
            // loop confirms the files are whole again.
            Dir.Write(QDir(Root).relativeFilePath(flip.File), before);
        }
        EXPECT_EQ(CheckCatalogue(*trust), "");
    }
}

TEST_F(TrustTest, CatalogueOfAnotherKeyWithoutSignatureOrVersionIsRefused) {
    auto trust = Load();
    EXPECT_EQ(CheckCatalogue(*trust),
              "Datoteka " + Catalogue + " nema potpis (" + Catalogue + ".minisig nedostaje).");

    const MinisignKey other(Root + "/keys", "other");
    other.Sign(Catalogue, "version=1");
    EXPECT_EQ(CheckCatalogue(*trust), "Datoteka " + Catalogue +
                                          " potpisana je drugim ključem, a ne onim iz " + Root +
                                          "/exe/postavke.pub.");

    // minisign's own trusted comment carries a time stamp and the file name, no version.
    Key->Sign(Catalogue, QString());
    // A null comment leaves minisign's default trusted comment, which has no version word.
    EXPECT_EQ(CheckCatalogue(*trust),
              "Potpis datoteke " + Catalogue + " ne navodi verziju (version=N u potpisanom komentaru).");
    // A pipe in place of either file is refused at once, never waited on.
    for (const QString& file : {SignatureFileOf(Catalogue), Catalogue}) {
        const QByteArray before = TestDir::Read(file);
        ASSERT_TRUE(QFile::remove(file));
        // A named pipe in place of either file is refused as not a regular file, without any wait
        // for a writer.
        ASSERT_EQ(::mkfifo(QFile::encodeName(file).constData(), 0600), 0);
        EXPECT_EQ(CheckCatalogue(*trust),
                  "Datoteku " + file + " nije moguće pročitati: to nije obična datoteka.");
        ASSERT_TRUE(QFile::remove(file));
        Dir.Write(QDir(Root).relativeFilePath(file), before);
    }

    Key->Sign(Catalogue, "version=2 version=3");
    EXPECT_EQ(CheckCatalogue(*trust),
              "Verzija u potpisu datoteke " + Catalogue + " nije ispravna: verzija je navedena više puta.");
}

// Versions 5 and then 7 are accepted. A version word among other tab- and space-separated words is
// still found.
TEST_F(TrustTest, AnOlderCatalogueIsRefusedForTheSameUserEvenAfterARestart) {
    Key->Sign(Catalogue, "version=5");
    const QByteArray fiveCatalogue = TestDir::Read(Catalogue);
    const QByteArray fiveSignature = TestDir::Read(SignatureFileOf(Catalogue));
    EXPECT_EQ(CheckCatalogue(*Load()), "");
    Dir.Write("work/postavke.xml", "<postavke/>\n");
    Key->Sign(Catalogue, "timestamp:1 version=7\tfile:postavke.xml");
    EXPECT_EQ(CheckCatalogue(*Load()), "");

    // The server gives the older release back, signed as it was.
    Dir.Write("work/postavke.xml", fiveCatalogue);
    Dir.Write("work/postavke.xml.minisig", fiveSignature);
    // A freshly loaded TTrust still refuses version 5, so the accepted 7 outlasts the object
    // through the fixture's settings path.
    auto trust = Load();
    EXPECT_EQ(CheckCatalogue(*trust), "Verzija 5 datoteke " + Catalogue + " starija je od već prihvaćene 7.");
    // Another catalogue has its own versions, and a user of a fresh settings folder has accepted none.
    EXPECT_EQ(
        Refusal([&] { trust->CheckCatalogue(Catalogue, SignatureFileOf(Catalogue), Root + "/other.xml"); }),
        "");
    EXPECT_EQ(Refusal([&] {
                  // A fresh settings path has no accepted versions, so version 5 passes.
                  TTrust::Load(Root + "/exe", Root + "/cfg2/orvelan.xml")
                      ->CheckCatalogue(Catalogue, SignatureFileOf(Catalogue), Catalogue);
              }),
              "");
    // Without a settings file the versions are remembered by the object alone.
    auto memoryOnly = TTrust::Load(Root + "/exe", QString());
    Dir.Write("work/postavke.xml", "<postavke/>\n");
    Key->Sign(Catalogue, "version=7");
    EXPECT_EQ(CheckCatalogue(*memoryOnly), "");
    Dir.Write("work/postavke.xml", fiveCatalogue);
    Dir.Write("work/postavke.xml.minisig", fiveSignature);
    EXPECT_NE(CheckCatalogue(*memoryOnly), "");
    EXPECT_FALSE(QFileInfo::exists(Root + "/prihvacene_verzije.json"));
}
