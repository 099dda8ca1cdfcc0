#include "app/tavimo_app.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <cstdio>

#include "app/qt_platform.h"
#include "app/resources.h"
#include "app/tavimo_dlg.h"
#include "player/spectrum_fft.h"

SpectrumFft theSpectrumFft;

bool CTavimoApp::SetUpApplication(QApplication& app) {
  QApplication::setApplicationName(tavimo::kApplicationName);
  QApplication::setApplicationVersion(QStringLiteral("2.0.0.1"));
  QApplication::setOrganizationName(tavimo::kRegistryKey);
  // Every text of the player is Chinese, so Qt's own (standard buttons, file
  // dialogs, context menus) are too, whatever the desktop's language.
  const QLocale chinese(QLocale::Chinese, QLocale::China);
  QLocale::setDefault(chinese);
  auto* translator = new QTranslator(&app);
  if (!translator->load(chinese, QStringLiteral("qtbase"), QStringLiteral("_"),
                        QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
    delete translator;
    return false;
  }
  QApplication::installTranslator(translator);
  return true;
}

bool CTavimoApp::InitInstance(const QString& file) {
  if (!SetUpApplication(*qApp)) {
    std::fputs("tavimo: Qt's Chinese translations are not installed; its standard buttons and "
               "dialogs stay in English\n",
               stderr);
  }
  QtPlatform platform;  // outlives the dialog, which stops its device on the way out
  CTavimoDlg dialog(platform);
  if (!file.isEmpty()) dialog.OpenAtStart(file);
  dialog.exec();
  return false;
}
