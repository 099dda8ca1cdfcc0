// Renders the application icon, which the player draws in code, as PNG files
// for the desktop's hicolor icon theme:
//   tavimo-render-icon OUTDIR SIZE...   writes OUTDIR/SIZExSIZE/apps/tavimo.png
// Needs a Qt platform; at build time it runs with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QPixmap>

#include <cstdio>

#include "app/resources.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: tavimo-render-icon OUTDIR SIZE...\n");
    return 2;
  }
  QApplication app(argc, argv);
  const QIcon icon = tavimo::AppIcon();
  const QString outDir = QString::fromLocal8Bit(argv[1]);
  for (int i = 2; i < argc; ++i) {
    const int side = QString::fromLatin1(argv[i]).toInt();
    if (side <= 0) {
      std::fprintf(stderr, "tavimo-render-icon: bad size %s\n", argv[i]);
      return 2;
    }
    QPixmap pixmap = icon.pixmap(side, side);
    if (pixmap.width() != side || pixmap.height() != side) {
      pixmap = pixmap.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    }
    const QString dir = QStringLiteral("%1/%2x%2/apps").arg(outDir).arg(side);
    const QString file = dir + QStringLiteral("/tavimo.png");
    if (!QDir().mkpath(dir) || !pixmap.save(file, "PNG")) {
      std::fprintf(stderr, "tavimo-render-icon: cannot write %s\n", file.toLocal8Bit().constData());
      return 1;
    }
  }
  return 0;
}
