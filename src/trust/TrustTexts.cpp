/*
 * Builds the Croatian messages that ETrustError carries, each function filling the placeholders of
 * one fixed text with file names, numbers and a reason. The Reason functions give lower-case
 * fragments without a final full stop; the outer messages set them after a colon, and most of
 * those messages close the sentence themselves. A parser or check picks one outer message and one
 * reason, so a reason such as TooLong serves both keys and signatures.
 */
#include "TrustTexts.h"

namespace Trust::Texts {

QString CryptoUnavailable() {
    return QStringLiteral("Biblioteka libsodium ne može se pokrenuti, pa se potpisi ne mogu provjeriti.");
}
QString KeyUnreadable(const QString& keyFile, const QString& reason) {
    // The two-argument arg replaces %1 and %2 in one pass, so a path that holds "%2" is shown as
    // it is and not filled in again.
    return QStringLiteral("Datoteku javnog ključa %1 nije moguće pročitati: %2.").arg(keyFile, reason);
}
QString KeyMalformed(const QString& keyFile, const QString& reason) {
    return QStringLiteral("Datoteka %1 nije javni ključ programa minisign: %2").arg(keyFile, reason);
}
QString FileUnreadable(const QString& file, const QString& reason) {
    return QStringLiteral("Datoteku %1 nije moguće pročitati: %2.").arg(file, reason);
}
QString FileTooLarge(const QString& file) {
    return QStringLiteral("Datoteka %1 prevelika je za provjeru potpisa.").arg(file);
}
QString SignatureMissing(const QString& signedFile, const QString& signatureFile) {
    return QStringLiteral("Datoteka %1 nema potpis (%2 nedostaje).").arg(signedFile, signatureFile);
}
QString SignatureMalformed(const QString& signatureFile, const QString& reason) {
    return QStringLiteral("Potpis %1 nije ispravnog oblika: %2.").arg(signatureFile, reason);
}
QString OtherKey(const QString& signedFile, const QString& keyFile) {
    return QStringLiteral("Datoteka %1 potpisana je drugim ključem, a ne onim iz %2.")
        .arg(signedFile, keyFile);
}
QString SignatureInvalid(const QString& signedFile) {
    return QStringLiteral("Potpis datoteke %1 nije valjan.").arg(signedFile);
}
QString TrustedCommentInvalid(const QString& signedFile) {
    return QStringLiteral("Potpis datoteke %1 nije valjan: potpisani komentar je izmijenjen.")
        .arg(signedFile);
}
QString NoVersion(const QString& signedFile) {
    return QStringLiteral("Potpis datoteke %1 ne navodi verziju (version=N u potpisanom komentaru).")
        .arg(signedFile);
}
QString VersionMalformed(const QString& signedFile, const QString& reason) {
    return QStringLiteral("Verzija u potpisu datoteke %1 nije ispravna: %2.").arg(signedFile, reason);
}
QString OlderVersion(const QString& version, const QString& signedFile, const QString& accepted) {
    // Both versions arrive as decimal strings from QString::number, so the full 64-bit range is
    // shown exactly.
    return QStringLiteral("Verzija %1 datoteke %2 starija je od već prihvaćene %3.")
        .arg(version, signedFile, accepted);
}
QString ProgramNotListed(const QString& program, const QString& manifestFile) {
    return QStringLiteral("Program %1 nije na popisu potpisanih datoteka %2.").arg(program, manifestFile);
}
QString ManifestMissing(const QString& folder, const QString& manifestFile) {
    return QStringLiteral("Mapa %1 nema popis potpisanih datoteka (%2 nedostaje).").arg(folder, manifestFile);
}
QString ManifestMalformed(const QString& manifestFile, int line, const QString& reason) {
    // The line number is turned into a string so that all three values go through one
    // multi-argument arg.
    return QStringLiteral("Popis datoteka %1 nije ispravan u retku %2: %3.")
        .arg(manifestFile, QString::number(line), reason);
}
QString PathLeavesFolder(const QString& manifestFile, int line, const QString& path) {
    return QStringLiteral("Popis datoteka %1 u retku %2 navodi putanju \"%3\" koja izlazi iz mape.")
        .arg(manifestFile, QString::number(line), path);
}
QString FileMissing(const QString& file) {
    return QStringLiteral("Datoteka %1 nedostaje.").arg(file);
}
QString FileChanged(const QString& file) {
    return QStringLiteral("Datoteka %1 promijenjena je nakon potpisivanja.").arg(file);
}
QString NotPublishable(const QString& file, const QString& reason) {
    return QStringLiteral("Datoteka %1 ne može ući u popis datoteka: %2.").arg(file, reason);
}

namespace Reason {
QString TooLong() {
    return QStringLiteral("datoteka je predugačka");
}
QString LineCount(int expected) {
    // The key parser passes 2 and the signature parser passes 4; the noun form used suits those
    // counts.
    return QStringLiteral("mora imati točno %1 retka").arg(expected);
}
QString LineBreaks() {
    return QStringLiteral("retci ne završavaju samo znakom LF");
}
QString UntrustedCommentLine() {
    return QStringLiteral("prvi redak ne počinje s \"untrusted comment: \"");
}
QString TrustedCommentLine() {
    return QStringLiteral("treći redak ne počinje s \"trusted comment: \"");
}
QString Base64(int line) {
    // line is the 1-based line of the key or signature file: 2 for the key or signature, 4 for the
    // global signature.
    return QStringLiteral("redak %1 nije ispravan zapis base64 očekivane duljine").arg(line);
}
QString Algorithm(int line) {
    return QStringLiteral("redak %1 navodi nepoznat algoritam potpisa").arg(line);
}
QString TwoVersions() {
    return QStringLiteral("verzija je navedena više puta");
}
QString VersionNotANumber(const QString& token) {
    // token is the whole word with its prefix, such as "version=x1".
    return QStringLiteral("\"%1\" nije cijeli broj bez predznaka").arg(token);
}
QString VersionTooLarge(const QString& token) {
    return QStringLiteral("\"%1\" je prevelik broj").arg(token);
}
QString LineForm() {
    return QStringLiteral("redak nije oblika \"SAŽETAK VELIČINA PUTANJA\"");
}
QString Hash() {
    return QStringLiteral("sažetak nije 64 mala heksadekadska znaka");
}
QString Size() {
    return QStringLiteral("veličina nije decimalni broj bez predznaka i vodećih nula");
}
QString PathForm() {
    return QStringLiteral("putanja ima prazan dio, obrnutu kosu crtu ili nedopušten znak");
}
QString NotSorted() {
    // One reason covers both a path out of order and a repeated one, since paths must rise
    // strictly.
    return QStringLiteral("putanje nisu poredane ili se ponavljaju");
}
QString NoLineEnd() {
    // Every manifest line must end in LF, the last one included.
    return QStringLiteral("zadnji redak ne završava znakom LF");
}
QString SymbolicLink() {
    return QStringLiteral("to je simbolička veza");
}
QString NotAPlainFile() {
    // This reason also serves FileUnreadable and KeyUnreadable whenever the entry found is a pipe,
    // device, folder or other non-regular entry.
    return QStringLiteral("to nije obična datoteka");
}
QString LineBreakInName() {
    return QStringLiteral("ime sadrži prijelom retka");
}
QString BackslashInName() {
    return QStringLiteral("ime sadrži obrnutu kosu crtu");
}
QString NotUtf8() {
    return QStringLiteral("ime nije zapisano u UTF-8");
}
} // namespace Reason

} // namespace Trust::Texts
