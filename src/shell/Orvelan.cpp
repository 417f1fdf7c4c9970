#include "Exception.h"
#include "ExceptionGuard.h"
#include "LauncherRun.h"
#include "OrvelanApp.h"
#include "ShellServices.h"
#include "StartupTuning.h"
#include "WorkFolder.h"
#include "platform.h"

#include <QEvent>
#include <QIcon>
#include <QTimer>
#include <QWidget>
#include <exception>
#include <optional>

namespace {
void SetWindowIcon() {
    QIcon icon;
    for (const int size : {32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/orvelan/orvelan-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
}

// Until the main window is up, any window that shows (a start-up dialog) gets the icon first.
class TIconBeforeFirstWindow : public QObject {
public:
    bool Done = false;

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        if (!Done && event->type() == QEvent::Show && object->isWidgetType() &&
            static_cast<QWidget*>(object)->isWindow()) {
            Done = true;
            SetWindowIcon();
        }
        return false;
    }
};
} // namespace

int main(int argc, char** argv) {
    // Everything the program keeps lives in its work folder: for an installation this user may not write
    // to, that is a folder of the user's own.
    std::exception_ptr noWorkFolder;
    try {
        WorkFolder::Enter(Platform::ExecutableDir());
    } catch (...) {
        noWorkFolder = std::current_exception();
    }
    TOrvelanApplication app(argc, argv);
    if (noWorkFolder) {
        ExceptionGuard::Show(noWorkFolder);
        return 1;
    }
    const TStartupTuning tuning;
    // The menu entry's name, which Wayland's compositors match the windows with.
    QGuiApplication::setDesktopFileName(QStringLiteral("orvelan"));
    Q_INIT_RESOURCE(orvelan_widgets); // the program's icon lives in the widgets library
    // A request to end (SIGTERM when the session ends, SIGINT, SIGHUP) ends the program as closing its
    // window does: open updates stop, and the settings are written.
    std::optional<Platform::TTerminationSignals> endRequests;
    try {
        endRequests.emplace([](int) { TLauncherRun::EndProgram(); });
    } catch (const Exception&) {
        // Without a watcher such a signal ends the program at once, as it always did.
    }
    TIconBeforeFirstWindow iconBeforeFirstWindow;
    app.installEventFilter(&iconBeforeFirstWindow);
    TShellServices services;
    TLauncherRun run(services);
    run.Start();
    app.removeEventFilter(&iconBeforeFirstWindow);
    // Reading the icon's pictures loads the image plugins: that waits until the window is up.
    if (!iconBeforeFirstWindow.Done)
        QTimer::singleShot(0, &app, &SetWindowIcon);
    return run.Exec();
}
