/*
 * Argument handling shared by the orvelanctl subcommands. HelpOrBadArguments looks for help before
 * it calls parse, and ReadOptions is the usual parse step, writing each matched argument into the
 * variable its TOption points at.
 */
#include "Options.h"

#include "commands.h"

std::optional<int> HelpOrBadArguments(const QStringList& args, const char* help,
                                      const std::function<int(const QString&)>& fail,
                                      const std::function<std::optional<QString>()>& parse) {
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        PrintOut(QString::fromLatin1(help));
        return 0;
    }
    if (const std::optional<QString> problem = parse()) {
        PrintErr(QString::fromLatin1(help));
        return fail(*problem);
    }
    return std::nullopt;
}

std::optional<QString> ReadOptions(const QStringList& args, qsizetype first,
                                   std::initializer_list<TOption> options) {
    for (qsizetype i = first; i < args.size(); ++i) {
        const TOption* match = nullptr;
        for (const TOption& option : options)
            if (args[i] == QLatin1String(option.Name))
                match = &option;
        bool* const* flag = match ? std::get_if<bool*>(&match->Target) : nullptr;
        // A value option with nothing after it is rejected: a lone "--file" at the end reads as an
        // unexpected argument.
        if (!match || (!flag && i + 1 == args.size()))
            return QStringLiteral("unexpected argument '%1'").arg(args[i]);
        if (flag) {
            **flag = true;
            continue;
        }
        // Consumes the next argument as the value, so "--file --json" stores "--json" as the path.
        const QString& value = args[++i];
        if (QString* const* text = std::get_if<QString*>(&match->Target))
            **text = value;
        else
            *std::get<std::optional<QString>*>(match->Target) = value;
    }
    return std::nullopt;
}
