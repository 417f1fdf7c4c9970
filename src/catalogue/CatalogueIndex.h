#pragma once

// What a reading of a large catalogue file found, kept in the user's folder so that the next start of the
// launcher need not parse the whole file again while the file stays the same: the names the company lists
// show, where each company's element lies and what it starts from. A start reads the names only; a company
// is made from its record when it is first needed, and its groups are read from the file itself when first
// asked.
//
// The index is only a shortcut. Anything out of the ordinary in it (another file, another version, a
// damaged or cut file) makes the reader ignore it and read the catalogue as usual.

#include "CompanyNames.h"
#include "platform.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QFile;
class TCatalogueReader;
class TCompanySources;
class TlnCompany;
class TlnCompanyList;
class TTextStore;
struct TCatalogueOut;

struct TCatalogueIndex {
    // Larger index files are not read, so none is written.
    static constexpr qint64 MaxFileSize = qint64(64) * 1024 * 1024;

    // The catalogue it was made from, and what tells that file apart from any file put in its place or
    // written again (see Platform::FileIdentity).
    QString Catalogue;
    quint64 Device = 0;
    quint64 Number = 0;
    qint64 Size = -1;
    qint64 Modified = 0;
    qint64 Changed = 0;

    QByteArray Head; // the first bytes, which pick the encoding
    std::vector<std::pair<qint64, qint64>>
        Marks; // raw and decoded offsets where decoding can start, in order
    bool SSO = false;

    struct TCompany {
        QString Name;
        QString UDL;
        QString Template; // the template attribute as written; empty for none
        qint64 Begin = 0; // the element in the decoded text, as the lazy reading keeps it
        qint64 Bound = 0;
        bool Underivable = false;
        bool Hidden = false;
        bool Groups = true; // the element has groups of its own
        bool operator==(const TCompany&) const = default;
    };
    std::vector<TCompany> Companies; // in file order

    QByteArray Save() const;
    // An index file's bytes around payload, the part that Save writes after the seal.
    static QByteArray Sealed(const QByteArray& payload);
    // Nothing when the bytes are not an index of this version, or are damaged. Decodes every record.
    static std::optional<TCatalogueIndex> Load(const QByteArray& bytes);

    bool operator==(const TCatalogueIndex&) const = default;
};

// An index file used where it lies: opening it reads and checks the part before the records (the file's
// identity, the names of the companies that are not hidden, which stay where they lie until a list shows
// them), and a company's record is read and decoded when that company is made.
class TIndexedCatalogue {
public:
    // Nothing when the bytes are not an index of this version, or are damaged.
    static std::shared_ptr<TIndexedCatalogue> Open(QByteArray bytes);
    // The same from an index file open for reading, kept open to read each record when it is needed.
    static std::shared_ptr<TIndexedCatalogue> Open(std::unique_ptr<QFile> file);

    // Catalogue, identity, Head, Marks and SSO; no companies.
    const TCatalogueIndex& File() const { return FFile; }
    // Of all companies, hidden ones included.
    qint64 RecordCount() const;
    // The companies the lists show, in file order, read where they lie in the index.
    const TCompanyNames& Names() const { return *FNames; }
    std::shared_ptr<const TCompanyNames> SharedNames() const { return FNames; }
    // The record of the company at place at among all companies (hidden ones included), and the place of
    // the earlier company it starts from (-1: none). Nothing for a record that is not what a reading writes.
    std::optional<std::pair<TCatalogueIndex::TCompany, int>> Record(int at) const;

    // Gives the store what the index knows of the text; the companies made afterwards read from it.
    void Attach(const std::shared_ptr<TTextStore>& store, const Platform::FileIdentity& identity);
    // Makes the company shown at place visible of Names() in into, its groups pending. Raises EFileError
    // when its record is damaged.
    TlnCompany* Make(int visible, TlnCompanyList& into) const;
    // Makes every company into out, as a reading of the whole text would list them.
    void MakeAll(TCatalogueOut out) const;

private:
    struct TRecords;
    class TNames;
    static std::shared_ptr<TIndexedCatalogue> Open(std::shared_ptr<TRecords> records);
    TCatalogueIndex::TCompany Checked(int at, int* templateAt) const;
    TlnCompany* MakeAt(int at, TlnCompanyList& into) const;

    TCatalogueIndex FFile;
    std::shared_ptr<const TCompanyNames> FNames;
    std::vector<qint32> FVisible; // each name's place among all companies
    std::shared_ptr<const TRecords> FRecords;
    std::shared_ptr<TCompanySources> FSources;
    QString FName; // of the store, for error messages
};

// One catalogue file and its index file: the index is tried before the file is read, and written after a
// reading in pieces when the file stayed the same throughout. Without an index file it does nothing.
class TIndexedReading {
public:
    TIndexedReading(const QString& catalogue, QString indexFile);

    // The index when it was made from the file the store holds, attached to the store; nothing otherwise.
    std::shared_ptr<TIndexedCatalogue> Read(const std::shared_ptr<TTextStore>& store);
    // After a reading in pieces of the same store. Failing to write leaves only the next start slower.
    void Save(const TCatalogueReader& reader, const TTextStore& store) const;

private:
    QString FPath;
    QString FIndexFile;
    Platform::FileIdentity FIdentity;
};

// Reads a catalogue file from its index (fromIndex is then set, out left alone for the companies to be made
// from it when needed) or in pieces into out; false: read the whole text instead (the lists are then to be
// cleared first).
bool ReadIndexedOrInPieces(TIndexedReading& indexed, TCatalogueOut out,
                           const std::shared_ptr<TTextStore>& store, const std::function<void()>& clear,
                           std::shared_ptr<TIndexedCatalogue>& fromIndex);
