// Only plain files are read as a catalogue: a named pipe, a device or a file the system makes up as it is
// read is refused at once with a reason, by the module, by a reading ahead and by orvelanctl.
#include "TempDir.h"
#include "dmuMain.h"
#include "dmuSettings.h"

#include <QProcess>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace std::chrono_literals;

// A named pipe no one writes to. Opened for reading in the usual way, it waits for a writer for ever.
struct Fifo {
    TestDir dir;
    QString path = dir.File("postavke.xml");
    Fifo() { EXPECT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0); }
    // Lets a reader stuck in opening it go on: a writer comes and goes.
    void Release() const {
        const int fd = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0)
            ::close(fd);
    }
};

// What reading path as the launcher does gives: the error's message, empty without one.
QString ReadAsTheLauncher(const QString& path) {
    TestDir dir;
    TSettings settings(TSettingsLocations{dir.File("user.xml"), dir.File("settings.xml")});
    TdmMain dm(settings, path);
    QString message;
    try {
        dm.ReloadCompanies();
    } catch (const EFileError& e) {
        message = e.Message();
    }
    return message;
}

} // namespace

TEST(CatalogueFileKinds, OnlyPlainFilesAreRead) {
    const Fifo fifo;
    for (const QString& path :
         {fifo.path, QStringLiteral("/dev/null"), QStringLiteral("/proc/self/status")}) {
        SCOPED_TRACE(path.toStdString());
        auto reading = std::async(std::launch::async, ReadAsTheLauncher, path);
        if (reading.wait_for(20s) != std::future_status::ready) {
            fifo.Release();
            ADD_FAILURE() << "the reading waited for a writer";
        }
        EXPECT_EQ(reading.get(),
                  QStringLiteral("Datoteka %1 ne može se pročitati: nije obična datoteka").arg(path));
    }
}

TEST(CatalogueFileKinds, OrvelanctlRefusesAPipeAtOnce) {
    const Fifo fifo;
    for (const char* command : {"show", "check"}) {
        SCOPED_TRACE(command);
        QProcess ctl;
        ctl.start(QStringLiteral(ORVELANCTL_PATH), {"catalogue", command, "--file", fifo.path});
        if (!ctl.waitForFinished(20000)) {
            ctl.kill();
            ctl.waitForFinished();
            FAIL() << "orvelanctl catalogue " << command << " waited for a writer";
        }
        EXPECT_EQ(ctl.exitCode(), 1);
        const QString out = QString::fromUtf8(ctl.readAllStandardOutput() + ctl.readAllStandardError());
        EXPECT_TRUE(out.contains(QString::fromUtf8("nije obična datoteka"))) << out.toStdString();
    }
}
