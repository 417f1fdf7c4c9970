#include "CatalogueIndex.h"

#include <QCryptographicHash>
#include <QDataStream>
#include <QIODevice>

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
