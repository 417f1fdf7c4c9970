/*
 * Serves as the program's entry point. It prints usage or the version, takes the subcommand name,
 * and rewrites path arguments into absolute paths while the starting folder is still current. Only
 * after that does it enter the work folder beside the executable and hand the remaining arguments
 * to the matching Run…Command. Any Exception or std::exception that escapes a command is printed
 * and gives status 2, as does an unknown command.
 */
#include "commands.h"

#include "Exception.h"
#include "WorkFolder.h"
#include "platform.h"

#include <QCoreApplication>
#include <QDir>
#include <cstdio>

// Stdout is flushed after each line so that output shows up at once when piped. Stderr is
// unbuffered as standard, so PrintErr skips the flush.
void PrintOut(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stdout);
    std::fflush(stdout);
}

void PrintErr(const QString& line) {
    const QByteArray bytes = line.toUtf8() + '\n';
    std::fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), stderr);
}

static const char* const Usage =
    "usage: orvelanctl settings show [--json] [--show-secrets] [--app-file PATH] [--user-file PATH]\n"
    "       orvelanctl settings set NAME=VALUE... [--app-file PATH] [--user-file PATH]\n"
    "       orvelanctl catalogue show [--file PATH] [--selected NAME] [--json]\n"
    "       orvelanctl catalogue check [--file PATH]\n"
    "       orvelanctl sync (--catalogue | --company NAME (--app NAME | --all)) [--json]\n"
    "                       [--retry-for SECONDS] [--app-file PATH] [--user-file PATH] [--file PATH]\n"
    "       orvelanctl purge --company NAME --app NAME [--dry-run] [--json] [--file PATH]\n"
    "       orvelanctl publish manifest FOLDER\n"
    "       orvelanctl verify --company NAME --app NAME [--json] [--app-file PATH] [--user-file PATH]\n"
    "                         [--file PATH]\n"
    "       orvelanctl --version\n"
    "\n"
    "orvelanctl COMMAND --help tells more about a command.";

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Drops the program's own name, so args[0] is the subcommand.
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        PrintErr(QString::fromLatin1(Usage));
        return 2;
    }
    if (args.first() == "--help" || args.first() == "-h") {
        PrintOut(QString::fromLatin1(Usage));
        return 0;
    }
    if (args.first() == "--version") {
        PrintOut(QStringLiteral("orvelanctl " ORVELAN_VERSION));
        return 0;
    }
    const QString command = args.takeFirst();
    try {
        // Paths on the command line are the caller's, from the folder the command was started in; the work
        // folder is entered after them, as the launcher enters it.
        for (qsizetype i = 0; i + 1 < args.size(); ++i)
            if (args[i] == "--file" || args[i] == "--app-file" || args[i] == "--user-file")
                if (!args[i + 1].isEmpty())
                    args[i + 1] = QDir::current().absoluteFilePath(args[i + 1]);
        // For "publish manifest out" the args are ["manifest", "out"], so args[1] becomes the
        // cleaned absolute path of out in the starting folder. Other argument shapes are left for
        // the command to reject.
        if (command == "publish" && args.size() == 2 && !args[1].isEmpty())
            args[1] = QDir::cleanPath(QDir::current().absoluteFilePath(args[1]));
        // This must come after both rewrites, because relative paths from the caller would
        // otherwise be read against the work folder.
        WorkFolder::Enter(Platform::ExecutableDir());
        if (command == "settings")
            return RunSettingsCommand(args);
        if (command == "catalogue")
            return RunCatalogueCommand(args);
        if (command == "sync")
            return RunSyncCommand(args);
        if (command == "purge")
            return RunPurgeCommand(args);
        if (command == "publish")
            return RunPublishCommand(args);
        if (command == "verify")
            return RunVerifyCommand(args);
    } catch (const Exception& e) {
        PrintErr(QStringLiteral("orvelanctl: ") + e.Message());
        return 2;
    } catch (const std::exception& e) {
        PrintErr(QStringLiteral("orvelanctl: ") + QString::fromUtf8(e.what()));
        return 2;
    }
    // This is reached only when no branch above returned, meaning the name matched no command.
    PrintErr(QStringLiteral("orvelanctl: unknown command '%1'").arg(command));
    PrintErr(QString::fromLatin1(Usage));
    return 2;
}
