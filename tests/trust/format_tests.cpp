// The formats read from the update server, parsed strictly: the manifest, minisign's signature and the
// version in its trusted comment; and the manifest as publishing writes it.

#include "Manifest.h"
#include "Minisign.h"
#include "MinisignTool.h"
#include "TempDir.h"
#include "Trust.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace Trust;

namespace {

template <typename F> QString Refusal(F&& call) {
    try {
        call();
    } catch (const ETrustError& e) {
        return e.Message();
    }
    return {};
}

// 64 lowercase hex digits, which decode to 32 bytes of 0xaa, as the check of Hash[0] shows.
const QByteArray Hash = QByteArray(64, 'a');

} // namespace

TEST(ManifestFormat, WellFormedLinesAreRead) {
    // Paths are in byte order: "a b/c d" < "a.txt" < "a/x" because space (0x20) < '.' (0x2e) < '/'
    // (0x2f), and the UTF-8 path starts with 0xc4, so it comes last even though its all-zero hash
    // is the smallest. The path is everything after the second space, so inner spaces stay part of
    // it. A size of 0 is accepted.
    const QByteArray text = Hash + " 0 a b/c d\n" + Hash + " 1234567 a.txt\n" + Hash + " 7 a/x\n" +
                            QByteArray(64, '0') + " 10 \xc4\x8d/\xc5\xbe.txt\n";
    // The second argument is the name that refusals quote; it is not opened.
    const std::vector<TManifestEntry> entries = ParseManifest(text, "m");
    ASSERT_EQ(entries.size(), 4u);
    EXPECT_EQ(entries[0].Path, "a b/c d");
    EXPECT_EQ(entries[1].Size, 1234567);
    EXPECT_EQ(entries[2].Path, "a/x");
    EXPECT_EQ(entries[0].Hash[0], 0xaa);
    // 64 '0' digits decode to 32 zero bytes, and index 31 is the last of them.
    EXPECT_EQ(entries[3].Hash[31], 0x00);
    // Empty text gives no entries and no refusal. A non-empty text without a final LF is refused,
    // as shown further down.
    EXPECT_TRUE(ParseManifest("", "m").empty());
}

// The first space must come right after 64 characters, or the line is refused as malformed. A
// 64-character field with a character outside lowercase hex gets the digest refusal. Sizes allow
// no sign, leading zero, extra space or trailing letters, and a 19-digit size is refused even
// though it is below 9223372036854775807. Paths allow no empty or "." segment, backslash, control
// byte, NUL or invalid UTF-8. Paths must strictly increase, so a repeat of "a" and an "A" after
// "a" are both refused.
TEST(ManifestFormat, EveryDepartureFromTheLineFormIsRefusedWithItsLine) {
    const QByteArray good = Hash + " 1 a\n";
    const struct {
        QByteArray Line;
        const char* Reason;
    } cases[] = {
        {QByteArray(64, 'A') + " 1 b", "sažetak"},
        {QByteArray(63, 'a') + " 1 b", "redak nije oblika"},
        {QByteArray(65, 'a') + " 1 b", "redak nije oblika"},
        {QByteArray(63, 'a') + "g 1 b", "sažetak"},
        {Hash + "  1 b", "veličina"},
        {Hash + " +1 b", "veličina"},
        {Hash + " -1 b", "veličina"},
        {Hash + " 01 b", "veličina"},
        {Hash + " 1x b", "veličina"},
        {Hash + " 1234567890123456789 b", "veličina"},
        {Hash + " 1", "redak nije oblika"},
        {Hash + " 1 ", "redak nije oblika"},
        {Hash + " 1 b//c", "putanja"},
        {Hash + " 1 b/", "putanja"},
        {Hash + " 1 ./b", "putanja"},
        {Hash + " 1 b/./c", "putanja"},
        {Hash + " 1 b\\c", "putanja"},
        {Hash + " 1 b\tc", "putanja"},
        {Hash + " 1 b\r", "putanja"},
        {Hash + " 1 b" + QByteArray(1, '\0'), "putanja"},
        {Hash + " 1 b\xff", "putanja"},
        {Hash + " 1 a", "nisu poredane"},
        {Hash + " 1 A", "nisu poredane"},
    };
    for (const auto& c : cases) {
        // "/x/m" must appear word for word in the message, which shows that the name is only
        // quoted.
        const QString refusal = Refusal([&] { ParseManifest(good + c.Line + "\n", "/x/m"); });
        EXPECT_TRUE(refusal.startsWith("Popis datoteka /x/m nije ispravan u retku 2: ") &&
                    refusal.contains(QString::fromUtf8(c.Reason)))
            << c.Line.toStdString() << " -> " << refusal.toStdString();
    }
    // A missing final LF gets its own reason, still reported against the line that lacks it.
    EXPECT_EQ(Refusal([&] { ParseManifest(good + Hash + " 1 b", "m"); }),
              "Popis datoteka m nije ispravan u retku 2: zadnji redak ne završava znakom LF.");
    // These paths get the escape message instead of the general path reason. So "..\\b" is judged
    // with backslash counted as a separator before the backslash rule is applied.
    for (const QByteArray path : {"..", "../b", "b/../../c", "/b", "..\\b", "b\\..\\..\\c"})
        EXPECT_EQ(Refusal([&] { ParseManifest(Hash + " 1 " + path + "\n", "m"); }),
                  "Popis datoteka m u retku 1 navodi putanju \"" + QString::fromUtf8(path) +
                      "\" koja izlazi iz mape.");
}

// The expected order is byte order: '.' (0x2e) < 'B' (0x42) < 'a' (0x61), "a.txt" comes before
// "a/x" because '.' < '/', and "č" (0xc4) sorts last. The manifest and its .minisig at the top are
// left out. A file with the manifest's name one folder down is listed like any other file.
TEST(ManifestFormat, PublishingListsEveryPlainFileSortedByBytesAsB2sumHashesThem) {
    TestDir dir;
    const QString folder = dir.Path() + "/app";
    dir.Write("app/b", "second");
    dir.Write("app/a.txt", "dot sorts before slash");
    dir.Write("app/a/x", "in a folder");
    dir.Write("app/B", "capitals first");
    dir.Write("app/č ž.txt", "");
    dir.Write("app/.hidden/.orvelan-manifest", "a manifest below the top is an ordinary file");
    dir.Write("app/" + ManifestFileName, "old manifest");
    dir.Write("app/" + ManifestFileName + ".minisig", "old signature");
    const QStringList expectedOrder{".hidden/.orvelan-manifest", "B", "a.txt", "a/x", "b", "č ž.txt"};

    QByteArray expected;
    for (const QString& path : expectedOrder) {
        QProcess b2sum;
        // BLAKE2b cut to 256 bits prints 64 hex digits, the width of the manifest's hash field.
        b2sum.start("b2sum", {"-l", "256", folder + "/" + path});
        ASSERT_TRUE(b2sum.waitForFinished(30000));
        // b2sum prints the digest first, so the first 64 bytes are the hash and the file name is
        // dropped.
        const QByteArray hash = b2sum.readAllStandardOutput().left(64);
        expected += hash + " " + QByteArray::number(QFileInfo(folder + "/" + path).size()) + " " +
                    path.toUtf8() + "\n";
    }
    const QByteArray manifest = BuildManifest(folder);
    EXPECT_EQ(manifest, expected);
    // What publishing writes is what the check reads.
    EXPECT_EQ(ParseManifest(manifest, "m").size(), 6u);
}

// Each case gets a fresh folder with k.exe, the link's target, and sub/, which the link is placed
// in. The expected message is "Datoteka " plus the full path of the offending entry plus its
// reason.
TEST(ManifestFormat, PublishingRefusesWhatNoManifestCanHold) {
    const struct {
        const char* Name;
        std::function<void(const QString& folder)> Make;
        QString Expected; // the end of the message
    } cases[] = {
        {"link", [](const QString& f) { QFile::link(f + "/k.exe", f + "/sub/link"); },
         "sub/link ne može ući u popis datoteka: to je simbolička veza."},
        {"line break", [](const QString& f) { QFile(f + "/new\nline").open(QIODevice::WriteOnly); },
         "new\nline ne može ući u popis datoteka: ime sadrži prijelom retka."},
        {"pipe", [](const QString& f) { ::mkfifo(QFile::encodeName(f + "/pipe").constData(), 0600); },
         "pipe ne može ući u popis datoteka: to nije obična datoteka."},
        {"backslash", [](const QString& f) { QFile(f + "/a\\b").open(QIODevice::WriteOnly); },
         "a\\b ne može ući u popis datoteka: ime sadrži obrnutu kosu crtu."},
        {"not UTF-8",
         [](const QString& f) {
             // The raw byte 0xe8 is added after encodeName, so the name on disk is not valid
             // UTF-8. The message shows it as U+FFFD.
             const QByteArray name = QFile::encodeName(f) + "/latin2-\xe8";
             ::close(::open(name.constData(), O_CREAT | O_WRONLY, 0600));
         },
         QStringLiteral("latin2-\ufffd ne može ući u popis datoteka: ime nije zapisano u UTF-8.")},
    };
    for (const auto& c : cases) {
        TestDir dir;
        const QString folder = dir.Path();
        dir.Write("k.exe", "k");
        dir.Write("sub/x", "x");
        c.Make(folder);
        // Only the message is compared; the case fails if the builder returns without throwing,
        // because Refusal then gives an empty string.
        const QString refusal = Refusal([&] { BuildManifest(folder); });
        EXPECT_EQ(refusal, "Datoteka " + folder + "/" + c.Expected) << c.Name;
    }
}

// A real minisign key makes the reference signature. Splitting its four LF-ended lines gives five
// parts, the last one empty. Dropping the final LF is still accepted.
TEST(SignatureFormat, OnlyMinisignsExactFourLinesAreRead) {
    TestDir dir;
    const MinisignKey key(dir.Path(), "k");
    const QString file = dir.Write("f", "signed");
    key.Sign(file, "version=1");
    const QByteArray good = TestDir::Read(file + ".minisig");
    const QList<QByteArray> lines = good.split('\n');
    ASSERT_EQ(lines.size(), 5); // four lines and the last line end
    EXPECT_EQ(ParseSignature(good, "s").TrustedComment, "version=1");
    EXPECT_EQ(ParseSignature(good.chopped(1), "s").TrustedComment, "version=1");

    // Rebuilds a signature from chosen lines. The trailing "" puts back the final LF.
    const auto join = [](QList<QByteArray> parts) { return parts.join('\n'); };
    QByteArray otherAlgorithm = good;
    otherAlgorithm.replace(lines[1].left(3), "RXX"); // "ED" becomes an unknown pair
    const struct {
        const char* Name;
        QByteArray Bytes;
        const char* Reason;
    } cases[] = {
        {"empty", "", "mora imati točno 4 retka"},
        {"CR LF", QByteArray(good).replace("\n", "\r\n"), "retci ne završavaju samo znakom LF"},
        {"fifth line", good + "x\n", "mora imati točno 4 retka"},
        {"blank line after", good + "\n", "mora imati točno 4 retka"},
        {"third line lost", join({lines[0], lines[1], lines[3], ""}), "mora imati točno 4 retka"},
        {"untrusted comment", join({"comment: x", lines[1], lines[2], lines[3], ""}), "prvi redak"},
        {"trusted comment", join({lines[0], lines[1], "trusted: version=1", lines[3], ""}), "treći redak"},
        {"padding dropped", join({lines[0], lines[1].chopped(1), lines[2], lines[3], ""}),
         "redak 2 nije ispravan"},
        {"blank in base64", join({lines[0], " " + lines[1], lines[2], lines[3], ""}),
         "redak 2 nije ispravan"},
        {"global too short", join({lines[0], lines[1], lines[2], lines[3].mid(4), ""}),
         "redak 4 nije ispravan"},
        {"not base64", join({lines[0], lines[1], lines[2], QByteArray(88, '*'), ""}),
         "redak 4 nije ispravan"},
        {"unknown algorithm", otherAlgorithm, "redak 2 navodi nepoznat algoritam"},
        {"too long", join({lines[0] + QByteArray(20000, 'x'), lines[1], lines[2], lines[3], ""}),
         "predugačka"},
    };
    for (const auto& c : cases) {
        // Every reason must follow the fixed prefix that names the signature file.
        const QString refusal = Refusal([&] { ParseSignature(c.Bytes, "/x/f.minisig"); });
        EXPECT_TRUE(refusal.startsWith("Potpis /x/f.minisig nije ispravnog oblika: ") &&
                    refusal.contains(QString::fromUtf8(c.Reason)))
            << c.Name << " -> " << refusal.toStdString();
    }
}

// The version is the word that starts with "version=" in a trusted comment split by spaces or
// tabs. Leading zeros are accepted here ("0042" gives 42), unlike manifest sizes. The largest
// accepted value is 18446744073709551615, and one more is refused as too big. Matching is
// case-sensitive and whole-word, so "myversion=3", "Version=4" and "version =1" name no version.
// Two version words are refused even when they agree.
TEST(SignatureFormat, TheVersionIsOneVersionWordOfTheTrustedComment) {
    const struct {
        QByteArray Comment;
        std::uint64_t Version; // 0: refused
        const char* Reason;
    } cases[] = {
        {"version=7", 7, ""},
        {"timestamp:1700000000\tfile:postavke.xml\tversion=12", 12, ""},
        {"release 3.1 version=0042 by ops", 42, ""},
        {"version=18446744073709551615", 18446744073709551615ull, ""},
        {"version=18446744073709551616", 0, "prevelik broj"},
        {"version=99999999999999999999999", 0, "prevelik broj"},
        {"version=", 0, "nije cijeli broj"},
        {"version=+1", 0, "nije cijeli broj"},
        {"version=-1", 0, "nije cijeli broj"},
        {"version=1a", 0, "nije cijeli broj"},
        {"version=1.2", 0, "nije cijeli broj"},
        {"version=1 version=1", 0, "više puta"},
        {"version =1", 0, "ne navodi verziju"},
        {"myversion=3 Version=4", 0, "ne navodi verziju"},
        {"", 0, "ne navodi verziju"},
    };
    for (const auto& c : cases) {
        std::uint64_t version = 0;
        // version is set only when VersionOf returns. On a refusal it stays 0, which is the
        // table's mark for a refused case.
        const QString refusal = Refusal([&] { version = VersionOf(c.Comment, "f"); });
        EXPECT_EQ(version, c.Version) << c.Comment.toStdString();
        if (c.Version == 0) {
            EXPECT_TRUE(!refusal.isEmpty() && refusal.contains(QString::fromUtf8(c.Reason)))
                << c.Comment.toStdString() << " -> " << refusal.toStdString();
        }
    }
}
