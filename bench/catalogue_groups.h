#pragma once

// Generated catalogues, as the benchmarks write them.

#include <QByteArray>
#include <QStringBuilder>

#include <algorithm>

// The groups of one generated company: groups × applications, each application with a name, a file under
// ..\Apps and parameters.
inline void AppendGroups(QByteArray& out, int groups, int applications) {
    for (int g = 0; g < groups; ++g) {
        out += " <group><grupa>Grupa " + QByteArray::number(g) + "</grupa>\r\n";
        for (int a = 0; a < applications; ++a) {
            const QByteArray id = QByteArray::number(g) + "_" + QByteArray::number(a);
            out += "  <application><name>Aplikacija " + id + "</name><aplikacija>..\\Apps\\A" + id + "\\a" +
                   id + ".exe</aplikacija><parameters>-m " + id + "</parameters></application>\r\n";
        }
        out += " </group>\r\n";
    }
}

// The catalogue the start-up and trust benchmarks read: half the companies (at least one) carry their groups,
// the others take one of those as template; with sso, the catalogue turns single sign-on on.
inline QByteArray HalfTemplatedCatalogue(int companies, int groups, int applications, bool sso) {
    const int own = std::max(1, (companies + 1) / 2);
    QByteArray out = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<postavke>\r\n";
    if (sso)
        out += "<sso/>\r\n";
    for (int c = 0; c < own; ++c) {
        out += "<company><firma>Tvrtka \x8A" + QByteArray::number(c) +
               " d.o.o.</firma>\r\n<udl>'Data Source=srv;" + "Initial Catalog=db" + QByteArray::number(c) +
               "'</udl>\r\n";
        AppendGroups(out, groups, applications);
        out += "</company>\r\n";
    }
    for (int c = own; c < companies; ++c)
        out += "<company template=\"Tvrtka \x8A" + QByteArray::number(c % own) +
               " d.o.o.\"><firma>Tvrtka \x8A" + QByteArray::number(c) +
               " d.o.o.</firma><udl>'Initial Catalog=db" + QByteArray::number(c) + "'</udl></company>\r\n";
    out += "</postavke>\r\n";
    return out;
}
