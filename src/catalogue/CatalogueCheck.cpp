/*
 * Checks a catalogue file the way the launcher reads it, and gathers findings that carry a level,
 * a line, a company and a group. The constructor reads the bytes through TdmMain, runs the
 * launcher's own reader once to keep its first error, and warns about UTF-8 without a byte-order
 * mark. It then decodes the bytes, parses them with pugixml and lets TWalk rebuild companies,
 * groups and applications into FCompanies, recording each application's line in FLines. The walk's
 * findings are sorted by line after the file-level ones, and a reader error the walk does not
 * report is put ahead of them.
 */
#include "CatalogueCheck.h"

#include "CatalogueRules.h"
#include "NameDistance.h"
#include "dmuMain.h"
#include "dmuSettings.h"
#include "platform.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <optional>
#include <pugixml.hpp>

namespace {

using CatalogueRules::Attribute;
using CatalogueRules::ChildValue;
using CatalogueRules::LastChild;
using CatalogueRules::NameIs;
using CatalogueRules::TName;
namespace Names = CatalogueRules::Names;

// Passed to find_child as a predicate, so the root is the first element past any declaration or
// comment.
bool IsElement(const pugi::xml_node& n) {
    return n.type() == pugi::node_element;
}

// A name without its namespace prefix.
QString LocalName(const pugi::xml_node& node) {
    const char* name = node.name();
    if (const char* colon = std::strrchr(name, ':'))
        name = colon + 1;
    return QString::fromUtf8(name);
}

// Names this far from a known one are taken for a slip of the pen: one letter in a short name, two in a
// longer one.
int NearLimit(const QString& name) {
    // Five characters or fewer allow one edit: grupa allows 1, aplikacija 2.
    return name.size() <= 5 ? 1 : 2;
}

// The word around the first byte from 0x80 up, as written in the line.
QByteArray FirstForeignWord(const QByteArray& line) {
    // Moves to the first byte from 0x80, then widens both ways to a delimiter or the line's ends.
    // The NUL test is needed because strchr also finds the string's terminator. With no such byte,
    // the scan stops at the end and the last word is returned.
    qsizetype at = 0;
    while (at < line.size() && static_cast<unsigned char>(line[at]) < 0x80)
        ++at;
    const auto delimiter = [](char c) { return c != '\0' && std::strchr(" \t\r\n<>\"'=/", c) != nullptr; };
    qsizetype begin = at, end = at;
    while (begin > 0 && !delimiter(line[begin - 1]))
        --begin;
    while (end < line.size() && !delimiter(line[end]))
        ++end;
    return line.mid(begin, end - begin);
}

bool HasByteOrderMark(const QByteArray& bytes) {
    return bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF");
}

// A text the launcher decodes in its 8-bit code page while its writer meant UTF-8.
std::optional<TCatalogueFinding> Utf8WithoutMark(const QByteArray& bytes) {
    if (HasByteOrderMark(bytes))
        return std::nullopt;
    // When the launcher's 8-bit charset is UTF-8 itself, both readings agree and there is nothing
    // to warn about.
    const QByteArray charset = Platform::EightBitCharset();
    if (charset.compare("UTF-8", Qt::CaseInsensitive) == 0 ||
        charset.compare("UTF8", Qt::CaseInsensitive) == 0)
        return std::nullopt;
    const qsizetype firstForeign =
        std::find_if(bytes.begin(), bytes.end(),
                     [](char c) { return static_cast<unsigned char>(c) >= 0x80; }) -
        bytes.begin();
    if (firstForeign == bytes.size())
        return std::nullopt; // ASCII reads the same in either
    QStringDecoder utf8(QStringDecoder::Utf8);
    // Bytes that are not valid UTF-8 are taken as meant for the 8-bit charset, so no warning is
    // given.
    const QString decoded = utf8(bytes); // only to learn whether the bytes are valid UTF-8
    if (decoded.isEmpty() || utf8.hasError())
        return std::nullopt;
    // On the first line lastIndexOf gives -1, so the line starts at 0; the line number is the
    // count of line feeds before the byte, plus one.
    const qsizetype lineStart = bytes.lastIndexOf('\n', firstForeign) + 1;
    qsizetype lineEnd = bytes.indexOf('\n', firstForeign);
    if (lineEnd < 0)
        lineEnd = bytes.size();
    const QByteArray word = FirstForeignWord(bytes.mid(lineStart, lineEnd - lineStart));
    TCatalogueFinding finding;
    finding.Level = TCatalogueFinding::TLevel::Warning;
    finding.Line = static_cast<int>(bytes.left(firstForeign).count('\n')) + 1;
    finding.Text =
        QStringLiteral("the file is UTF-8 without a byte-order mark, so the launcher reads it as %1 "
                       "and garbles every letter outside ASCII (\"%2\" shows as \"%3\"); save it "
                       "as UTF-8 with a byte-order mark")
            .arg(QString::fromLatin1(charset), QString::fromUtf8(word),
                 CatalogueText::Decode(word).trimmed());
    return finding;
}

} // namespace

// Walks the parsed tree in the reader's order, rebuilding its lists into the check and adding
// findings. LineStarts begins as {0} and gains the offset after each line feed of the decoded
// text, the text that pugixml's offsets count in.
struct TCatalogueCheck::TWalk {
    TCatalogueCheck& Check;
    std::vector<qsizetype> LineStarts; // offsets in the decoded text

    int LineOf(const pugi::xml_node& node) const {
        const auto offset = static_cast<qsizetype>(node.offset_debug());
        return static_cast<int>(std::upper_bound(LineStarts.begin(), LineStarts.end(), offset) -
                                LineStarts.begin());
    }

    void Add(TCatalogueFinding::TLevel level, const pugi::xml_node& node, const QString& company,
             const QString& group, const QString& text) {
        Check.FFindings.push_back({level, LineOf(node), company, group, text});
    }
    void Error(const pugi::xml_node& node, const QString& company, const QString& group,
               const QString& text) {
        Add(TCatalogueFinding::TLevel::Error, node, company, group, text);
    }
    void Warning(const pugi::xml_node& node, const QString& company, const QString& group,
                 const QString& text) {
        Add(TCatalogueFinding::TLevel::Warning, node, company, group, text);
    }

    // Warns about the children the reader passes over whose names come close to ones it looks for.
    template <size_t N>
    void NearMisses(const pugi::xml_node& element, const TName (&known)[N], const QString& company,
                    const QString& group) {
        // Known names are skipped. For the rest, best starts one past the limit so that only
        // distances within it count, and the strict comparison keeps the first known name on a
        // tie; distance zero gets the lower-case message.
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
            if (!IsElement(child))
                continue;
            if (std::any_of(std::begin(known), std::end(known),
                            [&](const TName& k) { return NameIs(child.name(), k); }))
                continue;
            const QString name = LocalName(child);
            const TName* nearest = nullptr;
            int best = NearLimit(name) + 1;
            for (const TName& k : known) {
                const int distance = NameDistance(name, QString::fromLatin1(k.Text));
                if (distance < best) {
                    best = distance;
                    nearest = &k;
                }
            }
            if (!nearest)
                continue;
            const QString wanted = QLatin1String(nearest->Text);
            Warning(child, company, group,
                    best == 0
                        ? QStringLiteral("the element <%1> is ignored: only <%2>, in lower case, is read")
                              .arg(QString::fromUtf8(child.name()), wanted)
                        : QStringLiteral("the element <%1> is ignored; did you mean <%2>?")
                              .arg(QString::fromUtf8(child.name()), wanted));
        }
    }

    // Strips any prefix and warns only for distances from 1 to the limit, since zero is an
    // attribute that is read, then stops at the first close known name. The warning carries the
    // element's line.
    void AttributeNearMisses(const pugi::xml_node& element, const QString& company) {
        for (pugi::xml_attribute a = element.first_attribute(); a; a = a.next_attribute()) {
            QString name = QString::fromUtf8(a.name());
            name = name.mid(name.lastIndexOf(QLatin1Char(':')) + 1);
            for (const TName& known : CatalogueRules::CompanyAttributes) {
                const int distance = NameDistance(name, QString::fromLatin1(known.Text));
                if (distance > 0 && distance <= NearLimit(name)) {
                    Warning(element, company, {},
                            QStringLiteral("the attribute %1 is ignored; did you mean %2?")
                                .arg(QString::fromUtf8(a.name()), QLatin1String(known.Text)));
                    break;
                }
            }
        }
    }

    // Companies are read in document order, and FindCompany sees only those already added, so a
    // template must come before the company that names it. Hidden companies are removed only after
    // all are read, so a hidden one can still serve as a template.
    void Catalogue(const pugi::xml_node& root) {
        NearMisses(root, CatalogueRules::CatalogueChildren, {}, {});
        for (pugi::xml_node child = root.first_child(); child; child = child.next_sibling())
            if (IsElement(child) && NameIs(child.name(), Names::Company))
                Company(child);
        Check.FCompanies.DeleteCompanies(Check.FHiddenCompanies);
    }

    void Company(const pugi::xml_node& element) {
        const QString name = ChildValue(element, Names::Firma);
        // These checks run before the empty-name return, so an unnamed company still gets them.
        AttributeNearMisses(element, name);
        NearMisses(element, CatalogueRules::CompanyChildren, name, {});
        if (name.isEmpty()) {
            Warning(element, {}, {}, QStringLiteral("a company without a name (<firma>) is ignored"));
            return;
        }
        TlnCompany* c = nullptr;
        // A name AddCompany refuses becomes an error, and the element is skipped with its groups.
        try {
            c = Check.FCompanies.AddCompany(name);
        } catch (const ElnException& e) {
            Error(element, name, {}, e.Message());
            return;
        }
        // Listed as hidden when ReadBoolean rejects the visible attribute; the removal waits until
        // Catalogue ends.
        if (!CatalogueText::ReadBoolean(Attribute(element, Names::Visible)))
            Check.FHiddenCompanies << name;
        const QString templateName = Attribute(element, Names::Template);
        if (!templateName.isEmpty()) {
            const TlnCompany* t = Check.FCompanies.FindCompany(templateName);
            // An unknown template is reported but the company is still read; a company naming
            // itself is not copied onto itself.
            if (!t)
                Error(element, name, {}, EUnknownTemplate(name, templateName).Message());
            else if (t != c)
                CopyTemplate(element, *c, *t);
        }
        // Set after the template copy, so this element's udl is what the company keeps.
        c->SetUDL(ChildValue(element, Names::Udl));
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
            if (IsElement(child) && NameIs(child.name(), Names::Group))
                Group(child, *c);
    }

    // The template is recorded as used even when copying fails, and the failure is reported
    // without stopping the walk. Each copied application takes the line of the template
    // application with the same group and application names.
    void CopyTemplate(const pugi::xml_node& element, TlnCompany& company, const TlnCompany& from) {
        Check.FUsedTemplates << from.Name();
        try {
            company.CopyFrom(&from);
        } catch (const EListError& e) {
            Error(element, company.Name(), {},
                  QStringLiteral("its template \"%1\" cannot be copied: %2").arg(from.Name(), e.Message()));
        }
        for (const TlnGroup* g : company.Groups())
            for (const TlnApplication* a : g->Applications())
                if (const TlnGroup* tg = from.Groups().FindGroup(g->Name()))
                    if (const TlnApplication* ta = tg->Applications().FindApplication(a->Name()))
                        Check.FLines[a] = Check.LineOf(ta);
    }

    void Group(const pugi::xml_node& element, TlnCompany& company) {
        const QString name = ChildValue(element, Names::Grupa);
        NearMisses(element, CatalogueRules::GroupChildren, company.Name(), name);
        if (name.isEmpty()) {
            Warning(element, company.Name(), {},
                    QStringLiteral("a group without a name (<grupa>) is ignored"));
            return;
        }
        // FindOrAddGroup folds a repeated group name, or a group copied from the template, into
        // one group.
        TlnGroup* g = company.Groups().FindOrAddGroup(name);
        for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling())
            if (IsElement(child) && NameIs(child.name(), Names::Application))
                Application(child, company, *g);
    }

    void Application(const pugi::xml_node& element, const TlnCompany& company, TlnGroup& group) {
        NearMisses(element, CatalogueRules::ApplicationChildren, company.Name(), group.Name());
        // Only the last rsync child is checked, the same one read below.
        if (const pugi::xml_node rsync = LastChild(element, Names::Rsync))
            NearMisses(rsync, CatalogueRules::RsyncChildren, company.Name(), group.Name());
        const QString name = ChildValue(element, Names::Name);
        if (name.isEmpty()) {
            Warning(element, company.Name(), group.Name(),
                    QStringLiteral("an application without a name (<name>) is ignored"));
            return;
        }
        TlnApplication* a = nullptr;
        // A name the group's list refuses becomes an error, and the application is skipped.
        try {
            a = group.Applications().AddApplication(name);
        } catch (const ElnException& e) {
            Error(element, company.Name(), group.Name(), e.Message());
            return;
        }
        a->SetParameters(ChildValue(element, Names::Parameters));
        a->SetFileName(ChildValue(element, Names::Aplikacija));
        if (const pugi::xml_node rsync = LastChild(element, Names::Rsync))
            a->SetRSyncRemoteDirectory(ChildValue(rsync, Names::RemoteDirectory));
        Check.FLines[a] = LineOf(element);
    }
};

TCatalogueCheck::TCatalogueCheck(const QString& file) {
    const auto fileError = [this](const QString& text) {
        FFindings.push_back({TCatalogueFinding::TLevel::Error, 0, {}, {}, text});
    };
    const QFileInfo info(file);
    // Read as the launcher reads it: a pipe, a device or a file under /proc is refused without waiting.
    std::optional<QByteArray> read;
    try {
        read = TdmMain::ReadCatalogueFile(file);
    } catch (const Exception& e) {
        fileError(e.Message());
        return;
    }
    if (!read) {
        fileError(QStringLiteral("%1 does not exist").arg(file));
        return;
    }
    const QByteArray bytes = *std::move(read);

    // The launcher's own reader: its first error, whatever the walk below makes of it.
    std::optional<QString> readerError;
    {
        // The reader lives only inside this block, on empty settings locations; only its first
        // error is kept.
        TSettings scratchSettings(TSettingsLocations{});
        TdmMain reader(scratchSettings, file);
        try {
            reader.ReadCatalogueBytes(bytes, info.fileName());
        } catch (const Exception& e) {
            readerError = e.Message();
        }
    }

    // Added before fileFindings is taken, so this warning stays ahead of the walk's findings and
    // of any reader error inserted later.
    if (std::optional<TCatalogueFinding> finding = Utf8WithoutMark(bytes))
        FFindings.push_back(*finding);

    // Decoded as the launcher decodes it and parsed as UTF-8, so node offsets index this text.
    const QByteArray text = CatalogueText::DecodeToUtf8(bytes);
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed = doc.load_buffer(text.constData(), static_cast<size_t>(text.size()),
                                                          CatalogueRules::ParseFlags, pugi::encoding_utf8);
    // The root is taken whatever parsed says, so a document with a markup error is still walked if
    // it has an element.
    const pugi::xml_node root = doc.find_child(IsElement);
    const qsizetype fileFindings = static_cast<qsizetype>(FFindings.size());
    if (root) {
        TWalk walk{*this, {0}};
        for (qsizetype i = text.indexOf('\n'); i >= 0; i = text.indexOf('\n', i + 1))
            walk.LineStarts.push_back(i + 1);
        walk.Catalogue(root);
        // Only the walk's findings are sorted, and stably, so findings on one line keep the walk's
        // order.
        std::stable_sort(
            FFindings.begin() + fileFindings, FFindings.end(),
            [](const TCatalogueFinding& x, const TCatalogueFinding& y) { return x.Line < y.Line; });
    }
    // The walk covers the file when there is a root and either the parse succeeded or the reader
    // raised nothing.
    FReadToEnd = root && (parsed || !readerError);

    // An error of the reader that the walk does not explain (the markup's, the file's) comes first.
    const bool explained =
        readerError && std::any_of(FFindings.begin(), FFindings.end(), [&](const auto& f) {
            return f.Level == TCatalogueFinding::TLevel::Error && f.Text.contains(*readerError);
        });
    // An unexplained reader error goes right after the file-level findings; with no such error and
    // no root, a finding says the file is empty.
    if (readerError && !explained)
        FFindings.insert(FFindings.begin() + fileFindings,
                         {TCatalogueFinding::TLevel::Error, 0, {}, {}, *readerError});
    else if (!root)
        FFindings.insert(FFindings.begin() + fileFindings,
                         {TCatalogueFinding::TLevel::Error,
                          0,
                          {},
                          {},
                          QStringLiteral("%1 is empty: it holds no catalogue element").arg(file)});
}

// An application the walk never recorded gets 0, the line that file-level findings use.
int TCatalogueCheck::LineOf(const TlnApplication* application) const {
    const auto found = FLines.find(application);
    return found != FLines.end() ? found->second : 0;
}
