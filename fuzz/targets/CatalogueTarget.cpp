#include "FuzzTargets.h"
#include "ScratchModule.h"

#include "dmuMain.h"

#include <QSet>

namespace {

// Names in one list are unique by lnNameKey and never empty.
template <class List> void CheckNames(const List& list) {
    QSet<QString> keys;
    for (const auto* item : list) {
        FUZZ_CHECK(!item->Name().isEmpty());
        FUZZ_CHECK(item->NameKey() == lnNameKey(item->Name()));
        FUZZ_CHECK(!keys.contains(item->NameKey()));
        keys.insert(item->NameKey());
    }
}

void CheckCatalogue(const TdmMain& main) {
    const TlnCompanyList& companies = main.Companies();
    CheckNames(companies);
    for (const QString& hidden : main.HiddenCompanies())
        FUZZ_CHECK(companies.FindCompany(hidden) == nullptr);
    FUZZ_CHECK((main.SelectedCompany() != nullptr) == (companies.Count() > 0));
    if (main.SelectedCompany())
        FUZZ_CHECK(companies.FindCompany(main.CompanyName()) == main.SelectedCompany());
    for (const TlnCompany* c : companies) {
        CheckNames(c->Groups());
        for (const TlnGroup* g : c->Groups()) {
            CheckNames(g->Applications());
            for (const TlnApplication* a : g->Applications()) {
                FUZZ_CHECK(!a->RSyncLocalDirectory().contains(QLatin1Char('\\')));
                try {
                    FUZZ_CHECK(!a->RSyncRemoteDirectory().contains(QLatin1Char('\\')));
                } catch (const EListError&) {
                    // An application of its own company may have nothing to derive a folder from.
                }
            }
        }
    }
}

} // namespace

TFuzzOutcome FuzzTargets::Catalogue(QByteArrayView data) {
    const QByteArray bytes = data.toByteArray();
    // The fast 8-bit path must agree with the general decoder.
    FUZZ_CHECK(CatalogueText::DecodeToUtf8(bytes) == CatalogueText::Decode(bytes).toUtf8());

    static TScratchModule* const scratch = new TScratchModule;
    TdmMain& main = scratch->Module;
    TFuzzOutcome outcome;
    try {
        main.ReadCatalogueBytes(bytes);
        CheckCatalogue(main);
    } catch (const EFileError& e) {
        // A parse error names the file and the line and column.
        FUZZ_CHECK(e.Message().startsWith(QStringLiteral("postavke.xml:")));
        outcome = {true, e.Message()};
    } catch (const Exception& e) {
        FUZZ_CHECK(main.SelectedCompany() == nullptr);
        outcome = {true, e.Message()};
    }
    return outcome;
}
