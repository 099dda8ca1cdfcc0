// Tavimo: plays WeChat and QQ voice messages and exports them as WAV files.
//
//   tavimo [FILE]   FILE, when given, is opened and played as the window comes up
#include <QApplication>
#include <cstdio>

#include "app/tavimo_app.h"

namespace {
CTavimoApp theApp;
}

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  // Qt has taken its own options out; what is left is ours.
  const QStringList args = QCoreApplication::arguments().mid(1);
  if (args.size() > 1) {
    std::fprintf(stderr, "usage: tavimo [FILE]\n");
    return 2;
  }
  theApp.InitInstance(args.value(0));
  return 0;
}
