#pragma once

// What the end-to-end tests share: running tools, servers that announce themselves on their first line,
// waiting for windows with xdotool, and screenshots.

#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <optional>

struct TToolResult {
    int ExitCode = -1;
    QString Out;
    QString Err;
};

// Runs a program to its end (at most two minutes) with the environment given, or this process's own.
TToolResult RunTool(const QString& program, const QStringList& args, const QProcessEnvironment& env = {});

// A server that prints one line on standard output once it accepts clients: the display number of Xvfb
// with -displayfd, the address of dbus-daemon with --print-address. Stopped with the object.
class TServerProcess {
public:
    // The server's line, or nothing when it did not start or said nothing within 15 s. wrapper, when given,
    // starts the server through it (for example setpriv, to run it as another user).
    std::optional<QString> Start(const QString& program, const QStringList& args,
                                 const QStringList& wrapper = {});
    ~TServerProcess();

private:
    QProcess FServer;
};

// An X server for one test, with a session bus of its own as a desktop has (without one the accessibility
// bridge would have libdbus start a bus through dbus-launch on this display). Env carries DISPLAY and
// DBUS_SESSION_BUS_ADDRESS once Start has succeeded.
class TDesktop {
public:
    // busWrapper starts the bus through it (the bus must run as the user whose programs connect to it).
    bool Start(const QStringList& busWrapper = {});
    QString Display;
    QProcessEnvironment Env = QProcessEnvironment::systemEnvironment();

private:
    TServerProcess FXvfb;
    TServerProcess FBus;
};

// Asks xdotool until a window whose whole name matches appears; its id, or nothing by the deadline.
std::optional<QString> WaitForWindow(const QProcessEnvironment& env, const QString& namePattern, int ms);

// The whole screen as <build>/tests/e2e/screenshots/<name>.png (the X server's own format without
// ImageMagick).
void Screenshot(const QProcessEnvironment& env, const QString& name);
