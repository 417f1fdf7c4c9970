/*
 * Constructs the application and installs translation on it; notify runs each delivery inside
 * ExceptionGuard::Run, answering false if QApplication::notify never returns.
 */
#include "OrvelanApp.h"

#include "ExceptionGuard.h"
#include "QtTranslation.h"

TOrvelanApplication::TOrvelanApplication(int& argc, char** argv) : QApplication(argc, argv) {
    InstallQtTranslation(*this);
}

bool TOrvelanApplication::notify(QObject* receiver, QEvent* event) {
    bool result = false;
    ExceptionGuard::Run([&] { result = QApplication::notify(receiver, event); });
    return result;
}
