#include "CatalogueReader.h"

#include "CatalogueRules.h"
#include "CatalogueStore.h"
#include "XmlErrorText.h"
#include "dmuMain.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

EUnknownTemplate::EUnknownTemplate(const QString& company, const QString& templateName)
    : ElnException(
          QStringLiteral("Firma %1 koristi kao predložak nepostojeći firmu %2").arg(company, templateName)) {}

using CatalogueRules::AsciiLower;
using CatalogueRules::Attribute;
using CatalogueRules::ChildValue;
using CatalogueRules::ElementValue;
using CatalogueRules::LastChild;
using CatalogueRules::NameIs;
namespace Names = CatalogueRules::Names;
using CatalogueRules::ParseFlags;

namespace {

// The value of a child found by LastChild, as ChildValue gives it.
QString ValueOf(const pugi::xml_node& child) {
    return child ? CatalogueText::Unquote(ElementValue(child)) : QString();
}

// Whether the names of the applications read were already found distinct, by the reading that recorded where
// the company lies, so that adding them need not look again.
enum class TNames { Unchecked, Distinct };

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

// The children of an application element that make it: the last of each name.
struct TApplicationElement {
    pugi::xml_node Name, Parameters, File, Rsync;

    // One walk: a company has thousands of applications.
    explicit TApplicationElement(const pugi::xml_node& element) {
        for (pugi::xml_node n = element.first_child(); n; n = n.next_sibling()) {
            if (n.type() != pugi::node_element)
                continue;
            const char* text = n.name();
            if (NameIs(text, Names::Name))
                Name = n;
            else if (NameIs(text, Names::Parameters))
                Parameters = n;
            else if (NameIs(text, Names::Aplikacija))
                File = n;
            else if (NameIs(text, Names::Rsync))
                Rsync = n;
        }
    }
};

// Whether an application element makes an application: it has a name. Only the name is looked for, and a
// plain one is not made into a string to see that.
bool Named(const pugi::xml_node& application) {
    const pugi::xml_node name = LastChild(application, Names::Name);
    return IsPlain(RawValue(name)) || !ValueOf(name).isEmpty();
}

void ReadApplication(TlnApplicationList& list, const pugi::xml_node& element, TNames names) {
    const TApplicationElement parts(element);
    const QString applicationName = ValueOf(parts.Name);
    if (applicationName.isEmpty())
        return;
    TlnApplication* a = names == TNames::Distinct ? list.AddApplicationUnchecked(applicationName)
                                                  : list.AddApplication(applicationName);
    a->SetParameters(ValueOf(parts.Parameters));
    a->SetFileName(ValueOf(parts.File));
    if (parts.Rsync)
        a->SetRSyncRemoteDirectory(ChildValue(parts.Rsync, Names::RemoteDirectory));
}

bool IsApplication(const pugi::xml_node& child) {
    return child.type() == pugi::node_element && NameIs(child.name(), Names::Application);
}

// The group's name; empty: the element makes no group.
QString GroupName(const pugi::xml_node& element) {
    return ChildValue(element, Names::Grupa);
}

void ReadGroup(TlnCompany* company, const pugi::xml_node& element) {
    const QString name = GroupName(element);
    if (name.isEmpty())
        return;
    TlnApplicationList& list = company->Groups().FindOrAddGroup(name)->Applications();
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
        if (IsApplication(child))
            ReadApplication(list, child, TNames::Unchecked);
}

// A company's element as parsed, kept while one of its groups has applications still to build.
struct TParsedElement {
    QByteArray Text; // the parser's buffer, which holds the values
    pugi::xml_document Document;
};

// The applications of a group element whose names were found distinct, built when first asked for.
class TGroupElement : public TlnGroupContents {
public:
    TGroupElement(std::shared_ptr<const TParsedElement> parsed, const pugi::xml_node& element)
        : FParsed(std::move(parsed)), FElement(element) {
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
            if (IsApplication(child) && Named(child))
                ++FCount;
    }

    int Count() const override { return FCount; }
    void Fill(TlnApplicationList& list) const override {
        for (pugi::xml_node child = FElement.first_child(); child; child = child.next_sibling())
            if (IsApplication(child))
                ReadApplication(list, child, TNames::Distinct);
    }

private:
    std::shared_ptr<const TParsedElement> FParsed;
    pugi::xml_node FElement;
    int FCount = 0;
};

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

// The companies marked hidden leave the list once the whole catalogue has been read.
void DropHidden(TlnCompanyList& companies, const QStringList& hidden) {
    companies.DeleteCompanies(hidden);
}

// It runs over the whole catalogue at start-up; with a seed other than 0, Qt uses its AES-based hash where
// the processor has it, five times faster here than with seed 0.
size_t TextHash(QByteArrayView text) {
    return qHash(text, 1);
}

const TCompanySources::TEntry& TCompanySources::Loaded(int index) const {
    // Walked without recursion: a chain of templates may be as long as the catalogue.
    std::vector<std::pair<int, TEntry>> chain;
    for (int at = index; at >= 0 && !FLoaded.contains(at);) {
        TEntry entry = FLoad(at);
        if (entry.Template >= at)
            throw EFileError(QStringLiteral("Datoteka %1 promijenila se nakon čitanja").arg(FStore->Name()));
        chain.emplace_back(at, entry);
        at = entry.Template;
    }
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        TEntry& entry = it->second;
        entry.Base = entry.Groups ? it->first : entry.Template >= 0 ? FLoaded.at(entry.Template).Base : -1;
        FLoaded.emplace(it->first, entry);
    }
    return FLoaded.at(index);
}

void TCompanySources::AddOwnGroups(int index, TlnCompany& company) const {
    const TEntry& entry = At(index);
    auto parsed = std::make_shared<TParsedElement>();
    QByteArray& text = parsed->Text = FStore->Text(entry.Begin, entry.Bound);
    const bool whole = text.size() == entry.Bound - entry.Begin;
    const size_t hash = whole ? TextHash(text) : 0;
    if (whole && !entry.Hash && FStore->Indexed && FStore->Identity() == *FStore->Indexed)
        entry.Hash = hash;
    pugi::xml_node element;
    if (whole && entry.Hash && hash == *entry.Hash) {
        parsed->Document.load_buffer_inplace(text.data(), static_cast<size_t>(text.size()), PieceFlags,
                                             pugi::encoding_utf8);
        element = parsed->Document.find_child(
            [](const pugi::xml_node& n) { return n.type() == pugi::node_element; });
    }
    if (!element)
        throw EFileError(QStringLiteral("Datoteka %1 promijenila se nakon čitanja").arg(FStore->Name()));
    // The reading that recorded the element found its application names distinct. The applications are
    // built when their group is first looked into; the parsed element stays until then.
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element || !NameIs(child.name(), Names::Group))
            continue;
        const QString name = GroupName(child);
        if (!name.isEmpty())
            company.Groups().FindOrAddGroup(name)->AddPending(std::make_shared<TGroupElement>(parsed, child));
    }
}

namespace {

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
    const pugi::xml_node remote = rsync ? LastChild(rsync, Names::RemoteDirectory) : pugi::xml_node();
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
            if (NameIs(child.name(), Names::Sso)) {
                FDm.SSO = true;
            } else if (NameIs(child.name(), Names::Company)) {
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
    const QString name = ChildValue(element, Names::Firma);
    if (name.isEmpty())
        return nullptr;
    TlnCompany* c = FDm.Companies.AddCompany(name);
    TCompanySources::TEntry entry;
    entry.Begin = begin;
    entry.Bound = bound;
    entry.Hash = hash;
    const QString templateName = Attribute(element, Names::Template);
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
    c->SetUDL(ChildValue(element, Names::Udl));
    entry.Groups = false;
    for (pugi::xml_node child = element.first_child(); child && !entry.Groups; child = child.next_sibling())
        entry.Groups = child.type() == pugi::node_element && NameIs(child.name(), Names::Group);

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
        c->SetUDL(ChildValue(element, Names::Udl));
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
            if (child.type() == pugi::node_element && NameIs(child.name(), Names::Group))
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
    const bool hidden = !CatalogueText::ReadBoolean(Attribute(element, Names::Visible));
    if (hidden)
        FDm.Hidden << company->Name();
    // A company built at once cannot be had from the index; then there is none.
    FAllLazy = FAllLazy && company->ContentsPending();
    if (FAllLazy) {
        const TCompanySources::TEntry& entry = FSources->At(FEntries.value(company));
        FIndexed.push_back({company->Name(), company->UDL(), Attribute(element, Names::Template), begin,
                            bound, entry.Underivable, hidden, entry.Groups});
    }
}

void TCatalogueReader::Check(const pugi::xml_node& element, bool& duplicates, bool& underivable) {
    FKeys.clear();
    for (pugi::xml_node g = element.first_child(); g; g = g.next_sibling()) {
        if (g.type() != pugi::node_element || !NameIs(g.name(), Names::Group))
            continue;
        const QString groupName = ChildValue(g, Names::Grupa);
        if (groupName.isEmpty())
            continue;
        const size_t groupKey = qHash(lnNameKey(groupName).toUtf8(), 0);
        for (pugi::xml_node a = g.first_child(); a; a = a.next_sibling()) {
            if (a.type() != pugi::node_element || !NameIs(a.name(), Names::Application))
                continue;
            pugi::xml_node name, file, rsync;
            for (pugi::xml_node n = a.first_child(); n; n = n.next_sibling()) {
                if (n.type() != pugi::node_element)
                    continue;
                // Most names are told apart by their first letter; one with a prefix takes the long way.
                const char* text = n.name();
                const char first = AsciiLower(text[0]);
                const bool any = std::strchr(text, ':') != nullptr;
                if ((any || first == 'n') && NameIs(text, Names::Name))
                    name = n;
                else if ((any || first == 'a') && NameIs(text, Names::Aplikacija))
                    file = n;
                else if ((any || first == 'r') && NameIs(text, Names::Rsync))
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

// --- reading at once ----------------------------------------------------------------------------

namespace {

TlnCompany* ReadCompany(const pugi::xml_node& element, TCatalogueOut out) {
    const QString name = ChildValue(element, Names::Firma);
    if (name.isEmpty())
        return nullptr;
    TlnCompany* c = out.Companies.AddCompany(name);
    const QString templateName = Attribute(element, Names::Template);
    if (!templateName.isEmpty()) {
        const TlnCompany* t = out.Companies.FindCompany(templateName);
        if (!t)
            throw EUnknownTemplate(name, templateName);
        if (t != c)
            out.Used << t->Name();
        c->CopyFrom(t);
    }
    c->SetUDL(ChildValue(element, Names::Udl));
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && NameIs(child.name(), Names::Group))
            ReadGroup(c, child);
    return c;
}

void ReadCatalogue(const pugi::xml_node& documentElement, TCatalogueOut out) {
    for (pugi::xml_node child = documentElement.first_child(); child; child = child.next_sibling()) {
        if (child.type() != pugi::node_element)
            continue;
        if (NameIs(child.name(), Names::Sso)) {
            out.SSO = true;
        } else if (NameIs(child.name(), Names::Company)) {
            TlnCompany* c = ReadCompany(child, out);
            if (c && !CatalogueText::ReadBoolean(Attribute(child, Names::Visible)))
                out.Hidden << c->Name();
        }
    }
    DropHidden(out.Companies, out.Hidden);
}

} // namespace

void ReadWholeText(const QByteArray& bytes, const QString& sourceName, TCatalogueOut out) {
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
        ReadCatalogue(root, out);
}
