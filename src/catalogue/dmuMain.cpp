#include "dmuMain.h"

#include "CatalogueIndex.h"
#include "CatalogueReader.h"
#include "CatalogueStore.h"

#include "dmuSettings.h"
#include "platform.h"

#include <QCryptographicHash>
#include <QFileInfo>

TdmMain::TdmMain(TSettings& settings, QString catalogueFile)
    : FSettings(settings), FCatalogueFile(std::move(catalogueFile)), FUser(settings.UserName()) {}

TdmMain::~TdmMain() {
    FSettings.SetSelectedCompany(CompanyName());
    FSettings.SetUserName(FUser);
}

QString TdmMain::CompanyName() const {
    return FCompany ? FCompany->Name() : QString();
}

void TdmMain::SetCompanyName(const QString& value) {
    FCompany = value.isEmpty() ? nullptr : FCompanies.FindCompany(value);
}

void TdmMain::Clear() {
    FSSO = false;
    FCompany = nullptr;
    FCompanies.Clear();
    FHiddenCompanies.clear();
    FUsedTemplates.clear();
}

void TdmMain::Finish() {
    SetCompanyName(FSettings.SelectedCompany());
    if (!FCompany && FCompanies.Count() > 0)
        FCompany = FCompanies.GetItem(0);
}

void TdmMain::ReloadCompanies() {
    Clear();
    std::unique_ptr<QFile> file = OpenCatalogue(FCatalogueFile);
    if (!file) {
        Finish();
        return;
    }
    ReadStore(std::make_shared<TTextStore>(std::move(file), QFileInfo(FCatalogueFile).fileName()),
              FIndexFile);
}

QString TdmMain::IndexFileFor(const QString& userFile, const QString& catalogueFile) {
    if (userFile.isEmpty())
        return QString();
    const QByteArray path = QFileInfo(catalogueFile).absoluteFilePath().toUtf8();
    return QFileInfo(userFile).absolutePath() + QStringLiteral("/katalog-") +
           QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(16)) +
           QStringLiteral(".idx");
}

void TdmMain::ReadCatalogueBytes(const QByteArray& bytes, const QString& sourceName) {
    Clear();
    if (bytes.size() > MaxCatalogueSize)
        throw EFileError(CatalogueTooLarge(sourceName));
    ReadStore(std::make_shared<TTextStore>(bytes, sourceName));
}

void TdmMain::ReadStore(const std::shared_ptr<TTextStore>& store, const QString& indexFile) {
    TIndexedReading indexed(FCatalogueFile, indexFile);
    if (!ReadIndexedOrInPieces(indexed, {FCompanies, FSSO, FHiddenCompanies, FUsedTemplates}, store,
                               [this] { Clear(); })) {
        Clear();
        ReadWholeText(store->Read(0, store->Size()), store->Name(),
                      {FCompanies, FSSO, FHiddenCompanies, FUsedTemplates});
    }
    Finish();
}
