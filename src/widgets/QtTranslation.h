#pragma once

class QCoreApplication;

// Qt's own texts (the buttons of message boxes, the context menus of text fields) in Croatian, from Qt's
// translation as the system has it (on Debian, the package qt6-translations-l10n). Without it they stay in
// English and nothing else changes. True when the translation was found.
bool InstallQtTranslation(QCoreApplication& app);
