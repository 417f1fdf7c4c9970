#pragma once

#include <QString>

// The main window's title: the company and who is logged in.
QString MainCaption(const QString& companyName, bool sso, const QString& user);
