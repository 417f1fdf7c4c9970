/*
 * Implements sync. From the options it builds a list of jobs: a single catalogue job, or one job
 * per matching non-link application of a company. The jobs run one after another, each through a
 * TSyncSession whose TTerminalView draws progress on the terminal and whose outcome may be printed
 * as a JSON line. A termination-signal watcher routes signals to the session that is running. With
 * a trust loaded, a staging folder is prepared before the catalogue job and installed or discarded
 * after it. Exit statuses combine as follows: a signal wins, then any failure gives 1.
 */
#include "Options.h"
#include "commands.h"

#include "CommandCatalogue.h"

#include "CatalogueStaging.h"
#include "SyncRequest.h"
#include "SyncSession.h"
#include "Trust.h"
#include "dmuMain.h"
#include "dmuSettings.h"
#include "platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <cstdio>
#include <memory>
#include <optional>
#include <unistd.h>

namespace {

const char* const Help =
    "usage: orvelanctl sync (--catalogue | --company NAME (--app NAME | --all)) [--json]\n"
    "                       [--retry-for SECONDS] [--app-file PATH] [--user-file PATH] [--file PATH]\n"
    "\n"
    "Brings the catalogue (--catalogue, into the current folder, as the launcher's start-up does) or a\n"
    "company's applications up to date from the update server, as a click would, without starting them.\n"
    "With a postavke.pub beside orvelanctl, the catalogue and its signature arrive in a staging folder and\n"
    "replace the pair in use only when the signature holds; a refusal keeps that pair (exit status 1).\n"
    "Offline mode is ignored. Settings come from the launcher's files unless --app-file/--user-file name\n"
    "others; the catalogue is postavke.xml in the current folder unless --file names another.\n"
    "A server that is busy (it has all the connections it takes) is tried again, after waits that grow\n"
    "from 1-2 s to 30 s, for at most --retry-for SECONDS in all (default 300; 0 gives up at once).\n"
    "--json prints one JSON object a line per synchronisation that ran to its end. consoleOutput holds the\n"
    "last 10,000 lines of rsync's standard output, errorOutput the first 200 and the last 9,800 of its\n"
    "standard error; consoleOutputDroppedLines and errorOutputDroppedLines count the lines left out.\n"
    "Without --json, progress goes to standard output and a failure's report to standard error.\n"
    "Exit status: 0 every synchronisation succeeded; 1 one failed (rsync wrote to standard error or ended\n"
    "with a non-zero exit code); 2 it could not start; 128+N stopped by signal N (SIGTERM, SIGINT, SIGHUP):\n"
    "rsync is stopped and the interrupted folder is repaired by its next synchronisation.";

// Parsed command line. RetryForSeconds starts from the default TRetryPolicy limit converted from
// milliseconds with integer division.
struct TOptions {
    bool Catalogue = false;
    QString Company;
    QString App;
    bool All = false;
    bool Json = false;
    QString AppFile;
    QString UserFile;
    QString File = QStringLiteral("postavke.xml");
    int RetryForSeconds = TRetryPolicy().LimitMs / 1000;
};

std::optional<QString> ParseOptions(const QStringList& args, TOptions& o) {
    // Kept as an optional string so that an absent --retry-for leaves the default while a given
    // one is checked as a number.
    std::optional<QString> retryFor;
    if (std::optional<QString> problem = ReadOptions(args, 0,
                                                     {{"--catalogue", &o.Catalogue},
                                                      {"--all", &o.All},
                                                      {"--json", &o.Json},
                                                      {"--company", &o.Company},
                                                      {"--app", &o.App},
                                                      {"--app-file", &o.AppFile},
                                                      {"--user-file", &o.UserFile},
                                                      {"--file", &o.File},
                                                      {"--retry-for", &retryFor}}))
        return problem;
    if (retryFor) {
        bool number = false;
        o.RetryForSeconds = retryFor->toInt(&number);
        // Beyond a day the milliseconds would not fit, and nobody waits that long.
        if (!number || o.RetryForSeconds < 0 || o.RetryForSeconds > 86400)
            return QStringLiteral("--retry-for needs a number of seconds from 0 to 86400");
    }
    const bool apps = !o.Company.isEmpty();
    // Exactly one of --catalogue and --company may be given: both or neither make the two sides
    // equal.
    if (o.Catalogue == apps)
        return QStringLiteral("give either --catalogue or --company");
    // True when --app and --all are both given (false == false) or both missing (true == true);
    // exactly one of them is required.
    if (apps && (o.App.isEmpty() == !o.All))
        return QStringLiteral("--company needs either --app NAME or --all");
    if (o.Catalogue && (o.All || !o.App.isEmpty()))
        return QStringLiteral("--catalogue takes no --app or --all");
    if (o.File.isEmpty())
        return QStringLiteral("--file needs a path");
    return std::nullopt;
}

// What one synchronisation needs, as the launcher's start-up refresh or a click prepares it.
struct TJob {
    QString Target;
    TSyncRequest Request;
};

// The console without a window: progress on the terminal, the report as text.
class TTerminalView : public TSyncView {
public:
    // Whether standard output is a terminal decides between redrawing one line with \r and plain
    // per-line output.
    TTerminalView(QString target, bool json)
        : FTarget(std::move(target)), FJson(json), FTty(::isatty(1) != 0) {}
    // Must be set before the session calls back; ShowFailureReport, CloseConsole and
    // EndProgressLine dereference it unchecked.
    TSyncSession* Session = nullptr;
    // Set by CloseConsole; RunJob keeps processing events until it turns true.
    bool Closed = false;

    void ShowConsole() override {}
    void SetProgressMarquee(bool) override {}
    // Repeated text is skipped. On a terminal, the leading \r redraws the same line and the
    // trailing spaces cover leftovers of a longer earlier text. Off a terminal nothing is printed
    // here; only the final line from EndProgressLine appears.
    void SetProgress(int, const QString& text) override {
        if (FJson || text == FShown)
            return;
        FShown = text;
        if (FTty) {
            const QByteArray line = ("\r" + FTarget + ": " + text + "   ").toUtf8();
            std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
            std::fflush(stdout);
        }
    }
    void SetLabel(const QString&) override {}
    // Off a terminal, a line is printed only when seconds rises above the last value seen. A
    // countdown's falling ticks therefore print once, at the start of each wait.
    void ShowRetryWait(int seconds, const QString& text) override {
        if (FJson)
            return;
        // On a terminal the countdown takes the progress line; elsewhere each wait is told once.
        if (FTty) {
            // Cleared so the next progress text is redrawn even when it equals the text shown
            // before the wait overwrote the line.
            FShown.clear();
            const QByteArray line = ("\r" + FTarget + ": " + text + "   ").toUtf8();
            std::fwrite(line.constData(), 1, static_cast<size_t>(line.size()), stdout);
            std::fflush(stdout);
        } else if (seconds > FWaitShown) {
            PrintOut(FTarget + QStringLiteral(": ") + text);
        }
        FWaitShown = seconds;
    }
    void SetBusyCursor(bool) override {}
    bool ConfirmStop(const QString&) override { return false; }
    void ShowFailureReport(const QString& text) override {
        // A run cut off by a signal has no result to report; what rsync said about its end is noise.
        if (FJson || Session->Stopped())
            return;
        EndProgressLine();
        // Line breaks are normalised to LF and one trailing break is removed before the report
        // goes to standard error.
        QString plain = text;
        plain.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        if (plain.endsWith(QLatin1Char('\n')))
            plain.chop(1);
        PrintErr(plain);
    }
    // Closed is set last; it releases RunJob's event loop, which then reads the session's results.
    void CloseConsole() override {
        Session->CloseQuery();
        EndProgressLine();
        Closed = true;
    }

private:
    // FEnded makes it print at most once, although both ShowFailureReport and CloseConsole call
    // it. On a terminal a stopped run's text follows the progress line, which already names the
    // target, so no target prefix is added.
    void EndProgressLine() {
        if (FJson || FEnded)
            return;
        FEnded = true;
        QString shown = FShown.isEmpty() ? QStringLiteral("-") : FShown;
        // rsync's progress says 0 % or 100 % when it had nothing to transfer; words say it better.
        if (!Session->Failed() && Session->TransferredFilesKnown() && Session->TransferredFiles() == 0)
            shown = QStringLiteral("already up to date, nothing transferred");
        if (Session->Stopped())
            PrintOut((FTty ? QString() : FTarget + QStringLiteral(": ")) + QStringLiteral("stopped at ") +
                     shown);
        else if (FTty)
            PrintOut(QStringLiteral("\r") + FTarget + QStringLiteral(": ") + shown + QStringLiteral("   "));
        else
            PrintOut(FTarget + QStringLiteral(": ") + shown);
    }

    QString FTarget;
    bool FJson;
    bool FTty;
    bool FEnded = false;
    QString FShown;
    int FWaitShown = 0;
};

// A termination signal stops the synchronisation under way, as the launcher's stop question does.
struct TSignalStop {
    TSyncSession* Current = nullptr;
    int Signal = 0;
    void Caught(int signal) {
        if (!Signal)
            Signal = signal;
        if (Current)
            Current->Stop();
    }
};

// Stopped is kept apart from Failed so that a signal-cut run prints no JSON line and does not
// count as a failure.
enum class TOutcome { Succeeded, Failed, Stopped };

// Runs one synchronisation to its end. Throws when rsync cannot start.
TOutcome RunJob(const TJob& job, const TOptions& options, TSignalStop& stop) {
    const bool json = options.Json;
    TTerminalView view(job.Target, json);
    TSyncSession session(view);
    view.Session = &session;
    job.Request.ApplyTo(session);
    TRetryPolicy retry = session.RetryPolicy();
    retry.LimitMs = options.RetryForSeconds * 1000;
    session.SetRetryPolicy(retry);
    stop.Current = &session;
    struct TForget {
        TSignalStop& Stop;
        ~TForget() { Stop.Current = nullptr; }
    } forget{stop};
    session.Run();
    QEventLoop loop;
    while (!view.Closed)
        loop.processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    if (session.Stopped())
        return TOutcome::Stopped; // cut off: nothing to report as its result

    if (json) {
        const QJsonObject line{
            {"target", job.Target},
            {"exitCode", static_cast<qint64>(session.ExitCode().value_or(0))},
            {"attempts", session.Attempts()},
            {"gotErrors", session.GotErrors()},
            {"failed", session.Failed()},
            {"knownError", session.KnownError()},
            {"progress", session.ProgressPosition()},
            {"progressText", session.ProgressText()},
            {"transferredFiles", session.TransferredFiles()},
            {"consoleOutput", QJsonArray::fromStringList(session.ConsoleOutput().Lines())},
            {"consoleOutputDroppedLines", static_cast<qint64>(session.ConsoleOutput().Dropped())},
            {"errorOutput", QJsonArray::fromStringList(session.ErrorOutput().Lines())},
            {"errorOutputDroppedLines", static_cast<qint64>(session.ErrorOutput().Dropped())},
        };
        PrintOut(QString::fromUtf8(QJsonDocument(line).toJson(QJsonDocument::Compact)));
    }
    return session.Failed() ? TOutcome::Failed : TOutcome::Succeeded;
}

// What a signed catalogue fetch brought is put in place only when it holds, and the pair then in use must
// hold as well. False, with the reason on standard error, when either is refused.
bool InstallSignedCatalogue(Trust::TTrust& trust, bool fetched) {
    if (!fetched) {
        DiscardCatalogueStaging();
        return true;
    }
    try {
        InstallStagedCatalogue(trust);
        if (QFileInfo::exists(QStringLiteral("postavke.xml")))
            CheckCatalogueOnDisk(trust, QStringLiteral("postavke.xml"));
    } catch (const Trust::ETrustError& e) {
        PrintErr(QStringLiteral("orvelanctl sync: catalogue refused: ") + e.Message());
        return false;
    }
    return true;
}

// Always returns 2: bad arguments, lookup failures and a job that cannot start.
int Fail(const QString& message) {
    PrintErr(QStringLiteral("orvelanctl sync: ") + message);
    return 2;
}

} // namespace

int RunSyncCommand(const QStringList& args) {
    TOptions options;
    if (const std::optional<int> status =
            HelpOrBadArguments(args, Help, Fail, [&] { return ParseOptions(args, options); }))
        return *status;
    // Settings are read once and shared by every job's request.
    const TSettings settings(TSettingsLocations::Default(options.UserFile, options.AppFile));

    std::vector<TJob> jobs;
    std::unique_ptr<Trust::TTrust> trust;
    if (options.Catalogue) {
        // A null trust selects the unsigned catalogue request and skips all staging in the run
        // loop.
        trust = LoadTrust(Platform::ExecutableDir(), settings.Locations().UserFile);
        jobs.push_back({QStringLiteral("catalogue"),
                        trust ? SignedCatalogueSyncRequest(settings, Platform::ExecutableDir())
                              : CatalogueSyncRequest(settings, Platform::ExecutableDir())});
    } else {
        TCommandCatalogue catalogue(options.File);
        QString error;
        const TlnCompany* company = catalogue.FindCompany(options.Company, error);
        if (!company)
            return Fail(error);
        bool matched = false;
        for (const TlnGroup* group : company->Groups()) {
            for (const TlnApplication* app : group->Applications()) {
                // matched is set before the link test, so a link with the requested name counts as
                // found and only produces no job. With --all, a company without applications
                // yields no jobs and exit status 0.
                if (!options.All && !lnSameName(app->Name(), options.App))
                    continue;
                matched = true;
                const QString target =
                    company->Name() + QLatin1Char('/') + group->Name() + QLatin1Char('/') + app->Name();
                if (lnIsLink(app->FileName()))
                    continue; // links are never synchronised
                try {
                    // A request that cannot be built aborts the whole command before any
                    // synchronisation runs.
                    jobs.push_back({target, ApplicationSyncRequest(settings, *app)});
                } catch (const Exception& e) {
                    return Fail(QStringLiteral("%1: %2").arg(target, e.Message()));
                }
            }
        }
        if (!matched && !options.All)
            return Fail(
                QStringLiteral("no application '%1' in company '%2'").arg(options.App, options.Company));
    }

    TSignalStop stop;
    const Platform::TTerminationSignals watcher([&stop](int signal) { stop.Caught(signal); });
    bool failed = false;
    for (const TJob& job : jobs) {
        QCoreApplication::processEvents(); // a signal that came between two synchronisations
        // Any signal caught so far ends the run before the next job starts.
        if (stop.Signal)
            break;
        try {
            // Staging is prepared afresh before the signed catalogue job; the unsigned catalogue
            // job instead clears leftover temporaries of its request.
            if (trust)
                PrepareCatalogueStaging();
            else if (options.Catalogue)
                RemoveStaleTemporaries(job.Request);
            const TOutcome outcome = RunJob(job, options, stop);
            if (outcome == TOutcome::Failed)
                failed = true;
            // Called for every outcome, so a failed or stopped fetch discards its staging.
            if (trust && !InstallSignedCatalogue(*trust, outcome == TOutcome::Succeeded))
                failed = true;
        } catch (const Exception& e) {
            return Fail(e.Message());
        }
    }
    // A signal outranks failures: the exit status is the one TerminationExitStatus gives for the
    // first signal caught.
    if (stop.Signal) {
        PrintErr(
            QStringLiteral("orvelanctl sync: stopped by %1; what was cut off is repaired by its next sync")
                .arg(Platform::TTerminationSignals::Name(stop.Signal)));
        return Platform::TerminationExitStatus(stop.Signal);
    }
    // A failed job does not stop later jobs; any failure turns the final status into 1.
    return failed ? 1 : 0;
}
