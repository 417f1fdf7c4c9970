/*
 * Checks catalogue rules on fuzzed input cut at its first two NULs into a text, a stored remote
 * folder and a stream of list operations. The text is unquoted and requoted, then set as an
 * application's file name so that the derived rsync folders, and what a company copy keeps of
 * them, can be checked. The operations drive a company list next to a vector kept in the same
 * order, and count, positions and lookups are compared after every step.
 */
#include "FuzzTargets.h"

#include "dmuMain.h"
#include "lnClasses.h"

#include <vector>

namespace {

// Wraps the text in single quotes and doubles each quote inside, so it's becomes 'it''s'.
QString Quoted(const QString& text) {
    QString doubled = text;
    doubled.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + doubled + QLatin1Char('\'');
}

void CheckUnquote(const QString& value) {
    const QString result = CatalogueText::Unquote(value);
    if (!value.startsWith(QLatin1Char('\'')))
        FUZZ_CHECK(result == value);
    FUZZ_CHECK(result.size() <= value.size());
    // Quoting any text and reading it back gives the text.
    FUZZ_CHECK(CatalogueText::Unquote(Quoted(value)) == value);
}

void CheckDirectories(const QString& fileName, const QString& stored) {
    TlnApplication a;
    a.SetFileName(fileName);
    const QString local = a.RSyncLocalDirectory();
    FUZZ_CHECK(!local.contains(QLatin1Char('\\')));
    QString slashed = fileName;
    slashed.replace(QLatin1Char('\\'), QLatin1Char('/'));
    FUZZ_CHECK(slashed.startsWith(local));
    const bool hasSeparator = fileName.contains(QLatin1Char('\\')) || fileName.contains(QLatin1Char(':'));
    FUZZ_CHECK(local.isEmpty() != hasSeparator);

    // Without quotes the pieces are the plain split at backslashes.
    const bool plain = !fileName.contains(QLatin1Char('"'));
    // Traced for ..\Apps\Ledger\ledger.exe: the split gives .., Apps, Ledger and ledger.exe, the
    // leading .. is dropped, and the remote folder must read Apps/.
    QStringList pieces = fileName.split(QLatin1Char('\\'));
    while (!pieces.isEmpty() && pieces.first() == QLatin1String(".."))
        pieces.removeFirst();
    // An empty name splits into one empty piece, so it needs its own test; a name made only of ..
    // pieces, such as ..\.., leaves none and must raise.
    const bool derivable = !fileName.isEmpty() && !pieces.isEmpty();
    QString remote;
    bool raised = false;
    try {
        remote = a.RSyncRemoteDirectory();
        FUZZ_CHECK(remote.endsWith(QLatin1Char('/')));
        FUZZ_CHECK(!remote.contains(QLatin1Char('\\')));
        FUZZ_CHECK(a.RSyncRemoteDirectory() == remote);
        if (plain)
            FUZZ_CHECK(remote == pieces.first() + QLatin1Char('/'));
    } catch (const EListError& e) {
        FUZZ_CHECK(!e.Message().isEmpty());
        raised = true;
    }
    // Names with double quotes are split by rules this function does not model, so only plain
    // names tie raising to derivability.
    if (plain)
        FUZZ_CHECK(raised == !derivable);

    // A copy carries the effective remote folder, or the copy fails where reading it fails.
    TlnCompany source, target;
    TlnApplication* original =
        source.Groups().AddGroup(QStringLiteral("g"))->Applications().AddApplication(QStringLiteral("a"));
    original->SetFileName(fileName);
    // The copy must succeed exactly when the direct read did not raise, and then hold the same
    // remote and local folders.
    try {
        target.CopyFrom(&source);
        FUZZ_CHECK(!raised);
        const TlnApplication* copy = target.Groups().GetItem(0)->Applications().GetItem(0);
        FUZZ_CHECK(copy->RSyncRemoteDirectory() == remote);
        FUZZ_CHECK(copy->RSyncLocalDirectory() == local);
    } catch (const EListError&) {
        FUZZ_CHECK(raised);
    }

    // A stored folder replaces the derived one and reads back with backslashes turned to slashes;
    // an empty one is not checked.
    a.SetRSyncRemoteDirectory(stored);
    if (!stored.isEmpty()) {
        QString expected = stored;
        expected.replace(QLatin1Char('\\'), QLatin1Char('/'));
        FUZZ_CHECK(a.RSyncRemoteDirectory() == expected);
    }
}

// A name pool with case variants (ASCII and not), a trailing space, and enough plain names to make the
// lists build their name index.
QString PoolName(unsigned char b) {
    // Indices 0 to 10 pick a special name, the empty one at 6; 11 to 63 give n11 to n63, so b = 75
    // gives n11 and b = 70 the empty name.
    static const char* const special[] = {"a", "A", "a ", "Šibenik", "šibenik", "ŠIBENIK",
                                          "",  "ß", "SS", "İ",       "i"};
    const unsigned n = b % 64;
    if (n < std::size(special))
        return QString::fromUtf8(special[n]);
    return QStringLiteral("n%1").arg(n);
}

// Operations on a company list checked against a plain vector walked in order.
void CheckListOperations(QByteArrayView ops) {
    // Bytes are read in pairs of operation and argument, and an odd last byte is dropped. The
    // model finds a name with lnSameName in vector order, and the list's FindCompany must agree.
    TlnCompanyList list;
    std::vector<TlnCompany*> model;
    const auto modelFind = [&](const QString& name) -> TlnCompany* {
        for (TlnCompany* c : model)
            if (lnSameName(c->Name(), name))
                return c;
        return nullptr;
    };
    for (qsizetype i = 0; i + 1 < ops.size(); i += 2) {
        const auto op = static_cast<unsigned char>(ops[i]) % 5;
        const auto arg = static_cast<unsigned char>(ops[i + 1]);
        const QString name = PoolName(arg);
        switch (op) {
        case 0:
        case 1: { // add (twice as often)
            // Adding must throw EDuplicateCompanyName, with the name in its message, exactly when
            // the model already holds a same-named company; only a successful add grows the model.
            TlnCompany* existing = modelFind(name);
            try {
                model.push_back(list.AddCompany(name));
                FUZZ_CHECK(existing == nullptr);
            } catch (const EDuplicateCompanyName& e) {
                FUZZ_CHECK(existing != nullptr);
                FUZZ_CHECK(e.Message().contains(name));
            }
            break;
        }
        case 2: { // delete by position
            if (model.empty())
                break;
            // The argument picks a position modulo the count: 7 with three companies deletes index
            // 1, and DeleteCompany must return that index.
            const size_t at = arg % model.size();
            FUZZ_CHECK(list.DeleteCompany(model[at]) == static_cast<int>(at));
            model.erase(model.begin() + static_cast<std::ptrdiff_t>(at));
            break;
        }
        case 3: { // rename, which bypasses the duplicate check
            if (model.empty())
                break;
            // Renaming can leave two same-named companies in the list, and the later checks then
            // require FindCompany to return the first of them in order.
            model[arg % model.size()]->SetName(PoolName(static_cast<unsigned char>(arg / 7)));
            break;
        }
        case 4:
            FUZZ_CHECK(list.FindCompany(name) == modelFind(name));
            break;
        }
        FUZZ_CHECK(list.Count() == static_cast<int>(model.size()));
    }
    for (size_t at = 0; at < model.size(); ++at) {
        FUZZ_CHECK(list.GetItem(static_cast<int>(at)) == model[at]);
        FUZZ_CHECK(list.FindCompany(model[at]->Name()) == modelFind(model[at]->Name()));
    }
    TlnCompany stranger;
    FUZZ_CHECK(list.DeleteCompany(&stranger) == -1);
}

} // namespace

// Input: text NUL stored-remote NUL list operations. The text is both a catalogue value and a file name.
TFuzzOutcome FuzzTargets::Rules(QByteArrayView data) {
    // Splits at no more than two NULs, so later NULs stay in the operations: a\0b\0c\0d gives a, b
    // and c\0d.
    const QList<QByteArrayView> parts = [&] {
        QList<QByteArrayView> out;
        qsizetype start = 0;
        for (int k = 0; k < 2; ++k) {
            const qsizetype nul = data.indexOf('\0', start);
            if (nul < 0)
                break;
            out << data.sliced(start, nul - start);
            start = nul + 1;
        }
        out << data.sliced(start);
        return out;
    }();
    const QString text = QString::fromUtf8(parts[0]);
    const QString stored = parts.size() > 1 ? QString::fromUtf8(parts[1]) : QString();
    CheckUnquote(text);
    CheckDirectories(text, stored);
    if (parts.size() > 2)
        CheckListOperations(parts[2]);
    return {};
}
