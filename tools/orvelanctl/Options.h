#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <initializer_list>
#include <optional>
#include <variant>

// One option of a subcommand: a flag sets a bool, any other option takes the argument after it.
struct TOption {
    const char* Name;
    std::variant<bool*, QString*, std::optional<QString>*> Target;
};

// The start every subcommand shares: "--help" or "-h" anywhere prints help on standard output (status 0);
// arguments that parse refuses print help, then fail's message (its status). Nothing when the command goes
// on.
std::optional<int> HelpOrBadArguments(const QStringList& args, const char* help,
                                      const std::function<int(const QString&)>& fail,
                                      const std::function<std::optional<QString>()>& parse);

// Reads args from position first on into the options' targets. A message when an argument is not one of
// them, or is an option that takes a value but comes last.
std::optional<QString> ReadOptions(const QStringList& args, qsizetype first,
                                   std::initializer_list<TOption> options);
