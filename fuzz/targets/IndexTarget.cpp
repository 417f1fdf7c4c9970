#include "CatalogueIndex.h"
#include "FuzzTargets.h"
#include "dmuMain.h"
#include "dmuSettings.h"
#include "platform.h"

#include <QFile>
#include <QSet>
#include <QTemporaryDir>

namespace {

// The catalogue the fuzzed index is put to work on: a hidden template in windows-1250 and a company that
// takes it. fuzz/seeds/index holds the index a reading of it writes, without its seal.
const QByteArray Catalogue = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<postavke>\r\n<sso/>\r\n"
                             "<company visible=\"false\"><firma>Predlo\x9E"
                             "ak</firma>\r\n"
                             "<group><grupa>Financije</grupa>\r\n"
                             "<application><name>Knjiga</name><aplikacija>..\\Apps\\Ledger\\ledger.exe"
                             "</aplikacija><parameters>-m</parameters></application>\r\n"
                             "<application><name>Blagajna</name><aplikacija>..\\Apps\\Cash\\cash.exe"
                             "</aplikacija></application>\r\n"
                             "</group>\r\n</company>\r\n"
                             "<company template=\"Predlo\x9E"
                             "ak\"><firma>Primjer \x8A d.d.</firma>"
                             "<udl>'Provider=X;Data Source=Y'</udl></company>\r\n"
                             "<company><firma>Prazna</firma></company>\r\n"
                             "</postavke>\r\n";

struct TPlace {
    QTemporaryDir Dir;
    QString CatalogueFile = Dir.filePath(QStringLiteral("postavke.xml"));
    QString IndexFile = Dir.filePath(QStringLiteral("katalog.idx"));
    TSettings Settings{{Dir.filePath(QStringLiteral("u.xml")), Dir.filePath(QStringLiteral("a.xml"))}};
    Platform::FileIdentity Identity;

    TPlace() {
        QFile file(CatalogueFile);
        if (!file.open(QIODevice::WriteOnly) || file.write(Catalogue) != Catalogue.size())
            std::abort();
        file.close();
        if (!file.open(QIODevice::ReadOnly))
            std::abort();
        Identity = Platform::IdentityOf(file.handle());
    }
};

TPlace& Place() {
    static TPlace* place = new TPlace; // never freed: its settings are never written
    return *place;
}

} // namespace

TFuzzOutcome FuzzTargets::Index(QByteArrayView data) {
    // The bytes as what follows an index file's seal, sealed as the writer seals it.
    const std::optional<TCatalogueIndex> loaded =
        TCatalogueIndex::Load(TCatalogueIndex::Sealed(data.toByteArray()));
    if (!loaded)
        return {};
    FUZZ_CHECK(TCatalogueIndex::Load(loaded->Save()) == loaded);

    // Put to work on a real catalogue file, as if made from it.
    TPlace& place = Place();
    TCatalogueIndex index = *loaded;
    index.Catalogue = place.CatalogueFile;
    index.Device = place.Identity.Device;
    index.Number = place.Identity.Number;
    index.Size = place.Identity.Size;
    index.Modified = place.Identity.Modified;
    index.Changed = place.Identity.Changed;
    QFile file(place.IndexFile);
    if (!file.open(QIODevice::WriteOnly) || file.write(index.Save()) < 0)
        std::abort();
    file.close();

    TFuzzOutcome outcome;
    TdmMain main(place.Settings, place.CatalogueFile);
    main.SetIndexFile(place.IndexFile);
    try {
        main.ReloadCompanies();
    } catch (const Exception& e) {
        outcome.Failed = true;
        outcome.Error = e.Message();
        return outcome;
    }
    const TlnCompanyList* companies = nullptr;
    try {
        companies = &main.Companies();
    } catch (const Exception& e) {
        // Companies the index names twice are told when they are all made.
        FUZZ_CHECK(!e.Message().trimmed().isEmpty());
        return outcome;
    }
    QSet<QString> keys;
    for (const TlnCompany* c : *companies) {
        FUZZ_CHECK(!c->Name().isEmpty());
        FUZZ_CHECK(!keys.contains(c->NameKey()));
        keys.insert(c->NameKey());
        try {
            for (const TlnGroup* g : c->Groups())
                FUZZ_CHECK(!g->Name().isEmpty());
        } catch (const Exception& e) {
            // What an index can name that the file does not hold is told, not shown.
            FUZZ_CHECK(!e.Message().trimmed().isEmpty());
        }
    }
    return outcome;
}
