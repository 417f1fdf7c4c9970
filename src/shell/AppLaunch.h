#pragma once

// How an application of the catalogue is found on disk and what it is started with.

#include "LocalInstall.h"

#include <QString>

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

// The folder of an application's local copy, absolute and clean: what is known of the copy is kept under it.
QString LocalFolder(const QString& fileName);
