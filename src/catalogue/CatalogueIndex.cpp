#include "CatalogueIndex.h"

#include "CatalogueReader.h"
#include "CatalogueStore.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QSaveFile>
#include <QtEndian>

#include <cstring>

namespace {

const QByteArray Magic = QByteArrayLiteral("Orvelan catalogue index\n");
constexpr qint32 FormatVersion = 4;
constexpr QDataStream::Version StreamVersion = QDataStream::Qt_6_4;
// Against damage, not against intent: whoever can write the index can write the settings beside it.
constexpr QCryptographicHash::Algorithm Digest = QCryptographicHash::Blake2b_256;
constexpr qsizetype RecordCheckSize = 8; // of a record's digest, kept before it

// The file: the magic line, the digest of the sealed part, the sealed part (its size, then the file it was
// made from, the marks, the counts, the names shown with their places and one offset per company and one
// past the last), then the records the offsets point into, each a stream of its own after a check of it,
// so that one is decoded without the others.
void Prepare(QDataStream& stream) {
    stream.setVersion(StreamVersion);
    stream.setByteOrder(QDataStream::LittleEndian);
}

} // namespace

QByteArray TCatalogueIndex::Save() const {
    // Where each company's template lies, found as the reading found it: the first company of that name,
    // which is the company itself when it names itself (then it has none).
    QHash<QString, qint32> first;
    QByteArray records, offsets, names, visible;
    const auto raw = [](QByteArray& to, auto value) {
        const auto le = qToLittleEndian(value);
        to.append(reinterpret_cast<const char*>(&le), sizeof le);
    };
    qint64 shown = 0;
    for (qsizetype i = 0; i < qsizetype(Companies.size()); ++i) {
        const TCompany& c = Companies[size_t(i)];
        first.insert(lnNameKey(c.Name), qint32(first.value(lnNameKey(c.Name), qint32(i))));
        qint32 templateAt = -1;
        if (!c.Template.isEmpty()) {
            templateAt = first.value(lnNameKey(c.Template), -2); // -2: none, which no reading writes
            if (templateAt == i)
                templateAt = -1;
        }
        if (!c.Hidden) {
            raw(names, quint32(c.Name.size()));
            for (const QChar ch : c.Name)
                raw(names, ch.unicode());
            raw(visible, qint32(i));
            ++shown;
        }
        raw(offsets, qint64(records.size()));
        QByteArray record;
        {
            QDataStream out(&record, QIODevice::WriteOnly);
            Prepare(out);
            out << c.Name << c.UDL << c.Template << templateAt << c.Begin << c.Bound << c.Underivable
                << c.Hidden << c.Groups;
        }
        records += QCryptographicHash::hash(record, Digest).left(RecordCheckSize) + record;
    }
    raw(offsets, qint64(records.size()));

    QByteArray fixed;
    {
        QDataStream out(&fixed, QIODevice::WriteOnly);
        Prepare(out);
        out << FormatVersion << Catalogue << Device << Number << Size << Modified << Changed << Head << SSO;
        out << static_cast<qint64>(Marks.size());
        for (const auto& [raw, decoded] : Marks)
            out << raw << decoded;
        out << static_cast<qint64>(Companies.size()) << shown << names << visible << offsets;
    }
    QByteArray payload;
    raw(payload, qint64(fixed.size()));
    return Sealed(payload + fixed + records);
}

QByteArray TCatalogueIndex::Sealed(const QByteArray& payload) {
    const qint64 fixedSize = payload.size() < 8 ? -1 : qFromLittleEndian<qint64>(payload.constData());
    const qsizetype sealed =
        fixedSize >= 0 && fixedSize <= payload.size() - 8 ? 8 + fixedSize : payload.size();
    return Magic + QCryptographicHash::hash(QByteArrayView(payload).first(sealed), Digest) + payload;
}

std::optional<TCatalogueIndex> TCatalogueIndex::Load(const QByteArray& bytes) {
    const std::shared_ptr<TIndexedCatalogue> opened = TIndexedCatalogue::Open(bytes);
    if (!opened)
        return std::nullopt;
    TCatalogueIndex index = opened->File();
    for (int at = 0;; ++at) {
        std::optional<std::pair<TCompany, int>> record = opened->Record(at);
        if (!record)
            break;
        index.Companies.push_back(std::move(record->first));
    }
    // Every record must be readable, and the names must be those of the records that are not hidden.
    QStringList names;
    for (const TCompany& c : index.Companies)
        if (!c.Hidden)
            names << c.Name;
    if (qint64(index.Companies.size()) != opened->Count() || names != opened->Names())
        return std::nullopt;
    return index;
}

// --- an index used in place -----------------------------------------------------------------------

struct TIndexedCatalogue::TRecords {
    // The whole index in memory, or the index file kept open: a start reads only what comes before the
    // records, and a record when its company is made.
    QByteArray Bytes;
    std::unique_ptr<QFile> File;
    qint64 Size = 0;    // of the index
    QByteArray Offsets; // one for each company and one past the last, from Records on
    qint64 Records = 0; // where the records start
    qint64 Count = 0;   // of companies

    qint64 Offset(qint64 at) const { return qFromLittleEndian<qint64>(Offsets.constData() + at * 8); }

    QByteArray Read(qint64 pos, qint64 length) const {
        if (!File)
            return Bytes.mid(pos, length);
        QByteArray bytes;
        if (File->seek(pos))
            bytes = File->read(length);
        return bytes;
    }

    std::optional<std::pair<TCatalogueIndex::TCompany, int>> Record(qint64 at) const {
        if (at < 0 || at >= Count)
            return std::nullopt;
        const qint64 from = Offset(at), to = Offset(at + 1);
        if (from < 0 || to < from + RecordCheckSize || Records + to > Size)
            return std::nullopt;
        const QByteArray checked = Read(Records + from, to - from);
        if (checked.size() != to - from)
            return std::nullopt;
        const QByteArray record = checked.sliced(RecordCheckSize);
        if (QCryptographicHash::hash(record, Digest).left(RecordCheckSize) != checked.first(RecordCheckSize))
            return std::nullopt;
        QDataStream in(record);
        Prepare(in);
        TCatalogueIndex::TCompany c;
        qint32 templateAt = -1;
        in >> c.Name >> c.UDL >> c.Template >> templateAt >> c.Begin >> c.Bound >> c.Underivable >>
            c.Hidden >> c.Groups;
        if (in.status() != QDataStream::Ok || !in.atEnd() || c.Name.isEmpty() || c.Begin < 0 ||
            c.Bound <= c.Begin || templateAt < -1 || templateAt >= at ||
            (templateAt >= 0) == c.Template.isEmpty())
            return std::nullopt;
        return std::make_pair(std::move(c), int(templateAt));
    }
};

std::shared_ptr<TIndexedCatalogue> TIndexedCatalogue::Open(QByteArray bytes) {
    auto records = std::make_shared<TRecords>();
    records->Size = bytes.size();
    records->Bytes = bytes;
    return Open(bytes, std::move(records));
}

std::shared_ptr<TIndexedCatalogue> TIndexedCatalogue::Open(std::unique_ptr<QFile> file) {
    // What comes before the records: the magic line, the digest and the sealed part, whose size it gives.
    const qsizetype start = Magic.size() + QCryptographicHash::hashLength(Digest);
    QByteArray head = file->read(start + 8);
    if (head.size() != start + 8)
        return nullptr;
    const qint64 fixedSize = qFromLittleEndian<qint64>(head.constData() + start);
    if (fixedSize < 0 || fixedSize > file->size() - head.size())
        return nullptr;
    head += file->read(fixedSize);
    auto records = std::make_shared<TRecords>();
    records->Size = file->size();
    records->File = std::move(file);
    return Open(head, std::move(records));
}

std::shared_ptr<TIndexedCatalogue> TIndexedCatalogue::Open(const QByteArray& bytes,
                                                           std::shared_ptr<TRecords> records) {
    // Only the fixed part is sealed as a whole; each record carries a check of its own, made when it is
    // decoded, so that opening costs what the start needs.
    const qsizetype digestSize = QCryptographicHash::hashLength(Digest);
    const qsizetype start = Magic.size() + digestSize;
    if (!bytes.startsWith(Magic) || bytes.size() < start + 8)
        return nullptr;
    const qint64 fixedSize = qFromLittleEndian<qint64>(bytes.constData() + start);
    if (fixedSize < 0 || fixedSize > bytes.size() - start - 8)
        return nullptr;
    const QByteArrayView sealed = QByteArrayView(bytes).sliced(start, 8 + fixedSize);
    if (QCryptographicHash::hash(sealed, Digest) != QByteArrayView(bytes).sliced(Magic.size(), digestSize))
        return nullptr;

    auto catalogue = std::make_shared<TIndexedCatalogue>();
    TCatalogueIndex& index = catalogue->FFile;
    QDataStream in(QByteArray::fromRawData(sealed.data() + 8, fixedSize));
    Prepare(in);
    qint32 version = 0;
    in >> version;
    if (version != FormatVersion)
        return nullptr;
    in >> index.Catalogue >> index.Device >> index.Number >> index.Size >> index.Modified >> index.Changed >>
        index.Head >> index.SSO;
    // Counts are checked against what is left, so that a count alone cannot ask for much memory.
    const auto count = [&](qint64 smallestItem) -> std::optional<qint64> {
        qint64 n = -1;
        in >> n;
        if (in.status() != QDataStream::Ok || n < 0 || n > (records->Size / smallestItem))
            return std::nullopt;
        return n;
    };
    const auto marks = count(16);
    if (!marks)
        return nullptr;
    index.Marks.reserve(static_cast<size_t>(*marks));
    for (qint64 i = 0; i < *marks; ++i) {
        qint64 raw = 0, decoded = 0;
        in >> raw >> decoded;
        const bool ordered =
            index.Marks.empty() || (raw > index.Marks.back().first && decoded > index.Marks.back().second);
        if (raw < 0 || decoded < 0 || raw > index.Size || !ordered)
            return nullptr;
        index.Marks.emplace_back(raw, decoded);
    }
    const auto companies = count(8);
    const auto shown = count(8);
    QByteArray names, visible;
    in >> names >> visible >> records->Offsets;
    if (!companies || !shown || *shown > *companies || index.Marks.empty() || index.Size < 0 ||
        in.status() != QDataStream::Ok || !in.atEnd() || visible.size() != *shown * 4 ||
        records->Offsets.size() != (*companies + 1) * 8)
        return nullptr;

    // The names: each a count of UTF-16 units and the units.
    catalogue->FNames.reserve(*shown);
    catalogue->FVisible.reserve(static_cast<size_t>(*shown));
    const char* p = names.constData();
    const char* const end = p + names.size();
    for (qint64 v = 0; v < *shown; ++v) {
        if (end - p < 4)
            return nullptr;
        const quint32 units = qFromLittleEndian<quint32>(p);
        p += 4;
        const qint32 at = qFromLittleEndian<qint32>(visible.constData() + v * 4);
        if (units == 0 || units > quint64(end - p) / 2 || at >= *companies ||
            at <= (catalogue->FVisible.empty() ? -1 : catalogue->FVisible.back()))
            return nullptr;
        QString name(qsizetype(units), Qt::Uninitialized);
        if constexpr (Q_BYTE_ORDER == Q_LITTLE_ENDIAN)
            std::memcpy(name.data(), p, units * 2);
        else
            for (quint32 u = 0; u < units; ++u)
                name[u] = QChar(qFromLittleEndian<quint16>(p + u * 2));
        p += units * 2;
        catalogue->FNames << std::move(name);
        catalogue->FVisible.push_back(at);
    }
    if (p != end)
        return nullptr;
    records->Count = *companies;
    records->Records = start + 8 + fixedSize;
    if (records->Offset(0) != 0 || records->Records + records->Offset(*companies) != records->Size)
        return nullptr;
    catalogue->FRecords = std::move(records);
    return catalogue;
}

qint64 TIndexedCatalogue::Count() const {
    return FRecords->Count;
}

int TIndexedCatalogue::Find(const QString& name) const {
    if (name.isEmpty())
        return -1;
    // No two companies share a name; as the user picks it, it is spelt as the list shows it.
    const qsizetype same = FNames.indexOf(name);
    if (same >= 0)
        return int(same);
    const QString key = lnNameKey(name);
    for (qsizetype v = 0; v < FNames.size(); ++v)
        if (lnNameKey(FNames[v]) == key)
            return int(v);
    return -1;
}

std::optional<std::pair<TCatalogueIndex::TCompany, int>> TIndexedCatalogue::Record(int at) const {
    return FRecords->Record(at);
}

void TIndexedCatalogue::Attach(const std::shared_ptr<TTextStore>& store,
                               const Platform::FileIdentity& identity) {
    store->Head = FFile.Head;
    store->Marks = FFile.Marks;
    store->Indexed = identity;
    FName = store->Name();
    const std::shared_ptr<const TRecords> records = FRecords;
    const QString name = FName;
    FSources = std::make_shared<TCompanySources>(store, [records, name](int at) {
        const auto record = records->Record(at);
        // A template whose copy would fail is never written: the company is built at once then.
        if (!record || (record->second >= 0 && records->Record(record->second)->first.Underivable))
            throw EFileError(QStringLiteral("Datoteka %1 promijenila se nakon čitanja").arg(name));
        TCompanySources::TEntry entry;
        entry.Begin = record->first.Begin;
        entry.Bound = record->first.Bound;
        entry.Underivable = record->first.Underivable;
        entry.Groups = record->first.Groups;
        entry.Template = record->second;
        return entry;
    });
}

TCatalogueIndex::TCompany TIndexedCatalogue::Checked(int at, int* templateAt) const {
    auto record = FRecords->Record(at);
    if (!record)
        throw EFileError(QStringLiteral("Datoteka %1 promijenila se nakon čitanja").arg(FName));
    if (templateAt)
        *templateAt = record->second;
    return std::move(record->first);
}

TlnCompany* TIndexedCatalogue::MakeAt(int at, TlnCompanyList& into) const {
    const TCatalogueIndex::TCompany record = Checked(at, nullptr);
    TlnCompany* c = into.AddCompany(record.Name);
    c->SetUDL(record.UDL);
    c->SetContents(std::make_shared<TCompanySource>(FSources, at));
    return c;
}

TlnCompany* TIndexedCatalogue::Make(int visible, TlnCompanyList& into) const {
    return MakeAt(FVisible.at(size_t(visible)), into);
}

void TIndexedCatalogue::MakeAll(TCatalogueOut out) const {
    out.SSO = FFile.SSO;
    // Each company's place among the records is its place in the list, counted from the first one added.
    const int first = out.Companies.Count();
    out.Companies.Reserve(first + int(FRecords->Count));
    for (int at = 0; at < FRecords->Count; ++at) {
        int templateAt = -1;
        const TCatalogueIndex::TCompany record = Checked(at, &templateAt);
        TlnCompany* c = nullptr;
        try {
            c = out.Companies.AddCompany(record.Name);
        } catch (const ElnException&) { // no reading indexes a file with two companies of one name
            throw EFileError(QStringLiteral("Datoteka %1 promijenila se nakon čitanja").arg(FName));
        }
        if (templateAt >= 0)
            out.Used << out.Companies.GetItem(first + templateAt)->Name();
        c->SetUDL(record.UDL);
        c->SetContents(std::make_shared<TCompanySource>(FSources, at));
        if (record.Hidden)
            out.Hidden << c->Name();
    }
    DropHidden(out.Companies, out.Hidden);
}

// --- reading with an index ------------------------------------------------------------------------

namespace {

bool MadeFrom(const TCatalogueIndex& index, const Platform::FileIdentity& file) {
    return index.Device == file.Device && index.Number == file.Number && index.Size == file.Size &&
           index.Modified == file.Modified && index.Changed == file.Changed;
}

} // namespace

TIndexedReading::TIndexedReading(const QString& catalogue, QString indexFile)
    : FPath(QFileInfo(catalogue).absoluteFilePath()), FIndexFile(std::move(indexFile)) {}

std::shared_ptr<TIndexedCatalogue> TIndexedReading::Read(const std::shared_ptr<TTextStore>& store) {
    if (FIndexFile.isEmpty())
        return nullptr;
    FIdentity = store->Identity();
    if (FIdentity.Size < 0)
        return nullptr;
    auto file = std::make_unique<QFile>(FIndexFile);
    if (!file->open(QIODevice::ReadOnly) || file->size() > TCatalogueIndex::MaxFileSize)
        return nullptr;
    std::shared_ptr<TIndexedCatalogue> index = TIndexedCatalogue::Open(std::move(file));
    if (!index || index->File().Catalogue != FPath || !MadeFrom(index->File(), FIdentity))
        return nullptr;
    index->Attach(store, FIdentity);
    return index;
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
                           const std::shared_ptr<TTextStore>& store, const std::function<void()>& clear,
                           std::shared_ptr<TIndexedCatalogue>& fromIndex) {
    fromIndex = indexed.Read(store);
    if (fromIndex)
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
