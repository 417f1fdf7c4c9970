#include "CatalogueIndex.h"

#include "CatalogueReader.h"
#include "CatalogueStore.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIODevice>
#include <QSaveFile>

namespace {

const QByteArray Magic = QByteArrayLiteral("Orvelan catalogue index\n");
constexpr qint32 FormatVersion = 3;
constexpr QDataStream::Version StreamVersion = QDataStream::Qt_6_4;
// Against damage, not against intent: whoever can write the index can write the settings beside it.
constexpr QCryptographicHash::Algorithm Digest = QCryptographicHash::Blake2b_256;

} // namespace

QByteArray TCatalogueIndex::Save() const {
    QByteArray payload;
    {
        QDataStream out(&payload, QIODevice::WriteOnly);
        out.setVersion(StreamVersion);
        out << FormatVersion << Catalogue << Device << Number << Size << Modified << Changed << Head << SSO;
        out << static_cast<qint64>(Marks.size());
        for (const auto& [raw, decoded] : Marks)
            out << raw << decoded;
        out << static_cast<qint64>(Companies.size());
        for (const TCompany& c : Companies)
            out << c.Name << c.UDL << c.Template << c.Begin << c.Bound << c.Underivable << c.Hidden
                << c.Groups;
    }
    return Sealed(payload);
}

QByteArray TCatalogueIndex::Sealed(const QByteArray& payload) {
    return Magic + QCryptographicHash::hash(payload, Digest) + payload;
}

std::optional<TCatalogueIndex> TCatalogueIndex::Load(const QByteArray& bytes) {
    const qsizetype digestSize = QCryptographicHash::hashLength(Digest);
    if (!bytes.startsWith(Magic) || bytes.size() < Magic.size() + digestSize)
        return std::nullopt;
    const QByteArray payload = bytes.mid(Magic.size() + digestSize);
    if (QCryptographicHash::hash(payload, Digest) != bytes.mid(Magic.size(), digestSize))
        return std::nullopt;

    QDataStream in(payload);
    in.setVersion(StreamVersion);
    TCatalogueIndex index;
    qint32 version = 0;
    in >> version;
    if (version != FormatVersion)
        return std::nullopt;
    in >> index.Catalogue >> index.Device >> index.Number >> index.Size >> index.Modified >> index.Changed >>
        index.Head >> index.SSO;
    // Counts are checked against what is left, so that a count alone cannot ask for much memory.
    const auto count = [&](qint64 smallestItem) -> std::optional<qint64> {
        qint64 n = -1;
        in >> n;
        if (in.status() != QDataStream::Ok || n < 0 || n > (payload.size() / smallestItem))
            return std::nullopt;
        return n;
    };
    const auto marks = count(16);
    if (!marks)
        return std::nullopt;
    index.Marks.reserve(static_cast<size_t>(*marks));
    for (qint64 i = 0; i < *marks; ++i) {
        qint64 raw = 0, decoded = 0;
        in >> raw >> decoded;
        const bool ordered =
            index.Marks.empty() || (raw > index.Marks.back().first && decoded > index.Marks.back().second);
        if (raw < 0 || decoded < 0 || raw > index.Size || !ordered)
            return std::nullopt;
        index.Marks.emplace_back(raw, decoded);
    }
    const auto companies = count(33);
    if (!companies || index.Marks.empty() || index.Size < 0)
        return std::nullopt;
    index.Companies.reserve(static_cast<size_t>(*companies));
    for (qint64 i = 0; i < *companies; ++i) {
        TCompany c;
        in >> c.Name >> c.UDL >> c.Template >> c.Begin >> c.Bound >> c.Underivable >> c.Hidden >> c.Groups;
        if (in.status() != QDataStream::Ok || c.Name.isEmpty() || c.Begin < 0 || c.Bound <= c.Begin)
            return std::nullopt;
        index.Companies.push_back(std::move(c));
    }
    if (in.status() != QDataStream::Ok || !in.atEnd())
        return std::nullopt;
    return index;
}

// --- reading with an index ------------------------------------------------------------------------

namespace {

// Builds the companies as the reading that made the index built them; false when the index does not fit
// (the lists are then to be cleared).
bool ReadFromIndex(const TCatalogueIndex& index, TCatalogueOut out,
                   const std::shared_ptr<TTextStore>& store) {
    store->Head = index.Head;
    store->Marks = index.Marks;
    out.SSO = index.SSO;
    auto sources = std::make_shared<TCompanySources>(store);
    // Each company's entry among the sources is its place in the list, counted from the first one added.
    const int first = out.Companies.Count();
    out.Companies.Reserve(first + static_cast<int>(index.Companies.size()));
    try {
        for (const TCatalogueIndex::TCompany& indexed : index.Companies) {
            TlnCompany* c = out.Companies.AddCompany(indexed.Name);
            TCompanySources::TEntry entry;
            entry.Begin = indexed.Begin;
            entry.Bound = indexed.Bound;
            entry.Underivable = indexed.Underivable;
            entry.Groups = indexed.Groups;
            if (!indexed.Template.isEmpty()) {
                const TlnCompany* t = out.Companies.FindCompany(indexed.Template);
                if (!t)
                    return false;
                if (t != c) {
                    out.Used << t->Name();
                    entry.Template = out.Companies.IndexOf(t) - first;
                    if (entry.Template < 0 || sources->At(entry.Template).Underivable)
                        return false;
                }
            }
            const int at = sources->Add(entry);
            c->SetUDL(indexed.UDL);
            c->SetContents(std::make_shared<TCompanySource>(sources, at));
            if (indexed.Hidden)
                out.Hidden << c->Name();
        }
    } catch (const ElnException&) {
        return false;
    } catch (const EListError&) {
        return false;
    }
    DropHidden(out.Companies, out.Hidden);
    return true;
}

bool MadeFrom(const TCatalogueIndex& index, const Platform::FileIdentity& file) {
    return index.Device == file.Device && index.Number == file.Number && index.Size == file.Size &&
           index.Modified == file.Modified && index.Changed == file.Changed;
}

} // namespace

TIndexedReading::TIndexedReading(const QString& catalogue, QString indexFile)
    : FPath(QFileInfo(catalogue).absoluteFilePath()), FIndexFile(std::move(indexFile)) {}

bool TIndexedReading::Read(TCatalogueOut out, const std::shared_ptr<TTextStore>& store) {
    if (FIndexFile.isEmpty())
        return false;
    FIdentity = store->Identity();
    if (FIdentity.Size < 0)
        return false;
    QFile file(FIndexFile);
    if (!file.open(QIODevice::ReadOnly) || file.size() > TCatalogueIndex::MaxFileSize)
        return false;
    const std::optional<TCatalogueIndex> index = TCatalogueIndex::Load(file.readAll());
    if (!index || index->Catalogue != FPath || !MadeFrom(*index, FIdentity))
        return false;
    store->Indexed = FIdentity;
    return ReadFromIndex(*index, out, store);
}

void TIndexedReading::Save(const TCatalogueReader& reader, const TTextStore& store) const {
    if (FIndexFile.isEmpty() || FIdentity.Size < 0 || store.Identity() != FIdentity)
        return;
    std::optional<TCatalogueIndex> index = reader.Index();
    if (!index)
        return;
    index->Catalogue = FPath;
    index->Device = FIdentity.Device;
    index->Number = FIdentity.Number;
    index->Size = FIdentity.Size;
    index->Modified = FIdentity.Modified;
    index->Changed = FIdentity.Changed;
    const QByteArray bytes = index->Save();
    if (bytes.size() > TCatalogueIndex::MaxFileSize) {
        // It would never be read; one left from an earlier file is of no use either.
        QFile::remove(FIndexFile);
        return;
    }
    QDir().mkpath(QFileInfo(FIndexFile).absolutePath());
    QSaveFile out(FIndexFile);
    // It holds the companies' connection strings: for the user's eyes only, whatever the folder allows.
    if (out.open(QIODevice::WriteOnly) &&
        out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) && out.write(bytes) >= 0)
        out.commit();
}

bool ReadIndexedOrInPieces(TIndexedReading& indexed, TCatalogueOut out,
                           const std::shared_ptr<TTextStore>& store, const std::function<void()>& clear) {
    if (indexed.Read(out, store))
        return true;
    clear();
    store->Marks.clear();
    store->Indexed.reset();
    TCatalogueReader reader(out, store);
    if (!reader.Read())
        return false;
    indexed.Save(reader, *store);
    return true;
}
