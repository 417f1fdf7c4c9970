#pragma once

// What this workstation's user knows of each local copy of an application: when its last update succeeded,
// and how the last update that did not succeed ended. Kept in a file beside the per-user settings, never in
// the application's folder. Whether a copy is unfinished is told by the update's own mark of an unfinished
// transfer; a record only remembers where that mark lies.

#include <QDateTime>
#include <QString>
#include <functional>
#include <map>

struct TLocalCopyRecord {
    enum class Outcome { None, Succeeded, Failed, Interrupted };
    Outcome LastOutcome = Outcome::None;
    QDateTime LastSuccess; // invalid: never, as far as this user knows
    QString MarkFile;      // the mark of the last transfer that did not end cleanly; empty: none
};

// What the navigation bar shows of a copy.
enum class TLocalCopyCondition {
    Current,      // nothing to report
    NotInstalled, // no copy on this workstation
    Failed,       // the last update failed
    Interrupted   // the last update was cut off, and no later one has finished the transfer
};

// installed: the application's file exists. A failed transfer whose mark some later update (orvelanctl sync,
// another user's launcher) has removed counts as finished.
TLocalCopyCondition LocalCopyCondition(const TLocalCopyRecord& record, bool installed);

class TLocalCopyStates {
public:
    // file: where the records are kept; empty keeps them in memory only.
    explicit TLocalCopyStates(QString file);

    // The records' file beside the per-user settings file; empty for an empty settings file.
    static QString FileBeside(const QString& userSettingsFile);
    const QString& File() const { return FFile; }

    // Reads the file again, for what other launchers of this user have recorded since.
    void Reload() { Load(); }
    // The record of a local folder (compared after cleaning the path); an empty one when there is none.
    TLocalCopyRecord Find(const QString& folder) const;

    // Each reads the file anew and writes it back at once, so that two launchers of the same user keep
    // each other's records. A write that fails keeps the record in memory only.
    void RecordSucceeded(const QString& folder, const QDateTime& when);
    void RecordFailed(const QString& folder, const QString& markFile);
    void RecordInterrupted(const QString& folder, const QString& markFile);
    // The copy was deleted: nothing is known of it any more.
    void Forget(const QString& folder);

private:
    void Change(const QString& folder, const std::function<void(TLocalCopyRecord&)>& change);
    void Load();
    bool Save() const;

    QString FFile;
    std::map<QString, TLocalCopyRecord> FRecords;
};
