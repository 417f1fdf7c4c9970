// The baseline: a Qt Widgets program that opens one window of the launcher's size and waits.
#include <QApplication>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setWindowTitle(QStringLiteral("Launcher"));
    window.resize(424, 662);
    window.show();
    return app.exec();
}
