#pragma once

// What a reading of a large catalogue file found, kept in the user's folder so that the next start of the
// launcher need not parse the whole file again while the file stays the same: where each company's
// element lies and what it starts from. The groups are still read from the file itself when first asked.
//
// The index is only a shortcut. Anything out of the ordinary in it (another file, another version, a
// damaged or cut file) makes the reader ignore it and read the catalogue as usual.

#include "platform.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

class TCatalogueReader;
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
    // Nothing when the bytes are not an index of this version, or are damaged.
    static std::optional<TCatalogueIndex> Load(const QByteArray& bytes);

    bool operator==(const TCatalogueIndex&) const = default;
};

// One catalogue file and its index file: the index is tried before the file is read, and written after a
// reading in pieces when the file stayed the same throughout. Without an index file it does nothing.
class TIndexedReading {
public:
    TIndexedReading(const QString& catalogue, QString indexFile);

    // The companies from the index when it was made from the file the store holds; false otherwise (the
    // lists are then to be cleared).
    bool Read(TCatalogueOut out, const std::shared_ptr<TTextStore>& store);
    // After a reading in pieces of the same store. Failing to write leaves only the next start slower.
    void Save(const TCatalogueReader& reader, const TTextStore& store) const;

private:
    QString FPath;
    QString FIndexFile;
    Platform::FileIdentity FIdentity;
};

// Reads a catalogue file from its index or in pieces; false: read the whole text instead (the lists are
// then to be cleared first).
bool ReadIndexedOrInPieces(TIndexedReading& indexed, TCatalogueOut out,
                           const std::shared_ptr<TTextStore>& store, const std::function<void()>& clear);
