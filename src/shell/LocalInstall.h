#pragma once

// Deleting an application's local installation: the folder that holds its executable.

#include <QString>

struct TPurgeResult {
    enum class Outcome {
        NoInstallation, // the folder does not exist, or the file name is a link
        Refused,        // the folder must never be deleted; nothing was touched
        Deleted,        // the walk ran; AllRemoved tells whether anything stayed
    };
    Outcome Result = Outcome::NoInstallation;
    QString Folder;
    bool AllRemoved = false;
};

// True for folders that a purge must never remove: the file-system root, the home folder, the current
// folder and every folder above it. Links are resolved before comparing.
bool IsProtectedFolder(const QString& folder);

// Deletes the folder that holds the application's file. Modes are reset before deleting, a failure does
// not stop the walk, a folder goes only when all its entries went, and links are removed, never followed.
TPurgeResult PurgeLocalInstallation(const QString& applicationFileName);
