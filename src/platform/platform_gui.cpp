/*
 * Reads the held modifiers and mouse buttons, connects to the session bus and hands URLs to the
 * desktop through Qt's GUI module. QueryKeyboardState uses a source installed by
 * SetKeyboardStateSource when one is set, and otherwise asks QGuiApplication.
 */
#include "platform.h"

// The parts of the platform layer that need Qt's GUI module: only the launcher itself links them, so the
// command-line tool starts without loading it.

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QUrl>

namespace Platform {

namespace {
std::function<KeyboardState()>& KeyboardSource() {
    // Empty until SetKeyboardStateSource is called; setting an empty function brings back the real
    // query.
    static std::function<KeyboardState()> source;
    return source;
}
} // namespace

KeyboardState QueryKeyboardState() {
    if (KeyboardSource())
        return KeyboardSource()();
    KeyboardState state;
    // With only a core application, or none at all, every field stays false.
    if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        return state;
    const Qt::KeyboardModifiers mods = QGuiApplication::queryKeyboardModifiers();
    const Qt::MouseButtons buttons = QGuiApplication::mouseButtons();
    state.Shift = mods.testFlag(Qt::ShiftModifier);
    state.Ctrl = mods.testFlag(Qt::ControlModifier);
    state.Alt = mods.testFlag(Qt::AltModifier);
    state.LeftButton = buttons.testFlag(Qt::LeftButton);
    state.RightButton = buttons.testFlag(Qt::RightButton);
    state.MiddleButton = buttons.testFlag(Qt::MiddleButton);
    return state;
}

void SetKeyboardStateSource(std::function<KeyboardState()> source) {
    KeyboardSource() = std::move(source);
}

std::jthread StartConnectingSessionBus() {
    // An empty jthread is returned, so the caller may hold and destroy the result either way.
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return {};
    // sessionBus() is called only to make the connection; the jthread joins when it is destroyed.
    return std::jthread([] { QDBusConnection::sessionBus(); });
}

bool OpenWithDesktop(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

} // namespace Platform
