/*
 * Runs the verify subcommand: it reads the options, loads the signing key from beside the
 * executable, finds the company and application in the catalogue, and takes the installed folder
 * from that application's synchronisation request. It then runs the launcher's check on that
 * folder, and any failure message becomes the reason. The outcome decides whether the request's
 * repair-by-content mark is set or cleared, so the check must come before that step. Setup
 * problems end with status 2. A check ends with 0 or 1 and reports on stdout, as a line or a
 * compact JSON object, while reasons go to stderr.
 */
#include "commands.h"

#include "CommandCatalogue.h"

#include "LocalInstall.h"
#include "Options.h"
#include "SyncRequest.h"
#include "Trust.h"
#include "dmuMain.h"
#include "dmuSettings.h"
#include "lnClasses.h"
#include "platform.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>

#include <optional>

namespace {

const char* const Help =
    "usage: orvelanctl verify --company NAME --app NAME [--json] [--app-file PATH] [--user-file PATH]\n"
    "                         [--file PATH]\n"
    "\n"
    "Checks an installed application as the launcher does before it starts it, when a postavke.pub beside\n"
    "orvelanctl turns signing on: the signature of the folder's .orvelan-manifest with that key, its "
    "version\n"
    "against the highest this user accepted before, then every file the manifest lists, by size and hash.\n"
    "Files the manifest does not list are not checked. When something does not hold, the folder is marked "
    "so\n"
    "that its next synchronisation repairs it, comparing files by their content.\n"
    "Settings come from the launcher's files unless --app-file/--user-file name others; the catalogue is\n"
    "postavke.xml in the current folder unless --file names another; company and application names match\n"
    "ignoring letter case. Why a check fails is told in the launcher's words: on standard error, or with\n"
    "--json in one JSON object: {\"folder\": string, \"trusted\": bool, \"reason\": the launcher's message\n"
    "or \"\", \"marked\": bool}.\n"
    "Exit status: 0 everything holds, 1 something does not, 2 bad arguments, no such company or\n"
    "application, or signing is off (no postavke.pub) or its key cannot be used.";

// Holds what ParseOptions reads from the command line. A relative File default is resolved against
// whatever folder is current when the catalogue is read, because main makes only the paths given
// on the command line absolute.
struct TOptions {
    QString Company;
    QString App;
    bool Json = false;
    QString AppFile;
    QString UserFile;
    QString File = QStringLiteral("postavke.xml");
};

// Returns a message on the first problem and nullopt when the options are usable. ReadOptions
// fills each field through the pointer paired with its flag.
std::optional<QString> ParseOptions(const QStringList& args, TOptions& o) {
    if (std::optional<QString> problem = ReadOptions(args, 0,
                                                     {{"--json", &o.Json},
                                                      {"--company", &o.Company},
                                                      {"--app", &o.App},
                                                      {"--app-file", &o.AppFile},
                                                      {"--user-file", &o.UserFile},
                                                      {"--file", &o.File}}))
        return problem;
    if (o.Company.isEmpty() || o.App.isEmpty())
        return QStringLiteral("give --company NAME and --app NAME");
    // Main leaves an empty value after --file as it is, so an empty File reaches this check.
    if (o.File.isEmpty())
        return QStringLiteral("--file needs a path");
    return std::nullopt;
}

// Every failure before the check itself is reported with this prefix and gives status 2, which
// keeps 1 for a folder that fails verification.
int Fail(const QString& message) {
    PrintErr(QStringLiteral("orvelanctl verify: ") + message);
    return 2;
}

} // namespace

int RunVerifyCommand(const QStringList& args) {
    TOptions options;
    // A returned status (help, or a parse problem passed to Fail) is returned at once. Otherwise
    // ParseOptions has filled options.
    if (const std::optional<int> status =
            HelpOrBadArguments(args, Help, Fail, [&] { return ParseOptions(args, options); }))
        return *status;
    const TSettings settings(TSettingsLocations::Default(options.UserFile, options.AppFile));
    std::unique_ptr<Trust::TTrust> trust;
    try {
        // Load gives null when there is no key file and throws when the key cannot be used; both
        // cases end with status 2. The user file is passed along with the folder that holds the
        // key.
        trust = Trust::TTrust::Load(Platform::ExecutableDir(), settings.Locations().UserFile);
    } catch (const Trust::ETrustError& e) {
        return Fail(e.Message());
    }
    if (!trust)
        return Fail(QStringLiteral("signing is off: there is no %1 in %2")
                        .arg(Trust::RootFileName, Platform::ExecutableDir()));

    TCommandCatalogue catalogue(options.File);
    QString error;
    // FindApplication runs only when the company is found; either lookup that fails leaves its
    // message in error.
    const TlnApplication* app =
        catalogue.FindCompany(options.Company, error)
            ? catalogue.FindApplication(
                  options.App, [](const TlnApplication& a) { return a.RSyncLocalDirectory(); }, error)
            : nullptr;
    if (!app)
        return Fail(error);
    // A link has no installed folder, so checking it would mean nothing.
    if (lnIsLink(app->FileName()))
        return Fail(QStringLiteral("'%1' is a link: nothing is installed to verify").arg(app->Name()));
    std::optional<TSyncRequest> request;
    try {
        // Any Exception from building the request is reported with the application's name, and the
        // command stops before touching the folder.
        request = ApplicationSyncRequest(settings, *app);
    } catch (const Exception& e) {
        return Fail(QStringLiteral("%1: %2").arg(app->Name(), e.Message()));
    }

    // The folder the launcher checks: the one its synchronisation mirrors.
    const QString folder = QDir::cleanPath(QDir::current().absoluteFilePath(request->Destination));
    // Stays empty when the check passes; any other value is the launcher's own message.
    QString reason;
    try {
        // Only ETrustError is caught here. Other exceptions reach main and end with status 2.
        trust->CheckApplication(folder, ResolveFileName(app->FileName()));
    } catch (const Trust::ETrustError& e) {
        reason = e.Message();
    }
    bool marked = false;
    // A passing folder has any earlier mark cleared. A failing one is marked, and a non-empty
    // result from MarkRepairByContent counts as marked.
    if (reason.isEmpty())
        ForgetRepairByContent(*request);
    else
        marked = !MarkRepairByContent(*request).isEmpty();

    // With --json the object is printed for both outcomes, so the reason appears only inside it
    // and not again on stderr.
    if (options.Json)
        PrintOut(QString::fromUtf8(QJsonDocument(QJsonObject{{"folder", folder},
                                                             {"trusted", reason.isEmpty()},
                                                             {"reason", reason},
                                                             {"marked", marked}})
                                       .toJson(QJsonDocument::Compact)));
    else if (reason.isEmpty())
        PrintOut(QStringLiteral("verified %1").arg(folder));
    if (!reason.isEmpty()) {
        if (!options.Json)
            PrintErr(QStringLiteral("orvelanctl verify: ") + reason);
        // This message is printed even with --json, and the status stays 1 whether or not marking
        // worked.
        if (!marked)
            PrintErr(QStringLiteral("orvelanctl verify: the folder could not be marked for repair"));
    }
    return reason.isEmpty() ? 0 : 1;
}
