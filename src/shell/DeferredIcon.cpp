/*
 * A QIconEngine that holds a drawing function and calls it the first time any query needs the
 * pictures. The resulting QIcon is cached in the engine, and every later query forwards to it.
 */
#include "DeferredIcon.h"

#include <QIconEngine>

namespace {

class TDeferredEngine : public QIconEngine {
public:
    explicit TDeferredEngine(std::function<QIcon()> draw) : FDraw(std::move(draw)) {}

    QIconEngine* clone() const override {
        auto* copy = new TDeferredEngine(FDraw);
        // A clone takes over an icon that is already drawn, so it does not draw again. If nothing
        // has been drawn yet, the clone draws its own copy when it is first asked.
        copy->FDrawn = FDrawn;
        return copy;
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        // A device pixel ratio of 1.0 is passed, so the pixmap is picked for the plain requested
        // size.
        return Drawn().pixmap(size, 1.0, mode, state);
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override {
        Drawn().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override {
        return Drawn().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override {
        return Drawn().availableSizes(mode, state);
    }

private:
    const QIcon& Drawn() {
        // The cache test is isNull, so a drawing function that returns a null icon is called again
        // on every query.
        if (FDrawn.isNull())
            FDrawn = FDraw();
        return FDrawn;
    }

    std::function<QIcon()> FDraw;
    QIcon FDrawn;
};

} // namespace

QIcon DeferredIcon(std::function<QIcon()> draw) {
    return QIcon(new TDeferredEngine(std::move(draw)));
}
