#pragma once

// The catalogue tests' way of comparing catalogues: a whole company list written out in one line.

#include "lnClasses.h"

#include <QString>
#include <QStringList>

// Company[udl]{Group:app(file|params|remote),...;...}, companies apart by a space; "!" for a remote folder
// that cannot be derived. A group whose count of applications, asked before they are built, is not the number
// it then lists shows that count: Group#count:...
inline QString Dump(const TlnCompanyList& companies) {
    QStringList out;
    for (const TlnCompany* c : companies) {
        QStringList groups;
        for (const TlnGroup* g : c->Groups()) {
            const int counted = g->ApplicationCount();
            QStringList apps;
            for (const TlnApplication* a : g->Applications()) {
                QString remote;
                try {
                    remote = a->RSyncRemoteDirectory();
                } catch (const EListError&) {
                    remote = "!";
                }
                apps << QStringLiteral("%1(%2|%3|%4)").arg(a->Name(), a->FileName(), a->Parameters(), remote);
            }
            const QString count = counted == apps.size() ? QString() : QStringLiteral("#%1").arg(counted);
            groups << g->Name() + count + ":" + apps.join(",");
        }
        out << QStringLiteral("%1[%2]{%3}").arg(c->Name(), c->UDL(), groups.join(";"));
    }
    return out.join(" ");
}
