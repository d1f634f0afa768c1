// The tray's pictures: the program's mark with the coloured state dot in its
// lower right corner, the dot of an account line, and a tinted symbol for
// the status line. Colours by the theme's names ("green", "accent",
// "orange", "red", "secondary").
#pragma once

#include <QColor>
#include <QImage>
#include <QString>

namespace tolm::TrayImage {

QColor color(const QString &name);
// The mark, `size` pixels square, with a dot of `dot` (no dot when invalid).
QImage mark(int size, const QColor &dot);
// A filled circle of 8 in a 10 × 10 picture (scaled by `scale`).
QImage dot(const QColor &color, int scale = 1);

} // namespace tolm::TrayImage
