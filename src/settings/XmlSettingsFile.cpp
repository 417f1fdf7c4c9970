/*
 * Keeps one XML settings document in memory. Load decodes the file by its byte-order mark, its
 * declared encoding or the platform's eight-bit charset, and re-encodes it as UTF-8 for pugixml.
 * It rejects oversized, NUL-bearing, malformed or too deeply nested input. Sections are element
 * paths split on backslashes: ReadSection converts element text by the type of each default, and
 * WriteSection finds or creates elements and replaces their text. Entity references stay raw in
 * the DOM, so reads pass through DecodeText and writes through EscapeText. Serialize rebuilds the
 * whole file with fresh indentation, and WriteFile replaces it through QSaveFile.
 */
#include "XmlSettingsFile.h"

#include "Exception.h"
#include "XmlErrorText.h"
#include "platform.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QtNumeric>

#include <pugixml.hpp>

namespace {

// Entities stay undecoded in the DOM: pugixml cannot hold a lone surrogate, and the writer escapes
// UTF-16 code units one at a time, so references are decoded here, into UTF-16 directly.
constexpr unsigned ParseFlags = (pugi::parse_default | pugi::parse_declaration) & ~pugi::parse_escapes;
// Load counts depth as pugi::xml_tree_walker reports it and accepts nodes only while that depth is
// below this limit.
constexpr int MaxDepth = 256;

// The DOM holds UTF-8 because Load hands pugixml a UTF-8 buffer. This helper and ToNode convert
// between that and QString.
QString FromNode(const pugi::char_t* text) {
    return QString::fromUtf8(text);
}

QByteArray ToNode(const QString& text) {
    return text.toUtf8();
}

char AsciiLower(char c) {
    return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c;
}

// Matches only when both names end together. "Font" against "font" is true. "Fonts" against "font"
// fails at the extra 's', and "Fon" runs out first.
bool SameAsciiName(const char* a, const QByteArray& b) {
    for (const char c : b) {
        if (*a == '\0' || AsciiLower(*a) != AsciiLower(c))
            return false;
        ++a;
    }
    return *a == '\0';
}

// The last child element whose name matches without regard to ASCII letter case.
pugi::xml_node FindChild(const pugi::xml_node& parent, const QByteArray& name) {
    // Scanning continues after a match. The later of two duplicate elements is therefore the one
    // read and the one WriteSection overwrites, while the earlier one is still written out
    // unchanged.
    pugi::xml_node found;
    for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element && SameAsciiName(child.name(), name))
            found = child;
    return found;
}

QStringList SectionNames(const QString& sectionPath) {
    // Empty pieces are dropped, so a leading, trailing or doubled backslash adds no level, and an
    // empty path names the root element itself.
    return sectionPath.split(QLatin1Char('\\'), Qt::SkipEmptyParts);
}

bool IsText(const pugi::xml_node& node) {
    return node.type() == pugi::node_pcdata || node.type() == pugi::node_cdata;
}

// CDATA content is taken literally. Only parsed text carries entity references, which stay raw
// because ParseFlags clears parse_escapes.
QString NodeText(const pugi::xml_node& node) {
    return node.type() == pugi::node_cdata ? FromNode(node.value())
                                           : TXmlSettingsFile::DecodeText(FromNode(node.value()));
}

bool HasChildElements(const pugi::xml_node& element);

// The text between an element's tags. Beside child elements, the white space around each piece of text is
// the file's indentation, written anew at every save, so it is not part of the value.
QString ElementText(const pugi::xml_node& element) {
    const bool mixed = HasChildElements(element);
    QString text;
    // Without child elements the text is kept whole, so leading and trailing spaces of a plain
    // value survive a load and save.
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
        if (IsText(child))
            text += mixed ? NodeText(child).trimmed() : NodeText(child);
    return text;
}

bool HasChildElements(const pugi::xml_node& element) {
    for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
        if (child.type() == pugi::node_element)
            return true;
    return false;
}

void SetElementText(pugi::xml_node element, const QString& value) {
    // next is taken before the removal, because remove_child destroys child and its sibling can no
    // longer be asked for.
    for (pugi::xml_node child = element.first_child(); child;) {
        const pugi::xml_node next = child.next_sibling();
        if (IsText(child))
            element.remove_child(child);
        child = next;
    }
    // All text children go and child elements stay. An empty value leaves no text node, so
    // Serialize writes the element as a self-closing tag. Other values are stored escaped,
    // matching the raw references the DOM holds.
    if (!value.isEmpty())
        element.prepend_child(pugi::node_pcdata)
            .set_value(ToNode(TXmlSettingsFile::EscapeText(value)).constData());
}

// Makes "UTF-8", "utf_8" and "Utf8" all compare as "utf8". Serialize uses the key to choose the
// BOM and the UTF-16 byte order.
QString EncodingKey(const QString& charset) {
    QString key = charset.toLower();
    key.remove(QLatin1Char('-'));
    key.remove(QLatin1Char('_'));
    return key;
}

// The first byte at which the decoder fails: the shortest failing prefix, found by halving.
qsizetype FirstBadByte(const QByteArray& bytes, const QByteArray& charset) {
    // Called only after the whole body failed, so bad starts at its size. The loop keeps "the
    // first good bytes decode cleanly and the first bad bytes do not" until they are one apart,
    // with a fresh decoder per probe so no state carries over. For 10 bytes failing at byte 6,
    // probes at 5, 7 and 6 end with 6.
    qsizetype good = 0, bad = bytes.size();
    while (bad - good > 1) {
        const qsizetype mid = good + (bad - good) / 2;
        QStringDecoder decoder(charset.constData());
        (void)QString(decoder(QByteArrayView(bytes).first(mid)));
        if (decoder.hasError())
            bad = mid;
        else
            good = mid;
    }
    return good;
}

bool IsDeclarationSpace(char c) {
    // Space plus the control characters from tab through carriage return.
    return c == ' ' || (c >= '\t' && c <= '\r');
}

bool IsWordCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// The encoding an XML declaration at the start of the file names, as it is written there; empty without
// one. The declaration: optional white space, "<?xml" and white space; then, before the first ">", an
// attribute named encoding (not the end of a longer name), "=" with optional white space around it, and a
// value in matching quotes that holds no quote or angle bracket.
QByteArray DeclaredEncodingText(QByteArrayView head) {
    const qsizetype n = head.size();
    qsizetype i = 0;
    while (i < n && IsDeclarationSpace(head[i]))
        ++i;
    if (!head.sliced(i).startsWith("<?xml") || i + 5 >= n || !IsDeclarationSpace(head[i + 5]))
        return {};
    for (qsizetype p = i + 6; p < n && head[p] != '>'; ++p) {
        // The check on the previous character rejects names such as "xencoding". head[p - 1]
        // exists because p starts one past the required white space.
        if (IsWordCharacter(head[p - 1]) || !head.sliced(p).startsWith("encoding"))
            continue;
        qsizetype q = p + 8;
        while (q < n && IsDeclarationSpace(head[q]))
            ++q;
        if (q == n || head[q] != '=')
            continue;
        ++q;
        while (q < n && IsDeclarationSpace(head[q]))
            ++q;
        if (q == n || (head[q] != '"' && head[q] != '\''))
            continue;
        const char quote = head[q];
        const qsizetype start = ++q;
        while (q < n && head[q] != '"' && head[q] != '\'' && head[q] != '<' && head[q] != '>')
            ++q;
        // A value closed by the other kind of quote, or cut off by an angle bracket, does not
        // count, and the search moves on to the next position.
        if (q < n && head[q] == quote)
            return head.sliced(start, q - start).toByteArray();
    }
    return {};
}

QByteArray DeclaredCharset(const QByteArray& bytes) {
    // Only the first 1024 bytes are searched. Because the raw bytes are scanned for ASCII text, a
    // declaration is found only in charsets that store it as single bytes.
    const QByteArray raw =
        DeclaredEncodingText(QByteArrayView(bytes).first(std::min<qsizetype>(bytes.size(), 1024)));
    // Decoded as the writer will see it through the parsed declaration.
    return raw.isEmpty() ? QByteArray() : TXmlSettingsFile::DecodeText(QString::fromLatin1(raw)).toLatin1();
}

} // namespace

TXmlSettingsFile::TXmlSettingsFile(const QString& fileName, const QString& rootName)
    : FFileName(fileName), FRootName(rootName), FDoc(std::make_unique<pugi::xml_document>()) {
    // Load reports every failure by throwing, so a file that cannot be read makes construction
    // itself fail.
    Load();
    FReadOnly = true;
}

TXmlSettingsFile::~TXmlSettingsFile() = default;

void TXmlSettingsFile::Load() {
    const QFileInfo info(FFileName);
    if (!info.exists()) {
        // A missing file starts as just the root element, with no declaration. FExisted stays
        // false, so the owner can tell that a write will create the file.
        FDoc->append_child(ToNode(ElementName(FRootName)).constData());
        return;
    }
    FExisted = true;
    FPhysicallyReadOnly = Platform::IsMarkedReadOnly(FFileName);
    // fail always throws, and every check below relies on it not returning.
    const auto fail = [this](const QString& why) {
        throw EFileError(
            QStringLiteral("Datoteka postavki \"%1\": %2").arg(QDir::toNativeSeparators(FFileName), why));
    };

    // A pipe or device would block the read or never end.
    if (!info.isFile())
        fail(QStringLiteral("nije obična datoteka"));
    QFile file(FFileName);
    if (!file.open(QIODevice::ReadOnly))
        fail(QStringLiteral("ne može se pročitati (%1)").arg(file.errorString()));
    // The size is checked before reading and again after it, since the file can grow between the
    // two.
    if (file.size() > MaxFileSize)
        fail(QStringLiteral("veća je od %1 bajtova").arg(MaxFileSize));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        fail(QStringLiteral("ne može se pročitati (%1)").arg(file.errorString()));
    if (bytes.size() > MaxFileSize)
        fail(QStringLiteral("veća je od %1 bajtova").arg(MaxFileSize));

    QByteArray charset;
    qsizetype bomSize = 0;
    // A byte-order mark fixes the charset and is cut off before decoding. FDetected later chooses
    // the write encoding when the declaration names none.
    if (bytes.startsWith("\xEF\xBB\xBF")) {
        FDetected = TDetected::Utf8;
        charset = "UTF-8";
        bomSize = 3;
    } else if (bytes.startsWith("\xFF\xFE")) {
        FDetected = TDetected::Utf16;
        charset = "UTF-16LE";
        bomSize = 2;
    } else if (bytes.startsWith("\xFE\xFF")) {
        FDetected = TDetected::Utf16;
        charset = "UTF-16BE";
        bomSize = 2;
    } else {
        FDetected = TDetected::EightBit;
        // A declared name that the decoder does not know is rejected just below, rather than
        // falling back to the platform charset.
        charset = DeclaredCharset(bytes);
        if (charset.isEmpty())
            charset = Platform::EightBitCharset();
    }
    const QByteArray body = bytes.mid(bomSize);

    QStringDecoder decoder(charset.constData());
    // An unknown name yields an invalid decoder, and the load stops here.
    if (!decoder.isValid())
        fail(QStringLiteral("nepoznat skup znakova \"%1\" u XML deklaraciji (redak 1)")
                 .arg(QString::fromLatin1(charset)));
    const QString text = decoder(body);
    // The reported position counts from the start of the file, BOM included. For UTF-16LE failing
    // at body byte 8 it reads 10.
    if (decoder.hasError())
        fail(QStringLiteral("neispravan niz bajtova za %1 na poziciji %2")
                 .arg(QString::fromLatin1(charset))
                 .arg(bomSize + FirstBadByte(body, charset)));

    // pugixml is always fed UTF-8, so node text is UTF-8 and the offsets reported below index this
    // buffer, not the file's bytes.
    const QByteArray utf8 = text.toUtf8();
    // A NUL is refused before parsing, since pugixml's strings are zero-terminated and one would
    // cut a value short.
    if (const qsizetype nul = utf8.indexOf('\0'); nul >= 0)
        fail(QStringLiteral("sadrži znak NUL (%1)").arg(XmlLineColumnText(utf8, nul)));

    // With parse_declaration set, the file's declaration becomes the document's first child.
    // SetDeclaredEncoding, WriteEncoding and Serialize look for it there.
    const pugi::xml_parse_result result = FDoc->load_buffer(
        utf8.constData(), static_cast<size_t>(utf8.size()), ParseFlags, pugi::encoding_utf8);
    if (!result)
        fail(QStringLiteral("nije ispravan XML: %1 (%2)")
                 .arg(XmlParseErrorText(result.status), XmlLineColumnText(utf8, result.offset)));

    // The writer recurses; refuse absurd nesting instead of exhausting the stack.
    struct DepthWalker : pugi::xml_tree_walker {
        pugi::xml_node Deep;
        bool for_each(pugi::xml_node& node) override {
            // Returning false stops the traversal at the first node at depth MaxDepth, which is
            // kept for the error position.
            if (depth() < MaxDepth)
                return true;
            Deep = node;
            return false;
        }
    } walker;
    FDoc->traverse(walker);
    if (walker.Deep)
        fail(QStringLiteral("elementi su ugniježđeni dublje od %1 razina (%2)")
                 .arg(MaxDepth)
                 .arg(XmlLineColumnText(utf8, walker.Deep.offset_debug())));
}

pugi::xml_node TXmlSettingsFile::Root() const {
    return FDoc->document_element();
}

// Descent stops at the first missing level and yields a null node, which makes ReadValue return
// defaults. Each name passes through ElementName, so reads look for the same sanitised name a
// write creates.
pugi::xml_node TXmlSettingsFile::Section(const QString& sectionPath) const {
    pugi::xml_node node = Root();
    for (const QString& name : SectionNames(sectionPath)) {
        if (!node)
            break;
        node = FindChild(node, ToNode(ElementName(name)));
    }
    return node;
}

TSettingValue TXmlSettingsFile::ReadValue(const pugi::xml_node& section, const QString& name,
                                          const TSettingValue& def) const {
    // A null section yields the default without any search.
    const pugi::xml_node element = section ? FindChild(section, ToNode(ElementName(name))) : pugi::xml_node();
    if (!element)
        return def;
    const QString text = ElementText(element);
    // The default's alternative picks the parse. An element whose text is not an integer gives -1,
    // and an unrecognised boolean word gives false, not the default.
    if (std::holds_alternative<int>(def))
        return ParseInteger(text);
    if (std::holds_alternative<bool>(def))
        return ParseBoolean(text);
    // Text that is only white space reads as an empty string. Other text keeps its surrounding
    // spaces.
    return text.trimmed().isEmpty() ? QString() : text;
}

TSettingItems TXmlSettingsFile::ReadSection(const QString& sectionPath, const TSettingItems& defaults) const {
    const pugi::xml_node section = Section(sectionPath);
    // A missing FormVersion element reads 0. One whose text is not an integer reads -1 and
    // discards the whole section in favour of the defaults.
    const int formVersion = std::get<int>(ReadValue(section, QStringLiteral("FormVersion"), 0));
    if (formVersion < 0)
        return defaults;
    TSettingItems values;
    values.reserve(defaults.size());
    // Results follow the order of defaults, one per item, and elements not named there are
    // ignored.
    for (const TSettingItem& item : defaults)
        values.push_back({item.Name, ReadValue(section, item.Name, item.Value)});
    return values;
}

void TXmlSettingsFile::WriteSection(const QString& sectionPath, const TSettingItems& values) {
    if (FReadOnly)
        return;
    // Finds or appends, so writing a section twice updates the same elements instead of adding
    // duplicates.
    const auto child = [](pugi::xml_node parent, const QString& name) {
        const QByteArray element = ToNode(ElementName(name));
        pugi::xml_node node = FindChild(parent, element);
        return node ? node : parent.append_child(element.constData());
    };
    pugi::xml_node section = Root();
    for (const QString& name : SectionNames(sectionPath))
        section = child(section, name);
    // FormVersion is placed before the values, so it comes first in a newly created section.
    SetElementText(child(section, QStringLiteral("FormVersion")), QStringLiteral("0"));
    for (const TSettingItem& item : values) {
        QString text;
        // Numbers and flags are written in forms ParseInteger and ParseBoolean read back: 12
        // becomes "12" and true becomes "TRUE".
        if (const int* i = std::get_if<int>(&item.Value))
            text = QString::number(*i);
        else if (const bool* b = std::get_if<bool>(&item.Value))
            text = *b ? QStringLiteral("TRUE") : QStringLiteral("FALSE");
        else
            text = std::get<QString>(item.Value);
        SetElementText(child(section, item.Name), text);
    }
}

void TXmlSettingsFile::SetDeclaredEncoding(const QString& charset) {
    // An unknown name throws here and leaves the document unchanged. The read-only state is not
    // checked, so this edits the document even while read-only.
    if (!QStringEncoder(charset.toLatin1().constData()).isValid())
        throw EFileError(QStringLiteral("Nepoznat skup znakova \"%1\"").arg(charset));
    pugi::xml_node decl = FDoc->first_child();
    // When the document has no declaration, one is created at the front with version 1.0.
    if (decl.type() != pugi::node_declaration) {
        decl = FDoc->prepend_child(pugi::node_declaration);
        decl.append_attribute("version").set_value("1.0");
    }
    pugi::xml_attribute encoding = decl.attribute("encoding");
    if (!encoding)
        encoding = decl.append_attribute("encoding");
    // Stored escaped, because attribute values in this DOM, like its text, keep raw entity
    // references.
    encoding.set_value(ToNode(EscapeText(charset)).constData());
}

QString TXmlSettingsFile::WriteEncoding() const {
    // A declared encoding wins. Otherwise a file read with a BOM is written back in the same
    // Unicode form, and anything else in the platform's eight-bit charset.
    const pugi::xml_node decl = FDoc->first_child();
    if (decl.type() == pugi::node_declaration) {
        const QString declared = DecodeText(FromNode(decl.attribute("encoding").value()));
        if (!declared.isEmpty())
            return declared;
    }
    switch (FDetected) {
    case TDetected::Utf8:
        return QStringLiteral("UTF-8");
    case TDetected::Utf16:
        return QStringLiteral("UTF-16");
    case TDetected::EightBit:
        break;
    }
    return QString::fromLatin1(Platform::EightBitCharset());
}

QByteArray TXmlSettingsFile::Serialize() const {
    static const QString Eol = QStringLiteral("\r\n");
    const pugi::xml_node decl = FDoc->first_child();
    const bool hasDecl = decl.type() == pugi::node_declaration;
    // Version and standalone are carried over from the declaration. A missing version becomes 1.0,
    // and any standalone other than "yes" becomes "no".
    QString version = hasDecl ? DecodeText(FromNode(decl.attribute("version").value())) : QString();
    if (version.isEmpty())
        version = QStringLiteral("1.0");
    const bool standalone =
        hasDecl && DecodeText(FromNode(decl.attribute("standalone").value())) == QLatin1String("yes");
    const QString encoding = WriteEncoding();

    // The declaration is always rebuilt with all three attributes, and every line ends in CRLF.
    QString out = QStringLiteral("<?xml version=\"") + EscapeText(version) +
                  QStringLiteral("\" encoding=\"") + EscapeText(encoding) +
                  QStringLiteral("\" standalone=\"") +
                  (standalone ? QStringLiteral("yes") : QStringLiteral("no")) + QStringLiteral("\"?>") + Eol;

    // A recursive lambda that receives itself as self, since a lambda cannot name itself. Each
    // level indents two more spaces.
    const auto writeElement = [&out](const auto& self, const pugi::xml_node& element, int depth) -> void {
        const QString indent(depth * 2, QLatin1Char(' '));
        const QString name = FromNode(element.name());
        out += indent + QLatin1Char('<') + name;
        // Attribute values are decoded and then escaped again, so a value written as &#233; comes
        // out as &#xE9;.
        for (const pugi::xml_attribute& attr : element.attributes())
            out += QLatin1Char(' ') + FromNode(attr.name()) + QStringLiteral("=\"") +
                   EscapeText(DecodeText(FromNode(attr.value()))) + QLatin1Char('"');
        // Only elements and text are written; other node kinds, such as comments, are dropped.
        // Beside child elements, each non-blank text piece goes on its own indented line.
        if (HasChildElements(element)) {
            out += QLatin1Char('>') + Eol;
            for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
                if (child.type() == pugi::node_element) {
                    self(self, child, depth + 1);
                } else if (IsText(child)) {
                    const QString text = NodeText(child).trimmed();
                    if (!text.isEmpty())
                        out += QString((depth + 1) * 2, QLatin1Char(' ')) + EscapeText(text) + Eol;
                }
            }
            out += indent + QStringLiteral("</") + name + QLatin1Char('>') + Eol;
            return;
        }
        const QString text = ElementText(element);
        if (text.isEmpty())
            out += QStringLiteral("/>") + Eol;
        else
            out += QLatin1Char('>') + EscapeText(text) + QStringLiteral("</") + name + QLatin1Char('>') + Eol;
    };
    writeElement(writeElement, Root(), 0);

    // utf8 output gets a BOM, and utf16 is written little-endian after its BOM. Any other name is
    // handed to QStringEncoder as declared.
    const QString key = EncodingKey(encoding);
    if (key == QLatin1String("utf8"))
        return QByteArrayLiteral("\xEF\xBB\xBF") + out.toUtf8();
    QByteArray bytes;
    QStringEncoder encoder(key == QLatin1String("utf16") ? "UTF-16LE" : encoding.toLatin1().constData());
    if (!encoder.isValid())
        throw EFileError(QStringLiteral("Datoteka postavki \"%1\": nepoznat skup znakova \"%2\"")
                             .arg(QDir::toNativeSeparators(FFileName), encoding));
    if (key == QLatin1String("utf16"))
        bytes = QByteArrayLiteral("\xFF\xFE");
    bytes += encoder(out);
    // EscapeText turns every non-ASCII character into a reference, so only the unescaped parts,
    // element and attribute names, can fail to encode.
    if (encoder.hasError())
        throw EFileError(QStringLiteral("Datoteka postavki \"%1\": imena elemenata ne mogu se zapisati u %2")
                             .arg(QDir::toNativeSeparators(FFileName), encoding));
    return bytes;
}

bool TXmlSettingsFile::WriteFile() {
    // Either the logical or the file system's read-only state skips the write with false rather
    // than an exception.
    if (FReadOnly || FPhysicallyReadOnly)
        return false;
    const QString shown = QDir::toNativeSeparators(FFileName);
    const QByteArray bytes = Serialize();
    // Escaping makes a file grow; one the reader would refuse must not replace one it accepts.
    if (bytes.size() > MaxFileSize)
        throw EFileError(QStringLiteral("Datoteka postavki \"%1\": zapisana bi bila veća od %2 bajtova, pa "
                                        "ostaje kakva je bila")
                             .arg(shown)
                             .arg(MaxFileSize));
    const QString folder = QFileInfo(FFileName).absolutePath();
    if (!QDir().mkpath(folder))
        throw EFileError(QStringLiteral("Datoteka postavki \"%1\": ne može se stvoriti mapa \"%2\"")
                             .arg(shown, QDir::toNativeSeparators(folder)));
    // Taken before QSaveFile runs, because committing creates the file. Only a file created by
    // this write gets the readable-by-all mode; an existing file's permissions are not set here.
    const bool creating = !QFileInfo::exists(FFileName);
    QSaveFile file(FFileName);
    // Unbuffered, so that a short write (a full disk, a file-size limit) is seen here and the old file stays.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        throw EFileError(QStringLiteral("Datoteka postavki \"%1\": ne može se zapisati (%2)")
                             .arg(shown, file.errorString()));
    if (creating && FReadableByAll)
        file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                            QFileDevice::ReadOther);
    // commit renames the finished temporary file over the target. If the write or commit fails,
    // the target is not replaced.
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw EFileError(QStringLiteral("Datoteka postavki \"%1\": ne može se zapisati (%2)")
                             .arg(shown, file.errorString()));
    return true;
}

QString TXmlSettingsFile::DecodeText(const QString& raw) {
    // Text without '&' is returned unchanged.
    if (!raw.contains(QLatin1Char('&')))
        return raw;
    QString out;
    out.reserve(raw.size());
    qsizetype i = 0;
    while (i < raw.size()) {
        const QChar c = raw.at(i);
        // A reference spans at most ten characters from '&' to ';', so a stray '&' cannot swallow
        // far-off text. In "a & b;" the ';' is three away, " b" is not a known name, and the '&'
        // is copied as is.
        const qsizetype semi = c == QLatin1Char('&') ? raw.indexOf(QLatin1Char(';'), i + 1) : -1;
        if (semi < 0 || semi - i > 10) {
            out += c;
            ++i;
            continue;
        }
        const QStringView name = QStringView(raw).sliced(i + 1, semi - i - 1);
        char32_t code = 0;
        if (name == u"lt")
            code = '<';
        else if (name == u"gt")
            code = '>';
        else if (name == u"amp")
            code = '&';
        else if (name == u"quot")
            code = '"';
        else if (name == u"apos")
            code = '\'';
        else if (name.startsWith(u"#x") || name.startsWith(u"#X") || name.startsWith(u'#')) {
            const bool hex = name.size() > 1 && (name.at(1) == u'x' || name.at(1) == u'X');
            const QStringView digits = name.sliced(hex ? 2 : 1);
            // Signs are refused outright. Zero and values above 0x10FFFF stay undecoded, so "&#0;"
            // is kept literally.
            bool ok = !digits.isEmpty() && digits.at(0) != u'+' && digits.at(0) != u'-';
            const uint value = ok ? digits.toUInt(&ok, hex ? 16 : 10) : 0;
            if (ok && value > 0 && value <= 0x10FFFF)
                code = value;
        }
        if (code == 0) {
            out += c;
            ++i;
            continue;
        }
        // Values above 0xFFFF become a surrogate pair. A reference to a single surrogate, as
        // EscapeText writes for each half, becomes one lone UTF-16 unit, so &#xD83D;&#xDE00;
        // rejoins into one character.
        if (code > 0xFFFF) {
            const char32_t pair[1] = {code};
            out += QString::fromUcs4(pair, 1);
        } else {
            out += QChar(static_cast<char16_t>(code));
        }
        i = semi + 1;
    }
    return out;
}

QString TXmlSettingsFile::EscapeText(const QString& text) {
    QString out;
    out.reserve(text.size());
    // Works on UTF-16 units, so a character outside the Basic Multilingual Plane comes out as two
    // references, one per surrogate.
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        switch (u) {
        case u'"':
            out += QStringLiteral("&quot;");
            continue;
        case u'&':
            out += QStringLiteral("&amp;");
            continue;
        case u'\'':
            out += QStringLiteral("&apos;");
            continue;
        case u'<':
            out += QStringLiteral("&lt;");
            continue;
        case u'>':
            out += QStringLiteral("&gt;");
            continue;
        case u'\t':
        case u'\n':
        case u'\r':
            out += c;
            continue;
        default:
            break;
        }
        // Printable ASCII stays as is. Everything else, including controls other than tab, newline
        // and carriage return, becomes a hex reference: two digits below 256 and four above, so é
        // gives &#xE9; and č gives &#x010D;.
        if (u >= 32 && u < 128)
            out += c;
        else
            out += QStringLiteral("&#x") +
                   QStringLiteral("%1").arg(uint(u), u < 256 ? 2 : 4, 16, QLatin1Char('0')).toUpper() +
                   QLatin1Char(';');
    }
    return out;
}

int TXmlSettingsFile::ParseInteger(const QString& text) {
    bool ok = false;
    // Surrounding white space is allowed. Anything else unparsable, empty text included, gives -1,
    // which ReadSection treats as a negative FormVersion.
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? value : -1;
}

bool TXmlSettingsFile::ParseBoolean(const QString& text) {
    const QString word = text.trimmed();
    for (const char* t : {"TRUE", "YES", "Y"})
        if (word.compare(QLatin1String(t), Qt::CaseInsensitive) == 0)
            return true;
    for (const char* f : {"FALSE", "NO", "N"})
        if (word.compare(QLatin1String(f), Qt::CaseInsensitive) == 0)
            return false;
    bool ok = false;
    const double number = word.toDouble(&ok);
    // Apart from the six words, any finite nonzero number is true: "2" and "0.5" are true, while
    // "0" and "abc" are false.
    return ok && qIsFinite(number) && number != 0;
}

QString TXmlSettingsFile::ElementName(const QString& name) {
    // Empty names and names holding white space throw. Any other character outside ASCII letters,
    // digits and - . : _ becomes '_', so "Font size" throws while "Größe" becomes "Gr__e".
    if (name.isEmpty())
        throw EFileError(QStringLiteral("Ime elementa ne smije biti prazno"));
    QString out = name;
    for (QChar& c : out) {
        if (c.isSpace())
            throw EFileError(QStringLiteral("Ime elementa ne smije sadržavati razmak: \"%1\"").arg(name));
        const char16_t u = c.unicode();
        const bool ok = (u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9') ||
                        u == '-' || u == '.' || u == ':' || u == '_';
        if (!ok)
            c = QLatin1Char('_');
    }
    return out;
}
