#pragma once

// Whether the launcher may change a folder (delete it, reset its permissions). The catalogue names these
// folders and comes from the update server, so every one of them is judged here before it is touched.

#include <QString>

namespace Platform {

enum class TFolderRefusal {
    None,
    Root,          // the file-system root
    Home,          // the home folder or a folder above it
    Current,       // the current folder or a folder above it
    Installation,  // the folder of the executables or a folder above it
    Configuration, // the per-user configuration folder or a folder above it
    LinkOnTheWay,  // a component before the last one is a symbolic link
};

// The folders that must stay, each together with every folder above it.
struct TProtectedFolders {
    QString Home;
    QString Current;
    QString Installation;
    QString Configuration;

    // Those of this process: $HOME, the current folder, ExecutableDir() and the folder of the per-user
    // settings file.
    static TProtectedFolders OfThisProcess();
};

struct TFolderVerdict {
    TFolderRefusal Refusal = TFolderRefusal::None;
    // Every component resolved, a link at the end followed; a part that does not exist yet is kept as
    // written, with "." and ".." taken away.
    QString Resolved;
    bool Allowed() const { return Refusal == TFolderRefusal::None; }
};

// Judges folder: absolute, or relative to the current folder, with the platform's separators. Its
// components are resolved one by one as the system would, so ".." after a link is never taken as written.
TFolderVerdict JudgeFolder(const QString& folder, const TProtectedFolders& keep);
TFolderVerdict JudgeFolder(const QString& folder);

// The path with every link followed; a missing part is kept as written.
QString ResolvedPath(const QString& path);

// The user's message for a refusal, naming the folder; empty for None.
QString RefusalMessage(TFolderRefusal refusal, const QString& folder);

} // namespace Platform
