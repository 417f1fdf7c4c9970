/*
 * Implements purge. It parses the options, finds the company and then the application in the
 * catalogue file, and passes the application's file name to PurgeLocalInstallation in either
 * DryRun or Delete mode. The resulting TPurgeResult is reported either as one JSON object on
 * standard output or as one plain line. That line goes to standard output when the purge counts as
 * done and to standard error otherwise. Argument and lookup errors exit with 2, and every other
 * outcome that is not done exits with 1.
 */
#include "Options.h"
#include "commands.h"

#include "CommandCatalogue.h"

#include "LocalInstall.h"
#include "dmuMain.h"
#include "dmuSettings.h"
#include "lnClasses.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace {

const char* const Help =
    "usage: orvelanctl purge --company NAME --app NAME [--dry-run] [--json] [--file PATH]\n"
    "\n"
    "Deletes an application's local installation as the launcher does: the folder that holds the\n"
    "application's file, resolved against the current folder. A folder the launcher must never change is\n"
    "refused: the root, the home folder, the current folder, the folder of the executables and the per-user\n"
    "configuration folder, each with every folder above it, and any path through a symbolic link.\n"
    "The catalogue is postavke.xml in the current folder unless --file names another; company and\n"
    "application names match ignoring letter case.\n"
    "--dry-run changes nothing and tells what would happen. A refusal, a folder not deleted completely or\n"
    "a missing installation is told on standard error. --json prints one JSON object:\n"
    "{\"folder\": string, \"refused\": bool, \"reason\": the launcher's message or \"\", \"removed\": "
    "bool}.\n"
    "Exit status: 0 deleted (with --dry-run: would be), 1 refused, not all deleted or no local\n"
    "installation, 2 bad arguments or no such company or application.";

// Parsed command line. File defaults to postavke.xml, a relative path, so it is resolved against
// the current folder.
struct TOptions {
    QString Company;
    QString App;
    bool DryRun = false;
    bool Json = false;
    QString File = QStringLiteral("postavke.xml");
};

// ReadOptions fills each flag or string it recognises and returns its own problem text unchanged.
// The checks after it cover what it cannot know: both names are required, and an explicit --file
// "" is refused rather than read as a file with no name.
std::optional<QString> ParseOptions(const QStringList& args, TOptions& o) {
    if (std::optional<QString> problem = ReadOptions(args, 0,
                                                     {{"--dry-run", &o.DryRun},
                                                      {"--json", &o.Json},
                                                      {"--company", &o.Company},
                                                      {"--app", &o.App},
                                                      {"--file", &o.File}}))
        return problem;
    if (o.Company.isEmpty() || o.App.isEmpty())
        return QStringLiteral("give --company NAME and --app NAME");
    if (o.File.isEmpty())
        return QStringLiteral("--file needs a path");
    return std::nullopt;
}

// Always returns 2, so it serves only argument errors and catalogue lookup failures. Refusals and
// partial deletions reach status 1 through RunPurgeCommand's own return.
int Fail(const QString& message) {
    PrintErr(QStringLiteral("orvelanctl purge: ") + message);
    return 2;
}

// Builds the human-readable line for every outcome. For NoInstallation, an empty Folder means no
// folder was resolved because the file name is a link. For Deleted, dry run is tested first, so
// AllRemoved only matters when something was actually deleted.
QString PlainLine(const TPurgeResult& r, const QString& fileName, bool dryRun) {
    switch (r.Result) {
    case TPurgeResult::Outcome::NoInstallation:
        if (r.Folder.isEmpty())
            return QStringLiteral("no local installation: the file name \"%1\" is a link").arg(fileName);
        return QStringLiteral("no local installation: %1 does not exist").arg(r.Folder);
    case TPurgeResult::Outcome::Refused:
        return QStringLiteral("refused: %1: %2").arg(r.Folder, RefusalText(r.Refusal));
    case TPurgeResult::Outcome::Deleted:
        break;
    }
    if (dryRun)
        return QStringLiteral("would delete %1").arg(r.Folder);
    if (r.AllRemoved)
        return QStringLiteral("deleted %1").arg(r.Folder);
    return QStringLiteral("not deleted completely: %1: some entries could not be removed").arg(r.Folder);
}

} // namespace

// Maps each refusal reason to the text used in the plain line. None has no text and yields an
// empty string. It is defined outside the anonymous namespace, so it has external linkage.
QString RefusalText(Platform::TFolderRefusal refusal) {
    switch (refusal) {
    case Platform::TFolderRefusal::None:
        break;
    case Platform::TFolderRefusal::Root:
        return QStringLiteral("it is the file-system root");
    case Platform::TFolderRefusal::Home:
        return QStringLiteral("it is the home folder or a folder above it");
    case Platform::TFolderRefusal::Current:
        return QStringLiteral("it is the current folder or a folder above it");
    case Platform::TFolderRefusal::Installation:
        return QStringLiteral("it is the folder of the executables or a folder above it");
    case Platform::TFolderRefusal::Configuration:
        return QStringLiteral("it is the per-user configuration folder or a folder above it");
    case Platform::TFolderRefusal::LinkOnTheWay:
        return QStringLiteral("its path goes through a symbolic link");
    }
    return {};
}

int RunPurgeCommand(const QStringList& args) {
    TOptions options;
    if (const std::optional<int> status =
            HelpOrBadArguments(args, Help, Fail, [&] { return ParseOptions(args, options); }))
        return *status;
    TCommandCatalogue catalogue(options.File);
    QString error;
    // Two groups may hold applications of that name; deleting the wrong one cannot be undone.
    const TlnApplication* app =
        catalogue.FindCompany(options.Company, error)
            ? catalogue.FindApplication(
                  options.App, [](const TlnApplication& a) { return LocalInstallationFolder(a.FileName()); },
                  error)
            : nullptr;
    // FindApplication runs only when FindCompany succeeded. Either failure leaves app null, with
    // error holding the message from whichever lookup failed, and exits with 2.
    if (!app)
        return Fail(error);

    // The same call serves both modes; the mode alone decides whether anything is removed.
    const TPurgeResult result =
        PurgeLocalInstallation(app->FileName(), options.DryRun ? TPurgeMode::DryRun : TPurgeMode::Delete);
    const bool refused = result.Result == TPurgeResult::Outcome::Refused;
    // A dry run counts as done on Deleted alone. A real deletion also needs AllRemoved, so a
    // partial deletion exits with 1.
    const bool done =
        result.Result == TPurgeResult::Outcome::Deleted && (options.DryRun || result.AllRemoved);
    // JSON goes to standard output whatever the outcome, and only the exit status tells success
    // apart. Its removed member requires AllRemoved even in a dry run, unlike done.
    if (options.Json) {
        const QJsonObject out{
            {"folder", result.Folder},
            {"refused", refused},
            {"reason", result.Reason},
            {"removed", result.Result == TPurgeResult::Outcome::Deleted && result.AllRemoved}};
        PrintOut(QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact)));
    } else if (done) {
        PrintOut(PlainLine(result, app->FileName(), options.DryRun));
    } else {
        PrintErr(QStringLiteral("orvelanctl purge: ") + PlainLine(result, app->FileName(), options.DryRun));
    }
    // Returns 0 or 1 only; status 2 was returned earlier.
    return done ? 0 : 1;
}
