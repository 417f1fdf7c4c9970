#pragma once

// How an application of the catalogue is found on disk and what it is started with.

#include <QString>

// A link unchanged; otherwise the absolute, cleaned path of the name against the current folder, with the
// catalogue's backslashes turned into the platform's separator.
QString ResolveFileName(const QString& fileName);

// The folder that holds a resolved file: the path up to its last separator, without that separator unless
// the folder is the root. A link gives its scheme and colon, which is never an existing folder.
QString FolderPart(const QString& path);

// The text every started application receives, filled in one pass: " %s -udl=%s -user=%s -pass=%s".
QString ApplicationArguments(const QString& parameters, const QString& udl, const QString& user,
                             const QString& pass);

// What starting one application hands to the operating system.
struct TLaunchCommand {
    enum class Kind {
        Program, // an executable file, started directly
        Link,    // a link, for the desktop's opener
        Document // any other file (or a missing one), for the desktop's opener
    };
    Kind How = Kind::Document;
    QString Path;          // the resolved file name, or the link as written
    QString Arguments;     // ApplicationArguments(...)
    QString WorkingFolder; // the folder part of Path when that folder exists, else empty
};

TLaunchCommand MakeLaunchCommand(const QString& fileName, const QString& parameters, const QString& udl,
                                 const QString& user, const QString& pass);
