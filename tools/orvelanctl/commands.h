#pragma once

#include "FolderRule.h"

#include <QStringList>

// Each subcommand takes the arguments after its own name and returns the process exit status.
// Status 2 means the command could not run (bad arguments, missing program); messages go to stderr.
int RunSettingsCommand(const QStringList& args);
int RunCatalogueCommand(const QStringList& args);
int RunSyncCommand(const QStringList& args);
int RunPurgeCommand(const QStringList& args);
int RunPublishCommand(const QStringList& args);
int RunVerifyCommand(const QStringList& args);

// Why the folder rule refuses a folder, in this tool's words.
QString RefusalText(Platform::TFolderRefusal refusal);

// Writes one line to stdout or stderr as UTF-8.
void PrintOut(const QString& line);
void PrintErr(const QString& line);
