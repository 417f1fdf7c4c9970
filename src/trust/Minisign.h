#pragma once

// minisign's file formats: the public key, the signature with its trusted comment, and their verification
// (Ed25519; the prehashed form signs the file's BLAKE2b-512 hash, the legacy form the file itself; the
// global signature signs the signature followed by the trusted comment). Everything is parsed strictly: the
// signature comes from the update server.

#include <QByteArray>
#include <QString>
#include <array>
#include <cstdint>
#include <sodium.h>

namespace Trust {

// A signature file is four short lines; anything longer is not one.
constexpr qint64 MaxSignatureFileSize = 16 * 1024;
constexpr qint64 MaxKeyFileSize = 4 * 1024;

struct TPublicKey {
    std::array<unsigned char, 8> KeyId{};
    std::array<unsigned char, 32> Key{};
};

struct TSignature {
    bool Prehashed = true;
    std::array<unsigned char, 8> KeyId{};
    std::array<unsigned char, 64> Signature{};
    QByteArray TrustedComment; // the text after "trusted comment: "
    std::array<unsigned char, 64> GlobalSignature{};
};

// Two lines: "untrusted comment: ..." and the key in base64; LF or CR LF line ends, the last one optional.
// Raises ETrustError naming keyFile.
TPublicKey ParsePublicKey(const QByteArray& bytes, const QString& keyFile);

// Four lines, each ended by LF (the last one optional): "untrusted comment: ...", the signature in base64,
// "trusted comment: ...", the global signature in base64. Raises ETrustError naming signatureFile.
TSignature ParseSignature(const QByteArray& bytes, const QString& signatureFile);

// What the signature's first part signs, fed piece by piece: the file's BLAKE2b-512 hash, or in the legacy
// form the file itself, which is then held in memory up to MaxLegacySize.
class TSignedMessage {
public:
    static constexpr qint64 MaxLegacySize = 256 * 1024 * 1024;
    explicit TSignedMessage(bool prehashed);
    // False once a legacy message has grown beyond MaxLegacySize.
    bool Add(const char* data, size_t size);
    QByteArray Finish();

private:
    bool FPrehashed;
    crypto_generichash_state FState;
    QByteArray FWhole;
};

// Raises ETrustError: another key, a bad signature, a changed trusted comment.
void Verify(const TPublicKey& key, const TSignature& signature, const QByteArray& message,
            const QString& signedFile, const QString& keyFile);

// The version a trusted comment carries: among its words (separated by blanks or tabs) exactly one of the
// form "version=N", N a decimal number without sign that fits in 64 bits. Raises ETrustError naming
// signedFile when there is none, more than one, or a malformed one.
std::uint64_t VersionOf(const QByteArray& trustedComment, const QString& signedFile);

// The libsodium start-up; raises ETrustError when the library cannot work here.
void InitialiseSodium();

} // namespace Trust
