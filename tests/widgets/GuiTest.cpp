/*
 * Helpers shared by the dialog tests, plus the test program's entry point. SavePicture grabs a
 * window into an image and saves it in a pictures folder beside the executable. ExpectSkinPicture
 * passes that image to MeanLightness to judge the skin, and ExpectNothingClipped checks where the
 * window's children are placed and how small they are. main creates the QApplication before Google
 * Test runs, since every test builds widgets.
 */
#include "GuiTest.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

namespace GuiTest {

QImage SavePicture(QWidget* window, const QString& name) {
    const QString folder = QCoreApplication::applicationDirPath() + QStringLiteral("/pictures");
    QDir().mkpath(folder);
    const QImage image = window->grab().toImage();
    // A failed save only marks the test as failed; the grabbed image is still returned so the
    // lightness checks carry on.
    EXPECT_TRUE(image.save(folder + QLatin1Char('/') + name + QStringLiteral(".png"))) << name.toStdString();
    return image;
}

void ExpectNothingClipped(QWidget* window) {
    const QRect area = window->rect();
    for (QWidget* child : window->findChildren<QWidget*>()) {
        if (!child->isVisibleTo(window) || child->isWindow())
            continue;
        // Parts of scroll areas and item views are laid out by their owners.
        if (child->parentWidget() != window && !child->parentWidget()->layout())
            continue;
        // Maps the child's origin into window coordinates, so nested children are compared against
        // the window's own rectangle.
        const QRect placed(child->mapTo(window, QPoint(0, 0)), child->size());
        EXPECT_TRUE(area.contains(placed)) << child->metaObject()->className() << " "
                                           << child->objectName().toStdString() << " lies outside";
        const QSize needed = child->minimumSizeHint();
        // Only buttons and labels are held to their minimum size hint; other widgets pass at any
        // size, as long as they lie inside the window.
        if (qobject_cast<QAbstractButton*>(child) || qobject_cast<QLabel*>(child)) {
            EXPECT_GE(child->width(), needed.width())
                << child->objectName().toStdString() << " is too narrow";
            EXPECT_GE(child->height(), needed.height()) << child->objectName().toStdString() << " is too low";
        }
    }
}

void FlushDeletes() {
    // Sending the posted DeferredDelete events destroys the objects queued with deleteLater;
    // processEvents then handles whatever those deletions posted.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCoreApplication::processEvents();
}

void TypeText(QWidget* widget, const QString& text) {
    for (QChar letter : text) {
        // ASCII letters go through keyClick; any other letter is sent with Key_unknown and the
        // letter as the event text, so a line edit still inserts it.
        if (letter.unicode() < 128)
            QTest::keyClick(widget, letter.toLatin1());
        else
            QTest::sendKeyEvent(QTest::Click, widget, Qt::Key_unknown, QString(letter), Qt::NoModifier);
    }
}

double MeanLightness(const QImage& image) {
    if (image.isNull())
        return -1;
    double sum = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            sum += QColor(image.pixel(x, y)).lightness();
    // The sum is divided by the pixel count: a 2×1 picture with one black and one white pixel
    // gives (0 + 255) / 2 = 127.5.
    return sum / (static_cast<double>(image.width()) * image.height());
}

void ExpectSkinPicture(QWidget* window, const QString& name, bool dark) {
    const double lightness = MeanLightness(
        SavePicture(window, name + (dark ? QStringLiteral("-dark") : QStringLiteral("-light"))));
    if (dark)
        EXPECT_LT(lightness, 80) << name.toStdString();
    else
        EXPECT_GT(lightness, 180) << name.toStdString();
}

} // namespace GuiTest

int main(int argc, char** argv) {
    // Test discovery runs the program at build time, without the test environment.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication is built before InitGoogleTest so that it removes the Qt options it recognises
    // from argv first.
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
