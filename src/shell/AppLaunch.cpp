/*
 * Turns an application's file name and credentials into a TLaunchCommand: it resolves the name,
 * builds the argument text and picks how the system starts the file. A link returns early with no
 * working folder. Otherwise an existing folder part becomes the working folder, and the kind
 * depends on whether the path is an executable file.
 */
#include "AppLaunch.h"

#include "lnClasses.h"
#include "platform.h"

#include <QDir>
#include <QFileInfo>

// The leading space is always kept. With empty parameters, udl "a.udl", user "u" and pass "p", the
// result is "  -udl=a.udl -user=u -pass=p", with two leading spaces.
QString ApplicationArguments(const QString& parameters, const QString& udl, const QString& user,
                             const QString& pass) {
    // One pass: a "%1" inside a value stays as it is.
    return QStringLiteral(" %1 -udl=%2 -user=%3 -pass=%4").arg(parameters, udl, user, pass);
}

TLaunchCommand MakeLaunchCommand(const QString& fileName, const QString& parameters, const QString& udl,
                                 const QString& user, const QString& pass) {
    TLaunchCommand command;
    command.Path = ResolveFileName(fileName);
    command.Arguments = ApplicationArguments(parameters, udl, user, pass);
    if (lnIsLink(command.Path)) {
        command.How = TLaunchCommand::Kind::Link;
        return command;
    }
    const QString folder = FolderPart(command.Path);
    if (!folder.isEmpty() && QFileInfo(folder).isDir())
        command.WorkingFolder = folder;
    const QFileInfo file(command.Path);
    command.How =
        file.isFile() && file.isExecutable() ? TLaunchCommand::Kind::Program : TLaunchCommand::Kind::Document;
    return command;
}

QString LocalFolder(const QString& fileName) {
    return QDir::cleanPath(QFileInfo(ResolveFileName(fileName)).absolutePath());
}
