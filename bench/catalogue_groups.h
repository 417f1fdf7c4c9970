#pragma once

// The groups of one generated company, as both catalogue benchmarks write them: groups × applications,
// each application with a name, a file under ..\Apps and parameters.

#include <QByteArray>
#include <QStringBuilder>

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
