#pragma once

#include <QByteArray>
#include <QString>

// Croatian descriptions of XML parse failures, shared by the settings and catalogue readers.
// status is a pugi::xml_parse_status.
QString XmlParseErrorText(int status);

// "redak L, stupac C" for a byte offset into UTF-8 text.
QString XmlLineColumnText(const QByteArray& utf8, qsizetype offset);
