#include "MainCaption.h"

QString MainCaption(const QString& companyName, bool sso, const QString& user) {
    if (sso)
        return QStringLiteral("%1 (SSO)").arg(companyName);
    if (!user.isEmpty())
        return QStringLiteral("%1 (%2)").arg(companyName, user);
    return QStringLiteral("%1 (bez prijave)").arg(companyName);
}
