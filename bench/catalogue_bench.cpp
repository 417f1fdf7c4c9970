// Reads generated catalogues with ReloadCompanies and, in the same run, parses the same bytes with pugixml
// alone. Prints the best of a few runs of each, their ratio, and how the time per company grows from 1,000 to
// 10,000.

#include "catalogue_groups.h"
#include "dmuMain.h"
#include "dmuSettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <limits>
#include <malloc.h>
#include <memory>
#include <pugixml.hpp>

namespace {

constexpr int GroupsPerCompany = 10;
constexpr int AppsPerGroup = 20;

// Half of the companies carry 10 groups of 20 applications; the other half take them from one of those as
// their template, add their own UDL and one application to a merged group. Every 50th template is hidden.
// Written in windows-1250, the publishers' code page.
QByteArray Generate(int companies) {
    const int own = companies / 2;
    QByteArray out;
    out.reserve(qsizetype(own) * GroupsPerCompany * AppsPerGroup * 160);
    out += "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<postavke>\r\n";
    for (int c = 0; c < own; ++c) {
        out += c % 50 == 0 ? "<company visible=\"false\">" : "<company>";
        out += "<firma>Tvrtka \x8A" + QByteArray::number(c) + " d.o.o.</firma>\r\n";
        out += "<udl>'Provider=SQLOLEDB;Data Source=srv;Initial Catalog=db" + QByteArray::number(c) +
               "'</udl>\r\n";
        AppendGroups(out, GroupsPerCompany, AppsPerGroup);
        out += "</company>\r\n";
    }
    for (int c = own; c < companies; ++c) {
        out += "<company template=\"Tvrtka \x8A" + QByteArray::number(c % own) +
               " d.o.o.\"><firma>Tvrtka \x8A" + QByteArray::number(c) +
               " d.o.o.</firma><udl>'Initial Catalog=db" + QByteArray::number(c) +
               "'</udl><group><grupa>Grupa 0</grupa><application><name>Vlastita</name>"
               "<aplikacija>..\\Own\\own.exe</aplikacija></application></group></company>\r\n";
    }
    out += "</postavke>\r\n";
    return out;
}

// One pass over the three sizes; false when something could not be written or parsed.
bool Measure(TSettings& settings, const QString& file) {
    constexpr unsigned flags = pugi::parse_pi | pugi::parse_comments | pugi::parse_cdata |
                               pugi::parse_ws_pcdata | pugi::parse_declaration | pugi::parse_doctype |
                               pugi::parse_fragment;
    std::printf("%10s %12s %12s %12s %8s %14s\n", "companies", "bytes", "pugixml ms", "reload ms", "ratio",
                "us/company");
    double perCompany[3] = {};
    const int sizes[3] = {100, 1000, 10000};
    const int reps[3] = {20, 5, 3};
    for (int i = 0; i < 3; ++i) {
        const QByteArray bytes = Generate(sizes[i]);
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
            return false;
        f.close();

        // Both figures leave out tearing down what was built; the launcher reads once per run.
        size_t elements = 0;
        double raw = 1e300;
        for (int r = 0; r < reps[i]; ++r) {
            auto doc = std::make_unique<pugi::xml_document>();
            QElapsedTimer t;
            t.start();
            if (!doc->load_buffer(bytes.constData(), size_t(bytes.size()), flags, pugi::encoding_utf8))
                return false;
            raw = std::min(raw, t.nsecsElapsed() / 1e6);
            elements = 0;
            for (const pugi::xml_node& n : doc->child("postavke").children("company"))
                elements += n ? 1 : 0;
        }
        int companies = 0;
        double reload = 1e300;
        for (int r = 0; r < reps[i]; ++r) {
            auto dm = std::make_unique<TdmMain>(settings, file);
            QElapsedTimer t;
            t.start();
            dm->ReloadCompanies();
            reload = std::min(reload, t.nsecsElapsed() / 1e6);
            companies = dm->Companies().Count();
        }
        perCompany[i] = reload * 1000 / sizes[i];
        std::printf("%10d %12lld %12.1f %12.1f %8.2f %14.2f   (%d companies kept, %zu company elements)\n",
                    sizes[i], static_cast<long long>(bytes.size()), raw, reload, reload / raw, perCompany[i],
                    companies, elements);
    }
    std::printf("time per company, 10,000 against 1,000: %.2f\n", perCompany[2] / perCompany[1]);
    return true;
}

} // namespace

int main() {
    QTemporaryDir dir;
    if (!dir.isValid())
        return 2;
    TSettings settings(TSettingsLocations{dir.filePath("user.xml"), dir.filePath("settings.xml")});
    const QString file = dir.filePath("postavke.xml");

    // As at a launcher start: the allocator hands freed memory back, so every read faults in fresh pages.
    std::printf("fresh memory for every read\n");
    if (!Measure(settings, file))
        return 2;
    // Memory stays with the process between reads: what remains is the work itself.
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    mallopt(M_MMAP_THRESHOLD, std::numeric_limits<int>::max() / 2);
    std::printf("\nmemory kept between reads\n");
    return Measure(settings, file) ? 0 : 2;
}
