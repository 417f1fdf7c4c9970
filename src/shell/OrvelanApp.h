#pragma once

#include <QApplication>

// The application object. notify() is the last line of defence: an error that leaves any event handler is
// shown in the standard error box and the event loop goes on.
class TOrvelanApplication : public QApplication {
    Q_OBJECT
public:
    TOrvelanApplication(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};
