/*
 * Holds the login state and reads the catalogue into it, either from an index file that says where
 * each company lies or from the whole text. After an indexed reading only the names are known.
 * SetCompanyName and Finish make single companies into FPicked, and the first call of Companies,
 * HiddenCompanies or UsedTemplates makes all of them into FCompanies and moves the selection
 * there. Clear comes before every reading, and its FAllMade = true puts the lookups back on
 * FCompanies. The destructor writes the selection and the user back to the settings.
 */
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
    // Without an index, or once all companies are made, the company is looked up by name in
    // FCompanies, and an empty name clears the selection.
    if (!FIndexed || FAllMade) {
        FCompany = value.isEmpty() ? nullptr : FCompanies.FindCompany(value);
        return;
    }
    FSelectedIndex = FIndexed->Names().Find(value);
    if (FSelectedIndex < 0) {
        FCompany = nullptr;
        return;
    }
    // A company made earlier is reused, so selecting the same name twice makes it only once and
    // pointers already handed out stay valid.
    FCompany = FPicked.FindCompany(FIndexed->Names().At(FSelectedIndex));
    if (!FCompany)
        FCompany = FIndexed->Make(FSelectedIndex, FPicked);
}

void TdmMain::MakeAll() const {
    if (FAllMade)
        return;
    FAllMade = true;
    bool sso = false; // known since the index was opened
    FIndexed->MakeAll({FCompanies, sso, FHiddenCompanies, FUsedTemplates});
    if (FCompany)
        FCompany = FCompanies.FindCompany(FCompany->Name());
}

TlnCompanyList& TdmMain::Companies() {
    MakeAll();
    return FCompanies;
}

const TlnCompanyList& TdmMain::Companies() const {
    MakeAll();
    return FCompanies;
}

const QStringList& TdmMain::HiddenCompanies() const {
    MakeAll();
    return FHiddenCompanies;
}

const QStringList& TdmMain::UsedTemplates() const {
    MakeAll();
    return FUsedTemplates;
}

std::shared_ptr<const TCompanyNames> TdmMain::CompanyNames() const {
    if (FIndexed)
        return FIndexed->SharedNames();
    QStringList names;
    names.reserve(FCompanies.Count());
    for (const TlnCompany* company : FCompanies)
        names << company->Name();
    return std::make_shared<TListedCompanyNames>(std::move(names));
}

int TdmMain::CompanyCount() const {
    return FIndexed ? FIndexed->Names().Count() : FCompanies.Count();
}

int TdmMain::SelectedIndex() const {
    if (FAllMade)
        return FCompanies.IndexOf(FCompany);
    // Before all companies are made, the place comes from the last index lookup, which only counts
    // while a company is selected.
    return FCompany ? FSelectedIndex : -1;
}

void TdmMain::Clear() {
    FSSO = false;
    FCompany = nullptr;
    FIndexed.reset();
    FAllMade = true;
    FSelectedIndex = -1;
    FCompanies.Clear();
    FPicked.Clear();
    FHiddenCompanies.clear();
    FUsedTemplates.clear();
}

void TdmMain::Finish() {
    // The company saved in the settings wins; failing that, the first company in catalogue order
    // is selected.
    SetCompanyName(FSettings.SelectedCompany());
    if (FCompany)
        return;
    if (FIndexed && FIndexed->Names().Count() > 0) {
        FSelectedIndex = 0;
        FCompany = FIndexed->Make(0, FPicked);
    } else if (!FIndexed && FCompanies.Count() > 0) {
        FCompany = FCompanies.GetItem(0);
    }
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
    // The name takes the first 16 hex digits of the SHA-256 of the catalogue's absolute UTF-8
    // path, so each catalogue gets its own index beside the user's file.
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
    // When the indexed or piecewise reading gives up, whatever it read so far is discarded and the
    // whole text is read at once.
    if (!ReadIndexedOrInPieces(
            indexed, {FCompanies, FSSO, FHiddenCompanies, FUsedTemplates}, store, [this] { Clear(); },
            FIndexed)) {
        Clear();
        ReadWholeText(store->Read(0, store->Size()), store->Name(),
                      {FCompanies, FSSO, FHiddenCompanies, FUsedTemplates});
    }
    if (FIndexed) {
        FSSO = FIndexed->File().SSO;
        FAllMade = false;
        try {
            Finish();
            return;
        } catch (const EFileError&) {
            // The selected company's record is damaged: the text decides, and a new index replaces this one.
            Clear();
            // If the damaged index cannot be removed, the retry gets an empty index path and so
            // reads the text without keeping an index.
            ReadStore(store, QFile::remove(indexFile) ? indexFile : QString());
            return;
        }
    }
    Finish();
}
