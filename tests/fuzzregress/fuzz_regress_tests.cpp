// Every input the fuzzers ever stumbled on, and their seeds, run again: no crash, no broken oracle, and
// either a result or an error that says what went wrong.
#include "FuzzTargets.h"
#include "XmlSettingsFile.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>
#include <stdexcept>

namespace {

// Not derived from Exception, so the targets do not catch it.
struct TOracleBroken : std::runtime_error {
    using std::runtime_error::runtime_error;
};

using TTarget = TFuzzOutcome (*)(QByteArrayView);

struct TCorpus {
    const char* Name;
    TTarget Target;
    QStringList Folders; // relative to the source tree
};

void PrintTo(const TCorpus& corpus, std::ostream* os) {
    *os << corpus.Name;
}

QStringList Files(const QStringList& folders) {
    QStringList files;
    for (const QString& folder : folders) {
        QDirIterator it(QStringLiteral(ORVELAN_FUZZ_DIR "/../") + folder, QDir::Files);
        while (it.hasNext())
            files << it.next();
    }
    files.sort();
    return files;
}

class FuzzRegressions : public ::testing::TestWithParam<TCorpus> {};

TEST_P(FuzzRegressions, EveryInputGivesAResultOrAClearError) {
    const TCorpus& corpus = GetParam();
    const QStringList files = Files(corpus.Folders);
    ASSERT_FALSE(files.isEmpty()) << "no inputs for " << corpus.Name;
    for (const QString& path : files) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
        const QByteArray bytes = file.readAll();
        try {
            const TFuzzOutcome outcome = corpus.Target(bytes);
            if (outcome.Failed) {
                EXPECT_FALSE(outcome.Error.trimmed().isEmpty()) << path.toStdString();
            }
        } catch (const TOracleBroken& e) {
            ADD_FAILURE() << path.toStdString() << ": " << e.what();
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Targets, FuzzRegressions,
    ::testing::Values(
        TCorpus{"catalogue", FuzzTargets::Catalogue, {"fuzz/regressions/catalogue", "tests/data/catalogue"}},
        TCorpus{"settings", FuzzTargets::Settings, {"fuzz/regressions/settings", "tests/data/settings"}},
        TCorpus{"lines", FuzzTargets::Lines, {"fuzz/regressions/lines", "fuzz/seeds/lines"}},
        TCorpus{"rules", FuzzTargets::Rules, {"fuzz/regressions/rules", "fuzz/seeds/rules"}},
        TCorpus{"index", FuzzTargets::Index, {"fuzz/regressions/index", "fuzz/seeds/index"}},
        TCorpus{"chain", FuzzTargets::Chain, {"fuzz/regressions/chain", "fuzz/seeds/chain"}},
        TCorpus{"signed", FuzzTargets::Signed, {"fuzz/regressions/signed", "fuzz/seeds/signed"}}),
    [](const ::testing::TestParamInfo<TCorpus>& info) { return std::string(info.param.Name); });

// The seeds of the signed target verify against its test key, and a change of any byte that a signature
// binds makes them fail; otherwise the target's oracle that nothing else verifies would watch nothing.
TEST(SignedSeeds, VerifyAndStopVerifyingWhenABoundByteChanges) {
    const QStringList seeds = Files({QStringLiteral("fuzz/seeds/signed")});
    ASSERT_FALSE(seeds.isEmpty());
    for (const QString& path : seeds) {
        SCOPED_TRACE(path.toStdString());
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        const QByteArray seed = file.readAll();
        const TFuzzOutcome outcome = FuzzTargets::Signed(seed);
        EXPECT_FALSE(outcome.Failed) << outcome.Error.toStdString();
        // Everything after the untrusted comment line, up to the first byte of the signed file, and its last.
        const qsizetype split = seed.indexOf('\0');
        ASSERT_GT(split, 0);
        QList<qsizetype> bound;
        for (qsizetype at = seed.indexOf('\n') + 1; at <= split + 1; ++at)
            bound << at;
        bound << seed.size() - 1;
        for (const qsizetype at : bound) {
            QByteArray changed = seed;
            changed[at] = static_cast<char>(changed[at] ^ 0x01);
            EXPECT_TRUE(FuzzTargets::Signed(changed).Failed) << "byte " << at << " changed";
        }
    }
}

// Found by fuzz_settings: text beside child elements came back with the writer's indentation around it, so a
// value read, written and read again was no longer the same value.
TEST(SettingsRegressions, ValueReadWrittenAndReadAgainIsTheSame) {
    for (const QString& name :
         {QStringLiteral("value-with-child-element"), QStringLiteral("text-beside-child-element")}) {
        SCOPED_TRACE(name.toStdString());
        QTemporaryDir dir;
        const QString first = dir.filePath(QStringLiteral("first.xml")),
                      second = dir.filePath(QStringLiteral("second.xml"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(ORVELAN_FUZZ_DIR "/regressions/settings/") + name, first));
        const TSettingItems wanted = {{QStringLiteral("Password"), QString()}};
        TXmlSettingsFile file(first);
        const TSettingItems read = file.ReadSection(QStringLiteral("rsync\\"), wanted);
        file.SetReadOnly(false);
        file.WriteSection(QStringLiteral("rsync\\"), read);
        QFile out(second);
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(file.Serialize());
        out.close();
        const QByteArray firstBytes = file.Serialize();
        for (int round = 0; round < 2; ++round) {
            TXmlSettingsFile again(second);
            EXPECT_EQ(std::get<QString>(again.ReadSection(QStringLiteral("rsync\\"), wanted)[0].Value)
                          .toStdString(),
                      std::get<QString>(read[0].Value).toStdString());
            const QByteArray bytes = again.Serialize();
            EXPECT_TRUE(bytes == firstBytes) << "each save of an unchanged document writes the same bytes; "
                                             << bytes.size() << " bytes against " << firstBytes.size();
            QFile rewrite(second);
            ASSERT_TRUE(rewrite.open(QIODevice::WriteOnly));
            rewrite.write(bytes);
        }
    }
}

} // namespace

void FuzzCheckFailed(const char* condition, const char* file, int line) {
    throw TOracleBroken(std::string(condition) + " at " + file + ":" + std::to_string(line));
}
