#include "AcceptedVersions.h"

#include "UserRecordFile.h"

#include <QJsonObject>

namespace Trust {

namespace {

const QString FileName = QStringLiteral("prihvacene_verzije.json");

// Versions are kept as decimal text: JSON numbers lose digits beyond 2^53.
QLatin1String SectionOf(TAcceptedVersions::TKind kind) {
    return kind == TAcceptedVersions::TKind::Catalogue ? QLatin1String("catalogues")
                                                       : QLatin1String("folders");
}

} // namespace

TAcceptedVersions::TAcceptedVersions(QString file) : FFile(std::move(file)) {
    Load();
}

QString TAcceptedVersions::FileBeside(const QString& userSettingsFile) {
    return UserRecordFile::Beside(userSettingsFile, FileName);
}

std::uint64_t TAcceptedVersions::Highest(TKind kind, const QString& key) {
    Load();
    const auto found = FVersions.find({kind, key});
    return found != FVersions.end() ? found->second : 0;
}

void TAcceptedVersions::Record(TKind kind, const QString& key, std::uint64_t version) {
    Load();
    std::uint64_t& kept = FVersions[{kind, key}];
    if (kept >= version)
        return;
    kept = version;
    Save();
}

void TAcceptedVersions::Load() {
    // A missing file is a user who has accepted nothing yet. One that cannot be read is treated the same
    // way: the records only stop replays, they never make something acceptable.
    const std::optional<QJsonObject> document = UserRecordFile::Read(FFile);
    if (!document)
        return;
    for (const TKind kind : {TKind::Catalogue, TKind::Folder}) {
        const QJsonObject section = document->value(SectionOf(kind)).toObject();
        for (auto it = section.begin(); it != section.end(); ++it) {
            bool number = false;
            const std::uint64_t version = it.value().toString().toULongLong(&number);
            std::uint64_t& kept = FVersions[{kind, it.key()}];
            if (number && version > kept)
                kept = version;
        }
    }
}

bool TAcceptedVersions::Save() const {
    if (FFile.isEmpty())
        return false;
    QJsonObject sections;
    for (const TKind kind : {TKind::Catalogue, TKind::Folder}) {
        QJsonObject section;
        for (const auto& [at, version] : FVersions)
            if (at.first == kind)
                section.insert(at.second, QString::number(version));
        sections.insert(SectionOf(kind), section);
    }
    return UserRecordFile::Write(FFile, sections);
}

} // namespace Trust
