// Application folders published with a manifest and signed by the real minisign, checked as the launcher
// checks them before a start.

#include "FilesBelow.h"
#include "FolderCheck.h"
#include "TrustFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>
#include <sys/time.h>

using namespace Trust;

namespace {

// Fixture whose setup loads one TTrust and keeps it for the whole test, so every Check in a test
// goes through the same object and whatever it remembers between calls, such as accepted versions
// and verified files, carries from one check to the next.
class FolderTest : public TrustFixture {
protected:
    void SetUp() override {
        // Runs first because Load reads the publisher's public key that the base setup copies into
        // Root/exe.
        TrustFixture::SetUp();
        Trust = Load();
        ASSERT_NE(Trust, nullptr);
    }

    // A folder as a publisher releases it: the files, the manifest, its signature.
    QString Publish(const QString& name, const QString& comment = "version=1", bool legacy = false) {
        // Writes a 100000-byte file, a name with a space and a non-ASCII name in nested folders,
        // all before BuildManifest so the manifest is built from them.
        const QString folder = Root + "/apps/" + name;
        Dir.Write("apps/" + name + "/k.exe", "program");
        Dir.Write("apps/" + name + "/data/ledger.db", QByteArray(100000, 'l'));
        Dir.Write("apps/" + name + "/lib/a b.so", "library");
        Dir.Write("apps/" + name + "/docs/čitaj.txt", "upute");
        Sign(folder, BuildManifest(folder), comment, legacy);
        return folder;
    }
    // Dir.Write takes paths relative to Root, hence relativeFilePath; minisign then writes the
    // signature beside the manifest as ManifestFileName.minisig.
    void Sign(const QString& folder, const QByteArray& manifest, const QString& comment,
              bool legacy = false) {
        Dir.Write(QDir(Root).relativeFilePath(folder + "/" + ManifestFileName), manifest);
        Key->Sign(folder + "/" + ManifestFileName, comment, legacy);
    }

    // Empty when CheckApplication raises no ETrustError, otherwise its message.
    QString Check(const QString& folder) {
        return Refusal([&] { Trust->CheckApplication(folder); });
    }

    std::unique_ptr<TTrust> Trust;
};

QString Changed(const QString& file) {
    return "Datoteka " + file + " promijenjena je nakon potpisivanja.";
}

// Opens without truncating, so only the leading bytes change: "L" over the 100000 'l' bytes of
// ledger.db keeps its size, while "program!" over "program" makes it one byte longer.
void Overwrite(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Sets access and modification time to whole seconds with zero nanoseconds.
void SetModified(const QString& path, qint64 seconds) {
    const timeval times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(::utimes(QFile::encodeName(path).constData(), times), 0);
}

} // namespace

TEST_F(FolderTest, SignedFolderInEitherFormPassesWhateverUnlistedFilesItGains) {
    for (const bool legacy : {false, true}) {
        const QString folder = Publish(legacy ? "legacy" : "prehashed", "version=1", legacy);
        EXPECT_EQ(Check(folder), "");
        // Neither file is in the manifest, so the folder must still pass.
        Dir.Write(QDir(Root).relativeFilePath(folder) + "/data/user.cfg", "mine");
        Dir.Write(QDir(Root).relativeFilePath(folder) + "/log/today.log", "mine");
        EXPECT_EQ(Check(folder), "");
        // Checked again with every file in the cache of verified files.
        EXPECT_EQ(Check(folder), "");
    }
}

// Only a program inside the folder must be listed; a path outside it, or an empty one, is not
// refused.
TEST_F(FolderTest, AProgramInsideTheFolderStartsOnlyWhenTheManifestListsIt) {
    const QString folder = Publish("app");
    Dir.Write("apps/app/added.exe", "put there after signing");
    Dir.Write("elsewhere/tool", "not the folder's");
    const struct {
        QString Program;
        QString Expected;
    } cases[] = {
        {folder + "/k.exe", ""},
        {folder + "/docs/čitaj.txt", ""},
        {folder + "/added.exe", "Program " + folder + "/added.exe nije na popisu potpisanih datoteka " +
                                    folder + "/" + ManifestFileName + "."},
        {folder + "/data/../added.exe", "Program " + folder +
                                            "/added.exe nije na popisu potpisanih datoteka " + folder + "/" +
                                            ManifestFileName + "."},
        {Root + "/elsewhere/tool", ""}, // not the folder's to vouch for
        {QString(), ""},
    };
    // SCOPED_TRACE adds the program path to any failure inside this loop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Program.toStdString());
        EXPECT_EQ(Refusal([&] { Trust->CheckApplication(folder, c.Program); }), c.Expected);
    }
}

TEST_F(FolderTest, AMissingOrChangedListedFileIsRefused) {
    const struct {
        const char* Name;
        std::function<void(const QString& folder)> Tamper;
        QString (*Expected)(const QString& folder);
    } cases[] = {
        {"flipped byte", [](const QString& f) { Overwrite(f + "/data/ledger.db", "L"); },
         [](const QString& f) -> QString { return Changed(f + "/data/ledger.db"); }},
        {"longer", [](const QString& f) { Overwrite(f + "/k.exe", "program!"); },
         [](const QString& f) -> QString { return Changed(f + "/k.exe"); }},
        {"removed", [](const QString& f) { QFile::remove(f + "/lib/a b.so"); },
         [](const QString& f) -> QString { return "Datoteka " + f + "/lib/a b.so nedostaje."; }},
        {"folder removed", [](const QString& f) { QDir(f + "/docs").removeRecursively(); },
         [](const QString& f) -> QString { return "Datoteka " + f + "/docs/čitaj.txt nedostaje."; }},
        {"a link to the same bytes",
         [](const QString& f) {
             // The same bytes, now reached through a symbolic link, are still refused.
             QFile::rename(f + "/k.exe", f + "/../k.exe.copy");
             QFile::link(f + "/../k.exe.copy", f + "/k.exe");
         },
         [](const QString& f) -> QString { return Changed(f + "/k.exe"); }},
        {"a linked folder with the same files",
         [](const QString& f) {
             // The data folder becomes a symbolic link to a folder holding the same files, so
             // ledger.db is reached through a link.
             QDir().rename(f + "/data", f + "/../data.copy");
             QFile::link(f + "/../data.copy", f + "/data");
         },
         [](const QString& f) -> QString { return Changed(f + "/data/ledger.db"); }},
        // The files moved along with their folders keep their identity; only k.exe is reached by a link.
        {"a link to the very file verified before",
         [](const QString& f) {
             // Moving the whole folder aside and moving its subfolders back keeps their files'
             // identities; only k.exe is replaced, by a link to the file that passed before.
             QDir().rename(f, f + ".orig");
             QDir().mkpath(f);
             for (const char* name :
                  {"data", "lib", "docs", ".orvelan-manifest", ".orvelan-manifest.minisig"})
                 QDir().rename(f + ".orig/" + name, f + "/" + name);
             QFile::link(f + ".orig/k.exe", f + "/k.exe");
         },
         [](const QString& f) -> QString { return Changed(f + "/k.exe"); }},
        {"a pipe",
         [](const QString& f) {
             // A pipe in place of k.exe must yield a refusal, so the check returns instead of
             // waiting on it.
             QFile::remove(f + "/k.exe");
             ::mkfifo(QFile::encodeName(f + "/k.exe").constData(), 0600);
         },
         [](const QString& f) -> QString { return Changed(f + "/k.exe"); }},
        {"two files",
         [](const QString& f) {
             // Two faults: the refusal names the missing ledger.db and counts the changed k.exe as
             // one more.
             Overwrite(f + "/k.exe", "Program");
             QFile::remove(f + "/data/ledger.db");
         },
         [](const QString& f) -> QString {
             return "Datoteka " + f + "/data/ledger.db nedostaje. Neispravnih datoteka ima još 1.";
         }},
    };
    // Each case gets a freshly published folder named 0, 1, 2 and so on, so no tampering carries
    // over into the next case.
    int n = 0;
    for (const auto& c : cases) {
        const QString folder = Publish(QString::number(n++));
        // A clean pass first, so the files are known as verified before they are tampered with.
        ASSERT_EQ(Check(folder), "") << c.Name;
        c.Tamper(folder);
        EXPECT_EQ(Check(folder), c.Expected(folder)) << c.Name;
        // Nothing is remembered as good: the second look refuses as well.
        EXPECT_EQ(Check(folder), c.Expected(folder)) << c.Name;
    }
}

TEST_F(FolderTest, AFolderOfManyFilesReportsItsFirstProblemAndCountsTheRest) {
    const QString folder = Root + "/apps/many";
    // Gives twelve folders d00 to d11 with f0 to f99 in each: i = 550 lands in d05/f50 and holds
    // "550".
    for (int i = 0; i < 1200; ++i)
        Dir.Write(QStringLiteral("apps/many/d%1/f%2").arg(i / 100, 2, 10, QLatin1Char('0')).arg(i % 100),
                  QByteArray::number(i));
    Sign(folder, BuildManifest(folder), "version=1");
    EXPECT_EQ(Check(folder), "");
    // One in each part the files are checked in, whatever the number of parts.
    const std::pair<const char*, QByteArray> tampered[] = {
        {"d00/f10", "10"}, {"d05/f50", "550"}, {"d11/f90", "1190"}};
    // Writing "x" over the first byte keeps each size: "550" becomes "x50".
    for (const auto& [name, bytes] : tampered)
        Overwrite(folder + "/" + name, "x");
    // d00/f10 is the one named, and the other two are counted.
    const QString expected = Changed(folder + "/d00/f10") + " Neispravnih datoteka ima još 2.";
    EXPECT_EQ(Check(folder), expected);
    EXPECT_EQ(Check(folder), expected);
    // Putting the original bytes back passes again, so the refusal was not remembered.
    for (const auto& [name, bytes] : tampered)
        Overwrite(folder + "/" + name, bytes);
    EXPECT_EQ(Check(folder), "");
}

TEST_F(FolderTest, AChangeThatKeepsSizeAndModificationTimeIsFoundDespiteTheCache) {
    const QString folder = Publish("same-time");
    // Fixed times are set before the first check, so the identities kept from it carry these
    // times.
    SetModified(folder + "/data/ledger.db", 1700000000);
    SetModified(folder + "/k.exe", 1700000000);
    EXPECT_EQ(Check(folder), "");
    // "PROGRAM" has the length of "program", and the time is reset, so only the bytes differ in
    // what size and modification time show.
    Overwrite(folder + "/k.exe", "PROGRAM");
    SetModified(folder + "/k.exe", 1700000000);
    EXPECT_EQ(Check(folder), Changed(folder + "/k.exe"));
    // The same bytes put back under a new inode are good again.
    Dir.Write(QDir(Root).relativeFilePath(folder + "/k.exe.new"), "program");
    // A remove and rename gives k.exe a new inode whose bytes match the manifest again.
    ASSERT_TRUE(QFile::remove(folder + "/k.exe"));
    ASSERT_TRUE(QFile::rename(folder + "/k.exe.new", folder + "/k.exe"));
    EXPECT_EQ(Check(folder), "");
}

TEST_F(FolderTest, TheCacheSkipsHashingOnlyWhileTheWholeIdentityMatches) {
    const QString folder = Dir.Path() + "/cached";
    Dir.Write("cached/f", "abc");
    // One entry built by hand: the first 64 hex characters of BuildManifest's output are the hash
    // of "abc", with size 3 and path "f".
    const std::vector<TManifestEntry> manifest = [&] {
        const QByteArray text = BuildManifest(folder);
        std::vector<TManifestEntry> entries;
        TManifestEntry e;
        const QByteArray hash = QByteArray::fromHex(text.left(64));
        std::copy(hash.begin(), hash.end(), e.Hash.begin());
        e.Size = 3;
        e.Path = "f";
        entries.push_back(e);
        return entries;
    }();
    // Same size, other bytes, so the listed hash no longer fits the file.
    Overwrite(folder + "/f", "xyz");
    Platform::TFilesBelow files(folder);
    Platform::FileIdentity now;
    // Stat reads the present identity, so the cache entry below matches the changed file exactly.
    ASSERT_EQ(files.Stat("f", now), Platform::TEntryKind::Regular);
    // A cache that vouches for the present identity is believed: the changed bytes are not read.
    const TVerifiedFile vouched{"f", now, manifest[0].Hash};
    // No problem is found although the bytes are "xyz", which shows the file was not hashed.
    EXPECT_TRUE(CheckListedFiles(folder, manifest, {vouched}).Problems.isEmpty());

    // Each changes one field of the identity by one; any single difference must make the file be
    // hashed again and refused.
    const std::function<void(Platform::FileIdentity&)> differences[] = {
        [](Platform::FileIdentity& id) { ++id.Device; }, [](Platform::FileIdentity& id) { ++id.Number; },
        [](Platform::FileIdentity& id) { ++id.Modified; }, [](Platform::FileIdentity& id) { ++id.Changed; },
        [](Platform::FileIdentity& id) { ++id.Size; }};
    for (const auto& differ : differences) {
        TVerifiedFile stale = vouched;
        differ(stale.Identity);
        const TFolderCheck check = CheckListedFiles(folder, manifest, {stale});
        EXPECT_EQ(check.Problems, QStringList{Changed(folder + "/f")});
    }
    // A cached hash other than the listed one is no vouching either.
    TVerifiedFile otherHash = vouched;
    // Flips the lowest bit of the first hash byte.
    otherHash.Hash[0] ^= 1;
    EXPECT_EQ(CheckListedFiles(folder, manifest, {otherHash}).Problems, QStringList{Changed(folder + "/f")});
}

TEST_F(FolderTest, ManifestAndSignatureMustBeThereUnchangedAndNotOlder) {
    const QString folder = Publish("app", "version=3");
    const QString manifest = folder + "/" + ManifestFileName;
    // Kept so the version 3 manifest and signature can be put back later.
    const QByteArray three = TestDir::Read(manifest);
    const QByteArray threeSignature = TestDir::Read(manifest + ".minisig");
    EXPECT_EQ(Check(folder), "");

    // Once verified, neither may change unseen: not the manifest with its size and time kept, nor the
    // signature's trusted comment.
    QByteArray flipped = three;
    // Changes byte 10 to 'a' or 'b', whichever it is not, so the length stays the same.
    flipped[10] = flipped[10] == 'a' ? 'b' : 'a';
    Overwrite(manifest, flipped);
    SetModified(manifest, QFileInfo(manifest).lastModified().toSecsSinceEpoch());
    EXPECT_EQ(Check(folder), "Potpis datoteke " + manifest + " nije valjan.");
    Overwrite(manifest, three);
    EXPECT_EQ(Check(folder), "");
    Dir.Write(QDir(Root).relativeFilePath(manifest + ".minisig"),
              QByteArray(threeSignature).replace("version=3", "version=8"));
    EXPECT_EQ(Check(folder),
              "Potpis datoteke " + manifest + " nije valjan: potpisani komentar je izmijenjen.");
    Dir.Write(QDir(Root).relativeFilePath(manifest + ".minisig"), threeSignature);

    // Adds a listed file zz with a zero hash and size 0 that does not exist.
    Sign(folder, three + "0000000000000000000000000000000000000000000000000000000000000000 0 zz\n",
         "version=4");
    EXPECT_EQ(Check(folder), "Datoteka " + folder + "/zz nedostaje.");
    // Version 4 was never accepted: a folder found not whole does not raise the version.
    Dir.Write(QDir(Root).relativeFilePath(manifest), three);
    Dir.Write(QDir(Root).relativeFilePath(manifest + ".minisig"), threeSignature);
    EXPECT_EQ(Check(folder), "");

    Sign(folder, three, "version=9");
    EXPECT_EQ(Check(folder), "");
    Dir.Write(QDir(Root).relativeFilePath(manifest + ".minisig"), threeSignature);
    // After version 9 was accepted, a valid older signature is refused.
    EXPECT_EQ(Check(folder), "Verzija 3 datoteke " + manifest + " starija je od već prihvaćene 9.");

    Sign(folder, three, "version=9");
    // Under a valid version 9 signature, changed manifest bytes are still caught.
    Dir.Write(QDir(Root).relativeFilePath(manifest), flipped);
    EXPECT_EQ(Check(folder), "Potpis datoteke " + manifest + " nije valjan.");

    // Both removals also clear the way for the link and the copy below, since QFile::copy does not
    // write over an existing file.
    QFile::remove(manifest + ".minisig");
    EXPECT_EQ(Check(folder), "Datoteka " + manifest + " nema potpis (" + manifest + ".minisig nedostaje).");
    QFile::remove(manifest);
    EXPECT_EQ(Check(folder),
              "Mapa " + folder + " nema popis potpisanih datoteka (" + manifest + " nedostaje).");
    // A manifest that is a link is not read through it.
    Sign(Root + "/elsewhere", three, "version=9");
    // The link points at a manifest validly signed with the same key, with its signature copied
    // beside it.
    QFile::link(Root + "/elsewhere/" + ManifestFileName, manifest);
    QFile::copy(Root + "/elsewhere/" + ManifestFileName + ".minisig", manifest + ".minisig");
    EXPECT_TRUE(Check(folder).startsWith("Datoteku " + manifest + " nije moguće pročitati"));
}

TEST_F(FolderTest, AManifestPathThatLeavesTheFolderIsRefusedThoughTheFileThereMatches) {
    const QString folder = Publish("app");
    Dir.Write("apps/outside/secret.txt", "secret");
    const QByteArray outside = BuildManifest(Root + "/apps/outside");
    // The line's hash and size with the space after them: the hash takes 64 characters and the
    // size starts at index 65, so the next space ends it.
    const QByteArray hashAndSize = outside.left(outside.indexOf(' ', 65) + 1);
    const struct {
        QByteArray Path;
        int Line;
    } cases[] = {{"../outside/secret.txt", 1},
                 {Root.toUtf8() + "/apps/outside/secret.txt", 1},
                 {"k/../../outside/secret.txt", 1}};
    for (const auto& c : cases) {
        Sign(folder, hashAndSize + c.Path + "\n", "version=1");
        EXPECT_EQ(Check(folder), "Popis datoteka " + folder + "/" + ManifestFileName +
                                     " u retku 1 navodi putanju \"" + QString::fromUtf8(c.Path) +
                                     "\" koja izlazi iz mape.");
    }
}
