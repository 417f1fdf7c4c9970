#include "dmuMain.h"

#include "CatalogueIndex.h"
#include "CatalogueRules.h"
#include "XmlErrorText.h"

#include "dmuSettings.h"
#include "platform.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QSaveFile>
#include <QStringDecoder>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <mutex>
#include <pugixml.hpp>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

EUnknownTemplate::EUnknownTemplate(const QString& company, const QString& templateName)
    : ElnException(
          QStringLiteral("Firma %1 koristi kao predložak nepostojeći firmu %2").arg(company, templateName)) {}

// --- text rules ---------------------------------------------------------------------------------

namespace CatalogueText {

QString Decode(const QByteArray& bytes) {
    QByteArrayView body(bytes);
    QStringDecoder decoder;
    if (body.startsWith("\xEF\xBB\xBF")) {
        decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
        body = body.sliced(3);
    } else if (body.startsWith("\xFF\xFE")) {
        decoder = QStringDecoder(QStringDecoder::Utf16LE, QStringDecoder::Flag::ConvertInitialBom);
        body = body.sliced(2);
    } else if (body.startsWith("\xFE\xFF")) {
        decoder = QStringDecoder(QStringDecoder::Utf16BE, QStringDecoder::Flag::ConvertInitialBom);
        body = body.sliced(2);
    } else {
        decoder =
            QStringDecoder(Platform::EightBitCharset().constData(), QStringDecoder::Flag::ConvertInitialBom);
        if (!decoder.isValid())
            throw EFileError(QStringLiteral("Kodna stranica %1 nije dostupna")
                                 .arg(QString::fromLatin1(Platform::EightBitCharset())));
    }
    const QString raw = decoder(body);

    QString text;
    text.reserve(raw.size() + raw.size() / 32 + 2);
    const QChar* p = raw.constData();
    const QChar* const end = p + raw.size();
    const QChar* run = p; // start of the characters not yet copied
    for (; p != end; ++p) {
        const char16_t c = p->unicode();
        if (c > u'\r')
            continue;
        if (c == u'\0')
            break;
        if (c == u'\n' || c == u'\r') {
            text.append(run, p - run);
            text.append(u"\r\n");
            if (c == u'\r' && p + 1 != end && p[1] == u'\n')
                ++p;
            run = p + 1;
        }
    }
    const qsizetype rest = p - run;
    if (rest > 0) {
        text.append(run, rest);
        text.append(u"\r\n");
    }
    return text;
}

namespace {

// The UTF-8 form of every byte from 0x80 up in the 8-bit code page, taken from the code page's decoder;
// empty when that code page is not a plain single-byte one over ASCII. Opening the decoder is the costly
// part, so all bytes go through it at once; a code page whose characters span several bytes, or that keeps
// state, gives another count of characters, or other ones when the bytes come in the reverse order.
const std::vector<QByteArray>& EightBitTable() {
    static const std::vector<QByteArray> table = [] {
        QByteArray forward, backward;
        for (int b = 1; b < 256; ++b) {
            forward += char(b);
            backward.prepend(char(b));
        }
        QStringDecoder decoder(Platform::EightBitCharset().constData(),
                               QStringDecoder::Flag::ConvertInitialBom);
        if (!decoder.isValid())
            return std::vector<QByteArray>();
        const QString chars = decoder(forward);
        QStringDecoder again(Platform::EightBitCharset().constData(),
                             QStringDecoder::Flag::ConvertInitialBom);
        QString reversed = again(backward);
        std::reverse(reversed.begin(), reversed.end());
        if (chars.size() != 255 || reversed != chars)
            return std::vector<QByteArray>();
        std::vector<QByteArray> t;
        for (int b = 1; b < 256; ++b) {
            const QChar c = chars.at(b - 1);
            if (c.isSurrogate() || (b < 0x80 && c != QChar(b)))
                return std::vector<QByteArray>();
            if (b >= 0x80)
                t.push_back(QString(c).toUtf8());
        }
        return t;
    }();
    return table;
}

} // namespace

struct TUtf8Decoder::TState {
    const std::vector<QByteArray>* Table = nullptr; // the 8-bit code page byte by byte
    QStringDecoder Decoder;                         // otherwise
};

TUtf8Decoder::TUtf8Decoder(QByteArrayView head) : FState(std::make_unique<TState>()) {
    if (head.startsWith("\xEF\xBB\xBF")) {
        FMarkSize = 3;
        FState->Decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::ConvertInitialBom);
    } else if (head.startsWith("\xFF\xFE")) {
        FMarkSize = 2;
        FWide = true;
        FState->Decoder = QStringDecoder(QStringDecoder::Utf16LE, QStringDecoder::Flag::ConvertInitialBom);
    } else if (head.startsWith("\xFE\xFF")) {
        FMarkSize = 2;
        FWide = true;
        FState->Decoder = QStringDecoder(QStringDecoder::Utf16BE, QStringDecoder::Flag::ConvertInitialBom);
    } else if (!EightBitTable().empty()) {
        FState->Table = &EightBitTable();
    } else {
        FState->Decoder =
            QStringDecoder(Platform::EightBitCharset().constData(), QStringDecoder::Flag::ConvertInitialBom);
        if (!FState->Decoder.isValid())
            throw EFileError(QStringLiteral("Kodna stranica %1 nije dostupna")
                                 .arg(QString::fromLatin1(Platform::EightBitCharset())));
    }
}

TUtf8Decoder::~TUtf8Decoder() = default;

bool TUtf8Decoder::RestartsAfterAscii() const {
    // UTF-8 and UTF-16 keep nothing past a whole ASCII character, the byte-by-byte table only a CR.
    return FState->Table || FMarkSize > 0;
}

void TUtf8Decoder::Feed(QByteArrayView bytes, QByteArray& out) {
    if (FEnded || bytes.isEmpty())
        return;
    if (!FState->Table) {
        const QString text = FState->Decoder(bytes);
        Normalise(text, out);
        return;
    }
    const std::vector<QByteArray>& table = *FState->Table;
    const char* p = bytes.data();
    const char* const end = p + bytes.size();
    if (FSkipLf) {
        FSkipLf = false;
        if (*p == '\n')
            ++p;
    }
    const qsizetype startSize = out.size();
    const char* run = p; // start of the bytes not yet copied; CR LF stays in it as it is
    for (; p != end; ++p) {
        // Eight plain bytes at a time: none at or above 0x80, none at or below CR.
        while (end - p >= 8) {
            std::uint64_t w;
            std::memcpy(&w, p, 8);
            constexpr std::uint64_t high = 0x8080808080808080ull;
            if (((w | ((w & ~high) + 0x7272727272727272ull)) & high) != high || (w & high) != 0)
                break;
            p += 8;
        }
        if (p == end)
            break;
        const auto c = static_cast<unsigned char>(*p);
        if (c > '\r' && c < 0x80)
            continue;
        if (c == 0) {
            FEnded = true;
            break;
        }
        if (c >= 0x80) {
            out.append(run, p - run);
            out += table[c - 0x80];
            run = p + 1;
        } else if (c == '\r' && p + 1 != end && p[1] == '\n') {
            ++p;
        } else if (c == '\n' || c == '\r') {
            out.append(run, p - run);
            out += "\r\n";
            FSkipLf = c == '\r' && p + 1 == end;
            run = p + 1;
        }
    }
    out.append(run, p - run);
    // Every line break comes out as CR LF, and nothing else ends that way.
    if (out.size() > startSize)
        FLineOpen = !out.endsWith("\r\n");
    if (FEnded && FLineOpen)
        out += "\r\n";
}

void TUtf8Decoder::Normalise(QStringView text, QByteArray& out) {
    QString lines;
    lines.reserve(text.size() + text.size() / 32 + 2);
    const QChar* p = text.data();
    const QChar* const end = p + text.size();
    if (FSkipLf && p != end) {
        FSkipLf = false;
        if (*p == u'\n')
            ++p;
    }
    qsizetype lineStart = -1;
    const QChar* run = p;
    for (; p != end; ++p) {
        const char16_t c = p->unicode();
        if (c > u'\r')
            continue;
        if (c == u'\0') {
            FEnded = true;
            break;
        }
        if (c == u'\n' || c == u'\r') {
            lines.append(run, p - run);
            lines.append(u"\r\n");
            if (c == u'\r') {
                if (p + 1 == end)
                    FSkipLf = true;
                else if (p[1] == u'\n')
                    ++p;
            }
            run = p + 1;
            lineStart = lines.size();
        }
    }
    lines.append(run, p - run);
    FLineOpen = lineStart >= 0 ? lines.size() > lineStart : FLineOpen || !lines.isEmpty();
    if (FEnded && FLineOpen)
        lines.append(u"\r\n");
    out += lines.toUtf8();
}

void TUtf8Decoder::Finish(QByteArray& out) {
    if (!FEnded && FLineOpen)
        out += "\r\n";
    FEnded = true;
}

QByteArray DecodeToUtf8(const QByteArray& bytes) {
    TUtf8Decoder decoder(bytes);
    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 16 + 2);
    decoder.Feed(QByteArrayView(bytes).sliced(decoder.MarkSize()), out);
    decoder.Finish(out);
    return out;
}

QString Unquote(const QString& value) {
    if (!value.startsWith(QLatin1Char('\'')))
        return value;
    QString out;
    const qsizetype n = value.size();
    for (qsizetype i = 1; i < n; ++i) {
        if (value[i] != QLatin1Char('\'')) {
            out += value[i];
            continue;
        }
        if (i + 1 < n && value[i + 1] == QLatin1Char('\'')) {
            out += QLatin1Char('\'');
            ++i;
            continue;
        }
        // The closing apostrophe.
        if (out.isEmpty() && i + 1 < n)
            return value;
        return out;
    }
    if (!value.endsWith(QLatin1Char('\'')))
        return value;
    return out.size() == 2 ? QString() : out;
}

bool ReadBoolean(const QString& value) {
    if (value.isEmpty())
        return true;
    // A few ASCII digits alone read as a number in every locale (many might not fit a double).
    if (value.size() <= 15 &&
        std::all_of(value.begin(), value.end(), [](QChar c) { return c >= u'0' && c <= u'9'; }))
        return std::any_of(value.begin(), value.end(), [](QChar c) { return c != u'0'; });
    bool isNumber = false;
    const double number = QLocale::system().toDouble(value, &isNumber);
    if (isNumber)
        return number != 0;
    if (value.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    return false;
}

} // namespace CatalogueText

// --- XML access ---------------------------------------------------------------------------------

using CatalogueRules::AsciiLower;
using CatalogueRules::Attribute;
using CatalogueRules::ChildValue;
using CatalogueRules::ElementValue;
using CatalogueRules::LastChild;
using CatalogueRules::NameIs;
using CatalogueRules::ParseFlags;

namespace {

void ReadApplication(TlnGroup* group, const pugi::xml_node& element) {
    const QString name = ChildValue(element, "name");
    if (name.isEmpty())
        return;
    TlnApplication* a = group->Applications().AddApplication(name);
    a->SetParameters(ChildValue(element, "parameters"));
    a->SetFileName(ChildValue(element, "aplikacija"));
    if (const pugi::xml_node rsync = LastChild(element, "rsync"))
        a->SetRSyncRemoteDirectory(ChildValue(rsync, "remotedirectory"));
}

void ReadGroup(TlnCompany* company, const pugi::xml_node& element) {
    const QString name = ChildValue(element, "grupa");
    if (name.isEmpty())
        return;
    TlnGroup* g = company->Groups().FindOrAddGroup(name);
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && NameIs(child.name(), "application", false))
            ReadApplication(g, child);
}

// --- parsing ------------------------------------------------------------------------------------

// White space alone between elements never gives a value, so the pieces leave it out of the tree.
constexpr unsigned PieceFlags = ParseFlags & ~pugi::parse_ws_pcdata;

QString PositionMessage(const QByteArray& utf8, ptrdiff_t offset, const QString& source,
                        const QString& what) {
    offset = std::clamp<ptrdiff_t>(offset, 0, utf8.size());
    qsizetype line = 1, column = 1;
    for (ptrdiff_t i = 0; i < offset; ++i) {
        const auto c = static_cast<unsigned char>(utf8.constData()[i]);
        if (c == '\n') {
            ++line;
            column = 1;
        } else if ((c & 0xC0) != 0x80 && c != '\r') {
            ++column;
        }
    }
    return QStringLiteral("%1:%2:%3: %4").arg(source, QString::number(line), QString::number(column), what);
}

bool IsXmlSpace(const char* s) {
    for (; *s; ++s)
        if (*s != ' ' && *s != '\t' && *s != '\r' && *s != '\n')
            return false;
    return true;
}

// The document element, or a null node for a document without one. Text other than white space before it
// is an error (its offset goes to textOffset); what follows the document element is not looked at.
pugi::xml_node DocumentElement(const pugi::xml_document& doc, ptrdiff_t& textOffset) {
    textOffset = -1;
    for (pugi::xml_node n = doc.first_child(); n; n = n.next_sibling()) {
        if (n.type() == pugi::node_element)
            return n;
        if ((n.type() == pugi::node_pcdata || n.type() == pugi::node_cdata) && !IsXmlSpace(n.value())) {
            textOffset = n.offset_debug() + static_cast<ptrdiff_t>(std::strspn(n.value(), " \t\r\n"));
            return {};
        }
    }
    return {};
}

bool ParsesWithClosedRoot(pugi::xml_document& doc, const QByteArray& utf8, ptrdiff_t length) {
    doc.reset();
    return length > 0 &&
           doc.load_buffer(utf8.constData(), static_cast<size_t>(length), ParseFlags, pugi::encoding_utf8) &&
           doc.find_child([](const pugi::xml_node& n) { return n.type() == pugi::node_element; });
}

} // namespace

namespace {
// The companies marked hidden leave the list once the whole catalogue has been read.
void DropHidden(TlnCompanyList& companies, const QStringList& hidden) {
    companies.DeleteCompanies(hidden);
}
} // namespace

// --- reading in pieces ----------------------------------------------------------------------------

// The raw bytes of a catalogue: held in memory, or in a file kept open so that a file put in its place
// (the fetch writes a new file and renames it) leaves the one that was read alone.
class TTextStore {
public:
    TTextStore(QByteArray bytes, QString name)
        : FBytes(std::move(bytes)), FSize(FBytes.size()), FName(name) {}
    TTextStore(std::unique_ptr<QFile> file, QString name)
        : FFile(std::move(file)), FSize(FFile->size()), FName(name) {}

    qint64 Size() const { return FSize; }
    const QString& Name() const { return FName; }
    // Of the open file; none for bytes held in memory.
    Platform::FileIdentity Identity() const {
        return FFile ? Platform::IdentityOf(FFile->handle()) : Platform::FileIdentity();
    }

    QByteArray Read(qint64 pos, qint64 length) const {
        QByteArray bytes;
        ReadInto(pos, length, bytes);
        return bytes;
    }

    // Appends up to length bytes from pos to out.
    void ReadInto(qint64 pos, qint64 length, QByteArray& out) const {
        length = std::clamp<qint64>(length, 0, FSize - pos);
        if (!FFile) {
            out.append(QByteArrayView(FBytes).sliced(pos, length));
            return;
        }
        const qsizetype had = out.size();
        out.resize(had + length);
        qint64 got = -1;
        if (FFile->seek(pos))
            got = FFile->read(out.data() + had, length);
        if (got < 0 || FFile->error() != QFileDevice::NoError)
            throw EFileError(QStringLiteral("Datoteka %1 ne može se pročitati: %2")
                                 .arg(FFile->fileName(), FFile->errorString()));
        out.resize(had + got);
    }

    // Where decoding can start afresh: raw and decoded offsets of the places the reading cut the text, in
    // order.
    std::vector<std::pair<qint64, qint64>> Marks;
    QByteArray Head; // the first bytes, which pick the encoding
    // When the companies came from an index: the file as the index knew it.
    std::optional<Platform::FileIdentity> Indexed;

    // The decoded text from begin to end, or less when the bytes have changed since.
    QByteArray Text(qint64 begin, qint64 end) const {
        auto mark =
            std::upper_bound(Marks.begin(), Marks.end(), begin,
                             [](qint64 b, const std::pair<qint64, qint64>& m) { return b < m.second; });
        if (mark != Marks.begin())
            --mark;
        CatalogueText::TUtf8Decoder decoder(Head);
        QByteArray out;
        const qint64 wanted = end - mark->second;
        qint64 pos = mark->first;
        while (out.size() < wanted && !decoder.Ended()) {
            const QByteArray piece = Read(pos, std::max<qint64>(wanted - out.size(), 4096));
            if (piece.isEmpty()) {
                decoder.Finish(out);
                break;
            }
            decoder.Feed(piece, out);
            pos += piece.size();
            if (pos >= FSize)
                decoder.Finish(out);
        }
        return out.mid(begin - mark->second, end - begin);
    }

private:
    std::unique_ptr<QFile> FFile;
    QByteArray FBytes;
    qint64 FSize;
    QString FName;
};

namespace {

// Tells a changed text apart. It runs over the whole catalogue at start-up; with a seed other than 0, Qt
// uses its AES-based hash where the processor has it, five times faster here than with seed 0. The values
// are only compared within one process.
size_t TextHash(QByteArrayView text) {
    return qHash(text, 1);
}

// Where the element of each company of one reading lies in the catalogue text, and which company it starts
// from: everything needed to build any company's groups later as reading it at once would have. A company
// that starts from a template gets the template's contents as they stand after the template's own element,
// so a chain of templates is walked from its start, each element parsed once; the contents reached last are
// kept, so that the companies of a chain built in file order each add only their own element.
class TCompanySources {
public:
    struct TEntry {
        qint64 Begin = 0; // decoded offsets: the element starts at Begin and ends at or before Bound
        qint64 Bound = 0;
        // Of the element's text as read. A company that came from an index has none until it is first
        // built: the text is then taken as read while the file is still the one the index was made from.
        mutable std::optional<size_t> Hash;
        int Template = -1; // the entry of the company it names as its template
        // Whether the element has groups of its own; without them a company's contents are its template's.
        bool Groups = true;
        // An application whose remote directory cannot be derived: copying this company fails.
        bool Underivable = false;
        // The last entry of the chain up to this one that has groups of its own, or -1.
        int Base = -1;
    };

    explicit TCompanySources(std::shared_ptr<const TTextStore> store) : FStore(std::move(store)) {}

    int Add(TEntry entry) {
        const int index = static_cast<int>(FEntries.size());
        entry.Base = entry.Groups ? index : entry.Template >= 0 ? FEntries[entry.Template].Base : -1;
        FEntries.push_back(entry);
        return index;
    }
    const TEntry& At(int index) const { return FEntries[index]; }
    TEntry& At(int index) { return FEntries[index]; }

    // Adds the groups of entry index to company, whose group list is empty.
    void Fill(int index, TlnCompany& company) const {
        const TEntry& entry = FEntries[index];
        // What it takes from its template: the contents up to the last element of the chain with groups.
        const int from = entry.Groups ? Before(index) : entry.Base;
        if (from >= 0) {
            BuildUpTo(from);
            const QString udl = company.UDL();
            company.CopyFrom(&FBuilt);
            company.SetUDL(udl);
        }
        if (entry.Groups)
            AddOwnGroups(index, company);
    }

private:
    // The entry whose contents a company with groups of its own starts from, or -1.
    int Before(int index) const {
        const int t = FEntries[index].Template;
        return t >= 0 ? FEntries[t].Base : -1;
    }

    // Makes FBuilt hold the contents of entry target, starting from what it holds when that lies on the way.
    void BuildUpTo(int target) const {
        std::vector<int> chain;
        int at = target;
        for (; at >= 0 && at != FBuiltIndex; at = Before(at))
            chain.push_back(at);
        if (chain.empty())
            return;
        FBuiltIndex = -1; // until it is whole again
        if (at < 0)
            FBuilt.Groups().Clear();
        for (auto it = chain.rbegin(); it != chain.rend(); ++it)
            AddOwnGroups(*it, FBuilt);
        FBuiltIndex = target;
    }

    void AddOwnGroups(int index, TlnCompany& company) const {
        const TEntry& entry = FEntries[index];
        QByteArray text = FStore->Text(entry.Begin, entry.Bound);
        const bool whole = text.size() == entry.Bound - entry.Begin;
        if (whole && !entry.Hash && FStore->Indexed && FStore->Identity() == *FStore->Indexed)
            entry.Hash = TextHash(text);
        pugi::xml_document doc;
        pugi::xml_node element;
        if (whole && entry.Hash && TextHash(text) == *entry.Hash) {
            doc.load_buffer_inplace(text.data(), static_cast<size_t>(text.size()), PieceFlags,
                                    pugi::encoding_utf8);
            element = doc.find_child([](const pugi::xml_node& n) { return n.type() == pugi::node_element; });
        }
        if (!element)
            throw EFileError(QStringLiteral("Datoteka %1 promijenila se nakon čitanja").arg(FStore->Name()));
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
            if (child.type() == pugi::node_element && NameIs(child.name(), "group", false))
                ReadGroup(&company, child);
    }

    std::shared_ptr<const TTextStore> FStore;
    std::vector<TEntry> FEntries;
    // The contents of entry FBuiltIndex, its own applications as read; -1: none.
    mutable TlnCompany FBuilt;
    mutable int FBuiltIndex = -1;
};

// One company's contents: its entry among the sources of its reading.
class TCompanySource : public TlnCompanyContents {
public:
    TCompanySource(std::shared_ptr<const TCompanySources> sources, int index)
        : FSources(std::move(sources)), FIndex(index) {}
    void Fill(TlnCompany& company) const override { FSources->Fill(FIndex, company); }

private:
    std::shared_ptr<const TCompanySources> FSources;
    int FIndex;
};

bool AnyUnderivable(const TlnCompany& company) {
    for (const TlnGroup* g : company.Groups())
        for (const TlnApplication* a : g->Applications()) {
            try {
                a->RSyncRemoteDirectory();
            } catch (const EListError&) {
                return true;
            }
        }
    return false;
}

// The text of an element that holds character data alone; null otherwise.
const char* RawValue(const pugi::xml_node& element) {
    const pugi::xml_node only = element.first_child();
    if (!only || only.type() != pugi::node_pcdata || only.next_sibling())
        return nullptr;
    return only.value();
}

bool IsAsciiSpace(unsigned char c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// Plain: ASCII only, something besides white space, no leading apostrophe. Such a value is used as it is.
bool IsPlain(const char* s) {
    if (!s || *s == '\'')
        return false;
    bool visible = false;
    for (; *s; ++s) {
        const auto c = static_cast<unsigned char>(*s);
        if (c >= 0x80)
            return false;
        visible = visible || !IsAsciiSpace(c);
    }
    return visible;
}

QString ValueOf(const pugi::xml_node& element) {
    return element ? CatalogueText::Unquote(ElementValue(element)) : QString();
}

// FNV-1a over bytes, ASCII letters lowered as they go.
size_t KeyHash(const char* s, qsizetype n, bool lower) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (qsizetype i = 0; i < n; ++i) {
        h ^= static_cast<unsigned char>(lower ? AsciiLower(s[i]) : s[i]);
        h *= 0x100000001b3ull;
    }
    return static_cast<size_t>(h);
}

// The hash of a name's comparison key; false for an empty name.
bool NameKeyHash(const pugi::xml_node& element, size_t& hash) {
    if (!element)
        return false;
    // A plain value is its own key with ASCII letters lowered.
    if (const char* raw = RawValue(element); raw && *raw != '\'') {
        std::uint64_t h = 0xcbf29ce484222325ull;
        bool visible = false;
        const char* s = raw;
        for (; *s; ++s) {
            const auto c = static_cast<unsigned char>(*s);
            if (c >= 0x80)
                break;
            visible = visible || !IsAsciiSpace(c);
            h ^= static_cast<unsigned char>(AsciiLower(*s));
            h *= 0x100000001b3ull;
        }
        if (!*s && visible) {
            hash = static_cast<size_t>(h);
            return true;
        }
    }
    const QString name = ValueOf(element);
    if (name.isEmpty())
        return false;
    const QByteArray key = lnNameKey(name).toUtf8();
    hash = KeyHash(key.constData(), key.size(), false);
    return true;
}

// Whether the remote directory of an application element can be had: stored, or derived from its file.
bool Derivable(const pugi::xml_node& file, const pugi::xml_node& rsync) {
    const pugi::xml_node remote = rsync ? LastChild(rsync, "remotedirectory") : pugi::xml_node();
    if (remote && IsPlain(RawValue(remote)))
        return true;
    if (file) {
        // A visible ASCII character other than these stands in a piece that is not "..", whatever else the
        // value holds; a leading apostrophe would make it a quoted string.
        if (const char* raw = RawValue(file); raw && *raw != '\'')
            for (const char* s = raw; *s; ++s)
                if (*s > ' ' && *s < 0x7F && *s != '.' && *s != '\\' && *s != '"')
                    return true;
    }
    TlnApplication a;
    a.SetFileName(ValueOf(file));
    a.SetRSyncRemoteDirectory(ValueOf(remote));
    try {
        a.RSyncRemoteDirectory();
    } catch (const EListError&) {
        return false;
    }
    return true;
}

} // namespace

// Reads the catalogue text piece by piece: each piece is parsed on its own, inside an element named like
// the document element, so the parser sees what it would see in the whole text. Companies keep where
// their element lies and build their groups when first asked. Anything out of the ordinary (any parse
// fault, a catalogue error) sends the caller back to reading the whole text at once, which reports it.
// Where a reading puts what it finds.
struct TCatalogueOut {
    TlnCompanyList& Companies;
    bool& SSO;
    QStringList& Hidden;
    QStringList& Used;
};

class TCatalogueReader {
public:
    TCatalogueReader(TCatalogueOut out, std::shared_ptr<TTextStore> store)
        : FDm(out), FStore(std::move(store)), FSources(std::make_shared<TCompanySources>(FStore)) {}

    // False: read the whole text instead (the module is then to be cleared first).
    bool Read();
    // After a reading that succeeded: what the next reading of the same file can start from (without the
    // file's name and stamp); nothing when a company had to be built at once.
    std::optional<TCatalogueIndex> Index() const;

private:
    // Small pieces keep the parser's memory and the buffers small: each page they first touch costs a
    // fault, and at 256 KiB those faults took a third of the reading.
    static constexpr qint64 PieceSize = 64 * 1024;

    // Where the bytes read and not yet decoded (carry, of which the bytes before fresh were looked at
    // before) are cut for decoding, so that a decoder could start afresh after them: after the last line
    // break, or when there is none after the last '>', wherever the decoder allows it. -1: not yet.
    qsizetype Cut(const CatalogueText::TUtf8Decoder& decoder, QByteArrayView carry, qsizetype fresh,
                  qint64 raw) const;
    // Walks the element children of root up to (not including) last; false on a catalogue error.
    bool ReadChildren(const pugi::xml_node& root, const pugi::xml_node& last, const char* buffer,
                      qint64 bufferStart, qint64 textEnd);
    TlnCompany* ReadCompany(const pugi::xml_node& element, qint64 begin, qint64 bound, size_t hash);
    // Notes a company as hidden when it is, and keeps it for the index.
    void Record(const pugi::xml_node& element, TlnCompany* company, qint64 begin, qint64 bound);
    // Duplicate application names (possibly) and applications without a remote directory.
    void Check(const pugi::xml_node& element, bool& duplicates, bool& underivable);

    TCatalogueOut FDm;
    std::shared_ptr<TTextStore> FStore;
    QByteArray FPending;      // decoded text not yet read, from a child of the document element on
    QByteArray FParse;        // the piece being parsed, which the parser writes into
    qint64 FPendingStart = 0; // its decoded offset
    std::string FPrefix;      // the document element's start tag, once inside it
    std::shared_ptr<TCompanySources> FSources;
    QHash<const TlnCompany*, int> FEntries; // each company's entry in FSources
    std::vector<size_t> FKeys;
    std::vector<TCatalogueIndex::TCompany> FIndexed;
    bool FAllLazy = true;
};

std::optional<TCatalogueIndex> TCatalogueReader::Index() const {
    if (!FAllLazy)
        return std::nullopt;
    TCatalogueIndex index;
    index.Head = FStore->Head;
    index.Marks = FStore->Marks;
    index.SSO = FDm.SSO;
    index.Companies = FIndexed;
    return index;
}

qsizetype TCatalogueReader::Cut(const CatalogueText::TUtf8Decoder& decoder, QByteArrayView carry,
                                qsizetype fresh, qint64 raw) const {
    if (!decoder.Wide()) {
        const QByteArrayView added = carry.sliced(fresh);
        qsizetype at = added.lastIndexOf('\n');
        if (at < 0 && decoder.RestartsAfterAscii())
            at = added.lastIndexOf('>');
        return at < 0 ? -1 : fresh + at + 1;
    }
    // Whole 2-byte units only; the one the earlier bytes end in may have been cut in two.
    const bool little = FStore->Head.startsWith("\xFF\xFE");
    const auto find = [&](char c) -> qsizetype {
        const char unit[2] = {little ? c : '\0', little ? '\0' : c};
        for (qsizetype i = carry.size() - 2; i >= std::max<qsizetype>(fresh - 1, 0); --i)
            if ((raw + i) % 2 == 0 && carry[i] == unit[0] && carry[i + 1] == unit[1])
                return i + 2;
        return -1;
    };
    const qsizetype at = find('\n');
    return at >= 0 ? at : find('>');
}

bool TCatalogueReader::Read() {
    const qint64 size = FStore->Size();
    FStore->Head = FStore->Read(0, 4);
    CatalogueText::TUtf8Decoder decoder(FStore->Head);
    qint64 raw = std::min<qint64>(decoder.MarkSize(), size);
    FStore->Marks.emplace_back(raw, 0);
    qint64 decoded = 0;
    QByteArray carry; // bytes read after the last cut
    carry.reserve(PieceSize * 2);
    FPending.reserve(PieceSize * 3);
    bool atEnd = false;
    qint64 parseAt = PieceSize;
    const auto isElement = [](const pugi::xml_node& n) { return n.type() == pugi::node_element; };

    while (true) {
        if (!atEnd) {
            const qsizetype had = carry.size();
            FStore->ReadInto(raw + had, PieceSize, carry);
            atEnd = carry.size() == had || raw + carry.size() >= size;
            const qsizetype cut = atEnd ? carry.size() : Cut(decoder, carry, had, raw);
            if (cut < 0)
                continue;
            const qsizetype before = FPending.size();
            decoder.Feed(QByteArrayView(carry).first(cut), FPending);
            if (atEnd)
                decoder.Finish(FPending);
            atEnd = atEnd || decoder.Ended();
            decoded += FPending.size() - before;
            raw += cut;
            carry.remove(0, cut);
            if (!atEnd && decoded > FStore->Marks.back().second)
                FStore->Marks.emplace_back(raw, decoded);
            if (!atEnd && FPending.size() < parseAt)
                continue;
        }

        // One buffer for every piece: fresh large blocks would each cost their page faults again.
        QByteArray& buffer = FParse;
        buffer.resize(static_cast<qsizetype>(FPrefix.size()) + FPending.size());
        std::memcpy(buffer.data(), FPrefix.data(), FPrefix.size());
        std::memcpy(buffer.data() + FPrefix.size(), FPending.constData(),
                    static_cast<size_t>(FPending.size()));
        const qint64 bufferStart = FPendingStart - static_cast<qint64>(FPrefix.size());
        pugi::xml_document doc;
        const pugi::xml_parse_result result = doc.load_buffer_inplace(
            buffer.data(), static_cast<size_t>(buffer.size()), PieceFlags, pugi::encoding_utf8);
        if (atEnd && !result)
            return false;
        ptrdiff_t textOffset = -1;
        const pugi::xml_node root = DocumentElement(doc, textOffset);
        if (textOffset >= 0)
            return false;
        if (result && !root && !atEnd) {
            // Only what stands before the document element so far.
            parseAt = FPending.size() + PieceSize;
            continue;
        }
        if (result) {
            // The document element is closed: what follows it is not read.
            if (root && !ReadChildren(root, pugi::xml_node(), buffer.constData(), bufferStart, decoded))
                return false;
            return true;
        }
        pugi::xml_node last;
        int elements = 0;
        if (root)
            for (pugi::xml_node n = root.first_child(); n; n = n.next_sibling())
                if (isElement(n)) {
                    last = n;
                    ++elements;
                }
        if (elements < 2) {
            // A child that does not fit: wait for twice the text, so that long ones are not parsed often.
            parseAt = std::max<qint64>(parseAt, FPending.size() * 2);
            continue;
        }
        if (!ReadChildren(root, last, buffer.constData(), bufferStart, decoded))
            return false;
        const qint64 cut = last.offset_debug() - 1 - static_cast<qint64>(FPrefix.size());
        if (FPrefix.empty()) {
            FPrefix.assign(1, '<');
            FPrefix.append(root.name());
            FPrefix.push_back('>');
        }
        FPending.remove(0, cut);
        FPendingStart += cut;
        parseAt = FPending.size() + PieceSize;
    }
}

bool TCatalogueReader::ReadChildren(const pugi::xml_node& root, const pugi::xml_node& last,
                                    const char* buffer, qint64 bufferStart, qint64 textEnd) {
    const auto isElement = [](const pugi::xml_node& n) { return n.type() == pugi::node_element; };
    try {
        for (pugi::xml_node child = root.find_child(isElement); child && child != last;) {
            pugi::xml_node next = child.next_sibling();
            while (next && !isElement(next))
                next = next.next_sibling();
            if (NameIs(child.name(), "sso", true)) {
                FDm.SSO = true;
            } else if (NameIs(child.name(), "company", true)) {
                const qint64 begin = bufferStart + (child.name() - 1 - buffer);
                const qint64 bound = next ? bufferStart + (next.name() - 1 - buffer) : textEnd;
                const size_t hash =
                    TextHash(QByteArrayView(FPending).sliced(begin - FPendingStart, bound - begin));
                if (TlnCompany* c = ReadCompany(child, begin, bound, hash))
                    Record(child, c, begin, bound);
            }
            child = next;
        }
    } catch (const ElnException&) {
        return false;
    } catch (const EListError&) {
        return false;
    }
    if (!last)
        DropHidden(FDm.Companies, FDm.Hidden);
    return true;
}

TlnCompany* TCatalogueReader::ReadCompany(const pugi::xml_node& element, qint64 begin, qint64 bound,
                                          size_t hash) {
    const QString name = ChildValue(element, "firma");
    if (name.isEmpty())
        return nullptr;
    TlnCompany* c = FDm.Companies.AddCompany(name);
    TCompanySources::TEntry entry;
    entry.Begin = begin;
    entry.Bound = bound;
    entry.Hash = hash;
    const QString templateName = Attribute(element, "template");
    TlnCompany* t = nullptr;
    if (!templateName.isEmpty()) {
        t = FDm.Companies.FindCompany(templateName);
        if (!t)
            throw EUnknownTemplate(name, templateName);
        if (t == c) {
            t = nullptr;
        } else {
            FDm.Used << t->Name();
            entry.Template = FEntries.value(t, -1);
        }
    }
    c->SetUDL(ChildValue(element, "udl"));
    entry.Groups = false;
    for (pugi::xml_node child = element.first_child(); child && !entry.Groups; child = child.next_sibling())
        entry.Groups = child.type() == pugi::node_element && NameIs(child.name(), "group", false);

    bool eager = false;
    if (t) {
        eager = entry.Groups || entry.Template < 0 || FSources->At(entry.Template).Underivable;
    } else if (entry.Groups) {
        bool duplicates = false;
        Check(element, duplicates, entry.Underivable);
        eager = duplicates;
    }
    const int index = FSources->Add(entry);
    if (eager) {
        // As reading at once does it; raises what that raises.
        if (t)
            c->CopyFrom(t);
        c->SetUDL(ChildValue(element, "udl"));
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
            if (child.type() == pugi::node_element && NameIs(child.name(), "group", false))
                ReadGroup(c, child);
        FSources->At(index).Underivable = AnyUnderivable(*c);
    } else {
        c->SetContents(std::make_shared<TCompanySource>(FSources, index));
    }
    FEntries.insert(c, index);
    return c;
}

void TCatalogueReader::Record(const pugi::xml_node& element, TlnCompany* company, qint64 begin,
                              qint64 bound) {
    const bool hidden = !CatalogueText::ReadBoolean(Attribute(element, "visible"));
    if (hidden)
        FDm.Hidden << company->Name();
    // A company built at once cannot be had from the index; then there is none.
    FAllLazy = FAllLazy && company->ContentsPending();
    if (FAllLazy) {
        const TCompanySources::TEntry& entry = FSources->At(FEntries.value(company));
        FIndexed.push_back({company->Name(), company->UDL(), Attribute(element, "template"), begin, bound,
                            entry.Underivable, hidden, entry.Groups});
    }
}

void TCatalogueReader::Check(const pugi::xml_node& element, bool& duplicates, bool& underivable) {
    FKeys.clear();
    for (pugi::xml_node g = element.first_child(); g; g = g.next_sibling()) {
        if (g.type() != pugi::node_element || !NameIs(g.name(), "group", false))
            continue;
        const QString groupName = ChildValue(g, "grupa");
        if (groupName.isEmpty())
            continue;
        const size_t groupKey = qHash(lnNameKey(groupName).toUtf8(), 0);
        for (pugi::xml_node a = g.first_child(); a; a = a.next_sibling()) {
            if (a.type() != pugi::node_element || !NameIs(a.name(), "application", false))
                continue;
            pugi::xml_node name, file, rsync;
            for (pugi::xml_node n = a.first_child(); n; n = n.next_sibling()) {
                if (n.type() != pugi::node_element)
                    continue;
                // Most names are told apart by their first letter; one with a prefix takes the long way.
                const char* text = n.name();
                const char first = AsciiLower(text[0]);
                const bool any = std::strchr(text, ':') != nullptr;
                if ((any || first == 'n') && NameIs(text, "name", true))
                    name = n;
                else if ((any || first == 'a') && NameIs(text, "aplikacija", true))
                    file = n;
                else if ((any || first == 'r') && NameIs(text, "rsync", true))
                    rsync = n;
            }
            size_t key = 0;
            if (!NameKeyHash(name, key))
                continue;
            FKeys.push_back(groupKey * 0x9E3779B97F4A7C15ull ^ key);
            if (!underivable && !Derivable(file, rsync))
                underivable = true;
        }
    }
    std::sort(FKeys.begin(), FKeys.end());
    // Equal hashes are only a hint; the company is then read at once, which decides.
    duplicates = std::adjacent_find(FKeys.begin(), FKeys.end()) != FKeys.end();
}

// --- opening ------------------------------------------------------------------------------------

namespace {

QString TooLarge(const QString& name) {
    return QStringLiteral("Datoteka %1 veća je od %2 MiB i ne čita se")
        .arg(name, QString::number(TdmMain::MaxCatalogueSize / (1024 * 1024)));
}

// Opens a catalogue file; nothing when there is none. Only a plain file whose size tells what it holds is
// read: opening a named pipe would wait for a writer, a device may never end, and a file the system makes up
// as it is read (under /proc) says it is empty whatever it holds. Raises EFileError with the reason.
std::unique_ptr<QFile> OpenCatalogue(const QString& path) {
    const auto fail = [&](const QString& why) {
        throw EFileError(QStringLiteral("Datoteka %1 ne može se pročitati: %2").arg(path, why));
    };
    // Not blocking, so that the opening of a pipe returns at once; it makes no difference to a plain file.
    const int handle = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (handle < 0) {
        if (errno == ENOENT)
            return nullptr;
        throw EFileError(
            QStringLiteral("Datoteka %1 ne može se otvoriti: %2").arg(path, qt_error_string(errno)));
    }
    auto file = std::make_unique<QFile>(path);
    if (!file->open(handle, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(handle);
        throw EFileError(
            QStringLiteral("Datoteka %1 ne može se otvoriti: %2").arg(path, file->errorString()));
    }
    struct stat st {};
    if (::fstat(handle, &st) != 0)
        fail(qt_error_string(errno));
    if (S_ISDIR(st.st_mode))
        fail(QStringLiteral("to je mapa"));
    const QString notPlain = QStringLiteral("nije obična datoteka");
    if (!S_ISREG(st.st_mode))
        fail(notPlain);
    if (st.st_size == 0) {
        char byte = 0;
        if (::pread(handle, &byte, 1, 0) != 0)
            fail(notPlain);
    }
    if (st.st_size > TdmMain::MaxCatalogueSize)
        throw EFileError(TooLarge(path));
    ::fcntl(handle, F_SETFL, ::fcntl(handle, F_GETFL) & ~O_NONBLOCK);
    return file;
}

} // namespace

std::optional<QByteArray> TdmMain::ReadCatalogueFile(const QString& path) {
    const std::unique_ptr<QFile> file = OpenCatalogue(path);
    if (!file)
        return std::nullopt;
    QByteArray bytes = file->readAll();
    if (file->error() != QFileDevice::NoError)
        throw EFileError(
            QStringLiteral("Datoteka %1 ne može se pročitati: %2").arg(path, file->errorString()));
    return bytes;
}

// --- reading ahead ------------------------------------------------------------------------------

namespace {

// Builds the companies as the reading that made the index built them; false when the index does not fit
// (the lists are then to be cleared).
bool ReadFromIndex(const TCatalogueIndex& index, TCatalogueOut out,
                   const std::shared_ptr<TTextStore>& store) {
    store->Head = index.Head;
    store->Marks = index.Marks;
    out.SSO = index.SSO;
    auto sources = std::make_shared<TCompanySources>(store);
    QHash<const TlnCompany*, int> entries;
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
                    entry.Template = entries.value(t, -1);
                    if (entry.Template < 0 || sources->At(entry.Template).Underivable)
                        return false;
                }
            }
            const int at = sources->Add(entry);
            c->SetUDL(indexed.UDL);
            c->SetContents(std::make_shared<TCompanySource>(sources, at));
            entries.insert(c, at);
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

// One catalogue file and its index file: the index is tried before the file is read, and written after a
// reading in pieces when the file stayed the same throughout. Without an index file it does nothing.
class TIndexedReading {
public:
    TIndexedReading(const QString& catalogue, QString indexFile)
        : FPath(QFileInfo(catalogue).absoluteFilePath()), FIndexFile(std::move(indexFile)) {}

    bool Read(TCatalogueOut out, const std::shared_ptr<TTextStore>& store) {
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

    // After a reading in pieces of the same store. Failing to write leaves only the next start slower.
    void Save(const TCatalogueReader& reader, const TTextStore& store) const {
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

private:
    static bool MadeFrom(const TCatalogueIndex& index, const Platform::FileIdentity& file) {
        return index.Device == file.Device && index.Number == file.Number && index.Size == file.Size &&
               index.Modified == file.Modified && index.Changed == file.Changed;
    }

    QString FPath;
    QString FIndexFile;
    Platform::FileIdentity FIdentity;
};

// Reads a catalogue file from its index or in pieces; false: read the whole text instead (the lists are
// then to be cleared first).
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

// A catalogue read on a thread of its own; the module takes it over when the file is still the one read.
struct TReadAhead {
    QString Path; // absolute
    // The fetch leaves a file of the same size and time alone, and putting a file in place gives it another
    // number or at least a new status time: either tells the file read from one put in its place.
    Platform::FileIdentity Stamp;
    std::thread Worker;
    bool Usable = false; // written by the worker, read after it has been joined
    TlnCompanyList Companies;
    bool SSO = false;
    QStringList Hidden, Used;

    ~TReadAhead() {
        if (Worker.joinable())
            Worker.join();
    }

    // On the worker: the catalogue from its index or its text, and the company the window shows first (as
    // Finish picks it), so that the window does not wait for it.
    void Work(const QString& userFile, const std::shared_ptr<TTextStore>& store) {
        Platform::PrefaultHeap(std::size_t{1} << 20); // about what a catalogue of a thousand companies fills
        try {
            TIndexedReading indexed(Path, TdmMain::IndexFileFor(userFile, Path));
            Usable = ReadIndexedOrInPieces(indexed, {Companies, SSO, Hidden, Used}, store, [this] {
                Companies.Clear();
                SSO = false;
                Hidden.clear();
                Used.clear();
            });
        } catch (...) {
            // Reading again in the usual way reports it.
        }
        if (!Usable)
            return;
        TlnCompany* first = Companies.FindCompany(TSettings::StoredSelectedCompany(userFile));
        if (!first && Companies.Count() > 0)
            first = Companies.GetItem(0);
        try {
            if (first)
                first->Groups();
        } catch (...) {
            // It stays unbuilt and says so again where the window asks for it.
        }
    }
};

std::mutex ReadAheadMutex;
std::unique_ptr<TReadAhead> Ahead;

std::unique_ptr<TReadAhead> TakeReadAhead(const QString& file) {
    const std::lock_guard<std::mutex> lock(ReadAheadMutex);
    if (!Ahead || Ahead->Path != QFileInfo(file).absoluteFilePath())
        return nullptr;
    return std::move(Ahead);
}

} // namespace

void TdmMain::ReadAhead(const QString& catalogueFile, const QString& userFile) {
    const std::lock_guard<std::mutex> lock(ReadAheadMutex);
    if (Ahead)
        return;
    auto ahead = std::make_unique<TReadAhead>();
    ahead->Path = QFileInfo(catalogueFile).absoluteFilePath();
    // A file that cannot be read is left to the module, which says why; the reading is used only while the
    // path still leads to the file that was read.
    std::unique_ptr<QFile> file;
    try {
        file = OpenCatalogue(ahead->Path);
    } catch (const EFileError&) {
    }
    if (!file)
        return;
    ahead->Stamp = Platform::IdentityOf(file->handle());
    if (Platform::IdentityOf(ahead->Path) != ahead->Stamp)
        return;
    // The system locale (numbers in "visible") is set up here, so that the worker only reads it.
    QLocale::system();
    // The file is opened here and only read by the worker, which is joined before anyone else uses it.
    TReadAhead* raw = ahead.get();
    raw->Worker = std::thread(&TReadAhead::Work, raw, userFile,
                              std::make_shared<TTextStore>(std::move(file), QFileInfo(raw->Path).fileName()));
    Ahead = std::move(ahead);
}

void TdmMain::DropReadAhead() {
    std::unique_ptr<TReadAhead> ahead; // its end waits for the worker, outside the lock
    {
        const std::lock_guard<std::mutex> lock(ReadAheadMutex);
        ahead = std::move(Ahead);
    }
}

// --- the module ---------------------------------------------------------------------------------

TdmMain::TdmMain(TSettings& settings, QString catalogueFile)
    : FSettings(settings), FCatalogueFile(std::move(catalogueFile)), FUser(settings.UserName()) {}

TdmMain::~TdmMain() {
    FSettings.SetSelectedCompany(CompanyName());
    FSettings.SetUserName(FUser);
}

QString TdmMain::CompanyName() const {
    return FCompany ? FCompany->Name() : QString();
}

void TdmMain::SetCompanyName(const QString& value) {
    FCompany = value.isEmpty() ? nullptr : FCompanies.FindCompany(value);
}

void TdmMain::Clear() {
    FSSO = false;
    FCompany = nullptr;
    FCompanies.Clear();
    FHiddenCompanies.clear();
    FUsedTemplates.clear();
}

void TdmMain::Finish() {
    SetCompanyName(FSettings.SelectedCompany());
    if (!FCompany && FCompanies.Count() > 0)
        FCompany = FCompanies.GetItem(0);
}

void TdmMain::ReloadCompanies() {
    Clear();
    if (std::unique_ptr<TReadAhead> ahead = TakeReadAhead(FCatalogueFile)) {
        ahead->Worker.join();
        if (ahead->Usable && ahead->Stamp == Platform::IdentityOf(ahead->Path)) {
            FCompanies.TakeAll(ahead->Companies);
            FSSO = ahead->SSO;
            FHiddenCompanies = ahead->Hidden;
            FUsedTemplates = ahead->Used;
            Finish();
            return;
        }
    }
    std::unique_ptr<QFile> file = OpenCatalogue(FCatalogueFile);
    if (!file) {
        Finish();
        return;
    }
    ReadStore(std::make_shared<TTextStore>(std::move(file), QFileInfo(FCatalogueFile).fileName()),
              FIndexFile);
}

QString TdmMain::IndexFileFor(const QString& userFile, const QString& catalogueFile) {
    if (userFile.isEmpty())
        return QString();
    const QByteArray path = QFileInfo(catalogueFile).absoluteFilePath().toUtf8();
    return QFileInfo(userFile).absolutePath() + QStringLiteral("/katalog-") +
           QString::fromLatin1(QCryptographicHash::hash(path, QCryptographicHash::Sha256).toHex().left(16)) +
           QStringLiteral(".idx");
}

void TdmMain::ReadCatalogueBytes(const QByteArray& bytes, const QString& sourceName) {
    Clear();
    if (bytes.size() > MaxCatalogueSize)
        throw EFileError(TooLarge(sourceName));
    ReadStore(std::make_shared<TTextStore>(bytes, sourceName));
}

void TdmMain::ReadStore(const std::shared_ptr<TTextStore>& store, const QString& indexFile) {
    TIndexedReading indexed(FCatalogueFile, indexFile);
    if (!ReadIndexedOrInPieces(indexed, {FCompanies, FSSO, FHiddenCompanies, FUsedTemplates}, store,
                               [this] { Clear(); })) {
        Clear();
        ReadWhole(store->Read(0, store->Size()), store->Name());
    }
    Finish();
}

void TdmMain::ReadWhole(const QByteArray& bytes, const QString& sourceName) {
    // Parsed in place: the buffer must outlive every use of the document.
    QByteArray utf8 = CatalogueText::DecodeToUtf8(bytes);
    pugi::xml_document doc;
    const pugi::xml_parse_result result = doc.load_buffer_inplace(
        utf8.data(), static_cast<size_t>(utf8.size()), ParseFlags, pugi::encoding_utf8);
    // The parser writes into its buffer, so positions are counted on a fresh copy of the text.
    const auto fail = [&](ptrdiff_t offset, const QString& what) {
        throw EFileError(PositionMessage(CatalogueText::DecodeToUtf8(bytes), offset, sourceName, what));
    };
    if (!result) {
        // A fault after the end of the document element does not count: that part is not read.
        const auto isElement = [](const pugi::xml_node& n) { return n.type() == pugi::node_element; };
        const pugi::xml_node partialRoot = doc.find_child(isElement);
        if (!partialRoot || !partialRoot.next_sibling()) {
            const QByteArray text = CatalogueText::DecodeToUtf8(bytes);
            const qsizetype lastTag = text.lastIndexOf('<', std::max<qsizetype>(result.offset - 1, 0));
            if (!ParsesWithClosedRoot(doc, text, result.offset) &&
                !(lastTag > 0 && ParsesWithClosedRoot(doc, text, lastTag)))
                fail(result.offset, XmlParseErrorText(result.status));
        }
    }
    ptrdiff_t textOffset = -1;
    const pugi::xml_node root = DocumentElement(doc, textOffset);
    if (textOffset >= 0)
        fail(textOffset, QStringLiteral("tekst prije korijenskog elementa"));
    if (root)
        ReadCatalogue(root);
}

void TdmMain::ReadCatalogue(const pugi::xml_node& documentElement) {
    for (pugi::xml_node child = documentElement.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        if (NameIs(child.name(), "sso", true)) {
            FSSO = true;
        } else if (NameIs(child.name(), "company", true)) {
            TlnCompany* c = ReadCompany(child);
            if (c && !CatalogueText::ReadBoolean(Attribute(child, "visible")))
                FHiddenCompanies << c->Name();
        }
    }
    DropHidden(FCompanies, FHiddenCompanies);
}

TlnCompany* TdmMain::ReadCompany(const pugi::xml_node& element) {
    const QString name = ChildValue(element, "firma");
    if (name.isEmpty())
        return nullptr;
    TlnCompany* c = FCompanies.AddCompany(name);
    const QString templateName = Attribute(element, "template");
    if (!templateName.isEmpty()) {
        const TlnCompany* t = FCompanies.FindCompany(templateName);
        if (!t)
            throw EUnknownTemplate(name, templateName);
        if (t != c)
            FUsedTemplates << t->Name();
        c->CopyFrom(t);
    }
    c->SetUDL(ChildValue(element, "udl"));
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && NameIs(child.name(), "group", false))
            ReadGroup(c, child);
    return c;
}
