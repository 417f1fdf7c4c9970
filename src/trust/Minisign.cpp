/*
 * Reads minisign key and signature files strictly, builds the message a signature covers, checks
 * both of its Ed25519 signatures with libsodium, and takes the version from the trusted comment.
 * The Prehashed flag that ParseSignature reads decides how TSignedMessage is fed. Its Finish
 * result goes to Verify, and the trusted comment's version means something only after Verify
 * succeeds. InitialiseSodium must run before any hashing or verifying, because libsodium needs
 * sodium_init first; a repeated call is harmless, since sodium_init then returns 1.
 */
#include "Minisign.h"

#include "Trust.h"
#include "TrustTexts.h"

#include <QList>
#include <limits>
#include <optional>

namespace Trust {

namespace {

const QByteArray UntrustedPrefix = QByteArrayLiteral("untrusted comment: ");
const QByteArray TrustedPrefix = QByteArrayLiteral("trusted comment: ");
// The tag is the first two decoded bytes of a key or signature line: "Ed" marks the legacy form,
// which signs the file itself, and "ED" marks the prehashed form.
const QByteArray LegacyAlgorithm = QByteArrayLiteral("Ed");
const QByteArray PrehashedAlgorithm = QByteArrayLiteral("ED");

// Exactly `size` bytes in canonical base64 with padding, nothing else; false otherwise.
bool DecodeBase64(const QByteArray& text, unsigned char* out, size_t size) {
    // sodium_base64_ENCODED_LEN counts the terminating NUL, hence the minus one: 42 bytes give 4 ×
    // ceil(42/3) = 56 characters, 64 bytes give 88 and 74 give 100. Any other length, a trailing
    // blank included, fails before decoding.
    const size_t expectedLength = sodium_base64_ENCODED_LEN(size, sodium_base64_VARIANT_ORIGINAL) - 1;
    if (static_cast<size_t>(text.size()) != expectedLength)
        return false;
    size_t decoded = 0;
    const char* end = nullptr;
    // No ignore set is passed, so no character is skipped; decoding must consume the whole text
    // and yield exactly size bytes.
    return sodium_base642bin(out, size, text.constData(), static_cast<size_t>(text.size()), nullptr, &decoded,
                             &end, sodium_base64_VARIANT_ORIGINAL) == 0 &&
           decoded == size && end == text.constData() + text.size();
}

// The lines of a file, each ended by LF except perhaps the last.
QList<QByteArray> Lines(QByteArray bytes) {
    // Only one trailing LF is removed: "a\nb\n" gives two lines, while "a\nb\n\n" gives three, the
    // last one empty, which then fails the line count.
    if (bytes.endsWith('\n'))
        bytes.chop(1);
    return bytes.split('\n');
}

} // namespace

void InitialiseSodium() {
    if (sodium_init() < 0)
        throw ETrustError(Texts::CryptoUnavailable());
}

TPublicKey ParsePublicKey(const QByteArray& bytes, const QString& keyFile) {
    const auto malformed = [&](const QString& reason) {
        return ETrustError(Texts::KeyMalformed(keyFile, reason));
    };
    // Load reads at most one byte beyond this limit, so an oversized key arrives here as
    // MaxKeyFileSize + 1 bytes.
    if (bytes.size() > MaxKeyFileSize)
        throw malformed(Texts::Reason::TooLong());
    QList<QByteArray> lines = Lines(bytes);
    // The administrator may have written the file on a system that ends lines with CR LF.
    const bool crlf = lines.first().endsWith('\r');
    for (QByteArray& line : lines) {
        if (crlf && line.endsWith('\r'))
            line.chop(1);
        if (line.contains('\r') || line.contains('\0'))
            throw malformed(Texts::Reason::LineBreaks());
    }
    // Lines are counted after the CR handling, so "untrusted comment: x\r\nKEY\r\n" gives exactly
    // two lines.
    if (lines.size() != 2)
        throw malformed(Texts::Reason::LineCount(2));
    if (!lines[0].startsWith(UntrustedPrefix))
        throw malformed(Texts::Reason::UntrustedCommentLine());
    // 42 bytes: the 2-byte algorithm tag, the 8-byte key id and the 32-byte Ed25519 public key,
    // copied out below in that order.
    std::array<unsigned char, 42> raw{};
    if (!DecodeBase64(lines[1], raw.data(), raw.size()))
        throw malformed(Texts::Reason::Base64(2));
    if (QByteArray(reinterpret_cast<const char*>(raw.data()), 2) != LegacyAlgorithm)
        throw malformed(Texts::Reason::Algorithm(2));
    TPublicKey key;
    std::copy(raw.begin() + 2, raw.begin() + 10, key.KeyId.begin());
    std::copy(raw.begin() + 10, raw.end(), key.Key.begin());
    return key;
}

TSignature ParseSignature(const QByteArray& bytes, const QString& signatureFile) {
    const auto malformed = [&](const QString& reason) {
        return ETrustError(Texts::SignatureMalformed(signatureFile, reason));
    };
    if (bytes.size() > MaxSignatureFileSize)
        throw malformed(Texts::Reason::TooLong());
    // Unlike the key, a signature must use LF only, so any CR is refused outright.
    if (bytes.contains('\r') || bytes.contains('\0'))
        throw malformed(Texts::Reason::LineBreaks());
    const QList<QByteArray> lines = Lines(bytes);
    if (lines.size() != 4)
        throw malformed(Texts::Reason::LineCount(4));
    if (!lines[0].startsWith(UntrustedPrefix))
        throw malformed(Texts::Reason::UntrustedCommentLine());
    // 74 bytes: the 2-byte tag, the 8-byte key id and the 64-byte signature.
    std::array<unsigned char, 74> raw{};
    if (!DecodeBase64(lines[1], raw.data(), raw.size()))
        throw malformed(Texts::Reason::Base64(2));
    const QByteArray algorithm(reinterpret_cast<const char*>(raw.data()), 2);
    if (algorithm != PrehashedAlgorithm && algorithm != LegacyAlgorithm)
        throw malformed(Texts::Reason::Algorithm(2));
    if (!lines[2].startsWith(TrustedPrefix))
        throw malformed(Texts::Reason::TrustedCommentLine());
    TSignature signature;
    signature.Prehashed = algorithm == PrehashedAlgorithm;
    std::copy(raw.begin() + 2, raw.begin() + 10, signature.KeyId.begin());
    std::copy(raw.begin() + 10, raw.end(), signature.Signature.begin());
    // Everything after the prefix is kept byte for byte, spaces included, because the global
    // signature covers exactly these bytes.
    signature.TrustedComment = lines[2].mid(TrustedPrefix.size());
    if (!DecodeBase64(lines[3], signature.GlobalSignature.data(), signature.GlobalSignature.size()))
        throw malformed(Texts::Reason::Base64(4));
    return signature;
}

TSignedMessage::TSignedMessage(bool prehashed) : FPrehashed(prehashed) {
    // Only the prehashed form uses the hash state: unkeyed BLAKE2b with
    // crypto_generichash_BYTES_MAX, 64 bytes, which is BLAKE2b-512.
    if (FPrehashed)
        crypto_generichash_init(&FState, nullptr, 0, crypto_generichash_BYTES_MAX);
}

bool TSignedMessage::Add(const char* data, size_t size) {
    if (FPrehashed) {
        crypto_generichash_update(&FState, reinterpret_cast<const unsigned char*>(data), size);
        return true;
    }
    // The test comes before appending, so a piece that would take the total past MaxLegacySize is
    // not kept and the caller gets false. A total of exactly MaxLegacySize is accepted.
    if (FWhole.size() + static_cast<qint64>(size) > MaxLegacySize)
        return false;
    FWhole.append(data, static_cast<qsizetype>(size));
    return true;
}

QByteArray TSignedMessage::Finish() {
    // Finish is meant to be called once: the legacy bytes are moved out, and a BLAKE2b state may
    // be finalised only once.
    if (!FPrehashed)
        return std::move(FWhole);
    QByteArray hash(crypto_generichash_BYTES_MAX, Qt::Uninitialized);
    crypto_generichash_final(&FState, reinterpret_cast<unsigned char*>(hash.data()),
                             crypto_generichash_BYTES_MAX);
    return hash;
}

void Verify(const TPublicKey& key, const TSignature& signature, const QByteArray& message,
            const QString& signedFile, const QString& keyFile) {
    // The key id is compared first, so a file signed with another key is reported as such rather
    // than as a bad signature.
    if (signature.KeyId != key.KeyId)
        throw ETrustError(Texts::OtherKey(signedFile, keyFile));
    if (crypto_sign_verify_detached(signature.Signature.data(),
                                    reinterpret_cast<const unsigned char*>(message.constData()),
                                    static_cast<unsigned long long>(message.size()), key.Key.data()) != 0)
        throw ETrustError(Texts::SignatureInvalid(signedFile));
    // The global signature covers the 64 signature bytes followed by the trusted comment; this
    // check is what makes the comment, and so its version, authentic.
    QByteArray global(reinterpret_cast<const char*>(signature.Signature.data()),
                      static_cast<qsizetype>(signature.Signature.size()));
    global += signature.TrustedComment;
    if (crypto_sign_verify_detached(signature.GlobalSignature.data(),
                                    reinterpret_cast<const unsigned char*>(global.constData()),
                                    static_cast<unsigned long long>(global.size()), key.Key.data()) != 0)
        throw ETrustError(Texts::TrustedCommentInvalid(signedFile));
}

std::uint64_t VersionOf(const QByteArray& trustedComment, const QString& signedFile) {
    static const QByteArray prefix = QByteArrayLiteral("version=");
    std::optional<std::uint64_t> version;
    qsizetype at = 0;
    // Words are split on single blanks or tabs, and at = end + 1 steps over the separator. Two
    // blanks in a row yield an empty word, which fails the prefix test. Example: "timestamp:1
    // version=12" yields "timestamp:1" and "version=12", so the result is 12.
    while (at < trustedComment.size()) {
        qsizetype end = at;
        while (end < trustedComment.size() && trustedComment[end] != ' ' && trustedComment[end] != '\t')
            ++end;
        const QByteArray word = trustedComment.mid(at, end - at);
        at = end + 1;
        if (!word.startsWith(prefix))
            continue;
        // A second version word is refused even when it names the same number.
        if (version)
            throw ETrustError(Texts::VersionMalformed(signedFile, Texts::Reason::TwoVersions()));
        const QByteArray digits = word.mid(prefix.size());
        const QString shown = QString::fromUtf8(word);
        if (digits.isEmpty())
            throw ETrustError(Texts::VersionMalformed(signedFile, Texts::Reason::VersionNotANumber(shown)));
        std::uint64_t value = 0;
        // Leading zeros pass: "version=007" gives 7.
        for (const char c : digits) {
            if (c < '0' || c > '9')
                throw ETrustError(
                    Texts::VersionMalformed(signedFile, Texts::Reason::VersionNotANumber(shown)));
            const auto digit = static_cast<std::uint64_t>(c - '0');
            // This keeps value × 10 + digit within 64 bits. With value 1844674407370955161, digit
            // 5 passes and gives exactly 18446744073709551615. Digit 6 is refused, because (max −
            // 6) / 10 is 1844674407370955160.
            if (value > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
                throw ETrustError(Texts::VersionMalformed(signedFile, Texts::Reason::VersionTooLarge(shown)));
            value = value * 10 + digit;
        }
        version = value;
    }
    if (!version)
        throw ETrustError(Texts::NoVersion(signedFile));
    return *version;
}

} // namespace Trust
