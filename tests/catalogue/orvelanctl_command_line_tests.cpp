/*
 * Runs the tool with full command lines and checks which stream each answer goes to and with what
 * status. Ctl decodes both streams as UTF-8 and maps an abnormal exit to -1. Each case gives text
 * expected on one stream; an empty text requires that stream to be empty.
 */
#include "TempDir.h"

#include <QProcess>
#include <gtest/gtest.h>

namespace {

// Outcome of one run, with both streams already decoded to text for substring checks.
struct CtlRun {
    int Status = -1;
    QString Out;
    QString Err;
};

// Unlike the catalogue tests, the arguments are passed as given, so cases can test the top-level
// command word too.
CtlRun Ctl(const QStringList& args) {
    QProcess p;
    p.start(QStringLiteral(ORVELANCTL_PATH), args);
    EXPECT_TRUE(p.waitForFinished(60000));
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

// Help and the version are the answer asked for: standard output, status 0. Anything that goes wrong is
// told on standard error, with nothing on standard output.
TEST(OrvelanctlCommandLine, HelpAndVersionOnStandardOutputErrorsOnStandardError) {
    TestDir dir;
    // These options point settings set at files inside the temporary folder, so only the unknown
    // setting can cause the failure.
    const QString settings[] = {"--app-file", dir.File("a.xml"), "--user-file", dir.File("u.xml")};
    // The bad.xml case expects status 1 with output on both streams: the company read before the
    // error on standard output and the message on standard error. dir.Write is used there for the
    // path it returns.
    const struct {
        QStringList Args;
        int Status;
        QString OutHas; // empty: nothing on standard output
        QString ErrHas; // empty: nothing on standard error
    } cases[] = {
        {{"--help"}, 0, "usage: orvelanctl settings show", {}},
        {{"-h"}, 0, "orvelanctl COMMAND --help", {}},
        {{"--version"}, 0, "orvelanctl " ORVELAN_VERSION "\n", {}},
        {{"settings", "--help"}, 0, "usage: orvelanctl settings show", {}},
        {{"settings", "show", "--help"}, 0, "usage: orvelanctl settings show", {}},
        {{"settings", "set", "--help"}, 0, "usage: orvelanctl settings show", {}},
        {{"catalogue", "--help"}, 0, "usage: orvelanctl catalogue show", {}},
        {{"catalogue", "show", "--help"}, 0, "usage: orvelanctl catalogue show", {}},
        {{"catalogue", "check", "--file", "x.xml", "--help"}, 0, "usage: orvelanctl catalogue show", {}},
        {{"sync", "--help"}, 0, "for at most --retry-for SECONDS in all", {}},
        {{"sync", "--catalogue", "-h"}, 0, "usage: orvelanctl sync", {}},
        {{"purge", "--help"}, 0, "usage: orvelanctl purge", {}},
        {{}, 2, {}, "usage: orvelanctl"},
        {{"frobnicate"}, 2, {}, "orvelanctl: unknown command 'frobnicate'"},
        {{"settings"}, 2, {}, "orvelanctl settings: expected show or set"},
        {{"settings", "set", "Nope=1", settings[0], settings[1], settings[2], settings[3]},
         2,
         {},
         "orvelanctl settings: unknown setting \"Nope\""},
        {{"catalogue", "list"}, 2, {}, "orvelanctl catalogue: unknown subcommand 'list'"},
        {{"catalogue", "show", "--file",
          dir.Write("bad.xml", "<p><company><firma>A</firma></company>"
                               "<company template=\"Z\"><firma>B</firma></company></p>")},
         1,
         "Company \"A\"",
         "orvelanctl catalogue: Firma B koristi kao "},
        {{"sync", "--bogus"}, 2, {}, "orvelanctl sync: unexpected argument '--bogus'"},
        {{"purge", "--company", "A"}, 2, {}, "orvelanctl purge: give --company NAME and --app NAME"},
    };
    for (const auto& c : cases) {
        // Labels every failure inside the loop with the arguments of the failing case.
        SCOPED_TRACE(c.Args.join(' ').toStdString());
        const CtlRun r = Ctl(c.Args);
        EXPECT_EQ(r.Status, c.Status) << r.Err.toStdString();
        if (c.OutHas.isEmpty())
            EXPECT_TRUE(r.Out.isEmpty()) << r.Out.toStdString();
        else
            EXPECT_TRUE(r.Out.contains(c.OutHas)) << r.Out.toStdString();
        if (c.ErrHas.isEmpty())
            EXPECT_TRUE(r.Err.isEmpty()) << r.Err.toStdString();
        else
            EXPECT_TRUE(r.Err.contains(c.ErrHas)) << r.Err.toStdString();
    }
}
