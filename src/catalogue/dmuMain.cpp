#include "dmuMain.h"

#include "XmlErrorText.h"

#include "dmuSettings.h"
#include "platform.h"

#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QStringDecoder>
#include <cstring>
#include <pugixml.hpp>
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
// empty when that code page is not a plain single-byte one over ASCII.
const std::vector<QByteArray>& EightBitTable() {
    static const std::vector<QByteArray> table = [] {
        std::vector<QByteArray> t;
        QByteArray all;
        for (int b = 1; b < 256; ++b)
            all += char(b);
        QString joined;
        for (int b = 1; b < 256; ++b) {
            QStringDecoder one(Platform::EightBitCharset().constData(),
                               QStringDecoder::Flag::ConvertInitialBom);
            if (!one.isValid())
                return std::vector<QByteArray>();
            const char c = char(b);
            const QString s = one(QByteArrayView(&c, 1));
            if (s.isEmpty() || (b < 0x80 && s != QChar(b)))
                return std::vector<QByteArray>();
            joined += s;
            if (b >= 0x80)
                t.push_back(s.toUtf8());
        }
        QStringDecoder whole(Platform::EightBitCharset().constData(),
                             QStringDecoder::Flag::ConvertInitialBom);
        if (QString(whole(all)) != joined)
            return std::vector<QByteArray>();
        return t;
    }();
    return table;
}

} // namespace

QByteArray DecodeToUtf8(const QByteArray& bytes) {
    const QByteArrayView view(bytes);
    const std::vector<QByteArray>& table = EightBitTable();
    if (table.empty() || view.startsWith("\xEF\xBB\xBF") || view.startsWith("\xFF\xFE") ||
        view.startsWith("\xFE\xFF"))
        return Decode(bytes).toUtf8();

    QByteArray out;
    out.reserve(bytes.size() + bytes.size() / 16 + 2);
    const char* p = bytes.constData();
    const char* const end = p + bytes.size();
    const char* run = p; // start of the ASCII bytes not yet copied
    qsizetype lineStart = 0;
    for (; p != end; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c > '\r' && c < 0x80)
            continue;
        if (c == 0)
            break;
        if (c >= 0x80) {
            out.append(run, p - run);
            out += table[c - 0x80];
            run = p + 1;
        } else if (c == '\n' || c == '\r') {
            out.append(run, p - run);
            out += "\r\n";
            if (c == '\r' && p + 1 != end && p[1] == '\n')
                ++p;
            run = p + 1;
            lineStart = out.size();
        }
    }
    out.append(run, p - run);
    if (out.size() > lineStart)
        out += "\r\n";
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

namespace {

// Like QString::fromUtf8, but a leading U+FEFF is kept: values are taken exactly as written.
QString FromUtf8(const char* s) {
    if (std::strncmp(s, "\xEF\xBB\xBF", 3) == 0)
        return QChar(0xFEFF) + QString::fromUtf8(s + 3);
    return QString::fromUtf8(s);
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Compares a name without its namespace prefix.
bool NameIs(const char* name, const char* wanted, bool ignoreCase) {
    if (const char* colon = std::strrchr(name, ':'))
        name = colon + 1;
    if (!ignoreCase)
        return std::strcmp(name, wanted) == 0;
    for (; *name && *wanted; ++name, ++wanted)
        if (AsciiLower(*name) != *wanted)
            return false;
    return *name == *wanted;
}

// Character data alone, with something in it besides white space; anything else reads as empty.
QString ElementValue(const pugi::xml_node& element) {
    const pugi::xml_node only = element.first_child();
    if (!only || only.type() != pugi::node_pcdata || only.next_sibling())
        return {};
    QString value = FromUtf8(only.value());
    for (const QChar c : value)
        if (!c.isSpace())
            return value;
    return {};
}

// The last child of that name, ASCII case ignored.
pugi::xml_node LastChild(const pugi::xml_node& element, const char* name) {
    pugi::xml_node found;
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && NameIs(child.name(), name, true))
            found = child;
    return found;
}

QString ChildValue(const pugi::xml_node& element, const char* name) {
    const pugi::xml_node child = LastChild(element, name);
    return child ? CatalogueText::Unquote(ElementValue(child)) : QString();
}

// The first attribute of that name, case ignored, as written.
QString Attribute(const pugi::xml_node& element, const char* name) {
    for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute())
        if (NameIs(a.name(), name, true))
            return FromUtf8(a.value());
    return {};
}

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

constexpr unsigned ParseFlags = pugi::parse_pi | pugi::parse_comments | pugi::parse_cdata |
                                pugi::parse_ws_pcdata | pugi::parse_declaration | pugi::parse_doctype |
                                pugi::parse_fragment;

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

void TdmMain::ReloadCompanies() {
    QFile file(FCatalogueFile);
    const QFileInfo info(FCatalogueFile);
    QByteArray bytes;
    if (info.exists()) {
        if (info.isDir())
            throw EFileError(
                QStringLiteral("Datoteka %1 ne može se pročitati: to je mapa").arg(FCatalogueFile));
        if (!file.open(QIODevice::ReadOnly))
            throw EFileError(QStringLiteral("Datoteka %1 ne može se otvoriti: %2")
                                 .arg(FCatalogueFile, file.errorString()));
        if (file.size() > MaxCatalogueSize)
            throw EFileError(QStringLiteral("Datoteka %1 veća je od %2 MiB i ne čita se")
                                 .arg(FCatalogueFile, QString::number(MaxCatalogueSize / (1024 * 1024))));
        bytes = file.read(MaxCatalogueSize + 1);
        if (file.error() != QFileDevice::NoError)
            throw EFileError(QStringLiteral("Datoteka %1 ne može se pročitati: %2")
                                 .arg(FCatalogueFile, file.errorString()));
    }
    ReadCatalogueBytes(bytes, info.fileName());
}

void TdmMain::ReadCatalogueBytes(const QByteArray& bytes, const QString& sourceName) {
    FSSO = false;
    FCompany = nullptr;
    FCompanies.Clear();
    FHiddenCompanies.clear();
    FUsedTemplates.clear();
    if (bytes.size() > MaxCatalogueSize)
        throw EFileError(QStringLiteral("Datoteka %1 veća je od %2 MiB i ne čita se")
                             .arg(sourceName, QString::number(MaxCatalogueSize / (1024 * 1024))));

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

    SetCompanyName(FSettings.SelectedCompany());
    if (!FCompany && FCompanies.Count() > 0)
        FCompany = FCompanies.GetItem(0);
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
    for (const QString& name : std::as_const(FHiddenCompanies))
        if (TlnCompany* c = FCompanies.FindCompany(name))
            FCompanies.DeleteCompany(c);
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
