/*
 * Implements the publish manifest command: it checks for exactly the words manifest and FOLDER,
 * lets Trust::BuildManifest produce the manifest bytes, and writes them to the manifest file
 * inside FOLDER. A refusal from BuildManifest arrives as Trust::ETrustError and ends with status 1
 * before any file is opened.
 */
#include "commands.h"

#include "Trust.h"

#include <QSaveFile>

namespace {

const char* const Help =
    "usage: orvelanctl publish manifest FOLDER\n"
    "\n"
    "Writes FOLDER/.orvelan-manifest, the list of files a signed application folder promises: one line\n"
    "\"HASH SIZE PATH\" for every regular file below FOLDER (HASH: the file's BLAKE2b-256 in 64 lower-case\n"
    "hex digits, SIZE: its length in bytes, PATH: relative, \"/\" between parts), sorted by path byte by\n"
    "byte, LF line ends; the manifest and its signature are left out. Sign it afterwards with the\n"
    "release's version, which must never go down:\n"
    "    minisign -Sm FOLDER/.orvelan-manifest -t 'version=N'\n"
    "A symbolic link, a device or pipe, or a name that holds a line break or a backslash or is not UTF-8\n"
    "makes it refuse without writing anything.\n"
    "Exit status: 0 written, 1 refused (the reason on standard error), 2 bad arguments.";

// Prefixes the command name, prints to standard error and hands back the given status, so callers
// can return it directly.
int Fail(const QString& message, int status) {
    PrintErr(QStringLiteral("orvelanctl publish: ") + message);
    return status;
}

} // namespace

int RunPublishCommand(const QStringList& args) {
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        PrintOut(QString::fromLatin1(Help));
        return 0;
    }
    // An empty FOLDER is refused here. Otherwise the path would become "/" plus the manifest name,
    // which is a file at the root.
    if (args.size() != 2 || args[0] != QLatin1String("manifest") || args[1].isEmpty()) {
        PrintErr(QString::fromLatin1(Help));
        return Fail(QStringLiteral("give manifest FOLDER"), 2);
    }
    const QString& folder = args[1];
    QByteArray manifest;
    try {
        manifest = Trust::BuildManifest(folder);
    } catch (const Trust::ETrustError& e) {
        return Fail(e.Message(), 1);
    }
    const QString file = folder + QLatin1Char('/') + Trust::ManifestFileName;
    QSaveFile out(file);
    // QSaveFile writes to a temporary file and replaces the target only on commit(). A failed
    // open, a short write or a failed commit therefore leaves any earlier manifest as it was.
    if (!out.open(QIODevice::WriteOnly) || out.write(manifest) != manifest.size() || !out.commit())
        return Fail(QStringLiteral("cannot write %1: %2").arg(file, out.errorString()), 1);
    // The file count is the number of line feeds, because the manifest holds one LF-terminated
    // line per file.
    PrintOut(QStringLiteral("wrote %1 (%2 files); sign it with: minisign -Sm %1 -t 'version=N'")
                 .arg(file, QString::number(manifest.count('\n'))));
    return 0;
}
