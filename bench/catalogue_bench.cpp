// Reads generated catalogues with ReloadCompanies and, in the same run, parses the same bytes with pugixml
// alone. Prints the best of a few runs of each, their ratio, and how the time per company grows from 1,000 to
// 10,000. Then the same for two shapes that once cost far more than their size: a chain of 20,000 companies
// each taking the one before as its template, and a 20 MB catalogue written on one line. Last, how the time
// per company grows from 10,000 to 100,000 companies, for ReloadCompanies and for `orvelanctl catalogue show`
// and `check`, in the project's shape and in a light one.

#include "catalogue_groups.h"
#include "dmuMain.h"
#include "dmuSettings.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstring>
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

constexpr unsigned Flags = pugi::parse_pi | pugi::parse_comments | pugi::parse_cdata | pugi::parse_ws_pcdata |
                           pugi::parse_declaration | pugi::parse_doctype | pugi::parse_fragment;

bool WriteFile(const QString& file, const QByteArray& bytes) {
    QFile f(file);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// The best of reps bare pugixml parses of bytes, in ms; negative when they do not parse.
double RawParse(const QByteArray& bytes, int reps) {
    double best = 1e300;
    for (int r = 0; r < reps; ++r) {
        auto doc = std::make_unique<pugi::xml_document>();
        QElapsedTimer t;
        t.start();
        if (!doc->load_buffer(bytes.constData(), size_t(bytes.size()), Flags, pugi::encoding_utf8))
            return -1;
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

// One pass over the three sizes; false when something could not be written or parsed.
bool Measure(TSettings& settings, const QString& file) {
    constexpr unsigned flags = Flags;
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

// A chain of templates: Lanac 0 carries 10 groups of 20 applications, every later company takes the one
// before it as its template and adds nothing but its UDL. hidden: all but the last are hidden.
QByteArray Chain(int companies, bool hidden) {
    QByteArray out = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<postavke>\r\n";
    out += hidden ? "<company visible=\"0\">" : "<company>";
    out += "<firma>Lanac 0</firma>\r\n";
    AppendGroups(out, GroupsPerCompany, AppsPerGroup);
    out += "</company>\r\n";
    for (int c = 1; c < companies; ++c) {
        out += "<company template=\"Lanac " + QByteArray::number(c - 1) + "\"";
        out += hidden && c + 1 < companies ? " visible=\"0\">" : ">";
        out += "<firma>Lanac " + QByteArray::number(c) + "</firma><udl>db" + QByteArray::number(c) +
               "</udl></company>\r\n";
    }
    return out + "</postavke>\r\n";
}

struct TReading {
    double Ms = 0;
    int Companies = 0;
};

// The best of reps readings of file with ReloadCompanies; with build, every company left is also built, as
// orvelanctl catalogue show does. With an index file, from the index the first reading writes there, as the
// launcher starts.
TReading Reload(TSettings& settings, const QString& file, int reps, bool build,
                const QString& indexFile = QString()) {
    TReading best{1e300, 0};
    if (!indexFile.isEmpty()) {
        QFile::remove(indexFile);
        TdmMain dm(settings, file);
        dm.SetIndexFile(indexFile);
        dm.ReloadCompanies();
    }
    for (int r = 0; r < reps; ++r) {
        auto dm = std::make_unique<TdmMain>(settings, file);
        dm->SetIndexFile(indexFile);
        QElapsedTimer t;
        t.start();
        dm->ReloadCompanies();
        if (build)
            for (const TlnCompany* c : dm->Companies())
                c->Groups();
        best.Ms = std::min(best.Ms, t.nsecsElapsed() / 1e6);
        if (r == reps - 1) // makes every company when read from an index
            best.Companies = dm->Companies().Count();
    }
    return best;
}

// Template chains and a catalogue on one line, each against a bare parse of its bytes; false when something
// could not be written or parsed.
bool MeasureShapes(TSettings& settings, const QString& file) {
    std::printf("%-44s %12s %12s %12s %8s\n", "shape", "bytes", "pugixml ms", "reload ms", "ratio");
    const auto row = [&](const char* shape, const QByteArray& bytes, int reps, bool build) -> double {
        if (!WriteFile(file, bytes))
            return -1;
        const double raw = RawParse(bytes, reps);
        if (raw < 0)
            return -1;
        const TReading reading = Reload(settings, file, reps, build);
        std::printf("%-44s %12lld %12.1f %12.1f %8.2f   (%d companies kept)\n", shape,
                    static_cast<long long>(bytes.size()), raw, reading.Ms, reading.Ms / raw,
                    reading.Companies);
        return reading.Ms;
    };
    const double hidden2k = row("chain of 2,000, hidden but the last", Chain(2000, true), 5, true);
    const double hidden20k = row("chain of 20,000, hidden but the last", Chain(20000, true), 5, true);
    const double shown2k = row("chain of 2,000, all shown and built", Chain(2000, false), 3, true);
    const double shown20k = row("chain of 20,000, all shown and built", Chain(20000, false), 3, true);
    if (hidden2k < 0 || hidden20k < 0 || shown2k < 0 || shown20k < 0)
        return false;
    std::printf("time per company, 20,000 against 2,000: %.2f hidden, %.2f shown\n",
                hidden20k / 10 / hidden2k, shown20k / 10 / shown2k);

    // About 20 MB: the first benchmark's companies, its line breaks taken out.
    QByteArray lines = Generate(1420);
    QByteArray oneLine = lines;
    oneLine.replace("\r\n", "");
    const double withBreaks = row("20 MB with line breaks", lines, 3, false);
    const double onOneLine = row("20 MB on one line", oneLine, 3, false);
    const double withBreaksBuilt = row("20 MB with line breaks, all built", lines, 2, true);
    const double onOneLineBuilt = row("20 MB on one line, all built", oneLine, 2, true);
    if (withBreaks < 0 || onOneLine < 0 || withBreaksBuilt < 0 || onOneLineBuilt < 0)
        return false;
    std::printf("one line against line breaks: %.2f read, %.2f all built\n", onOneLine / withBreaks,
                onOneLineBuilt / withBreaksBuilt);
    return true;
}

// A catalogue of companies in one shape: every ownEvery-th company carries groups of applications of its
// own, every 50th of those hidden; the others take one of them as their template and add their UDL. In
// windows-1250, as the publishers write it.
QByteArray Shaped(int companies, int groups, int applications, int ownEvery) {
    QByteArray out = "<?xml version=\"1.0\" encoding=\"windows-1250\"?>\r\n<postavke>\r\n<sso/>\r\n";
    int own = 0;
    for (int c = 0; c < companies; ++c) {
        const QByteArray name = "Tvrtka \x8A" + QByteArray::number(c) + " d.o.o.";
        if (c % ownEvery == 0) {
            out += own++ % 50 == 49 ? "<company visible=\"false\">" : "<company>";
            out += "<firma>" + name + "</firma>\r\n<udl>'Data Source=srv;Initial Catalog=db" +
                   QByteArray::number(c) + "'</udl>\r\n";
            AppendGroups(out, groups, applications);
            out += "</company>\r\n";
        } else {
            out += "<company template=\"Tvrtka \x8A" + QByteArray::number(c - c % ownEvery) +
                   " d.o.o.\"><firma>" + name + "</firma><udl>'Initial Catalog=db" + QByteArray::number(c) +
                   "'</udl></company>\r\n";
        }
    }
    return out + "</postavke>\r\n";
}

// The best of reps runs of orvelanctl with arguments, its output thrown away, in ms; negative when it fails
// to run or ends with another status than expected.
double Orvelanctl(const QStringList& arguments, int reps, int status) {
    double best = 1e300;
    for (int r = 0; r < reps; ++r) {
        QProcess p;
        p.setStandardOutputFile(QProcess::nullDevice());
        p.setStandardErrorFile(QProcess::nullDevice());
        QElapsedTimer t;
        t.start();
        p.start(QStringLiteral(ORVELANCTL_PATH), arguments);
        if (!p.waitForFinished(-1) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != status)
            return -1;
        best = std::min(best, t.nsecsElapsed() / 1e6);
    }
    return best;
}

// Time per company at 10,000 and 100,000 companies and their ratio: ReloadCompanies in this process, from
// the text and from its index, and the administrators' tool showing and checking the file. The project's
// shape (10 groups of 20 applications) fits the largest catalogue the launcher reads only when few companies
// carry their own groups, and shown or checked every company of it holds 200 applications: 20 million at
// 100,000, which is not a reading's cost any more, so the tool is measured on the light shape only.
bool MeasureGrowth(TSettings& settings, const QString& file) {
    struct TShape {
        const char* Name;
        int Groups, Applications, OwnEvery;
        bool Tool;
    } shapes[] = {{"10 x 20, 1 in 20 with groups", 10, 20, 20, false},
                  {"2 x 5, 1 in 2 with groups", 2, 5, 2, true}};
    const int sizes[2] = {10000, 100000};
    const char* measures[4] = {"reload", "index", "show", "check"};
    const QString indexFile = file + QStringLiteral(".idx");
    std::printf("%-30s %10s %12s   us per company: %8s %8s %8s %8s\n", "shape", "companies", "bytes",
                measures[0], measures[1], measures[2], measures[3]);
    for (const TShape& shape : shapes) {
        double perCompany[2][4] = {};
        for (int i = 0; i < 2; ++i) {
            const QByteArray bytes = Shaped(sizes[i], shape.Groups, shape.Applications, shape.OwnEvery);
            if (!WriteFile(file, bytes))
                return false;
            const int reps = i == 0 ? 3 : 2;
            const TReading reading = Reload(settings, file, reps, false);
            // A reading from the index takes milliseconds: the best of many shows its cost, not the noise.
            const TReading indexed = Reload(settings, file, 25, false, indexFile);
            double ms[4] = {reading.Ms, indexed.Ms, 0, 0};
            if (shape.Tool) {
                for (int m = 2; m < 4; ++m) {
                    ms[m] = Orvelanctl({QStringLiteral("catalogue"), QString::fromLatin1(measures[m]),
                                        QStringLiteral("--file"), file},
                                       reps, 0);
                    if (ms[m] < 0)
                        return false;
                }
            }
            for (int m = 0; m < 4; ++m)
                perCompany[i][m] = ms[m] * 1000 / sizes[i];
            std::printf("%-30s %10d %12lld   %23.2f %8.3f %8.2f %8.2f   (%d companies kept)\n", shape.Name,
                        sizes[i], static_cast<long long>(bytes.size()), perCompany[i][0], perCompany[i][1],
                        perCompany[i][2], perCompany[i][3], reading.Companies);
        }
        std::printf("%-30s time per company, 100,000 against 10,000:", shape.Name);
        for (int m = 0; m < (shape.Tool ? 4 : 2); ++m)
            std::printf(" %.2f %s", perCompany[1][m] / perCompany[0][m], measures[m]);
        std::printf("\n");
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    QTemporaryDir dir;
    if (!dir.isValid())
        return 2;
    TSettings settings(TSettingsLocations{dir.filePath("user.xml"), dir.filePath("settings.xml")});
    const QString file = dir.filePath("postavke.xml");
    // "growth": only the last part.
    if (argc > 1 && std::strcmp(argv[1], "growth") == 0) {
        mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
        mallopt(M_MMAP_THRESHOLD, std::numeric_limits<int>::max() / 2);
        return MeasureGrowth(settings, file) ? 0 : 2;
    }

    // As at a launcher start: the allocator hands freed memory back, so every read faults in fresh pages.
    std::printf("fresh memory for every read\n");
    if (!Measure(settings, file))
        return 2;
    std::printf("\ntemplate chains and a catalogue on one line, fresh memory for every read\n");
    if (!MeasureShapes(settings, file))
        return 2;
    // Memory stays with the process between reads: what remains is the work itself.
    mallopt(M_TRIM_THRESHOLD, std::numeric_limits<int>::max());
    mallopt(M_MMAP_THRESHOLD, std::numeric_limits<int>::max() / 2);
    std::printf("\nmemory kept between reads\n");
    if (!Measure(settings, file))
        return 2;
    std::printf("\ntemplate chains and a catalogue on one line, memory kept between reads\n");
    if (!MeasureShapes(settings, file))
        return 2;
    std::printf("\n10,000 against 100,000 companies, memory kept between reads\n");
    return MeasureGrowth(settings, file) ? 0 : 2;
}
