/*
 * Finds the company and then the application that a command names, using the launcher's catalogue
 * reader with settings held in memory. FindCompany must come first: it rereads the file, then
 * remembers the company found and the name as it was typed. FindApplication searches only that
 * company, and returns null without setting an error until a company has been found.
 */
#include "CommandCatalogue.h"

#include "Exception.h"
#include "lnClasses.h"

TCommandCatalogue::TCommandCatalogue(const QString& file)
    : FFile(file), FSettings(TSettingsLocations{}), FMain(FSettings, file) {}

const TlnCompany* TCommandCatalogue::FindCompany(const QString& name, QString& error) {
    try {
        // The file is reread on each call, and a read failure becomes the error message.
        FMain.ReloadCompanies();
    } catch (const Exception& e) {
        error = QStringLiteral("cannot read %1: %2").arg(FFile, e.Message());
        return nullptr;
    }
    // The name as typed is kept for later messages, while the company's own name appears in the
    // duplicate-folder message.
    FCompanyAsNamed = name;
    FCompany = FMain.Companies().FindCompany(name);
    if (!FCompany)
        error = QStringLiteral("no company '%1' in %2").arg(name, FFile);
    return FCompany;
}

const TlnApplication*
TCommandCatalogue::FindApplication(const QString& name,
                                   const std::function<QString(const TlnApplication&)>& folderOf,
                                   QString& error) const {
    if (!FCompany)
        return nullptr;
    const TlnApplication* app = nullptr;
    for (const TlnGroup* group : FCompany->Groups()) {
        for (const TlnApplication* candidate : group->Applications()) {
            if (!lnSameName(candidate->Name(), name))
                continue;
            // Same-named applications in different groups are allowed only when folderOf gives
            // them one folder; the last one found is returned.
            if (app && folderOf(*app) != folderOf(*candidate)) {
                error = QStringLiteral("applications named '%1' in company '%2' have different folders")
                            .arg(name, FCompany->Name());
                return nullptr;
            }
            app = candidate;
        }
    }
    if (!app)
        error = QStringLiteral("no application '%1' in company '%2'").arg(name, FCompanyAsNamed);
    return app;
}
