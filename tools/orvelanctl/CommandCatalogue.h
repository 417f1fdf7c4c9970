#pragma once

#include "dmuMain.h"
#include "dmuSettings.h"

#include <QString>
#include <functional>

class TlnApplication;
class TlnCompany;

// The catalogue a command names its company and application in, read as the launcher reads it. Its settings
// are kept in memory: the user's own are neither read nor changed.
class TCommandCatalogue {
public:
    explicit TCommandCatalogue(const QString& file);

    // Each returns null and sets error to the command's message when it cannot give what is asked for.
    // The company of that name, letter case ignored, after reading the file.
    const TlnCompany* FindCompany(const QString& name, QString& error);
    // The application of that name in the company found last, letter case ignored. Several of that name are
    // one when folderOf gives each the same folder; otherwise the command would not know which to act on.
    const TlnApplication* FindApplication(const QString& name,
                                          const std::function<QString(const TlnApplication&)>& folderOf,
                                          QString& error) const;

private:
    QString FFile;
    const TlnCompany* FCompany = nullptr;
    QString FCompanyAsNamed;
    TSettings FSettings;
    TdmMain FMain;
};
