/*
 * Keeps per-folder update records in a JSON file through UserRecordFile, keyed by the cleaned
 * folder path, and derives the condition shown for a copy. Every change runs Load, then the edit,
 * then Save, so records another launcher wrote in between survive. A load that finds no usable
 * file keeps what is in memory. LocalCopyCondition combines a record with whether its mark file
 * still exists on disk.
 */
#include "LocalCopyState.h"

#include "UserRecordFile.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonObject>

namespace {

const QString kFileName = QStringLiteral("lokalne_kopije.json");

// Native separators become '/', and doubled slashes, "." and ".." are folded, so "C:\Apps\X\" and
// "C:/Apps/X" share one record.
QString Key(const QString& folder) {
    return QDir::cleanPath(QDir::fromNativeSeparators(folder));
}

const char* OutcomeName(TLocalCopyRecord::Outcome outcome) {
    switch (outcome) {
    case TLocalCopyRecord::Outcome::Succeeded:
        return "succeeded";
    case TLocalCopyRecord::Outcome::Failed:
        return "failed";
    case TLocalCopyRecord::Outcome::Interrupted:
        return "interrupted";
    case TLocalCopyRecord::Outcome::None:
        break;
    }
    // None has no name; it is written as an empty string and read back as None.
    return "";
}

TLocalCopyRecord::Outcome OutcomeFrom(const QString& name) {
    for (const auto outcome : {TLocalCopyRecord::Outcome::Succeeded, TLocalCopyRecord::Outcome::Failed,
                               TLocalCopyRecord::Outcome::Interrupted})
        if (name == QLatin1String(OutcomeName(outcome)))
            return outcome;
    // Unknown or empty names, as in a hand-edited file, read as None.
    return TLocalCopyRecord::Outcome::None;
}

} // namespace

TLocalCopyCondition LocalCopyCondition(const TLocalCopyRecord& record, bool installed) {
    using Outcome = TLocalCopyRecord::Outcome;
    // The sync's own mark tells whether the copy is still unfinished; a later clean run removed it.
    const bool markStands = !record.MarkFile.isEmpty() && QFileInfo::exists(record.MarkFile);
    // A failure without a mark never got as far as the destination.
    if (record.LastOutcome == Outcome::Failed && (record.MarkFile.isEmpty() || markStands))
        return TLocalCopyCondition::Failed;
    if (record.LastOutcome == Outcome::Interrupted && markStands)
        return TLocalCopyCondition::Interrupted;
    // Example: Failed with a mark that a later sync deleted: MarkFile is set but markStands is
    // false, so neither test holds and the copy reads Current when its file exists.
    return installed ? TLocalCopyCondition::Current : TLocalCopyCondition::NotInstalled;
}

TLocalCopyStates::TLocalCopyStates(QString file) : FFile(std::move(file)) {
    Load();
}

QString TLocalCopyStates::FileBeside(const QString& userSettingsFile) {
    return UserRecordFile::Beside(userSettingsFile, kFileName);
}

TLocalCopyRecord TLocalCopyStates::Find(const QString& folder) const {
    const auto found = FRecords.find(Key(folder));
    // Returns a copy; an unknown folder yields a default record with Outcome None, an invalid
    // LastSuccess and no mark.
    return found != FRecords.end() ? found->second : TLocalCopyRecord{};
}

void TLocalCopyStates::RecordSucceeded(const QString& folder, const QDateTime& when) {
    Change(folder, [&](TLocalCopyRecord& r) {
        r.LastOutcome = TLocalCopyRecord::Outcome::Succeeded;
        r.LastSuccess = when.toUTC();
        // A clean run leaves nothing unfinished, so the mark is dropped.
        r.MarkFile.clear();
    });
}

void TLocalCopyStates::RecordFailed(const QString& folder, const QString& markFile) {
    Change(folder, [&](TLocalCopyRecord& r) {
        r.LastOutcome = TLocalCopyRecord::Outcome::Failed;
        // LastSuccess is kept, so the last good update stays known after a failure.
        r.MarkFile = markFile;
    });
}

void TLocalCopyStates::RecordInterrupted(const QString& folder, const QString& markFile) {
    Change(folder, [&](TLocalCopyRecord& r) {
        r.LastOutcome = TLocalCopyRecord::Outcome::Interrupted;
        r.MarkFile = markFile;
    });
}

void TLocalCopyStates::Forget(const QString& folder) {
    Load();
    // Only an actual removal rewrites the file.
    if (FRecords.erase(Key(folder)) > 0)
        Save();
}

void TLocalCopyStates::Change(const QString& folder, const std::function<void(TLocalCopyRecord&)>& change) {
    Load();
    // operator[] creates a default record for a new folder before the change is applied.
    change(FRecords[Key(folder)]);
    Save();
}

void TLocalCopyStates::Load() {
    // A missing or unreadable file is no knowledge, not an error: the records only inform the user.
    const std::optional<QJsonObject> document = UserRecordFile::Read(FFile);
    if (!document)
        return;
    // Only a usable file replaces memory; entries it lacks are dropped, including ones whose Save
    // failed.
    FRecords.clear();
    const QJsonObject copies = document->value(QLatin1String("copies")).toObject();
    for (auto it = copies.begin(); it != copies.end(); ++it) {
        const QJsonObject entry = it.value().toObject();
        TLocalCopyRecord record;
        record.LastOutcome = OutcomeFrom(entry.value(QLatin1String("lastOutcome")).toString());
        record.LastSuccess =
            QDateTime::fromString(entry.value(QLatin1String("lastSuccess")).toString(), Qt::ISODate);
        record.MarkFile = entry.value(QLatin1String("mark")).toString();
        // Keys are cleaned again on reading, so two spellings of one folder in the file collapse
        // into one record, one overwriting the other.
        FRecords[Key(it.key())] = record;
    }
}

bool TLocalCopyStates::Save() const {
    // An empty file name means the records live in memory only.
    if (FFile.isEmpty())
        return false;
    QJsonObject copies;
    for (const auto& [folder, record] : FRecords) {
        QJsonObject entry;
        entry.insert(QLatin1String("lastOutcome"), QLatin1String(OutcomeName(record.LastOutcome)));
        // An invalid time and an empty mark are left out, and Load reads their absence back as the
        // same values.
        if (record.LastSuccess.isValid())
            entry.insert(QLatin1String("lastSuccess"), record.LastSuccess.toString(Qt::ISODate));
        if (!record.MarkFile.isEmpty())
            entry.insert(QLatin1String("mark"), record.MarkFile);
        copies.insert(folder, entry);
    }
    QJsonObject root;
    root.insert(QLatin1String("copies"), copies);
    return UserRecordFile::Write(FFile, root);
}
