/*
 * Turns pugixml parse results into short Croatian messages. One function maps a parse status to a
 * description. The other turns a byte offset into a 1-based line and column pair.
 */
#include "XmlErrorText.h"

#include <pugixml.hpp>

QString XmlParseErrorText(int status) {
    // Status ok gives an empty string. File, I/O and internal errors, and any status not listed,
    // fall through to the generic read error after the switch.
    switch (static_cast<pugi::xml_parse_status>(status)) {
    case pugi::status_ok:
        return QString();
    case pugi::status_out_of_memory:
        return QStringLiteral("nema dovoljno memorije");
    case pugi::status_unrecognized_tag:
        return QStringLiteral("neispravna oznaka");
    case pugi::status_bad_pi:
        return QStringLiteral("neispravna instrukcija obrade ili XML deklaracija");
    case pugi::status_bad_comment:
        return QStringLiteral("neispravan komentar");
    case pugi::status_bad_cdata:
        return QStringLiteral("neispravan CDATA odjeljak");
    case pugi::status_bad_doctype:
        return QStringLiteral("neispravna deklaracija tipa dokumenta");
    case pugi::status_bad_pcdata:
        return QStringLiteral("neispravan tekst");
    case pugi::status_bad_start_element:
        return QStringLiteral("neispravna početna oznaka elementa");
    case pugi::status_bad_attribute:
        return QStringLiteral("neispravan atribut");
    case pugi::status_bad_end_element:
        return QStringLiteral("neispravna završna oznaka elementa");
    case pugi::status_end_element_mismatch:
        return QStringLiteral("završna oznaka ne odgovara početnoj ili nedostaje");
    case pugi::status_no_document_element:
    case pugi::status_append_invalid_root:
        return QStringLiteral("dokument nema korijenski element");
    case pugi::status_file_not_found:
    case pugi::status_io_error:
    case pugi::status_internal_error:
        break;
    }
    return QStringLiteral("greška pri čitanju");
}

QString XmlLineColumnText(const QByteArray& utf8, qsizetype offset) {
    // The offset is clamped to the text, so an offset past the end reports the position just after
    // the last byte.
    offset = qBound<qsizetype>(0, offset, utf8.size());
    const QByteArray before = utf8.left(offset);
    // The line is one more than the number of newlines before the offset. lineStart is 0 on the
    // first line, since lastIndexOf gives -1 there.
    const qsizetype line = before.count('\n') + 1;
    const qsizetype lineStart = before.lastIndexOf('\n') + 1;
    // The column counts UTF-16 units of the decoded line prefix, not bytes. For "ćx" with the
    // offset at x, the prefix holds two bytes that decode to one unit, so the column is 2.
    const qsizetype column = QString::fromUtf8(before.mid(lineStart)).size() + 1;
    return QStringLiteral("redak %1, stupac %2").arg(line).arg(column);
}
