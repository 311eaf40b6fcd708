/*
 * Draws the program's icon with QPainter at any requested side and bundles several drawn sizes
 * into one QIcon. Every shape is scaled from the side length, so each size is the same picture.
 */
#include "app/shell/app_icon.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPixmap>

#include <algorithm>

namespace tallyra {

QImage DrawAppIcon(int side)
{
    // Filled transparent first, so the corners outside the rounded square stay see-through.
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    const double s = side;
    QLinearGradient fill(0, 0, 0, s);
    fill.setColorAt(0, QColor(0xFF, 0x9A, 0x2E));
    fill.setColorAt(1, QColor(0xE0, 0x4A, 0x00));
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    p.drawRoundedRect(QRectF(0.5, 0.5, s - 1, s - 1), s * 0.2, s * 0.2);
    // Three rising bars: a ranking.
    p.setBrush(QColor(255, 255, 255, 230));
    const double bar = s * 0.14;
    const double bottom = s * 0.82;
    const double heights[] = {0.22, 0.36, 0.52};
    for (int i = 0; i < 3; ++i) {
        const double h = s * heights[i];
        // At side 100, the bars are 14 wide with gaps of 5, so they start at x 14, 33 and 52, and
        // all end at y 82.
        p.drawRect(QRectF(s * 0.14 + i * (bar + s * 0.05), bottom - h, bar, h));
    }
    // A magnifying glass over them: the search.
    p.setPen(QPen(Qt::white, std::max(1.5, s * 0.08), Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QPointF centre(s * 0.64, s * 0.38);
    const double radius = s * 0.17;
    p.drawEllipse(centre, radius, radius);
    p.drawLine(centre + QPointF(radius * 0.72, radius * 0.72), QPointF(s * 0.86, s * 0.62));
    p.end();
    return image;
}

QIcon AppIcon()
{
    QIcon icon;
    // QIcon chooses among these pixmaps the one that fits the size asked for.
    for (const int side : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(DrawAppIcon(side)));
    return icon;
}

} // namespace tallyra
