#pragma once

// Signed releases, opt-in: when the administrator puts a minisign public key, postavke.pub, beside the
// executable, the catalogue and every application folder must come with a valid minisign signature of that
// key before the launcher reads or starts them. Signing is minisign's job; nothing here sees a secret key.

#include "Exception.h"

#include <QByteArray>
#include <QString>
#include <memory>

namespace Trust {

// Why something is not trusted. The message is Croatian and names the file concerned.
class ETrustError : public Exception {
public:
    using Exception::Exception;
};

// The key file beside the executable that turns trust on.
inline const QString RootFileName = QStringLiteral("postavke.pub");
// The signature that accompanies a signed file: its name with ".minisig" added.
QString SignatureFileOf(const QString& signedFile);
// The application manifest at the top of an application folder, and its signature beside it.
inline const QString ManifestFileName = QStringLiteral(".orvelan-manifest");

class TTrust {
public:
    // Null when there is no postavke.pub in executableDir: trust is off and everything works as without it.
    // userSettingsFile: the per-user settings file; the highest versions this user accepted and the cache of
    // verified files are kept beside it (in memory only when it is empty). Raises ETrustError for a key file
    // that is there but cannot be read or is not a minisign public key.
    static std::unique_ptr<TTrust> Load(const QString& executableDir, const QString& userSettingsFile);

    virtual ~TTrust();

    // Checks a catalogue file against its signature file (minisign's prehashed and legacy forms), and the
    // version in the signature's trusted comment ("version=N") against the highest this user accepted for
    // the catalogue named by catalogueKey; records the version once everything holds. catalogueKey names
    // which catalogue this is (the launcher uses the catalogue's final absolute path, also when checking a
    // staged copy). For a prehashed signature, the hash kept per catalogueKey (see TCatalogueHashCache)
    // stands for the file while the file's identity is the one it was computed from; the signature is
    // verified against it all the same. Raises ETrustError: no signature file, a malformed one, another
    // key, a bad signature, no version, a version lower than accepted before.
    virtual void CheckCatalogue(const QString& catalogueFile, const QString& signatureFile,
                                const QString& catalogueKey) = 0;

    // Checks an installed application folder: the manifest's signature and version (as for the catalogue,
    // remembered per folder), then every file the manifest lists, by size and BLAKE2b-256. A file whose
    // path, size, modification time, inode (with its device) and change time match the cache of verified
    // files is not hashed again; the change time, which nobody can set back, catches a change that kept the
    // modification time. Files that the manifest does not list are left alone, except program: the file about
    // to be started (or opened), which must be listed when it lies inside the folder. Raises ETrustError: no
    // manifest or signature, a bad signature, an old version, a path that leaves the folder, a missing or
    // changed file, a program inside the folder that the manifest does not list.
    virtual void CheckApplication(const QString& folder, const QString& program = QString()) = 0;
};

// The manifest of a folder as `orvelanctl publish manifest` writes it: one line "HASH SIZE PATH" per regular
// file below folder (HASH: 64 lower-case hex digits of BLAKE2b-256; PATH relative, "/" between parts), sorted
// by PATH byte by byte, LF line ends, the manifest and its signature left out. Raises ETrustError for a
// symbolic link or a name holding a line break.
QByteArray BuildManifest(const QString& folder);

} // namespace Trust
