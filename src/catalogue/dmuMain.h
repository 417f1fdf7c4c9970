#pragma once

// The catalogue module: reads postavke.xml into the model and holds the login state.

#include "CatalogueText.h"
#include "CompanyNames.h"
#include "lnClasses.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

class TIndexedCatalogue;
class TSettings;
class TTextStore;

// A company names as its template a company that no earlier element defines.
class EUnknownTemplate : public ElnException {
public:
    EUnknownTemplate(const QString& company, const QString& templateName);
};

class TdmMain {
public:
    // Takes the last user name from the settings. The catalogue is read from catalogueFile (relative paths
    // against the current folder at reload time).
    explicit TdmMain(TSettings& settings, QString catalogueFile = QStringLiteral("postavke.xml"));
    // Hands the selected company's name and the user name to the settings.
    ~TdmMain();
    TdmMain(const TdmMain&) = delete;
    TdmMain& operator=(const TdmMain&) = delete;

    // Larger catalogue files are refused instead of read.
    static constexpr qint64 MaxCatalogueSize = qint64(256) * 1024 * 1024;

    // Re-reads the catalogue file, sets SSO and selects the current company. Errors reach the caller.
    // A missing file gives an empty catalogue.
    void ReloadCompanies();
    // The same from bytes already read; sourceName only names them in error messages. After a failure the
    // companies read so far stay (hidden ones included) and none is selected.
    void ReadCatalogueBytes(const QByteArray& bytes,
                            const QString& sourceName = QStringLiteral("postavke.xml"));
    // The whole of a catalogue file, read as ReloadCompanies reads it: nothing when there is none; only a
    // plain file no larger than MaxCatalogueSize, without waiting on a pipe. Raises EFileError with the
    // reason.
    static std::optional<QByteArray> ReadCatalogueFile(const QString& path);
    const QString& CatalogueFile() const { return FCatalogueFile; }
    // Where ReloadCompanies keeps what it found for the next reading of the same file: where each company
    // lies in it. Empty (the default) keeps nothing.
    void SetIndexFile(const QString& path) { FIndexFile = path; }
    // The launcher's index file for a catalogue: beside the per-user settings file, named after the
    // catalogue's absolute path. Empty when there is no per-user file.
    static QString IndexFileFor(const QString& userFile, const QString& catalogueFile);

    // What the last reading saw besides the catalogue: the companies marked hidden, in file order, and the
    // companies other companies named as their template. Also filled up to the point of a failure.
    const QStringList& HiddenCompanies() const;
    const QStringList& UsedTemplates() const;

    // Every company the lists show. After a reading from the index they are made when first asked for
    // here; the start asks for the names and the selected company only.
    TlnCompanyList& Companies();
    const TlnCompanyList& Companies() const;
    // The names of Companies(), in their order, without making a company; they stay as they are when the
    // catalogue is read again.
    std::shared_ptr<const TCompanyNames> CompanyNames() const;
    int CompanyCount() const;
    // The selected company's place in CompanyNames(); -1 for none.
    int SelectedIndex() const;
    // How many company objects the last reading has made so far.
    int MadeCompanies() const { return FCompanies.Count() + FPicked.Count(); }
    bool SSO() const { return FSSO; }
    const QString& User() const { return FUser; }
    void SetUser(const QString& value) { FUser = value; }
    const QString& Pass() const { return FPass; }
    void SetPass(const QString& value) { FPass = value; }
    QString CompanyName() const;
    void SetCompanyName(const QString& value);
    TlnCompany* SelectedCompany() const { return FCompany; }

private:
    void Clear();
    // From the index: makes every company unless done, and points the selection at the one made then.
    void MakeAll() const;
    void Finish();
    // From the index file when one is given and it was made from this very file, else from the text.
    void ReadStore(const std::shared_ptr<TTextStore>& store, const QString& indexFile = QString());

    TSettings& FSettings;
    QString FCatalogueFile;
    QString FIndexFile;

    // Read from the index: what the companies are made from.
    std::shared_ptr<TIndexedCatalogue> FIndexed;
    mutable TlnCompanyList FCompanies;
    // Made one by one from the index before all of them were: those the user selected. They stay until the
    // next reading, so that a company once selected stays valid.
    mutable TlnCompanyList FPicked;
    mutable bool FAllMade = true;
    QString FUser;
    QString FPass;
    mutable TlnCompany* FCompany = nullptr;
    int FSelectedIndex = -1; // of the selection from the index
    bool FSSO = false;
    mutable QStringList FHiddenCompanies;
    mutable QStringList FUsedTemplates;
};
