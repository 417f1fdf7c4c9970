/*
 * Draws the command pictures with QPainter in a 32-unit coordinate space that is scaled to the
 * requested pixel size, so one drawing serves every size. Pixmap prepares a transparent,
 * antialiased canvas and hands it to Paint, which picks the drawing routine by index. Icon puts
 * four sizes of a picture into a deferred icon, so nothing is painted until the icon is first
 * shown or measured.
 */
#include "CommandImages.h"

#include "DeferredIcon.h"

#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

namespace CommandImages {

namespace {

// Every picture is drawn on a 32 x 32 grid.
void Person(QPainter& p) {
    p.setPen(QPen(QColor(30, 70, 140), 1.5));
    p.setBrush(QColor(70, 130, 210));
    p.drawEllipse(QRectF(10, 3, 12, 12));
    QPainterPath body;
    body.moveTo(4, 30);
    body.cubicTo(4, 18, 28, 18, 28, 30);
    body.closeSubpath();
    p.drawPath(body);
    // a key over the shoulder: the login
    p.setPen(QPen(QColor(150, 110, 10), 2.5, Qt::SolidLine, Qt::RoundCap));
    // The key is drawn after the body so that it lies on top of the shoulder.
    p.setBrush(QColor(240, 190, 40));
    p.drawEllipse(QRectF(19, 17, 8, 8));
    p.drawLine(QPointF(23, 25), QPointF(23, 31));
    p.drawLine(QPointF(23, 29), QPointF(26, 29));
}

void Server(QPainter& p) {
    p.setPen(QPen(QColor(60, 60, 70), 1.5));
    for (int i = 0; i < 3; ++i) {
        p.setBrush(QColor(150, 155, 170));
        // The three units are stacked 9 units apart: i = 0 spans y 3 to 11, i = 1 spans 12 to 20
        // and i = 2 spans 21 to 29.
        p.drawRoundedRect(QRectF(4, 3 + i * 9, 24, 8), 2, 2);
        p.setBrush(QColor(60, 200, 80));
        p.drawEllipse(QRectF(22, 5.5 + i * 9, 3, 3));
        p.drawLine(QPointF(7, 7 + i * 9), QPointF(16, 7 + i * 9));
    }
}

void Info(QPainter& p) {
    p.setPen(QPen(QColor(20, 80, 160), 1.5));
    p.setBrush(QColor(50, 130, 220));
    p.drawEllipse(QRectF(2, 2, 28, 28));
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(14, 7, 4.5, 4.5));
    p.drawRoundedRect(QRectF(14, 13.5, 4.5, 12), 1.5, 1.5);
}

void Door(QPainter& p) {
    p.setPen(QPen(QColor(90, 55, 20), 1.5));
    p.setBrush(QColor(170, 110, 50));
    p.drawRect(QRectF(4, 3, 14, 26));
    p.setBrush(QColor(240, 210, 90));
    p.drawEllipse(QRectF(14, 15, 2.5, 2.5));
    p.setPen(QPen(QColor(200, 40, 40), 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(14, 16), QPointF(29, 16));
    p.drawPolyline(QPolygonF({QPointF(24, 10), QPointF(29.5, 16), QPointF(24, 22)}));
}

void CircularArrows(QPainter& p, const QColor& colour) {
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(colour, 3.5, Qt::SolidLine, Qt::FlatCap));
    const QRectF r(6, 6, 20, 20);
    // Qt gives arc angles in sixteenths of a degree. Arcs of 30 to 170 and 210 to 350 degrees
    // leave 40-degree gaps on the left and right, where the two arrowheads below are drawn.
    p.drawArc(r, 30 * 16, 140 * 16);
    p.drawArc(r, 210 * 16, 140 * 16);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawPolygon(QPolygonF({QPointF(27, 8), QPointF(29, 17), QPointF(20, 14)}));
    p.drawPolygon(QPolygonF({QPointF(5, 24), QPointF(3, 15), QPointF(12, 18)}));
}

void Cloud(QPainter& p, const QColor& fill, const QColor& line) {
    QPainterPath cloud;
    cloud.addEllipse(QRectF(3, 10, 12, 12));
    cloud.addEllipse(QRectF(9, 4, 15, 15));
    cloud.addEllipse(QRectF(18, 10, 11, 11));
    cloud.addRoundedRect(QRectF(8, 14, 16, 8), 3, 3);
    p.setPen(QPen(line, 1.5));
    p.setBrush(fill);
    // simplified() merges the overlapping ellipses and the rectangle into one outline, so the pen
    // traces only the outer edge and none of the inner overlaps.
    p.drawPath(cloud.simplified());
}

void UpdatingOnPicture(QPainter& p) {
    Cloud(p, QColor(200, 235, 205), QColor(40, 130, 60));
    p.setPen(QPen(QColor(30, 150, 60), 3.5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawLine(QPointF(16, 12), QPointF(16, 28));
    p.drawPolyline(QPolygonF({QPointF(10.5, 22.5), QPointF(16, 28.5), QPointF(21.5, 22.5)}));
}

void UpdatingOffPicture(QPainter& p) {
    Cloud(p, QColor(225, 225, 225), QColor(120, 120, 120));
    p.setPen(QPen(QColor(200, 40, 40), 3.5, Qt::SolidLine, Qt::RoundCap));
    // A single red diagonal is drawn over the grey cloud.
    p.drawLine(QPointF(6, 27), QPointF(27, 5));
}

void Bin(QPainter& p) {
    p.setPen(QPen(QColor(70, 70, 80), 1.5));
    p.setBrush(QColor(190, 195, 205));
    p.drawPolygon(QPolygonF({QPointF(7, 9), QPointF(25, 9), QPointF(23, 30), QPointF(9, 30)}));
    p.drawRoundedRect(QRectF(4, 5, 24, 4), 1.5, 1.5);
    p.drawRect(QRectF(13, 2, 6, 3));
    p.setPen(QPen(QColor(200, 40, 40), 2, Qt::SolidLine, Qt::RoundCap));
    // Three vertical red stripes go on the body of the bin.
    for (const double x : {12.0, 16.0, 20.0})
        p.drawLine(QPointF(x, 13), QPointF(x, 26));
}

void Folder(QPainter& p) {
    p.setPen(QPen(QColor(150, 110, 20), 1.5));
    p.setBrush(QColor(230, 180, 50));
    p.drawPolygon(QPolygonF(
        {QPointF(3, 7), QPointF(12, 7), QPointF(15, 10), QPointF(29, 10), QPointF(29, 27), QPointF(3, 27)}));
    p.setBrush(QColor(250, 210, 90));
    // This lighter front flap is drawn after the back so that it covers it.
    p.drawPolygon(QPolygonF({QPointF(3, 27), QPointF(7, 14), QPointF(31, 14), QPointF(29, 27)}));
    // magnifier: "show me where it is"
    p.setPen(QPen(QColor(40, 60, 110), 2.5, Qt::SolidLine, Qt::RoundCap));
    // The lens fill has an alpha of 200, so the folder shows faintly through it.
    p.setBrush(QColor(210, 230, 255, 200));
    p.drawEllipse(QRectF(14, 15, 9, 9));
    p.drawLine(QPointF(22, 23), QPointF(27, 28));
}

void Paint(QPainter& p, int index) {
    switch (index) {
    case Login:
        Person(p);
        break;
    case RsyncParameters:
        Server(p);
        break;
    case About:
        Info(p);
        break;
    case Exit:
        Door(p);
        break;
    case Refresh:
        CircularArrows(p, QColor(40, 140, 60));
        break;
    case UpdatingOn:
        UpdatingOnPicture(p);
        break;
    case UpdatingOff:
        UpdatingOffPicture(p);
        break;
    case Purge:
        Bin(p);
        break;
    case Explorer:
        Folder(p);
        break;
    // An index that names no picture draws nothing, and the caller gets a fully transparent
    // pixmap.
    default:
        break;
    }
}

} // namespace

QPixmap Pixmap(int index, int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The scale maps the 32-unit grid onto the pixmap; for size 16 the factor is 0.5, so the point
    // (28, 30) lands at (14, 15).
    painter.scale(size / 32.0, size / 32.0);
    Paint(painter, index);
    return pixmap;
}

namespace {

// Four sizes, 16, 32, 24 and 48 pixels, are drawn so that QIcon can choose the closest one for
// each place the icon is shown.
QIcon AllSizes(int index) {
    QIcon icon;
    icon.addPixmap(Pixmap(index, SmallSize));
    icon.addPixmap(Pixmap(index, LargeSize));
    icon.addPixmap(Pixmap(index, 24));
    icon.addPixmap(Pixmap(index, 48));
    return icon;
}

} // namespace

QIcon Icon(int index) {
    // The index is captured by value, because AllSizes runs only when the icon is first needed.
    return DeferredIcon([index] { return AllSizes(index); });
}

} // namespace CommandImages
