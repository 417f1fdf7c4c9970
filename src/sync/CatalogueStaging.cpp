#include "CatalogueStaging.h"

#include "Exception.h"
#include "Trust.h"

#include <QDir>
#include <QFileInfo>
#include <filesystem>
#include <system_error>

const QString CatalogueStagingFolder = QStringLiteral(".postavke.staging");

namespace {

const QString CatalogueName = QStringLiteral("postavke.xml");

// Everything a key file that cannot be used leaves: trust stays on, and nothing passes.
class TNothingTrusted : public Trust::TTrust {
public:
    explicit TNothingTrusted(QString reason) : FReason(std::move(reason)) {}
    void CheckCatalogue(const QString&, const QString&, const QString&) override {
        throw Trust::ETrustError(FReason);
    }
    void CheckApplication(const QString&, const QString&) override { throw Trust::ETrustError(FReason); }

private:
    QString FReason;
};

QString Staged(const QString& name) {
    return CatalogueStagingFolder + QLatin1Char('/') + name;
}

// Only a regular file counts as having arrived; a link in the staging folder is nobody's delivery.
bool Arrived(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && !info.isSymLink();
}

void PutInPlace(const QString& from, const QString& to) {
    std::error_code error;
    std::filesystem::rename(std::filesystem::path(from.toStdU16String()),
                            std::filesystem::path(to.toStdU16String()), error);
    if (error)
        throw EFileError(QStringLiteral("Datoteka %1 ne može se zamijeniti novom: %2")
                             .arg(QDir::toNativeSeparators(QFileInfo(to).absoluteFilePath()),
                                  QString::fromLocal8Bit(error.message())));
}

} // namespace

std::unique_ptr<Trust::TTrust> LoadTrust(const QString& executableDir, const QString& userSettingsFile) {
    try {
        return Trust::TTrust::Load(executableDir, userSettingsFile);
    } catch (const Exception& e) {
        return std::make_unique<TNothingTrusted>(e.Message());
    }
}

TSyncRequest SignedCatalogueSyncRequest(const TSettings& settings, const QString& launcherDirectory) {
    TSyncRequest r = CatalogueSyncRequest(settings, launcherDirectory);
    const QString signature = Trust::SignatureFileOf(CatalogueName);
    r.ApplicationDirectory += QLatin1Char('*');
    // Of what the pattern finds, only the pair; each compared with the one in use, relative to the staging
    // folder.
    r.Rsync_parameters += QStringLiteral(" --include=/%1 --include=/%2 --exclude=* --compare-dest=..")
                              .arg(CatalogueName, signature);
    r.Destination = CatalogueStagingFolder;
    return r;
}

void DiscardCatalogueStaging() {
    const QFileInfo staging(CatalogueStagingFolder);
    // A link is removed itself: emptying it would empty the folder it leads to.
    if (staging.isSymLink() || (staging.exists() && !staging.isDir()))
        QFile::remove(CatalogueStagingFolder);
    else if (staging.isDir())
        QDir(CatalogueStagingFolder).removeRecursively();
}

void PrepareCatalogueStaging() {
    DiscardCatalogueStaging();
    if (!QDir().mkdir(CatalogueStagingFolder))
        throw EFileError(
            QStringLiteral("Mapa %1 za preuzimanje kataloga ne može se napraviti.")
                .arg(QDir::toNativeSeparators(QFileInfo(CatalogueStagingFolder).absoluteFilePath())));
}

bool InstallStagedCatalogue(Trust::TTrust& trust) {
    struct TDiscardAtEnd {
        ~TDiscardAtEnd() { DiscardCatalogueStaging(); }
    } discard;
    const QString signature = Trust::SignatureFileOf(CatalogueName);
    const QString stagedCatalogue = Staged(CatalogueName);
    const QString stagedSignature = Staged(signature);
    const bool newCatalogue = Arrived(stagedCatalogue);
    const bool newSignature = Arrived(stagedSignature);
    if (!newCatalogue && !newSignature)
        return false;
    try {
        trust.CheckCatalogue(newCatalogue ? stagedCatalogue : CatalogueName,
                             newSignature ? stagedSignature : signature,
                             QFileInfo(CatalogueName).absoluteFilePath());
    } catch (const Trust::ETrustError& e) {
        // The reason names the files as the user knows them, not by where they waited for the check.
        QString reason = e.Message();
        reason.replace(stagedSignature, signature).replace(stagedCatalogue, CatalogueName);
        throw Trust::ETrustError(reason);
    }
    if (newSignature)
        PutInPlace(stagedSignature, signature);
    if (newCatalogue)
        PutInPlace(stagedCatalogue, CatalogueName);
    return true;
}

void CheckCatalogueOnDisk(Trust::TTrust& trust, const QString& catalogueFile) {
    trust.CheckCatalogue(catalogueFile, Trust::SignatureFileOf(catalogueFile),
                         QFileInfo(catalogueFile).absoluteFilePath());
}
