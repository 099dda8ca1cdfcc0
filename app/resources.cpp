/*
 * Supplies the pieces behind the resources header: the dialog-unit base for a font, the export
 * failure text for an error number, the 9-point dialog font, and the painted application icon.
 */
#include "app/resources.h"

#include <QApplication>
#include <cerrno>
#include <cstring>
#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QPixmap>

namespace tavimo {

DialogUnits DialogUnits::ForFont(const QFont& font) {
  const QFontMetrics metrics(font);
  const int width =
      metrics.horizontalAdvance(QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
  // The width of 52 letters divided by 52 and rounded gives the average width. For example, 364
  // pixels gives 364 / 26 = 14, and (14 + 1) / 2 = 7.
  return DialogUnits{(width / 26 + 1) / 2, metrics.height()};
}

QString ExportFailureReason(int error) {
  switch (error) {
    case EACCES:
    case EPERM:
      return QStringLiteral("没有写入该位置的权限");
    case EROFS:
      return QStringLiteral("该位置是只读的");
    case ENOSPC:
    case EDQUOT:
      return QStringLiteral("磁盘空间不足");
    case ENOENT:
    case ENOTDIR:
      return QStringLiteral("文件夹不存在");
    case EISDIR:
      return QStringLiteral("已有同名的文件夹");
    case ENAMETOOLONG:
      return QStringLiteral("文件名太长");
    case EFBIG:
      return QStringLiteral("文件太大");
    default:
      // Numbers without their own wording fall back to the C library's text, read in the local
      // 8-bit encoding.
      return QStringLiteral("写入时出错（%1）").arg(QString::fromLocal8Bit(std::strerror(error)));
  }
}

QFont DialogFont() {
  QFont font = QApplication::font();
  font.setPointSize(9);
  return font;
}

namespace {

QPixmap DrawIcon(int side) {
  QPixmap pixmap(side, side);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(24, 24, 28));
  // The half-pixel inset keeps the antialiased edge inside the pixmap.
  painter.drawEllipse(QRectF(0.5, 0.5, side - 1.0, side - 1.0));
  // Five bars, taller towards the middle, coloured like the spectrum.
  static constexpr double kHeights[] = {0.30, 0.55, 0.80, 0.55, 0.30};
  const double barWidth = side * 0.11;
  const double gap = side * 0.045;
  const double total = 5 * barWidth + 4 * gap;
  // This centres the row. At side 32, the bars are 3.52 wide with gaps of 1.44, the total is
  // 23.36, and x starts at 4.32.
  double x = (side - total) / 2;
  for (double height : kHeights) {
    const double h = height * side * 0.75;
    // Red is always full and green grows with height: 76, 140 and 204, so short bars are redder
    // and the middle one is yellowest.
    const int green = static_cast<int>(height * 255);
    painter.setBrush(QColor(255, green, 50));
    painter.drawRoundedRect(QRectF(x, (side - h) / 2, barWidth, h), barWidth / 3, barWidth / 3);
    x += barWidth + gap;
  }
  return pixmap;
}

}  // namespace

QIcon AppIcon() {
  QIcon icon;
  // Each size is drawn separately, so small icons are not scaled down from the large one.
  for (int side : {16, 32, 48, 256}) icon.addPixmap(DrawIcon(side));
  return icon;
}

}  // namespace tavimo
