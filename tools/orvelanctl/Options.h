#pragma once

#include <QString>
#include <QStringList>
#include <initializer_list>
#include <optional>
#include <variant>

// One option of a subcommand: a flag sets a bool, any other option takes the argument after it.
struct TOption {
    const char* Name;
    std::variant<bool*, QString*, std::optional<QString>*> Target;
};

// Reads args from position first on into the options' targets. A message when an argument is not one of
// them, or is an option that takes a value but comes last.
std::optional<QString> ReadOptions(const QStringList& args, qsizetype first,
                                   std::initializer_list<TOption> options);
