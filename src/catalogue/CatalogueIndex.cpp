#include "CatalogueIndex.h"

#include "CatalogueReader.h"
#include "CatalogueStore.h"

#include <QDataStream>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QIODevice>
#include <QSaveFile>
#include <QtEndian>

#include <cstring>
#include <zlib.h>

namespace {

const QByteArray Magic = QByteArrayLiteral("Orvelan catalogue index\n");
constexpr qint32 FormatVersion = 6;
constexpr QDataStream::Version StreamVersion = QDataStream::Qt_6_4;
// Checks against damage, not against intent: whoever can write the index can write the settings beside it.
// CRC-32 is what such a check needs, and a start checks megabytes of names with it at 100,000 companies.
constexpr qsizetype CheckSize = 4;
constexpr qsizetype SealedAt = 28; // Magic.size() + CheckSize: where the sealed part starts in the file
constexpr qsizetype TableAlignment = 8;

// The file: the magic line, the check of the sealed part, the sealed part, then the records. The sealed part
// is its size, the size of its fields, the fields (the file it was made from, the marks, the counts), then,
// from a place in the file that is a multiple of eight, three tables: one offset per company and one past the
// last, each shown company's place among all, and the names shown (each a count of bytes and the name in
// UTF-8). The tables are used where they lie. Each record is a stream of its own after a check of it, so that
// one is decoded without the others.
void Prepare(QDataStream& stream) {
    stream.setVersion(StreamVersion);
    stream.setByteOrder(QDataStream::LittleEndian);
}

QByteArray Check(QByteArrayView bytes) {
    uLong crc = crc32(0L, Z_NULL, 0);
    // zlib takes at most 4 GiB at a time; an index is far smaller (MaxFileSize).
    crc = crc32(crc, reinterpret_cast<const Bytef*>(bytes.data()), uInt(bytes.size()));
    const quint32 le = qToLittleEndian(quint32(crc));
    return QByteArray(reinterpret_cast<const char*>(&le), sizeof le);
}

template <class T> void AppendRaw(QByteArray& to, T value) {
    const T le = qToLittleEndian(value);
    to.append(reinterpret_cast<const char*>(&le), sizeof le);
}

qsizetype TablesAt(qsizetype fieldsEnd) {
    return (fieldsEnd + TableAlignment - 1) / TableAlignment * TableAlignment;
}

// Where each company's template lies, found as the reading found it: the first company of that name, which is
// the company itself when it names itself (then it has none, -1); -2 for a name no company before it has,
// which no reading writes.
std::vector<qint32> TemplatePlaces(const std::vector<TCatalogueIndex::TCompany>& companies) {
    QHash<QString, qint32> first;
    std::vector<qint32> places;
    places.reserve(companies.size());
    for (qsizetype i = 0; i < qsizetype(companies.size()); ++i) {
        const TCatalogueIndex::TCompany& c = companies[size_t(i)];
        first.insert(lnNameKey(c.Name), qint32(first.value(lnNameKey(c.Name), qint32(i))));
        qint32 templateAt = -1;
        if (!c.Template.isEmpty()) {
            templateAt = first.value(lnNameKey(c.Template), -2);
            if (templateAt == i)
                templateAt = -1;
        }
        places.push_back(templateAt);
    }
    return places;
}

} // namespace

QByteArray TCatalogueIndex::Save() const {
    static_assert(SealedAt == 24 + CheckSize, "the magic line is 24 bytes");
    const std::vector<qint32> templates = TemplatePlaces(Companies);
    QByteArray records, offsets, names, visible;
    qint64 shown = 0;
    for (qsizetype i = 0; i < qsizetype(Companies.size()); ++i) {
        const TCompany& c = Companies[size_t(i)];
        const qint32 templateAt = templates[size_t(i)];
        if (!c.Hidden) {
            const QByteArray name = c.Name.toUtf8();
            AppendRaw(names, quint32(name.size()));
            names += name;
            AppendRaw(visible, qint32(i));
            ++shown;
        }
        AppendRaw(offsets, qint64(records.size()));
        QByteArray record;
        {
            QDataStream out(&record, QIODevice::WriteOnly);
            Prepare(out);
            out << c.Name << c.UDL << c.Template << templateAt << c.Begin << c.Bound << c.Underivable
                << c.Hidden << c.Groups;
        }
        records += Check(record) + record;
    }
    AppendRaw(offsets, qint64(records.size()));

    QByteArray fields;
    {
        QDataStream out(&fields, QIODevice::WriteOnly);
        Prepare(out);
        out << FormatVersion << Catalogue << Device << Number << Size << Modified << Changed << Head << SSO;
        out << static_cast<qint64>(Marks.size());
        for (const auto& [raw, decoded] : Marks)
            out << raw << decoded;
        out << static_cast<qint64>(Companies.size()) << shown << static_cast<qint64>(names.size());
    }
    QByteArray sealed;
    AppendRaw(sealed, qint64(fields.size()));
    sealed += fields;
    const qsizetype fieldsEnd = SealedAt + 8 + sealed.size();
    sealed += QByteArray(TablesAt(fieldsEnd) - fieldsEnd, '\0');
    sealed += offsets + visible + names;
    QByteArray payload;
    AppendRaw(payload, qint64(sealed.size()));
    return Sealed(payload + sealed + records);
}

QByteArray TCatalogueIndex::Sealed(const QByteArray& payload) {
    const qint64 sealedSize = payload.size() < 8 ? -1 : qFromLittleEndian<qint64>(payload.constData());
    const qsizetype sealed =
        sealedSize >= 0 && sealedSize <= payload.size() - 8 ? 8 + sealedSize : payload.size();
    return Magic + Check(QByteArrayView(payload).first(sealed)) + payload;
}

std::optional<TCatalogueIndex> TCatalogueIndex::Load(const QByteArray& bytes) {
    const std::shared_ptr<TIndexedCatalogue> opened = TIndexedCatalogue::Open(bytes);
    if (!opened)
        return std::nullopt;
    TCatalogueIndex index = opened->File();
    std::vector<qint32> templates;
    for (int at = 0;; ++at) {
        std::optional<std::pair<TCompany, int>> record = opened->Record(at);
        if (!record)
            break;
        index.Companies.push_back(std::move(record->first));
        templates.push_back(record->second);
    }
    // Every record must be readable, each template where its name says, and the names must be those of the
    // records that are not hidden.
    if (qint64(index.Companies.size()) != opened->RecordCount() ||
        TemplatePlaces(index.Companies) != templates)
        return std::nullopt;
    int shown = 0;
    for (const TCompany& c : index.Companies)
        if (!c.Hidden && (shown >= opened->Names().Count() || opened->Names().At(shown++) != c.Name))
            return std::nullopt;
    if (shown != opened->Names().Count())
        return std::nullopt;
    return index;
}

// --- an index used in place -----------------------------------------------------------------------

struct TIndexedCatalogue::TRecords {
    // What comes before the records (the whole index when it was given in memory), and the index file kept
    // open when it was not: a start reads only that part, and a record when its company is made.
    QByteArray Head;
    std::unique_ptr<QFile> File;
    qint64 Size = 0;         // of the index
    qsizetype OffsetsAt = 0; // in Head: one offset for each company and one past the last, from Records on
    qsizetype VisibleAt = 0; // in Head: each shown company's place among all
    qsizetype NamesAt = 0;   // in Head: the names shown
    qint64 Records = 0;      // where the records start
    qint64 Count = 0;        // of companies

    qint64 Offset(qint64 at) const {
        return qFromLittleEndian<qint64>(Head.constData() + OffsetsAt + at * 8);
    }

    QByteArray Read(qint64 pos, qint64 length) const {
        if (!File)
            return Head.mid(pos, length);
        QByteArray bytes;
        if (File->seek(pos))
            bytes = File->read(length);
        return bytes;
    }

    std::optional<std::pair<TCatalogueIndex::TCompany, int>> Record(qint64 at) const {
        if (at < 0 || at >= Count)
            return std::nullopt;
        const qint64 from = Offset(at), to = Offset(at + 1);
        if (from < 0 || to < from + CheckSize || Records + to > Size)
            return std::nullopt;
        const QByteArray checked = Read(Records + from, to - from);
        if (checked.size() != to - from)
            return std::nullopt;
        const QByteArray record = checked.sliced(CheckSize);
        if (Check(record) != checked.first(CheckSize))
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

// The names the lists show, read where they lie in the index.
class TIndexedCatalogue::TNames : public TCompanyNames {
public:
    explicit TNames(std::shared_ptr<const TRecords> records) : FRecords(std::move(records)) {}

    int Count() const override { return int(FStarts.size()); }
    QString At(int at) const override {
        const auto [bytes, p] = Bytes(at);
        return QString::fromUtf8(p, bytes);
    }
    int FindExact(const QString& name) const override {
        const QByteArray utf8 = name.toUtf8();
        for (int at = 0; at < Count(); ++at) {
            const auto [bytes, p] = Bytes(at);
            if (bytes == utf8.size() && std::memcmp(utf8.constData(), p, size_t(bytes)) == 0)
                return at;
        }
        return -1;
    }

    // Where each of count names starts in size bytes at names; false when they do not fill them exactly.
    bool Walk(const char* names, qsizetype size, qint64 count) {
        FStarts.reserve(size_t(count));
        qsizetype at = 0;
        for (qint64 v = 0; v < count; ++v) {
            if (size - at < 4)
                return false;
            const quint32 bytes = qFromLittleEndian<quint32>(names + at);
            if (bytes == 0 || bytes > quint64(size - at - 4))
                return false;
            FStarts.push_back(quint32(at));
            at += 4 + qsizetype(bytes);
        }
        return at == size;
    }

private:
    std::pair<qsizetype, const char*> Bytes(int at) const {
        const char* p = FRecords->Head.constData() + FRecords->NamesAt + FStarts.at(size_t(at));
        return {qsizetype(qFromLittleEndian<quint32>(p)), p + 4};
    }

    std::shared_ptr<const TRecords> FRecords;
    std::vector<quint32> FStarts; // of each name, from the first
};

std::shared_ptr<TIndexedCatalogue> TIndexedCatalogue::Open(QByteArray bytes) {
    auto records = std::make_shared<TRecords>();
    records->Size = bytes.size();
    records->Head = std::move(bytes);
    return Open(std::move(records));
}

std::shared_ptr<TIndexedCatalogue> TIndexedCatalogue::Open(std::unique_ptr<QFile> file) {
    // What comes before the records: the magic line, the check and the sealed part, whose size it gives.
    QByteArray head = file->read(SealedAt + 8);
    if (head.size() != SealedAt + 8)
        return nullptr;
    const qint64 sealedSize = qFromLittleEndian<qint64>(head.constData() + SealedAt);
    if (sealedSize < 0 || sealedSize > file->size() - head.size())
        return nullptr;
    head.resize(SealedAt + 8 + sealedSize);
    if (file->read(head.data() + SealedAt + 8, sealedSize) != sealedSize)
        return nullptr;
    auto records = std::make_shared<TRecords>();
    records->Size = file->size();
    records->Head = std::move(head);
    records->File = std::move(file);
    return Open(std::move(records));
}

std::shared_ptr<TIndexedCatalogue> TIndexedCatalogue::Open(std::shared_ptr<TRecords> records) {
    // Only the part before the records is checked as a whole; each record carries a check of its own, made
    // when it is decoded, so that opening costs what the start needs.
    const QByteArray& bytes = records->Head;
    if (!bytes.startsWith(Magic) || bytes.size() < SealedAt + 16)
        return nullptr;
    const qint64 sealedSize = qFromLittleEndian<qint64>(bytes.constData() + SealedAt);
    const qint64 fieldsSize = qFromLittleEndian<qint64>(bytes.constData() + SealedAt + 8);
    if (sealedSize < 8 || sealedSize > bytes.size() - SealedAt - 8 || fieldsSize < 0 ||
        fieldsSize > sealedSize - 8)
        return nullptr;
    const qsizetype sealedEnd = SealedAt + 8 + sealedSize;
    if (Check(QByteArrayView(bytes).sliced(SealedAt, sealedEnd - SealedAt)) !=
        QByteArrayView(bytes).sliced(Magic.size(), CheckSize))
        return nullptr;

    auto catalogue = std::make_shared<TIndexedCatalogue>();
    TCatalogueIndex& index = catalogue->FFile;
    const qsizetype fieldsAt = SealedAt + 16;
    QDataStream in(QByteArray::fromRawData(bytes.constData() + fieldsAt, fieldsSize));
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
    const auto namesSize = count(1);
    if (!companies || !shown || !namesSize || *shown > *companies || index.Marks.empty() || index.Size < 0 ||
        in.status() != QDataStream::Ok || !in.atEnd())
        return nullptr;

    // The tables, where they lie.
    records->OffsetsAt = TablesAt(fieldsAt + fieldsSize);
    records->VisibleAt = records->OffsetsAt + (*companies + 1) * 8;
    records->NamesAt = records->VisibleAt + *shown * 4;
    if (records->NamesAt + *namesSize != sealedEnd)
        return nullptr;
    auto names = std::make_shared<TNames>(records);
    if (!names->Walk(bytes.constData() + records->NamesAt, *namesSize, *shown))
        return nullptr;
    catalogue->FVisible.reserve(static_cast<size_t>(*shown));
    for (qint64 v = 0; v < *shown; ++v) {
        const qint32 at = qFromLittleEndian<qint32>(bytes.constData() + records->VisibleAt + v * 4);
        if (at >= *companies || at <= (catalogue->FVisible.empty() ? -1 : catalogue->FVisible.back()))
            return nullptr;
        catalogue->FVisible.push_back(at);
    }
    records->Count = *companies;
    records->Records = sealedEnd;
    if (records->Offset(0) != 0 || records->Records + records->Offset(*companies) != records->Size)
        return nullptr;
    catalogue->FRecords = std::move(records);
    catalogue->FNames = std::move(names);
    return catalogue;
}

qint64 TIndexedCatalogue::RecordCount() const {
    return FRecords->Count;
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
