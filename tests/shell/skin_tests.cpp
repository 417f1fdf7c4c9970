// The twenty skins must be told apart at a glance: each skin's main window is rendered and every pair of
// pictures is compared.

#include "Ribbon.h"
#include "ShellFixture.h"
#include "Skins.h"

#include <QCoreApplication>
#include <QDir>
#include <QImage>
#include <QtMath>
#include <gtest/gtest.h>

#include <array>
#include <vector>

namespace {

using TLab = std::array<double, 3>;

// CIE L*a*b* (D65) of an sRGB colour.
TLab ToLab(QRgb rgb) {
    auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    const double r = linear(qRed(rgb)), g = linear(qGreen(rgb)), b = linear(qBlue(rgb));
    const double x = (0.4124 * r + 0.3576 * g + 0.1805 * b) / 0.95047;
    const double y = 0.2126 * r + 0.7152 * g + 0.0722 * b;
    const double z = (0.0193 * r + 0.1192 * g + 0.9505 * b) / 1.08883;
    auto f = [](double t) { return t > 216.0 / 24389 ? std::cbrt(t) : (24389.0 / 27 * t + 16) / 116; };
    return {116 * f(y) - 16, 500 * (f(x) - f(y)), 200 * (f(y) - f(z))};
}

// The picture as seen from a step back: 1/8 of its size, each pixel the average of the 8 × 8 it covers
// (text and edges blur into the colour around them), in L*a*b*.
std::vector<TLab> Thumbnail(const QImage& picture) {
    const QImage image = picture.convertToFormat(QImage::Format_RGB32);
    const int w = image.width() / 8, h = image.height() / 8;
    std::vector<TLab> lab;
    lab.reserve(static_cast<size_t>(w) * h);
    for (int ty = 0; ty < h; ++ty)
        for (int tx = 0; tx < w; ++tx) {
            int r = 0, g = 0, b = 0;
            for (int y = ty * 8; y < ty * 8 + 8; ++y)
                for (int x = tx * 8; x < tx * 8 + 8; ++x) {
                    const QRgb p = image.pixel(x, y);
                    r += qRed(p);
                    g += qGreen(p);
                    b += qBlue(p);
                }
            lab.push_back(ToLab(qRgb(r / 64, g / 64, b / 64)));
        }
    return lab;
}

// The mean CIE76 colour difference of two thumbnails of the same size.
double Distance(const std::vector<TLab>& a, const std::vector<TLab>& b) {
    double sum = 0;
    for (size_t i = 0; i < a.size(); ++i)
        sum += std::hypot(a[i][0] - b[i][0], a[i][1] - b[i][1], a[i][2] - b[i][2]);
    return sum / static_cast<double>(a.size());
}

class SkinLooks : public ::testing::Test, public ShellFixture {};

} // namespace

// Distance: both main windows are shrunk to 1/8 of their size by averaging, so that the test compares what
// the eye takes in from a step back (the colour areas, not the letters), and the colour difference ΔE*76 in
// CIE L*a*b* is averaged over the pixels. A ΔE of about 2.3 is the smallest difference an eye notices
// between two patches side by side. The pairs that users took for the same picture measured from 1.6
// (Foggy, Silver) to 7.5 (Blue, DevExpressStyle) by this measure, so a threshold of 8 keeps every pair
// further apart than any of those: on average over every spot, more than three noticeable steps.
TEST_F(SkinLooks, EveryTwoSkinsAreToldApartAtAGlance) {
    constexpr double Threshold = 8;
    WriteSettings(true);
    WriteCatalogue(kTwoCompanies);
    Services.OnLogin = LoginAs("Alfa d.o.o.", "ana");
    TfmMain2& w = Start();
    w.show();
    const QStringList names = Skins::Names();
    std::vector<std::vector<TLab>> pictures;
    for (const QString& name : names) {
        w.gaSkingallery()->Choose(name);
        QCoreApplication::processEvents();
        pictures.push_back(Thumbnail(SavePicture(&w, QStringLiteral("skins/") + name)));
    }
    double closest = 1e9;
    QString closestPair;
    for (int i = 0; i < names.size(); ++i)
        for (int j = i + 1; j < names.size(); ++j) {
            const double d = Distance(pictures[i], pictures[j]);
            EXPECT_GE(d, Threshold) << names[i].toStdString() << " and " << names[j].toStdString();
            if (d < closest) {
                closest = d;
                closestPair = names[i] + QStringLiteral(" / ") + names[j];
            }
        }
    std::printf("closest skins: %s, %.1f\n", qPrintable(closestPair), closest);
}
