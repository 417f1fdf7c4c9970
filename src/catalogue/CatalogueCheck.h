#pragma once

// A catalogue judged for whoever publishes it. The launcher's reader stops at the first error; the check
// reads on past each one, so that every error is found with its company, group and line. It also notes
// what the reader passes over in silence: elements whose names are close to ones it knows, and a text in
// UTF-8 without the byte-order mark, which the launcher decodes in its 8-bit code page.

#include "lnClasses.h"

#include <QString>
#include <QStringList>

#include <unordered_map>
#include <vector>

struct TCatalogueFinding {
    enum class TLevel { Error, Warning };
    TLevel Level = TLevel::Error;
    int Line = 0;    // from 1; 0 when the finding is about the file as a whole
    QString Company; // empty when the finding is about no company in particular
    QString Group;   // empty when the finding is about no group in particular
    QString Text;
};

class TCatalogueCheck {
public:
    // Reads and judges the file. A missing or empty file is an error.
    explicit TCatalogueCheck(const QString& file);
    TCatalogueCheck(const TCatalogueCheck&) = delete;
    TCatalogueCheck& operator=(const TCatalogueCheck&) = delete;

    // In the order of the file: first those about the file as a whole, then those of its elements.
    const std::vector<TCatalogueFinding>& Findings() const { return FFindings; }

    // The catalogue as the launcher would read it with the elements in error left out: visible companies,
    // templates applied.
    const TlnCompanyList& Companies() const { return FCompanies; }
    // As TdmMain's: the companies marked hidden, and the companies named as templates.
    const QStringList& HiddenCompanies() const { return FHiddenCompanies; }
    const QStringList& UsedTemplates() const { return FUsedTemplates; }
    // Whether every company of the file was looked at; not when the markup broke off before its end.
    bool ReadToEnd() const { return FReadToEnd; }
    // The line of the element an application of Companies() was read from (for one copied from a template,
    // the template's element); 0 when unknown.
    int LineOf(const TlnApplication* application) const;

private:
    struct TWalk;

    std::vector<TCatalogueFinding> FFindings;
    TlnCompanyList FCompanies;
    QStringList FHiddenCompanies;
    QStringList FUsedTemplates;
    bool FReadToEnd = false;
    std::unordered_map<const TlnApplication*, int> FLines;
};
