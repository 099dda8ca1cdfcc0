// The application object: sets the application up and runs the main window.
#pragma once

#include <QString>

class QApplication;
class SpectrumFft;

class CTavimoApp {
 public:
  // Names the application (the caption of message boxes) and its profile
  // key, and makes Qt's own texts Chinese whatever the locale. False when
  // Qt's Chinese translations are not installed (its texts stay English).
  static bool SetUpApplication(QApplication& app);

  // Runs the main window modally until the user leaves it; a file given
  // (the command line's one argument) is opened and played as the window
  // comes up. Returns false: the program ends when it returns.
  bool InitInstance(const QString& file = QString());
};

// The one transform object of the spectrum display; its tables are built
// during static initialisation, before the application runs.
extern SpectrumFft theSpectrumFft;
