/*
 * Declares the texts the signing, version and manifest checks give when they refuse something.
 * Each text takes the file names it reports, and, where a check can fail in several ways, a reason
 * string. The Reason functions build those reason strings, so a caller composes one message as,
 * for example, KeyMalformed(keyFile, Reason::LineCount(2)). Line numbers passed to
 * ManifestMalformed and PathLeavesFolder, and to Reason::Base64 and Reason::Algorithm, are plain
 * ints the caller supplies.
 */
#pragma once

// Every refusal of the signing checks, in the user's words (Croatian). Each names the file concerned.

#include <QString>

namespace Trust::Texts {

QString CryptoUnavailable();
QString KeyUnreadable(const QString& keyFile, const QString& reason);
QString KeyMalformed(const QString& keyFile, const QString& reason);
QString FileUnreadable(const QString& file, const QString& reason);
QString FileTooLarge(const QString& file);
QString SignatureMissing(const QString& signedFile, const QString& signatureFile);
QString SignatureMalformed(const QString& signatureFile, const QString& reason);
QString OtherKey(const QString& signedFile, const QString& keyFile);
QString SignatureInvalid(const QString& signedFile);
QString TrustedCommentInvalid(const QString& signedFile);
QString NoVersion(const QString& signedFile);
QString VersionMalformed(const QString& signedFile, const QString& reason);
// Takes the refused version, the file it came from and the version already accepted, in that
// order.
QString OlderVersion(const QString& version, const QString& signedFile, const QString& accepted);
QString ManifestMissing(const QString& folder, const QString& manifestFile);
QString ManifestMalformed(const QString& manifestFile, int line, const QString& reason);
QString PathLeavesFolder(const QString& manifestFile, int line, const QString& path);
QString FileMissing(const QString& file);
QString FileChanged(const QString& file);
QString ProgramNotListed(const QString& program, const QString& manifestFile);
QString NotPublishable(const QString& file, const QString& reason);

// The reasons the texts above carry.
namespace Reason {
QString TooLong();
QString LineCount(int expected);
QString LineBreaks();
QString UntrustedCommentLine();
QString TrustedCommentLine();
QString Base64(int line);
QString Algorithm(int line);
QString TwoVersions();
QString VersionNotANumber(const QString& token);
QString VersionTooLarge(const QString& token);
QString LineForm();
QString Hash();
QString Size();
QString PathForm();
QString NotSorted();
QString NoLineEnd();
QString SymbolicLink();
QString NotAPlainFile();
QString LineBreakInName();
QString BackslashInName();
QString NotUtf8();
} // namespace Reason

} // namespace Trust::Texts
