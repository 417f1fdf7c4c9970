#pragma once

// Shared pieces of the dialog tests: the application object, pictures, and layout checks.

#include <QImage>
#include <QString>

class QWidget;

namespace GuiTest {

// Saves what the window shows as <build folder>/pictures/<name>.png and returns the picture.
QImage SavePicture(QWidget* window, const QString& name);
// Fails the current test when a visible child lies outside the window or is smaller than it needs to be.
void ExpectNothingClipped(QWidget* window);
// Runs the posted deletions, so that windows closed with WA_DeleteOnClose are gone.
void FlushDeletes();
// Types text into a widget key by key; letters outside ASCII arrive as a key event carrying the letter.
void TypeText(QWidget* widget, const QString& text);
// Average lightness (0..255) of a picture.
double MeanLightness(const QImage& image);
// Saves the window's picture as <name>-dark or <name>-light and fails the current test unless it looks
// dark (mean lightness below 80) or light (above 180) as the skin says.
void ExpectSkinPicture(QWidget* window, const QString& name, bool dark);

} // namespace GuiTest
