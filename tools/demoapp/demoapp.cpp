// A stand-in for a business application: it shows the command line it was started with.
// With ORVELAN_DEMO_RECORD set it also writes its arguments and working folder to that file, one per line,
// and with ORVELAN_DEMO_EXIT=1 it ends right after writing (for tests).

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QSaveFile>
#include <QVBoxLayout>
#include <QWidget>

static bool Record(const QString& path, const QStringList& args) {
    QSaveFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return false;
    QByteArray bytes = "cwd=" + QDir::currentPath().toUtf8() + '\n';
    for (const QString& a : args)
        bytes += "arg=" + a.toUtf8() + '\n';
    f.write(bytes);
    return f.commit();
}

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString record = qEnvironmentVariable("ORVELAN_DEMO_RECORD");
    if (!record.isEmpty() && !Record(record, args))
        return 3;
    if (qEnvironmentVariable("ORVELAN_DEMO_EXIT") == QLatin1String("1"))
        return 0;

    QWidget window;
    const QString name = QFileInfo(app.applicationFilePath()).fileName();
    window.setWindowTitle(QStringLiteral("Demo: %1").arg(name));
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(
        new QLabel(QStringLiteral("Demo aplikacija \"%1\" pokrenuta je s argumentima:").arg(name), &window));
    auto* text = new QPlainTextEdit(&window);
    text->setReadOnly(true);
    QString shown = QStringLiteral("Mapa: ") + QDir::currentPath() + QStringLiteral("\n\n");
    for (int i = 0; i < args.size(); ++i) {
        // The password stays off the screen.
        const bool secret = args[i].startsWith(QLatin1String("-pass=")) && args[i].size() > 6;
        shown += QStringLiteral("[%1] %2\n").arg(i).arg(secret ? QStringLiteral("-pass=***") : args[i]);
    }
    text->setPlainText(shown);
    layout->addWidget(text);
    window.resize(560, 260);
    window.show();
    return app.exec();
}
