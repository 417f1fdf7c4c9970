#pragma once

// The catalogue module: reads postavke.xml into the model and holds the login state.

#include "lnClasses.h"

#include <QByteArray>
#include <QString>

class TSettings;

class TdmMain {
public:
    // Takes the last user name from the settings. The catalogue is read from catalogueFile (relative paths
    // against the current folder at reload time).
    explicit TdmMain(TSettings& settings, QString catalogueFile = QStringLiteral("postavke.xml"));
    // Hands the selected company's name and the user name to the settings.
    ~TdmMain();
    TdmMain(const TdmMain&) = delete;
    TdmMain& operator=(const TdmMain&) = delete;

    // Re-reads the catalogue file, sets SSO and selects the current company. Errors reach the caller.
    void ReloadCompanies();

    TlnCompanyList& Companies() { return FCompanies; }
    const TlnCompanyList& Companies() const { return FCompanies; }
    bool SSO() const { return FSSO; }
    const QString& User() const { return FUser; }
    void SetUser(const QString& value) { FUser = value; }
    const QString& Pass() const { return FPass; }
    void SetPass(const QString& value) { FPass = value; }
    QString CompanyName() const;
    void SetCompanyName(const QString& value);
    TlnCompany* SelectedCompany() const { return FCompany; }

private:
    TSettings& FSettings;
    QString FCatalogueFile;

    TlnCompanyList FCompanies;
    QString FUser;
    QString FPass;
    TlnCompany* FCompany = nullptr;
    bool FSSO = false;
};
