/*
 * Implements settings show and settings set over a fixed property table. Each table entry pairs a
 * name and a sample value, whose variant alternative gives the type, with a getter, a setter and
 * an optional validator on TSettings. RunSettingsCommand picks the subcommand and collects file
 * paths, flags or assignments. Show reads every property in table order and adds the current
 * folder as WorkFolder. Set checks, types and validates every assignment before a TSettings is
 * built, then applies them and saves both files through DataModuleDestroy, reporting each file's
 * outcome.
 */
#include "commands.h"

#include "NameDistance.h"
#include "SettingRules.h"
#include "dmuSettings.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <functional>
#include <optional>
#include <vector>

namespace {

const char* const Help =
    "usage: orvelanctl settings show [--json] [--show-secrets] [--app-file PATH] [--user-file PATH]\n"
    "       orvelanctl settings set NAME=VALUE... [--app-file PATH] [--user-file PATH]\n"
    "\n"
    "Shows or changes the launcher's settings. By default the files are the launcher's own:\n"
    "the per-user postavke_lokalno.xml and the settings.xml beside the executable.\n"
    "NAME is a property: FontSize, OfflineMode, SkinName, SelectedCompany, UserName, RsyncUserName,\n"
    "RsyncPassword, RsyncServer, RsyncModule, IcaclsPermissions, RsyncExtraParameters,\n"
    "RsyncBaseParameters, RsyncVerdinaParameters (any letter case).\n"
    "Integers are decimal; booleans are true/false, yes/no or 1/0 (any letter case).\n"
    "set accepts only values the launcher can show: FontSize 0 (the font left as it is) or a size its\n"
    "list offers, SkinName one of its skins (exact spelling), RsyncServer not empty.\n"
    "A file is rewritten only when one of its values changes. The password is shown as *** unless\n"
    "--show-secrets is given. show also names the work folder in effect (WorkFolder): the folder the\n"
    "launcher works in for this user, the current one unless the installation folder is not this user's\n"
    "to write.\n"
    "Exit status: 0 done, 1 a file could not be written, 2 bad arguments or unreadable files.";

using TValue = std::variant<QString, int, bool>;

// One row of the property table. Get and Set are plain function pointers, so each row's lambdas
// capture nothing.
struct TProperty {
    const char* Name;
    TValue Sample; // the value's type
    TValue (*Get)(const TSettings&);
    void (*Set)(TSettings&, const TValue&);
    // Why a value cannot be stored; none for properties that take any value of their type.
    std::optional<QString> (*Problem)(const TValue&) = nullptr;
};

// std::get throws if the alternative differs. Setters and validators only receive values that
// ParseValue built from the row's own Sample, and getters return their field's type, so the
// alternatives match.
template <typename T> const T& As(const TValue& v) {
    return std::get<T>(v);
}

// The order of the launcher's property table; show --json keeps it.
const std::vector<TProperty>& Properties() {
    // A function-local static is built once, on first use. The pointers FindProperty returns into
    // it therefore stay valid for the rest of the run.
    static const std::vector<TProperty> properties = {
        {"FontSize", 0, [](const TSettings& s) -> TValue { return s.FontSize(); },
         [](TSettings& s, const TValue& v) { s.SetFontSize(As<int>(v)); },
         [](const TValue& v) { return SettingRules::FontSizeProblem(As<int>(v)); }},
        {"OfflineMode", false, [](const TSettings& s) -> TValue { return s.OfflineMode(); },
         [](TSettings& s, const TValue& v) { s.SetOfflineMode(As<bool>(v)); }},
        {"SkinName", QString(), [](const TSettings& s) -> TValue { return s.SkinName(); },
         [](TSettings& s, const TValue& v) { s.SetSkinName(As<QString>(v)); },
         [](const TValue& v) { return SettingRules::SkinNameProblem(As<QString>(v)); }},
        {"SelectedCompany", QString(), [](const TSettings& s) -> TValue { return s.SelectedCompany(); },
         [](TSettings& s, const TValue& v) { s.SetSelectedCompany(As<QString>(v)); }},
        {"UserName", QString(), [](const TSettings& s) -> TValue { return s.UserName(); },
         [](TSettings& s, const TValue& v) { s.SetUserName(As<QString>(v)); }},
        {"RsyncUserName", QString(), [](const TSettings& s) -> TValue { return s.RsyncUserName(); },
         [](TSettings& s, const TValue& v) { s.SetRsyncUserName(As<QString>(v)); }},
        {"RsyncPassword", QString(), [](const TSettings& s) -> TValue { return s.RsyncPassword(); },
         [](TSettings& s, const TValue& v) { s.SetRsyncPassword(As<QString>(v)); }},
        {"RsyncServer", QString(), [](const TSettings& s) -> TValue { return s.RsyncServer(); },
         [](TSettings& s, const TValue& v) { s.SetRsyncServer(As<QString>(v)); },
         [](const TValue& v) { return SettingRules::RsyncServerProblem(As<QString>(v)); }},
        {"RsyncModule", QString(), [](const TSettings& s) -> TValue { return s.RsyncModule(); },
         [](TSettings& s, const TValue& v) { s.SetRsyncModule(As<QString>(v)); }},
        {"IcaclsPermissions", false, [](const TSettings& s) -> TValue { return s.IcaclsPermissions(); },
         [](TSettings& s, const TValue& v) { s.SetIcaclsPermissions(As<bool>(v)); }},
        {"RsyncExtraParameters", QString(),
         [](const TSettings& s) -> TValue { return s.RsyncExtraParameters(); },
         [](TSettings& s, const TValue& v) { s.SetRsyncExtraParameters(As<QString>(v)); }},
        {"RsyncBaseParameters", QString(),
         [](const TSettings& s) -> TValue { return s.RsyncBaseParameters(); },
         [](TSettings& s, const TValue& v) { s.SetRsyncBaseParameters(As<QString>(v)); }},
        {"RsyncVerdinaParameters", QString(),
         [](const TSettings& s) -> TValue { return s.RsyncVerdinaParameters(); },
         [](TSettings& s, const TValue& v) { s.SetRsyncVerdinaParameters(As<QString>(v)); }},
    };
    return properties;
}

// Names match in any letter case.
const TProperty* FindProperty(const QString& name) {
    // Returns the first match. The table's names differ in more than letter case, so at most one
    // row can match.
    for (const TProperty& p : Properties())
        if (name.compare(QLatin1String(p.Name), Qt::CaseInsensitive) == 0)
            return &p;
    return nullptr;
}

// Lists every table name and joins whatever ClosestNames picks for the unknown name with commas.
QString UnknownSettingText(const QString& name) {
    QStringList names;
    for (const TProperty& p : Properties())
        names << QLatin1String(p.Name);
    return QStringLiteral("unknown setting \"%1\"; the closest: %2")
        .arg(name, ClosestNames(name, names).join(QStringLiteral(", ")));
}

// Masking depends on the exact name RsyncPassword; no other row is treated as secret.
bool IsSecret(const TProperty& p) {
    return qstrcmp(p.Name, "RsyncPassword") == 0;
}

// Typed like the sample; nullopt when the text does not fit.
std::optional<TValue> ParseValue(const TValue& like, const QString& text) {
    // Text properties accept any text, including an empty one. Refusing empty values is left to
    // the row's validator, when the row has one.
    if (std::holds_alternative<QString>(like))
        return TValue(text);
    if (std::holds_alternative<int>(like)) {
        // The anchored pattern rejects spaces, units and hex, for example " 12" or "12px". Text
        // such as "99999999999" matches the pattern but overflows int, so toInt leaves ok false
        // and the value is refused.
        static const QRegularExpression decimal(QStringLiteral("^[+-]?[0-9]+$"));
        bool ok = false;
        const int value = decimal.match(text).hasMatch() ? text.toInt(&ok, 10) : 0;
        return ok ? std::optional<TValue>(value) : std::nullopt;
    }
    // Only bool samples reach here. Lowercasing makes "YES" and "True" acceptable, while "on" or
    // "2" give nullopt.
    const QString word = text.toLower();
    if (word == QLatin1String("true") || word == QLatin1String("yes") || word == QLatin1String("1"))
        return TValue(true);
    if (word == QLatin1String("false") || word == QLatin1String("no") || word == QLatin1String("0"))
        return TValue(false);
    return std::nullopt;
}

// Lets QJsonDocument do the escaping: the text goes into a one-element array that serialises
// compactly as ["..."], and the brackets are cut off. For example, a"b becomes ["a\"b"] and then
// "a\"b", quotes included.
QString JsonString(const QString& text) {
    const QByteArray array = QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact);
    return QString::fromUtf8(array.mid(1, array.size() - 2));
}

// Integers and booleans print bare in both formats, which are also valid JSON literals; only
// strings are quoted, and only for JSON. An empty password stays empty rather than showing ***, so
// an unset password can be told apart from a set one.
QString Shown(const TProperty& p, const TValue& value, bool showSecrets, bool json) {
    if (const int* i = std::get_if<int>(&value))
        return QString::number(*i);
    if (const bool* b = std::get_if<bool>(&value))
        return *b ? QStringLiteral("true") : QStringLiteral("false");
    QString text = std::get<QString>(value);
    if (IsSecret(p) && !showSecrets && !text.isEmpty())
        text = QStringLiteral("***");
    return json ? JsonString(text) : text;
}

// Always returns 2; it is used for bad arguments only.
int Fail(const QString& message) {
    PrintErr(QStringLiteral("orvelanctl settings: ") + message);
    return 2;
}

// Always returns 0 once the settings are constructed.
int Show(const TSettingsLocations& locations, bool json, bool showSecrets) {
    const TSettings settings(locations);
    // Not a setting: where the launcher and this tool work for this user (the current folder by now).
    const QString workFolder = QDir::currentPath();
    if (!json) {
        for (const TProperty& p : Properties())
            PrintOut(QLatin1String(p.Name) + QLatin1Char('=') +
                     Shown(p, p.Get(settings), showSecrets, false));
        PrintOut(QStringLiteral("WorkFolder=") + workFolder);
        return 0;
    }
    QStringList members;
    for (const TProperty& p : Properties())
        members << QStringLiteral("  \"") + QLatin1String(p.Name) + QStringLiteral("\": ") +
                       Shown(p, p.Get(settings), showSecrets, true);
    members << QStringLiteral("  \"WorkFolder\": ") + JsonString(workFolder);
    // The JSON is assembled by hand because QJsonObject keeps its keys sorted, which would lose
    // the table order. Each string member is already quoted by Shown or JsonString.
    PrintOut(QStringLiteral("{\n") + members.join(QStringLiteral(",\n")) + QStringLiteral("\n}"));
    return 0;
}

// Reports one file's save; true when the change is lost.
bool ReportSave(TSaveOutcome::Result result, const QString& path, const QString& error) {
    switch (result) {
    case TSaveOutcome::Result::NotNeeded:
        return false;
    case TSaveOutcome::Result::Written:
        PrintOut(QStringLiteral("written: ") + path);
        return false;
    case TSaveOutcome::Result::ReadOnly:
        PrintErr(QStringLiteral("orvelanctl settings: %1 is marked read-only; the change was not saved")
                     .arg(path));
        return true;
    case TSaveOutcome::Result::Failed:
        PrintErr(QStringLiteral("orvelanctl settings: the change was not saved: ") + error);
        return true;
    }
    // Reached only for a value outside the four listed results; it is counted as lost.
    return true;
}

// Works in three passes: split and name every argument, then type and validate every value, and
// only then load, change and save. Any bad argument returns 2 with both files untouched. When a
// name is given twice, both assignments are applied in order, so the later one wins.
int Set(const TSettingsLocations& locations, const QStringList& assignments) {
    if (assignments.isEmpty())
        return Fail(QStringLiteral("set needs at least one NAME=VALUE"));
    // Every argument is checked before anything is loaded or written.
    std::vector<std::pair<const TProperty*, QString>> changes;
    for (const QString& arg : assignments) {
        const qsizetype eq = arg.indexOf(QLatin1Char('='));
        // Rejects both a missing '=' (index -1) and an empty name such as "=5" (index 0). An empty
        // value, as in "UserName=", is allowed.
        if (eq <= 0)
            return Fail(QStringLiteral("expected NAME=VALUE, got \"%1\"").arg(arg));
        const QString name = arg.left(eq);
        const TProperty* p = FindProperty(name);
        if (!p)
            return Fail(UnknownSettingText(name));
        // Everything after the first '=' is the value, so "RsyncExtraParameters=--a=b" stores
        // "--a=b".
        changes.emplace_back(p, arg.mid(eq + 1));
    }
    std::vector<std::pair<const TProperty*, TValue>> typed;
    for (const auto& [p, text] : changes) {
        const TValue& sample = p->Sample;
        const std::optional<TValue> value = ParseValue(sample, text);
        // Text properties never fail to parse, so a failure here means the sample is an int or a
        // bool, and the message names only those two shapes.
        if (!value)
            return Fail(QStringLiteral("%1 needs %2, got \"%3\"")
                            .arg(QLatin1String(p->Name),
                                 std::holds_alternative<int>(sample)
                                     ? QStringLiteral("an integer")
                                     : QStringLiteral("true/false, yes/no or 1/0"),
                                 text));
        if (p->Problem)
            if (const std::optional<QString> problem = p->Problem(*value))
                return Fail(QLatin1String(p->Name) + QLatin1Char(' ') + *problem);
        typed.emplace_back(p, *value);
    }

    // The settings are loaded only after every assignment has passed its checks.
    TSettings settings(locations);
    for (const auto& [p, value] : typed)
        p->Set(settings, value);
    // Saving reports the app file and the user file separately, each with its own result and error
    // text.
    const TSaveOutcome outcome = settings.DataModuleDestroy();
    bool lost = ReportSave(outcome.App, locations.AppFile, outcome.AppError);
    // ReportSave is the left operand so that it always runs; with lost on the left, a lost
    // app-file change would short-circuit and silence the user-file report.
    lost = ReportSave(outcome.User, locations.UserFile, outcome.UserError) || lost;
    // Neither file was rewritten because every assigned value equalled the one already stored.
    if (outcome.App == TSaveOutcome::Result::NotNeeded && outcome.User == TSaveOutcome::Result::NotNeeded)
        PrintOut(QStringLiteral("no value changed; nothing written"));
    // Returns 1 when either file kept its old values after a change was needed.
    return lost ? 1 : 0;
}

} // namespace

// Routes to Show or Set. The subcommand must come first; --help is honoured either in its place or
// among the later arguments, where it is checked before anything else in the loop.
int RunSettingsCommand(const QStringList& args) {
    if (args.isEmpty())
        return Fail(QStringLiteral("expected show or set (see orvelanctl settings --help)"));
    if (args.first() == QLatin1String("--help") || args.first() == QLatin1String("-h")) {
        PrintOut(QString::fromLatin1(Help));
        return 0;
    }
    const QString command = args.first();
    if (command != QLatin1String("show") && command != QLatin1String("set"))
        return Fail(QStringLiteral("unknown subcommand \"%1\"").arg(command));

    // Starts from the launcher's own file paths; --app-file and --user-file replace them one at a
    // time.
    TSettingsLocations locations = TSettingsLocations::Default();
    bool json = false;
    bool showSecrets = false;
    QStringList assignments;
    for (qsizetype i = 1; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (arg == QLatin1String("--help") || arg == QLatin1String("-h")) {
            PrintOut(QString::fromLatin1(Help));
            return 0;
        }
        if (arg == QLatin1String("--app-file") || arg == QLatin1String("--user-file")) {
            // The path option consumes the next argument. A missing or empty path is refused, so a
            // following flag is never mistaken for it only when that flag is the last argument.
            if (i + 1 >= args.size() || args.at(i + 1).isEmpty())
                return Fail(QStringLiteral("%1 needs a PATH").arg(arg));
            (arg == QLatin1String("--app-file") ? locations.AppFile : locations.UserFile) = args.at(++i);
        } else if (command == QLatin1String("show") && arg == QLatin1String("--json")) {
            json = true;
        } else if (command == QLatin1String("show") && arg == QLatin1String("--show-secrets")) {
            showSecrets = true;
        } else if (command == QLatin1String("set") && !arg.startsWith(QLatin1String("--"))) {
            assignments << arg;
        } else {
            return Fail(QStringLiteral("unexpected argument \"%1\" for %2").arg(arg, command));
        }
    }
    return command == QLatin1String("show") ? Show(locations, json, showSecrets)
                                            : Set(locations, assignments);
}
