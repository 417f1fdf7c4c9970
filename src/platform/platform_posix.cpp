#include "platform.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QStandardPaths>

#include <sys/stat.h>
#include <unistd.h>

namespace Platform {

QString UserConfigDir() {
    const QString xdg = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (!xdg.isEmpty() && QDir::isAbsolutePath(xdg))
        return QDir::cleanPath(xdg);
    return QDir::cleanPath(QDir::homePath() + QStringLiteral("/.config"));
}

QString ExecutableDir() {
    if (QCoreApplication::instance())
        return QCoreApplication::applicationDirPath();
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    return QFileInfo(self.symLinkTarget()).absolutePath();
}

QByteArray EightBitCharset() { return QByteArrayLiteral("windows-1250"); }

QByteArray ChildOutputCharset() { return QByteArrayLiteral("UTF-8"); }

bool IsMarkedReadOnly(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    return (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
}

QString NativeSeparators(const QString& catalogueText) {
    QString s = catalogueText;
    s.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return s;
}

namespace {
std::function<KeyboardState()>& KeyboardSource() {
    static std::function<KeyboardState()> source;
    return source;
}
} // namespace

KeyboardState QueryKeyboardState() {
    if (KeyboardSource())
        return KeyboardSource()();
    KeyboardState state;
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

void SetKeyboardStateSource(std::function<KeyboardState()> source) { KeyboardSource() = std::move(source); }

QString FindRsyncProgram() {
    const QFileInfo local(QDir::current().filePath(QStringLiteral("rsync")));
    if (local.isFile() && local.isExecutable())
        return local.absoluteFilePath();
    return QStandardPaths::findExecutable(QStringLiteral("rsync"));
}

} // namespace Platform
