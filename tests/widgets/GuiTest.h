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

} // namespace GuiTest
