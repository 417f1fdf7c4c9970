/*
 * Helpers for end-to-end tests that drive outside programs. RunTool runs one command to
 * completion. TServerProcess starts a long-running server and returns the first line it prints,
 * and TDesktop uses two of them for a virtual X display and a session bus, storing their addresses
 * in Env. WaitForWindow polls xdotool for a visible window, and Screenshot saves the root window
 * under the build folder.
 */
#include "E2eSupport.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QThread>
#include <gtest/gtest.h>

// An empty env keeps the inherited environment. After two minutes the process is killed, and the
// result keeps its default ExitCode with Err set to "did not finish". Both streams are decoded as
// local 8-bit text and trimmed.
TToolResult RunTool(const QString& program, const QStringList& args, const QProcessEnvironment& env) {
    QProcess p;
    if (!env.isEmpty())
        p.setProcessEnvironment(env);
    p.start(program, args);
    TToolResult r;
    if (!p.waitForFinished(120000)) {
        p.kill();
        p.waitForFinished();
        r.Err = "did not finish";
        return r;
    }
    r.ExitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    r.Out = QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
    r.Err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    return r;
}

std::optional<QString> TServerProcess::Start(const QString& program, const QStringList& args,
                                             const QStringList& wrapper) {
    const QString path = QStandardPaths::findExecutable(program);
    if (wrapper.isEmpty()) {
        FServer.setProgram(path);
        FServer.setArguments(args);
    } else {
        FServer.setProgram(QStandardPaths::findExecutable(wrapper.first()));
        FServer.setArguments(wrapper.mid(1) + QStringList{path} + args);
    }
    FServer.start();
    if (!FServer.waitForStarted(10000))
        return std::nullopt;
    const QDeadlineTimer deadline(15000);
    // Polls in 200 ms steps until a whole line is ready, so a partly written line is never taken
    // as the answer.
    while (!FServer.canReadLine() && !deadline.hasExpired())
        FServer.waitForReadyRead(200);
    const QByteArray line = FServer.readLine().trimmed();
    if (line.isEmpty())
        return std::nullopt;
    return QString::fromLocal8Bit(line);
}

// Asks the server to stop, allows it 5 seconds, then kills it, and waits in either case so no
// process outlives the object.
TServerProcess::~TServerProcess() {
    if (FServer.state() != QProcess::NotRunning) {
        FServer.terminate();
        if (!FServer.waitForFinished(5000))
            FServer.kill();
        FServer.waitForFinished();
    }
}

bool TDesktop::Start(const QStringList& busWrapper) {
    // No server reset when the last client leaves: a launcher that connects just as an xdotool query leaves
    // would be dropped with the reset.
    const auto display = FXvfb.Start(
        "Xvfb", {"-displayfd", "1", "-noreset", "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
    if (!display)
        return false;
    Display = ":" + *display;
    Env.insert("DISPLAY", Display);
    // --print-address=1 makes the bus print its address on standard output. The bus is started
    // after DISPLAY is set.
    const auto bus = FBus.Start("dbus-daemon", {"--session", "--nofork", "--print-address=1"}, busWrapper);
    if (!bus)
        return false;
    Env.insert("DBUS_SESSION_BUS_ADDRESS", *bus);
    return true;
}

// Returns the id of the first matching window, or nullopt if none is visible before ms
// milliseconds pass. The loop always makes at least one search.
std::optional<QString> WaitForWindow(const QProcessEnvironment& env, const QString& namePattern, int ms) {
    const QDeadlineTimer deadline(ms);
    do {
        const TToolResult r = RunTool("xdotool", {"search", "--onlyvisible", "--name", namePattern}, env);
        if (r.ExitCode == 0 && !r.Out.isEmpty())
            return r.Out.split('\n').first().trimmed();
        QThread::msleep(200);
    } while (!deadline.hasExpired());
    return std::nullopt;
}

void Screenshot(const QProcessEnvironment& env, const QString& name) {
    const QString dir = QStringLiteral(ORVELAN_BUILD_DIR "/tests/e2e/screenshots");
    QDir().mkpath(dir);
    // The file is PNG when import is on the PATH and falls back to xwd's own format otherwise.
    const bool png = !QStandardPaths::findExecutable("import").isEmpty();
    const QString file = dir + "/" + name + (png ? ".png" : ".xwd");
    QFile::remove(file);
    const TToolResult r = png ? RunTool("import", {"-window", "root", file}, env)
                              : RunTool("xwd", {"-root", "-silent", "-out", file}, env);
    EXPECT_EQ(r.ExitCode, 0) << r.Err.toStdString();
    EXPECT_TRUE(QFile::exists(file)) << file.toStdString();
}
