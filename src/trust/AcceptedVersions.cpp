#include "AcceptedVersions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace Trust {

namespace {

const QString FileName = QStringLiteral("prihvacene_verzije.json");
constexpr qint64 MaxFileSize = 16 * 1024 * 1024;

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
    if (userSettingsFile.isEmpty())
        return {};
    return QFileInfo(userSettingsFile).absolutePath() + QLatin1Char('/') + FileName;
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
    if (FFile.isEmpty())
        return;
    QFile file(FFile);
    // A missing file is a user who has accepted nothing yet. One that cannot be read is treated the same
    // way: the records only stop replays, they never make something acceptable.
    if (!file.open(QIODevice::ReadOnly) || file.size() > MaxFileSize)
        return;
    const QJsonDocument document = QJsonDocument::fromJson(file.readAll());
    if (!document.isObject())
        return;
    for (const TKind kind : {TKind::Catalogue, TKind::Folder}) {
        const QJsonObject section = document.object().value(SectionOf(kind)).toObject();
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
    if (!QDir().mkpath(QFileInfo(FFile).absolutePath()))
        return false;
    QSaveFile file(FFile);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    file.write(QJsonDocument(sections).toJson(QJsonDocument::Indented));
    return file.commit();
}

} // namespace Trust
