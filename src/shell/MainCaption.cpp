/*
 * Builds the main window's caption and keeps the application title in a function-local static,
 * which starts as InitialApplicationTitle.
 */
#include "MainCaption.h"

QString MainCaption(const QString& companyName, bool sso, const QString& user) {
    // SSO takes precedence over the user name, which is ignored when sso is true.
    if (sso)
        return QStringLiteral("%1 (SSO)").arg(companyName);
    if (!user.isEmpty())
        return QStringLiteral("%1 (%2)").arg(companyName, user);
    return QStringLiteral("%1 (bez prijave)").arg(companyName);
}

const QString InitialApplicationTitle = QStringLiteral("Launcher");

namespace {
QString& Title() {
    // As a local static, the title is set on the first call, after InitialApplicationTitle defined
    // above in this file.
    static QString title = InitialApplicationTitle;
    return title;
}
} // namespace

const QString& ApplicationTitle() {
    return Title();
}

void SetApplicationTitle(const QString& title) {
    Title() = title;
}
