/*
 * Paints the online-status previews into a transparent, antialiased pixmap of the requested size.
 * DrawPicture maps each Picture value to one of two styles and a status, and None leaves the
 * pixmap empty. Both styles size the bubble mark and the text from the picture's height, so one
 * drawing serves any size.
 */
#include "app/shell/pictures.h"

#include <QFont>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

namespace tallyra {

namespace {

enum class Status { Online, Away, Offline };

// Offline breaks out to the grey after the switch, so any other value of Status also gets grey.
QColor StatusColor(Status status)
{
    switch (status) {
    case Status::Online:
        return QColor(0xFF, 0x8A, 0x00);
    case Status::Away:
        return QColor(0xE8, 0xB9, 0x1C);
    case Status::Offline:
        break;
    }
    return QColor(0x9A, 0x9A, 0x9A);
}

// A small speech bubble with a face: the messenger's mark.
void DrawBubble(QPainter &p, const QRectF &r, const QColor &color, const QColor &face)
{
    QPainterPath bubble;
    // The ellipse fills the top 88% of the rectangle, leaving the bottom strip for the tail to
    // reach the corner.
    bubble.addEllipse(r.adjusted(0, 0, 0, -r.height() * 0.12));
    QPainterPath tail;
    // The tail is a triangle from inside the ellipse down to the bottom-left corner; uniting it
    // with the ellipse gives one outline with no seam between them.
    tail.moveTo(r.left() + r.width() * 0.2, r.bottom() - r.height() * 0.3);
    tail.lineTo(r.left(), r.bottom());
    tail.lineTo(r.left() + r.width() * 0.45, r.bottom() - r.height() * 0.18);
    p.setPen(QPen(color.darker(140), 1));
    p.setBrush(color);
    p.drawPath(bubble.united(tail));
    p.setPen(Qt::NoPen);
    p.setBrush(face);
    // Eye diameter is 12% of the width but at least 1.5 px: a 20 px bubble gets 2.4 px eyes.
    const double eye = std::max(1.5, r.width() * 0.12);
    const double eyeY = r.top() + r.height() * 0.3;
    p.drawEllipse(QPointF(r.left() + r.width() * 0.35, eyeY), eye / 2, eye / 2);
    p.drawEllipse(QPointF(r.left() + r.width() * 0.65, eyeY), eye / 2, eye / 2);
    p.setPen(QPen(face, std::max(1.0, r.width() * 0.08), Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    const QRectF mouth(
        r.left() + r.width() * 0.3, r.top() + r.height() * 0.3, r.width() * 0.4, r.height() * 0.35);
    // Qt angles are in sixteenths of a degree, counterclockwise from three o'clock; from 200° over
    // 140° to 340° the arc passes 270°, the bottom, so it curves as a smile.
    p.drawArc(mouth, 200 * 16, 140 * 16);
}

QFont PictureFont(int pixelSize, bool bold)
{
    QFont font;
    // The families are tried in order, so the first one installed that can show Chinese text is
    // used.
    font.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Microsoft YaHei"),
        QStringLiteral("SimSun"), QStringLiteral("Noto Sans CJK SC")});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

// Style 1: a rounded button in the status colour with white text.
void DrawStyle1(QPainter &p, const QRectF &r, Status status)
{
    const QColor base = StatusColor(status);
    QLinearGradient fill(r.topLeft(), r.bottomLeft());
    fill.setColorAt(0, base.lighter(135));
    fill.setColorAt(1, base.darker(110));
    p.setPen(QPen(base.darker(150), 1));
    p.setBrush(fill);
    // The half-pixel inset puts the 1 px pen on pixel centres, so the outline is neither blurred
    // nor clipped at the edges.
    const QRectF body = r.adjusted(0.5, 0.5, -0.5, -0.5);
    // A radius of half the height makes both ends fully round.
    p.drawRoundedRect(body, body.height() / 2, body.height() / 2);
    // For a 24 px picture the body is 23 px tall and the bubble a 19 px square, 3 px from the left
    // and 2 px from the top.
    const double side = body.height() - 4;
    DrawBubble(p, QRectF(body.left() + 3, body.top() + 2, side, side), Qt::white, base);
    p.setPen(Qt::white);
    // The text's pixel size is 62% of the body height, truncated: 23 × 0.62 = 14.26 gives 14 px.
    p.setFont(PictureFont(static_cast<int>(body.height() * 0.62), true));
    const char *text = status == Status::Online ? "和我联系"
        : status == Status::Away                ? "暂时离开"
                                                : "给我留言";
    // The text is centred in what is left once the bubble and a 5 px gap are skipped, with 4 px
    // kept free on the right.
    p.drawText(body.adjusted(side + 5, 0, -4, 0), Qt::AlignCenter, QString::fromUtf8(text));
}

// Style 2: the messenger's mark and a plain caption, for narrow places.
void DrawStyle2(QPainter &p, const QRectF &r, Status status)
{
    // The bubble is a square one pixel inside the top, left and bottom edges.
    const double side = r.height() - 2;
    DrawBubble(p, QRectF(r.left() + 1, r.top() + 1, side, side), StatusColor(status), Qt::white);
    p.setPen(status == Status::Offline ? QColor(0x70, 0x70, 0x70) : QColor(0x1A, 0x4F, 0x9C));
    p.setFont(PictureFont(static_cast<int>(r.height() * 0.6), false));
    const char *text = status == Status::Online ? "旺旺在线"
        : status == Status::Away                ? "旺旺离开"
                                                : "旺旺离线";
    p.drawText(
        r.adjusted(side + 4, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter, QString::fromUtf8(text));
}

} // namespace

QPixmap DrawPicture(Picture picture, QSize size)
{
    QPixmap pixmap(size);
    // A new QPixmap's contents are undefined, so the fill keeps the corners outside the drawn
    // shapes see-through.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    const QRectF r(0, 0, size.width(), size.height());
    switch (picture) {
    case Picture::None:
        break;
    case Picture::Style1Online:
        DrawStyle1(p, r, Status::Online);
        break;
    case Picture::Style1Away:
        DrawStyle1(p, r, Status::Away);
        break;
    case Picture::Style1Offline:
        DrawStyle1(p, r, Status::Offline);
        break;
    case Picture::Style2Online:
        DrawStyle2(p, r, Status::Online);
        break;
    case Picture::Style2Away:
        DrawStyle2(p, r, Status::Away);
        break;
    case Picture::Style2Offline:
        DrawStyle2(p, r, Status::Offline);
        break;
    }
    return pixmap;
}

} // namespace tallyra
