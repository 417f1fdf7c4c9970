// The kept hash of a signed catalogue: used while the file is the one it was computed from, never instead of
// the signature, and never when the file or the cache file is not what it was.

#include "CatalogueHashCache.h"
#include "TrustFixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <thread>

using namespace Trust;

namespace {

const QByteArray CatalogueBytes = "<postavke><company><firma>A</firma></company></postavke>\n";

class CatalogueHashTest : public TrustFixture {
protected:
    QString Settings() const { return Root + "/cfg/orvelan.xml"; }
    QString CacheFile(const QString& catalogue) const {
        return TCatalogueHashCache::FileFor(Settings(), catalogue);
    }

    // A fresh launcher's check of the catalogue, keyed by its own path.
    QString Check(const QString& catalogue) const {
        return Refusal([&] { Load()->CheckCatalogue(catalogue, SignatureFileOf(catalogue), catalogue); });
    }

    // Waits until the files written so far changed long enough ago for their hashes to be kept.
    static void LetSettle() {
        std::this_thread::sleep_for(std::chrono::nanoseconds(TCatalogueHashCache::SettledAfterNs) +
                                    std::chrono::milliseconds(200));
    }

    // Writes over the start of the file in place, keeping its modification time to the nanosecond.
    static void OverwriteKeepingTime(const QString& path, const QByteArray& bytes) {
        struct stat before {};
        ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &before), 0);
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadWrite));
        ASSERT_EQ(f.write(bytes), bytes.size());
        f.close();
        const timespec times[2] = {before.st_atim, before.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }
    // Gives path the modification time of source, to the nanosecond.
    static void TakeTimeOf(const QString& path, const QString& source) {
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(source).constData(), &st), 0);
        const timespec times[2] = {st.st_atim, st.st_mtim};
        ASSERT_EQ(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
    }
};

QString Invalid(const QString& catalogue) {
    return "Potpis datoteke " + catalogue + " nije valjan.";
}

// The cache file with another hash, still well-formed: believed, it makes a good catalogue fail.
QByteArray WithOtherHash(QByteArray cache) {
    const qsizetype at = cache.size() - 2;
    cache[at] = cache[at] == '0' ? '1' : '0';
    return cache;
}

} // namespace

TEST_F(CatalogueHashTest, AnUnchangedCatalogueIsCheckedByItsKeptHashAndItsSignatureStillDecides) {
    const QString catalogue = Dir.Write("work/postavke.xml", CatalogueBytes);
    const QString signatureFile = SignatureFileOf(catalogue);
    Key->Sign(catalogue, "version=2");
    const QByteArray signature = TestDir::Read(signatureFile);
    LetSettle();
    EXPECT_EQ(Check(catalogue), "");
    const QString cache = CacheFile(catalogue);
    ASSERT_TRUE(QFileInfo(cache).isFile());
    EXPECT_EQ(QFileInfo(cache).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                  QFileDevice::ReadUser | QFileDevice::WriteUser);
    const QByteArray kept = TestDir::Read(cache);

    // The file is not read while its identity holds: a kept hash that is not its own is what gets checked.
    Dir.Write(QDir(Root).relativeFilePath(cache), WithOtherHash(kept));
    EXPECT_EQ(Check(catalogue), Invalid(catalogue));
    Dir.Write(QDir(Root).relativeFilePath(cache), kept);

    // Whatever the signature file now says is judged as without the cache.
    const MinisignKey other(Root + "/keys", "other");
    const struct {
        const char* Name;
        std::function<void()> Sign;
        QString Expected;
    } signatures[] = {
        {"another key", [&] { other.Sign(catalogue, "version=2"); },
         "Datoteka " + catalogue + " potpisana je drugim ključem, a ne onim iz " + Root +
             "/exe/postavke.pub."},
        {"trusted comment changed",
         [&] {
             Dir.Write("work/postavke.xml.minisig", QByteArray(signature).replace("version=2", "version=9"));
         },
         "Potpis datoteke " + catalogue + " nije valjan: potpisani komentar je izmijenjen."},
        {"no version", [&] { Key->Sign(catalogue, QString()); },
         "Potpis datoteke " + catalogue + " ne navodi verziju (version=N u potpisanom komentaru)."},
        {"an older version", [&] { Key->Sign(catalogue, "version=1"); },
         "Verzija 1 datoteke " + catalogue + " starija je od već prihvaćene 2."},
        // Signs the bytes, not the hash: the file is read.
        {"the legacy form", [&] { Key->Sign(catalogue, "version=2", true); }, ""},
        {"a newer version", [&] { Key->Sign(catalogue, "version=3"); }, ""},
    };
    for (const auto& s : signatures) {
        s.Sign();
        EXPECT_EQ(Check(catalogue), s.Expected) << s.Name;
    }
    EXPECT_EQ(TestDir::Read(cache), kept);
}

TEST_F(CatalogueHashTest, ACatalogueChangedSinceItsHashWasKeptIsHashedAgain) {
    const struct {
        const char* Name;
        std::function<void(const QString& catalogue)> Change;
        bool StillSigned;
    } changes[] = {
        {"bytes changed, size and modification time kept",
         [&](const QString& c) {
             OverwriteKeepingTime(c, QByteArray(CatalogueBytes).replace("<firma>A", "<firma>B"));
         },
         false},
        {"replaced by rename with other bytes of the same size and time",
         [&](const QString& c) {
             Dir.Write(QDir(Root).relativeFilePath(c + ".new"),
                       QByteArray(CatalogueBytes).replace("<firma>A", "<firma>B"));
             TakeTimeOf(c + ".new", c);
             ASSERT_EQ(::rename(QFile::encodeName(c + ".new").constData(), QFile::encodeName(c).constData()),
                       0);
         },
         false},
        {"replaced by rename with the same bytes",
         [&](const QString& c) {
             Dir.Write(QDir(Root).relativeFilePath(c + ".new"), CatalogueBytes);
             ASSERT_EQ(::rename(QFile::encodeName(c + ".new").constData(), QFile::encodeName(c).constData()),
                       0);
         },
         true},
        {"truncated", [](const QString& c) { ASSERT_TRUE(QFile::resize(c, CatalogueBytes.size() - 2)); },
         false},
    };
    std::vector<QString> catalogues;
    for (size_t i = 0; i < std::size(changes); ++i) {
        catalogues.push_back(
            Dir.Write("work/" + QString::number(catalogues.size()) + "/postavke.xml", CatalogueBytes));
        Key->Sign(catalogues.back(), "version=1");
    }
    LetSettle();
    for (size_t i = 0; i < catalogues.size(); ++i) {
        ASSERT_EQ(Check(catalogues[i]), "") << changes[i].Name;
        ASSERT_TRUE(QFileInfo::exists(CacheFile(catalogues[i]))) << changes[i].Name;
        changes[i].Change(catalogues[i]);
        const QString expected = changes[i].StillSigned ? QString() : Invalid(catalogues[i]);
        EXPECT_EQ(Check(catalogues[i]), expected) << changes[i].Name;
        EXPECT_EQ(Check(catalogues[i]), expected) << changes[i].Name << ", again";
    }
}

TEST_F(CatalogueHashTest, TheHashOfACatalogueChangedMomentsAgoIsNotKept) {
    // A write in the same tick of the file system's clock would keep every time stamp of this file.
    const QString catalogue = Dir.Write("work/postavke.xml", CatalogueBytes);
    Key->Sign(catalogue, "version=1");
    EXPECT_EQ(Check(catalogue), "");
    EXPECT_FALSE(QFileInfo::exists(CacheFile(catalogue)));
}

TEST_F(CatalogueHashTest, ADamagedOrForeignCacheFileIsNoCache) {
    const QString catalogue = Dir.Write("work/postavke.xml", CatalogueBytes);
    Key->Sign(catalogue, "version=1");
    LetSettle();
    ASSERT_EQ(Check(catalogue), "");
    const QString cache = CacheFile(catalogue);
    const QByteArray kept = TestDir::Read(cache);
    // Each is the cache with a hash that is not the catalogue's: a check that believed it would refuse.
    const QByteArray wrong = WithOtherHash(kept);
    const QByteArray keyLine = QFileInfo(catalogue).absoluteFilePath().toUtf8().toPercentEncoding();
    const QList<QByteArray> fields = wrong.split('\n')[2].split(' ');
    const auto replaced = [&](const QByteArray& from, const QByteArray& to) {
        return QByteArray(wrong).replace(from, to);
    };
    const QByteArray size = fields[2];
    const struct {
        const char* Name;
        QByteArray Bytes;
    } damaged[] = {
        {"empty", ""},
        {"another catalogue's", replaced(keyLine, keyLine + '2')},
        {"another header", replaced("hash 1\n", "hash 2\n")},
        {"cut short", wrong.left(wrong.size() - 20)},
        {"without its last line end", wrong.chopped(1)},
        {"a line more", wrong + "\n"},
        {"a hash too short", replaced(fields[5], fields[5].chopped(2))},
        {"a hash in capitals", replaced(fields[5], fields[5].toUpper())},
        {"a number with a leading zero", replaced(' ' + size + ' ', " 0" + size + ' ')},
        {"a number with a plus sign", replaced(' ' + size + ' ', " +" + size + ' ')},
    };
    for (const auto& d : damaged) {
        Dir.Write(QDir(Root).relativeFilePath(cache), d.Bytes);
        EXPECT_EQ(Check(catalogue), "") << d.Name;
        // Hashed again, the catalogue's own hash is kept in its place.
        EXPECT_EQ(TestDir::Read(cache), kept) << d.Name;
    }
    // Neither a folder nor a pipe in its place is read, nor waited on.
    ASSERT_TRUE(QFile::remove(cache));
    ASSERT_TRUE(QDir().mkdir(cache));
    EXPECT_EQ(Check(catalogue), "");
    ASSERT_TRUE(QDir(cache).removeRecursively());
    ASSERT_EQ(::mkfifo(QFile::encodeName(cache).constData(), 0600), 0);
    EXPECT_EQ(Check(catalogue), "");
    EXPECT_EQ(TestDir::Read(cache), kept);
}
