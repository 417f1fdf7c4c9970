#include "FuzzTargets.h"

#include "Manifest.h"
#include "Minisign.h"
#include "SignedSeeds.h"
#include "Trust.h"

#include <QByteArray>
#include <QList>
#include <algorithm>
#include <cstring>
#include <optional>

namespace {

const QString SignatureFile = QStringLiteral("potpis.minisig");
const QString SignedFile = QStringLiteral("podaci");
const QString KeyFile = QStringLiteral("kljuc.pub");

// What a valid signature binds, as make-signed-seeds hashes it: the algorithm, the signature, the global
// signature, the trusted comment and the message.
QByteArray BoundHash(const Trust::TSignature& signature, const QByteArray& message) {
    QByteArray bound = signature.Prehashed ? QByteArrayLiteral("ED") : QByteArrayLiteral("Ed");
    bound.append(reinterpret_cast<const char*>(signature.Signature.data()), 64);
    bound.append(reinterpret_cast<const char*>(signature.GlobalSignature.data()), 64);
    bound += signature.TrustedComment;
    bound += message;
    QByteArray hash(32, Qt::Uninitialized);
    crypto_generichash(reinterpret_cast<unsigned char*>(hash.data()), 32,
                       reinterpret_cast<const unsigned char*>(bound.constData()),
                       static_cast<unsigned long long>(bound.size()), nullptr, 0);
    return hash.toHex();
}

bool SignedBySeed(const QByteArray& bound) {
    return std::any_of(std::begin(SignedSeeds::Bound), std::end(SignedSeeds::Bound),
                       [&](const char* known) { return bound == known; });
}

// The words of a trusted comment that start "version=", found without the parser's help.
QList<QByteArray> VersionWords(const QByteArray& comment) {
    QList<QByteArray> found;
    QByteArray spaced = comment;
    spaced.replace('\t', ' ');
    for (const QByteArray& word : spaced.split(' '))
        if (word.startsWith("version="))
            found << word;
    return found;
}

void CheckVersion(const QByteArray& comment) {
    const QList<QByteArray> words = VersionWords(comment);
    try {
        const std::uint64_t version = Trust::VersionOf(comment, SignedFile);
        FUZZ_CHECK(words.size() == 1);
        QByteArray digits = words[0].mid(8);
        while (digits.size() > 1 && digits.startsWith('0'))
            digits.remove(0, 1);
        FUZZ_CHECK(digits == QByteArray::number(static_cast<qulonglong>(version)));
    } catch (const Trust::ETrustError& e) {
        FUZZ_CHECK(e.Message().contains(SignedFile));
        if (words.size() == 1) {
            // One word: refused only when it is not a number that fits.
            const QByteArray digits = words[0].mid(8);
            const bool allDigits = !digits.isEmpty() && std::all_of(digits.begin(), digits.end(), [](char c) {
                return c >= '0' && c <= '9';
            });
            bool fits = false;
            digits.toULongLong(&fits);
            FUZZ_CHECK(!allDigits || !fits);
        }
    }
}

// Byte-by-byte order of paths, as unsigned bytes.
bool PathBefore(const QByteArray& a, const QByteArray& b) {
    const int common =
        std::memcmp(a.constData(), b.constData(), static_cast<size_t>(std::min(a.size(), b.size())));
    return common != 0 ? common < 0 : a.size() < b.size();
}

void CheckManifest(const QByteArray& bytes) {
    const QString manifestFile = Trust::ManifestFileName;
    try {
        const std::vector<Trust::TManifestEntry> entries = Trust::ParseManifest(bytes, manifestFile);
        QByteArray written;
        for (size_t i = 0; i < entries.size(); ++i) {
            const Trust::TManifestEntry& entry = entries[i];
            FUZZ_CHECK(entry.Size >= 0);
            bool leaves = true;
            FUZZ_CHECK(!Trust::PathProblem(entry.Path, leaves).has_value());
            FUZZ_CHECK(!leaves);
            if (i > 0)
                FUZZ_CHECK(PathBefore(entries[i - 1].Path, entry.Path));
            written += Trust::ManifestLine(entry);
        }
        FUZZ_CHECK(written == bytes);
    } catch (const Trust::ETrustError& e) {
        FUZZ_CHECK(e.Message().contains(manifestFile));
        FUZZ_CHECK(!bytes.isEmpty());
    }
}

} // namespace

// The bytes up to the first NUL are a signature file, those after it the file it signs (a manifest or a
// catalogue); without a NUL the signed file is empty. The signature is parsed and verified against the test
// key of the seeds; the signed file is read as a manifest whatever it is.
TFuzzOutcome FuzzTargets::Signed(QByteArrayView data) {
    Trust::InitialiseSodium();
    static const Trust::TPublicKey key = Trust::ParsePublicKey(SignedSeeds::PublicKeyFile, KeyFile);
    const qsizetype split = data.indexOf('\0');
    const QByteArray signatureBytes = (split < 0 ? data : data.first(split)).toByteArray();
    const QByteArray message = split < 0 ? QByteArray() : data.sliced(split + 1).toByteArray();

    CheckManifest(message);

    std::optional<Trust::TSignature> signature;
    try {
        signature = Trust::ParseSignature(signatureBytes, SignatureFile);
    } catch (const Trust::ETrustError& e) {
        FUZZ_CHECK(e.Message().contains(SignatureFile));
        return {true, e.Message()};
    }
    // A signature file is four lines of which the trusted comment is one.
    FUZZ_CHECK(!signature->TrustedComment.contains('\n') && !signature->TrustedComment.contains('\r'));
    CheckVersion(signature->TrustedComment);

    Trust::TSignedMessage signedMessage(signature->Prehashed);
    FUZZ_CHECK(signedMessage.Add(message.constData(), static_cast<size_t>(message.size())));
    try {
        Trust::Verify(key, *signature, signedMessage.Finish(), SignedFile, KeyFile);
    } catch (const Trust::ETrustError& e) {
        FUZZ_CHECK(e.Message().contains(SignedFile));
        return {true, e.Message()};
    }
    // Nothing but what the key signed verifies: the signature, the global signature, the trusted comment and
    // the message of one of the seeds, unchanged.
    FUZZ_CHECK(SignedBySeed(BoundHash(*signature, message)));
    return {};
}
