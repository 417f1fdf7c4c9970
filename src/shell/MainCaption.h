#pragma once

#include <QString>

// The main window's title: the company and who is logged in.
QString MainCaption(const QString& companyName, bool sso, const QString& user);

// The application's title: the main window's caption ("Launcher" until the first caption update). The
// standard error box carries it. It is kept here rather than as Qt's display name, which the window system
// would append to the title of every other window.
extern const QString InitialApplicationTitle;
const QString& ApplicationTitle();
void SetApplicationTitle(const QString& title);
