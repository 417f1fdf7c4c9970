#include "OrvelanApp.h"

#include "ExceptionGuard.h"

TOrvelanApplication::TOrvelanApplication(int& argc, char** argv) : QApplication(argc, argv) {}

bool TOrvelanApplication::notify(QObject* receiver, QEvent* event) {
    bool result = false;
    ExceptionGuard::Run([&] { result = QApplication::notify(receiver, event); });
    return result;
}
