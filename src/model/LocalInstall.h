#pragma once

// Where an application of the catalogue lives on disk, and deleting its local installation: the folder
// that holds its executable.

#include "FolderRule.h"

#include <QString>

// A link unchanged; otherwise the absolute, cleaned path of the name against the current folder, with the
// catalogue's backslashes turned into the platform's separator.
QString ResolveFileName(const QString& fileName);

// The folder that holds a resolved file: the path up to its last separator, without that separator unless
// the folder is the root. A link gives its scheme and colon, which is never an existing folder.
QString FolderPart(const QString& path);

// The folder a purge works on: the folder part of the resolved file name.
QString LocalInstallationFolder(const QString& fileName);

struct TPurgeResult {
    enum class Outcome {
        NoInstallation, // the folder does not exist, or the file name is a link
        Refused,        // the folder rule refuses it; nothing was touched
        Deleted,        // the walk ran (or would run); AllRemoved tells whether anything stayed
    };
    Outcome Result = Outcome::NoInstallation;
    QString Folder;
    Platform::TFolderRefusal Refusal = Platform::TFolderRefusal::None;
    QString Reason; // the user's message for a refusal
    bool AllRemoved = false;
};

enum class TPurgeMode { Delete, DryRun };

// Deletes the folder that holds the application's file, unless the folder rule refuses it. A failure does
// not stop the walk, a folder goes only when all its entries went, and links are removed, never followed.
// A dry run only tells what would happen.
TPurgeResult PurgeLocalInstallation(const QString& applicationFileName, TPurgeMode mode = TPurgeMode::Delete);
