#include "FuzzTargets.h"
#include "ScratchModule.h"

#include "dmuMain.h"

#include <QStringList>
#include <vector>

// The input is not the catalogue but a description of one, so that a few bytes can stand for a catalogue of
// tens of thousands of companies, far beyond what the fuzzer would type out:
//
//   byte 0       layout: bit 0 one line (no line breaks), bits 1-2 encoding (windows-1250, UTF-8 with a mark,
//                UTF-16 little-endian, big-endian), bit 3 the last company shown whatever its byte says
//   bytes 1-2    number of companies - 1, little-endian, up to 29,999
//   the rest     one byte per company K<n>, taken in turn (none: every company takes the one before it):
//                bits 0-1 its template: the company before it (0 and 3), one further back (1), none (2);
//                bits 6-7 how far further back: 2 + 7 × their value
//                bit 2 it adds an application a<n> to the group "Grupa Š"
//                bit 3 it adds a group H<n> with an application b<n>
//                bit 4 it is hidden
//                bit 5 what it adds has no folder to derive from: a company that takes it fails to read
//                Only the first 256 companies with a template add anything: such a company is built as it is
//                read, with a copy of all it takes, so that a long chain of them grows with its square.
//
// The result is checked against a model of what templates mean: a company has its template's groups and
// applications (the template's own template's first), then adds its own; a template with an application
// whose folder cannot be derived makes the reading fail.

namespace {

struct TCompanyPlan {
    int Template = -1;
    bool Shared = false; // adds to "Grupa Š"
    bool Own = false;    // adds a group of its own
    bool Hidden = false;
    bool Underivable = false;
};

struct TPlan {
    bool OneLine = false;
    int Encoding = 0;
    std::vector<TCompanyPlan> Companies;
};

TPlan MakePlan(QByteArrayView data) {
    TPlan plan;
    const auto byte = [&](qsizetype i) { return i < data.size() ? static_cast<unsigned char>(data[i]) : 0; };
    const unsigned layout = byte(0);
    plan.OneLine = layout & 1;
    plan.Encoding = (layout >> 1) & 3;
    const int count = 1 + static_cast<int>((byte(1) | (byte(2) << 8)) % 30000);
    const QByteArrayView steps = data.size() > 3 ? data.sliced(3) : QByteArrayView();
    plan.Companies.resize(static_cast<size_t>(count));
    int adding = 0; // companies with a template that add something
    for (int n = 0; n < count; ++n) {
        const unsigned b = steps.isEmpty() ? 0 : static_cast<unsigned char>(steps[n % steps.size()]);
        TCompanyPlan& c = plan.Companies[static_cast<size_t>(n)];
        const unsigned kind = b & 3;
        if (n > 0 && kind != 2)
            c.Template = kind == 1 ? std::max(0, n - 1 - (2 + 7 * static_cast<int>(b >> 6))) : n - 1;
        const bool adds = c.Template < 0 || adding < 256;
        c.Shared = adds && (b & 4);
        c.Own = adds && (b & 8);
        adding += c.Template >= 0 && (c.Shared || c.Own);
        c.Hidden = b & 16;
        c.Underivable = (b & 32) && (c.Shared || c.Own);
    }
    if (layout & 8)
        plan.Companies.back().Hidden = false;
    return plan;
}

QByteArray Application(const char* prefix, int n, bool underivable) {
    const QByteArray id = prefix + QByteArray::number(n);
    return "<application><name>" + id + "</name>" +
           (underivable ? QByteArray() : "<aplikacija>..\\Apps\\" + id + "\\x.exe</aplikacija>") +
           "</application>";
}

// The catalogue's text as UTF-8, then in the plan's encoding.
QByteArray Write(const TPlan& plan) {
    const QByteArray lineBreak = plan.OneLine ? QByteArray() : QByteArrayLiteral("\r\n");
    QByteArray text = "<?xml version=\"1.0\"?>" + lineBreak + "<postavke>" + lineBreak;
    for (size_t n = 0; n < plan.Companies.size(); ++n) {
        const TCompanyPlan& c = plan.Companies[n];
        const int id = static_cast<int>(n);
        text += "<company";
        if (c.Template >= 0)
            text += " template=\"K" + QByteArray::number(c.Template) + "\"";
        if (c.Hidden)
            text += " visible=\"0\"";
        text += "><firma>K" + QByteArray::number(id) + "</firma>";
        if (c.Shared)
            text += "<group><grupa>Grupa \xC5\xA0</grupa>" + Application("a", id, c.Underivable) + "</group>";
        if (c.Own)
            text += "<group><grupa>H" + QByteArray::number(id) + "</grupa>" +
                    Application("b", id, c.Underivable) + "</group>";
        text += "</company>" + lineBreak;
    }
    text += "</postavke>" + lineBreak;

    switch (plan.Encoding) {
    case 0:
        return text.replace("\xC5\xA0", "\x8A"); // everything else is ASCII
    case 1:
        return "\xEF\xBB\xBF" + text;
    default: {
        const QString s = QString::fromUtf8(text);
        const bool little = plan.Encoding == 2;
        QByteArray out = little ? "\xFF\xFE" : "\xFE\xFF";
        out.reserve(2 + s.size() * 2);
        for (const QChar ch : s) {
            const char low = static_cast<char>(ch.unicode() & 0xFF),
                       high = static_cast<char>(ch.unicode() >> 8);
            out.append(little ? low : high).append(little ? high : low);
        }
        return out;
    }
    }
}

// What company n holds, as "group:app,app;group:app", from its chain's start on.
QString Expected(const TPlan& plan, int n) {
    std::vector<int> chain;
    for (int at = n; at >= 0; at = plan.Companies[static_cast<size_t>(at)].Template)
        chain.push_back(at);
    QStringList shared;
    QStringList groups; // "Grupa Š" stands where its first application came
    int sharedAt = -1;
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
        const TCompanyPlan& c = plan.Companies[static_cast<size_t>(*it)];
        if (c.Shared) {
            if (sharedAt < 0) {
                sharedAt = static_cast<int>(groups.size());
                groups << QString();
            }
            shared << QStringLiteral("a%1").arg(*it);
        }
        if (c.Own)
            groups << QStringLiteral("H%1:b%1").arg(*it);
    }
    if (sharedAt >= 0)
        groups[sharedAt] = QString::fromUtf8("Grupa Š:") + shared.join(',');
    return groups.join(';');
}

QString Contents(const TlnCompany& company) {
    QStringList groups;
    for (const TlnGroup* g : company.Groups()) {
        QStringList apps;
        for (const TlnApplication* a : g->Applications())
            apps << a->Name();
        groups << g->Name() + ':' + apps.join(',');
    }
    return groups.join(';');
}

} // namespace

TFuzzOutcome FuzzTargets::Chain(QByteArrayView data) {
    const TPlan plan = MakePlan(data);
    const int count = static_cast<int>(plan.Companies.size());

    // A company fails to read when its template holds an application without a folder.
    std::vector<bool> tainted(static_cast<size_t>(count));
    bool fails = false;
    for (int n = 0; n < count; ++n) {
        const TCompanyPlan& c = plan.Companies[static_cast<size_t>(n)];
        const bool inherited = c.Template >= 0 && tainted[static_cast<size_t>(c.Template)];
        fails = fails || inherited;
        tainted[static_cast<size_t>(n)] = inherited || c.Underivable;
    }

    static TScratchModule* const scratch = new TScratchModule;
    TdmMain& main = scratch->Module;
    TFuzzOutcome outcome;
    try {
        main.ReadCatalogueBytes(Write(plan));
    } catch (const Exception& e) {
        outcome = {true, e.Message()};
    }
    FUZZ_CHECK(outcome.Failed == fails);
    if (fails)
        return outcome;

    QStringList shown;
    for (int n = 0; n < count; ++n)
        if (!plan.Companies[static_cast<size_t>(n)].Hidden)
            shown << QStringLiteral("K%1").arg(n);
    const TlnCompanyList& companies = main.Companies();
    FUZZ_CHECK(companies.Count() == shown.size());
    // Built last to first, then some in file order: the last one and up to 16 others are checked.
    const int step = std::max(1, companies.Count() / 16);
    for (int i = companies.Count() - 1; i >= 0; i -= step) {
        const TlnCompany* c = companies.GetItem(i);
        FUZZ_CHECK(c->Name() == shown[i]);
        FUZZ_CHECK(Contents(*c) == Expected(plan, c->Name().mid(1).toInt()));
    }
    for (int i = 0; i < companies.Count(); i += step)
        FUZZ_CHECK(Contents(*companies.GetItem(i)) ==
                   Expected(plan, companies.GetItem(i)->Name().mid(1).toInt()));
    return outcome;
}
