/*
 * Builds what the navigation bar shows for an application's local copy: a 16-pixel picture for
 * each condition and a tooltip of several lines. TLocalCopyIcons draws a picture only on the first
 * request and keeps it in a slot chosen by the condition's value. LocalCopyHint puts the name
 * first and adds lines by condition, with the time of the last successful update shown in local
 * time.
 */
#include "LocalCopyMarks.h"

#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace {

QIcon Draw(TLocalCopyCondition condition) {
    constexpr int Size = 16;
    QPixmap pixmap(Size, Size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // The drawing area leaves a one-pixel margin inside the 16 x 16 pixmap.
    const QRectF area(1, 1, Size - 2, Size - 2);
    switch (condition) {
    case TLocalCopyCondition::Failed: {
        // A red disc with a white cross.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0xc6, 0x28, 0x28));
        p.drawEllipse(area);
        p.setPen(QPen(Qt::white, 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(5, 5), QPointF(11, 11));
        p.drawLine(QPointF(11, 5), QPointF(5, 11));
        break;
    }
    case TLocalCopyCondition::Interrupted: {
        // An amber triangle with an exclamation mark.
        QPainterPath triangle;
        triangle.moveTo(8, 1);
        triangle.lineTo(15, 14.5);
        triangle.lineTo(1, 14.5);
        triangle.closeSubpath();
        p.setPen(QPen(QColor(0x8a, 0x5a, 0x00), 1));
        p.setBrush(QColor(0xf2, 0xa9, 0x00));
        p.drawPath(triangle);
        p.setPen(QPen(QColor(0x30, 0x20, 0x00), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(8, 5.5), QPointF(8, 9.5));
        p.drawPoint(QPointF(8, 12.3));
        break;
    }
    case TLocalCopyCondition::NotInstalled: {
        // A grey arrow into a tray: to be fetched.
        const QColor grey(0x80, 0x80, 0x80);
        p.setPen(QPen(grey, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawLine(QPointF(8, 2), QPointF(8, 10));
        p.drawLine(QPointF(4.5, 6.5), QPointF(8, 10));
        p.drawLine(QPointF(11.5, 6.5), QPointF(8, 10));
        p.drawPolyline(QPolygonF({QPointF(2, 11), QPointF(2, 14), QPointF(14, 14), QPointF(14, 11)}));
        break;
    }
    // Current draws nothing, which would give a transparent picture; For returns before ever
    // drawing it.
    case TLocalCopyCondition::Current:
        break;
    }
    return QIcon(pixmap);
}

QString When(const QDateTime& time) {
    // The time is converted to local time and formatted with the Croatian locale: day and month
    // without leading zeros, a four-digit year, a quoted literal word and 24-hour hours and
    // minutes.
    return QLocale(QLocale::Croatian).toString(time.toLocalTime(), QStringLiteral("d.M.yyyy. 'u' HH:mm"));
}

QString LastSuccessLine(const TLocalCopyRecord& record) {
    // An invalid time means no update has succeeded yet, so a different sentence replaces the
    // timestamp.
    return record.LastSuccess.isValid()
               ? QStringLiteral("Zadnje uspješno ažuriranje: %1").arg(When(record.LastSuccess))
               : QStringLiteral("Na ovom računalu još nije uspješno ažurirana.");
}

} // namespace

QIcon TLocalCopyIcons::For(TLocalCopyCondition condition) {
    // Current returns a null icon without touching the cache.
    if (condition == TLocalCopyCondition::Current)
        return {};
    // The condition's underlying value picks the slot in FDrawn.
    QIcon& icon = FDrawn[static_cast<size_t>(condition)];
    // An empty slot is drawn once; every later call returns the stored icon.
    if (icon.isNull())
        icon = Draw(condition);
    return icon;
}

QString LocalCopyHint(const QString& name, TLocalCopyCondition condition, const TLocalCopyRecord& record) {
    // The full name is always the first line of the hint.
    QStringList lines{name};
    switch (condition) {
    case TLocalCopyCondition::Current:
        // Current adds a line only when a success time is known. Failed and Interrupted always add
        // LastSuccessLine, which gives the "not yet" sentence when there is none.
        if (record.LastSuccess.isValid())
            lines << LastSuccessLine(record);
        break;
    case TLocalCopyCondition::NotInstalled:
        lines << QStringLiteral("Nije instalirana na ovom računalu: preuzima se sa servera pri pokretanju.");
        break;
    case TLocalCopyCondition::Failed:
        lines << QStringLiteral("Zadnje ažuriranje nije uspjelo.") << LastSuccessLine(record);
        break;
    case TLocalCopyCondition::Interrupted:
        lines << QStringLiteral("Zadnje ažuriranje je prekinuto prije kraja; sljedeće ga dovršava.")
              << LastSuccessLine(record);
        break;
    }
    // The lines are joined with newlines, so the tooltip shows one fact per line.
    return lines.join(QLatin1Char('\n'));
}
