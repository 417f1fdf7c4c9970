/*
 * Implements the catalogue subcommand. RunCatalogueCommand parses the arguments into TOptions
 * through HelpOrBadArguments and ReadOptions, then runs either show or check. show reads the file
 * through TCatalogue, whose settings live only in memory, and prints the companies, groups and
 * applications as text or as one compact JSON object, with any read error reported last. check
 * gathers the signature finding, the findings of TCatalogueCheck, per-application checks on links,
 * remote directories, leading dashes and refused folders, and unused hidden companies, and counts
 * errors and warnings for the exit status.
 */
#include "Options.h"
#include "commands.h"

#include "CatalogueCheck.h"
#include "LocalInstall.h"
#include "Trust.h"
#include "dmuMain.h"
#include "dmuSettings.h"
#include "platform.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <memory>
#include <optional>

namespace {

// Printed on standard output for --help and on standard error before a bad-arguments message.
const char* const Help =
    "usage: orvelanctl catalogue show [--file PATH] [--selected NAME] [--json]\n"
    "       orvelanctl catalogue check [--file PATH]\n"
    "\n"
    "Reads a catalogue with the launcher's own reader (default: postavke.xml in the current folder).\n"
    "show prints the companies, groups and applications as the launcher reads them (a missing file is\n"
    "an empty catalogue, reading stops at the first error); --selected NAME stands for the stored\n"
    "SelectedCompany setting (none by default); --json prints one JSON object.\n"
    "check prints one finding a line for the people who publish catalogues, with the company, group,\n"
    "application and line it concerns, and reads on past every error. Errors: a missing or empty file,\n"
    "every error of the reader (malformed markup, duplicate companies and applications, unknown\n"
    "templates), remote directories that cannot be derived, file names and remote directories that begin\n"
    "with \"-\", folders the launcher would refuse to delete or to reset the permissions of, judged from\n"
    "the current folder. Warnings: a file in UTF-8 without a byte-order mark (the launcher reads it in\n"
    "its 8-bit code page), elements and attributes the reader ignores whose names are close to ones it\n"
    "knows (other letter case, a typo), companies, groups and applications without a name, hidden\n"
    "companies no company uses as a template, file names that are links.\n"
    "With a postavke.pub beside orvelanctl (signing on), a catalogue without a valid signature of that key\n"
    "in PATH.minisig, or whose signature names no version, is an error.\n"
    "Exit status: 0 read (show) or no errors (check), 1 reading failed or errors were found,\n"
    "2 bad arguments.";

struct TOptions {
    QString Command;
    QString File = QStringLiteral("postavke.xml");
    std::optional<QString> Selected;
    bool Json = false;
};

// Parses the arguments; a message when they are not usable.
std::optional<QString> ParseOptions(const QStringList& args, TOptions& options) {
    if (args.isEmpty())
        return QStringLiteral("a subcommand is missing");
    options.Command = args.first();
    if (options.Command != QLatin1String("show") && options.Command != QLatin1String("check"))
        return QStringLiteral("unknown subcommand '%1'").arg(options.Command);
    // check accepts only --file, so a "--json" given to check comes back as an unexpected
    // argument.
    std::optional<QString> problem =
        options.Command == QLatin1String("show")
            ? ReadOptions(
                  args, 1,
                  {{"--file", &options.File}, {"--selected", &options.Selected}, {"--json", &options.Json}})
            : ReadOptions(args, 1, {{"--file", &options.File}});
    if (problem)
        return problem;
    // An empty value such as --file "" is refused here, since ReadOptions accepts any value.
    if (options.File.isEmpty())
        return QStringLiteral("--file needs a path");
    return std::nullopt;
}

// The reader with settings kept in memory: the user's own settings are neither read nor changed.
struct TCatalogue {
    std::unique_ptr<TSettings> Settings;
    std::unique_ptr<TdmMain> Main;
    std::optional<QString> Error;

    // The settings are made first because TdmMain takes them by reference. The selected company is
    // set before the read so that SelectedCompany sees it. A read error is kept rather than
    // thrown, so show still prints what Companies() holds.
    explicit TCatalogue(const TOptions& options) {
        Settings = std::make_unique<TSettings>(TSettingsLocations{});
        Settings->SetSelectedCompany(options.Selected.value_or(QString()));
        Main = std::make_unique<TdmMain>(*Settings, options.File);
        try {
            Main->ReloadCompanies();
        } catch (const Exception& e) {
            Error = e.Message();
        }
    }
    // Releases Main before the Settings it refers to.
    ~TCatalogue() {
        Main.reset();
        Settings.reset();
    }
};

// Turns the list error thrown when no remote directory can be derived into nullopt. show prints
// that as null or "(cannot be derived)", and check reports it as an error.
std::optional<QString> RemoteDirectory(const TlnApplication* a) {
    try {
        return a->RSyncRemoteDirectory();
    } catch (const EListError&) {
        return std::nullopt;
    }
}

QJsonValue OrNull(const std::optional<QString>& s) {
    return s ? QJsonValue(*s) : QJsonValue(QJsonValue::Null);
}

int Show(const TOptions& options) {
    TCatalogue cat(options);
    TdmMain& dm = *cat.Main;
    // After a failed read the selected company is not asked for and counts as none.
    const TlnCompany* selected = cat.Error ? nullptr : dm.SelectedCompany();
    if (options.Json) {
        QJsonArray companies;
        for (const TlnCompany* c : dm.Companies()) {
            QJsonArray groups;
            for (const TlnGroup* g : c->Groups()) {
                QJsonArray apps;
                for (const TlnApplication* a : g->Applications())
                    apps.append(QJsonObject{{"name", a->Name()},
                                            {"fileName", a->FileName()},
                                            {"parameters", a->Parameters()},
                                            {"remoteDirectory", OrNull(RemoteDirectory(a))},
                                            {"localDirectory", a->RSyncLocalDirectory()}});
                groups.append(QJsonObject{{"name", g->Name()}, {"applications", apps}});
            }
            companies.append(QJsonObject{{"name", c->Name()}, {"udl", c->UDL()}, {"groups", groups}});
        }
        const QJsonObject out{
            {"sso", dm.SSO()},
            {"selected", selected ? QJsonValue(selected->Name()) : QJsonValue(QJsonValue::Null)},
            {"error", OrNull(cat.Error)},
            {"companies", companies}};
        PrintOut(QString::fromUtf8(QJsonDocument(out).toJson(QJsonDocument::Compact)));
        // The JSON is printed even on a read error, with "error" filled in and status 1.
        return cat.Error ? 1 : 0;
    }

    const auto quoted = [](const QString& s) { return QStringLiteral("\"%1\"").arg(s); };
    PrintOut(QStringLiteral("Catalogue %1").arg(options.File));
    PrintOut(QStringLiteral("SSO: %1").arg(dm.SSO() ? QStringLiteral("yes") : QStringLiteral("no")));
    PrintOut(
        QStringLiteral("Selected: %1").arg(selected ? quoted(selected->Name()) : QStringLiteral("(none)")));
    for (const TlnCompany* c : dm.Companies()) {
        PrintOut(QStringLiteral("Company %1").arg(quoted(c->Name())));
        PrintOut(QStringLiteral("  UDL: %1").arg(c->UDL()));
        for (const TlnGroup* g : c->Groups()) {
            PrintOut(QStringLiteral("  Group %1").arg(quoted(g->Name())));
            for (const TlnApplication* a : g->Applications()) {
                const std::optional<QString> remote = RemoteDirectory(a);
                PrintOut(QStringLiteral("    Application %1").arg(quoted(a->Name())));
                PrintOut(QStringLiteral("      File: %1").arg(a->FileName()));
                PrintOut(QStringLiteral("      Parameters: %1").arg(a->Parameters()));
                PrintOut(QStringLiteral("      Remote directory: %1")
                             .arg(remote ? *remote : QStringLiteral("(cannot be derived)")));
                PrintOut(QStringLiteral("      Local directory: %1").arg(a->RSyncLocalDirectory()));
            }
        }
    }
    if (cat.Error) {
        PrintErr(QStringLiteral("orvelanctl catalogue: ") + *cat.Error);
        return 1;
    }
    return 0;
}

// The folder rule's findings on the two folders the launcher changes: the one the delete of the local
// installation works on, and the one the permission reset works on (the local sync folder, resolved as the
// update console resolves its destination).
QStringList RefusedFolders(const TlnApplication& a, const Platform::TProtectedFolders& keep) {
    const QString installation = LocalInstallationFolder(a.FileName());
    // A relative local directory is resolved against the current folder and cleaned, as the help
    // text says.
    const QString synced = QDir::cleanPath(QDir::current().absoluteFilePath(a.RSyncLocalDirectory()));
    const Platform::TFolderVerdict deleted = Platform::JudgeFolder(installation, keep);
    const Platform::TFolderVerdict reset = Platform::JudgeFolder(synced, keep);
    QStringList findings;
    // When both folders are the same and deletion is refused, one combined finding replaces two
    // lines about the same folder.
    if (!deleted.Allowed() && installation == synced)
        return {QStringLiteral("the folder \"%1\" may be neither deleted nor have its permissions reset: %2")
                    .arg(installation, RefusalText(deleted.Refusal))};
    if (!deleted.Allowed())
        findings << QStringLiteral("deleting the local installation \"%1\" would be refused: %2")
                        .arg(installation, RefusalText(deleted.Refusal));
    if (!reset.Allowed())
        findings << QStringLiteral("resetting the permissions of \"%1\" would be refused: %2")
                        .arg(synced, RefusalText(reset.Refusal));
    return findings;
}

// "company "C", group "G", application "A", line N: ", as far as each is known.
QString Where(const QString& company, const QString& group, const QString& application, int line) {
    QStringList parts;
    if (!company.isEmpty())
        parts << QStringLiteral("company \"%1\"").arg(company);
    if (!group.isEmpty())
        parts << QStringLiteral("group \"%1\"").arg(group);
    if (!application.isEmpty())
        parts << QStringLiteral("application \"%1\"").arg(application);
    if (line > 0)
        parts << QStringLiteral("line %1").arg(line);
    return parts.isEmpty() ? QString() : parts.join(QStringLiteral(", ")) + QStringLiteral(": ");
}

// With signing on, why the catalogue's signature does not hold; nullopt when it does or signing is off. No
// user's accepted versions take part: the check neither refuses an older version nor records one.
std::optional<QString> SignatureFinding(const QString& file) {
    try {
        // When Load gives nothing, signing is off and no check runs. An empty second argument
        // leaves out the user's accepted versions.
        if (const auto trust = Trust::TTrust::Load(Platform::ExecutableDir(), QString()))
            trust->CheckCatalogue(file, Trust::SignatureFileOf(file), QDir::current().absoluteFilePath(file));
    } catch (const Trust::ETrustError& e) {
        return e.Message();
    }
    return std::nullopt;
}

int Check(const TOptions& options) {
    const TCatalogueCheck check(options.File);
    int errors = 0, warnings = 0;
    const auto error = [&](const QString& s) {
        ++errors;
        PrintOut(QStringLiteral("error: ") + s);
    };
    const auto warning = [&](const QString& s) {
        ++warnings;
        PrintOut(QStringLiteral("warning: ") + s);
    };

    if (const std::optional<QString> refused = SignatureFinding(options.File))
        error(*refused);
    for (const TCatalogueFinding& f : check.Findings()) {
        // The reader's findings carry no application name, only the company, group and line.
        const QString line = Where(f.Company, f.Group, {}, f.Line) + f.Text;
        if (f.Level == TCatalogueFinding::TLevel::Error)
            error(line);
        else
            warning(line);
    }
    // The protected folders are taken once from this process and applied to every application.
    const Platform::TProtectedFolders keep = Platform::TProtectedFolders::OfThisProcess();
    for (const TlnCompany* c : check.Companies()) {
        for (const TlnGroup* g : c->Groups()) {
            for (const TlnApplication* a : g->Applications()) {
                const QString where = Where(c->Name(), g->Name(), a->Name(), check.LineOf(a));
                // A link is started without synchronisation, so the remaining checks are skipped
                // for it.
                if (lnIsLink(a->FileName())) {
                    warning(where + QStringLiteral("the file name \"%1\" is a link; it is started without "
                                                   "synchronisation")
                                        .arg(a->FileName()));
                    continue;
                }
                const std::optional<QString> remote = RemoteDirectory(a);
                if (!remote)
                    error(where +
                          QStringLiteral("no remote directory can be derived from the file name \"%1\"")
                              .arg(a->FileName()));
                // Both reach rsync's command line, where a leading "-" reads as an option.
                const std::pair<const char*, QString> words[] = {
                    {"file name", a->FileName()}, {"remote directory", remote.value_or(QString())}};
                for (const auto& [what, word] : words)
                    if (word.startsWith(QLatin1Char('-')))
                        error(where +
                              QStringLiteral("the %1 \"%2\" begins with \"-\", which rsync would read "
                                             "as an option")
                                  .arg(QLatin1String(what), word));
                for (const QString& finding : RefusedFolders(*a, keep))
                    error(where + finding);
            }
        }
    }
    // When the markup broke off, the later companies were not read, so any hidden one might still be used.
    if (check.ReadToEnd())
        for (const QString& hidden : check.HiddenCompanies())
            if (!check.UsedTemplates().contains(hidden))
                warning(QStringLiteral("company \"%1\": hidden, and no company uses it as a template")
                            .arg(hidden));

    // Findings go to standard output and the totals to standard error, so the findings can be
    // piped on their own.
    PrintErr(QStringLiteral("%1: %2 error(s), %3 warning(s)")
                 .arg(options.File, QString::number(errors), QString::number(warnings)));
    return errors > 0 ? 1 : 0;
}

} // namespace

// Bad arguments give status 2, while the status of show and check comes from the subcommand
// itself.
int RunCatalogueCommand(const QStringList& args) {
    TOptions options;
    const auto fail = [](const QString& problem) {
        PrintErr(QStringLiteral("orvelanctl catalogue: ") + problem);
        return 2;
    };
    if (const std::optional<int> status =
            HelpOrBadArguments(args, Help, fail, [&] { return ParseOptions(args, options); }))
        return *status;
    return options.Command == QLatin1String("show") ? Show(options) : Check(options);
}
