// Painting the tray's pictures.
#include "tray_image.h"

#include <QPainter>
#include <QPainterPath>

namespace tolm::TrayImage {

QColor color(const QString &name)
{
    // The light theme's status colours (Components/Theme.qml).
    if (name == QLatin1String("green"))
        return QColor(0x1f, 0x9d, 0x3a);
    if (name == QLatin1String("accent"))
        return QColor(0x0a, 0x64, 0xd8);
    if (name == QLatin1String("orange"))
        return QColor(0xc9, 0x6a, 0x00);
    if (name == QLatin1String("red"))
        return QColor(0xd7, 0x00, 0x15);
    return QColor(0x6e, 0x6e, 0x73);
}

QImage mark(int size, const QColor &dot)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    // An archive box: a lid over a body with a slot, in a neutral grey that
    // reads on light and dark panels.
    const QColor ink(0x8a, 0x8a, 0x90);
    QPen pen(ink, std::max<qreal>(1.0, s / 14));
    painter.setPen(pen);
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(QRectF(s * 0.08, s * 0.14, s * 0.84, s * 0.2), s * 0.04, s * 0.04);
    painter.drawRoundedRect(QRectF(s * 0.14, s * 0.34, s * 0.72, s * 0.54), s * 0.06, s * 0.06);
    painter.drawLine(QPointF(s * 0.38, s * 0.5), QPointF(s * 0.62, s * 0.5));
    if (dot.isValid()) {
        const qreal d = s * 0.46;
        const QRectF circle(s - d, s - d, d, d);
        painter.setPen(Qt::NoPen);
        // A ring of clear space first, so the dot stands apart from the mark.
        painter.setCompositionMode(QPainter::CompositionMode_Clear);
        painter.setBrush(Qt::black);
        painter.drawEllipse(circle.adjusted(-s * 0.05, -s * 0.05, s * 0.05, s * 0.05));
        painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        painter.setBrush(dot);
        painter.drawEllipse(circle);
    }
    return image;
}

QImage dot(const QColor &color, int scale)
{
    const int size = 10 * std::max(1, scale);
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    const qreal inset = std::max(1, scale);
    painter.drawEllipse(QRectF(inset, inset, size - 2 * inset, size - 2 * inset));
    return image;
}

} // namespace tolm::TrayImage
