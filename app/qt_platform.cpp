/*
 * Implements the platform calls with Qt: modal file dialogs, message boxes, running a dialog and
 * opening an address through the desktop. Every message box is widened by FitCaption before it
 * runs, and an empty string from a file chooser means the user cancelled.
 */
#include "app/qt_platform.h"

#include <QDesktopServices>
#include <QDialog>
#include <QFileDialog>
#include <QGridLayout>
#include <QSpacerItem>
#include <QUrl>
#include <algorithm>

void FitCaption(QMessageBox& box) {
  // The caption's text plus room for an icon and three title-bar buttons.
  const int width = std::max(240, box.fontMetrics().horizontalAdvance(box.windowTitle()) + 180);
  auto* layout = qobject_cast<QGridLayout*>(box.layout());
  // A box without a grid layout keeps its own width.
  if (layout == nullptr) return;
  // The spacer sits in a new row spanning every column, which raises the layout's minimum width.
  layout->addItem(new QSpacerItem(width, 0, QSizePolicy::Minimum, QSizePolicy::Minimum),
                  layout->rowCount(), 0, 1, layout->columnCount());
}

QString QtPlatform::ChooseOpenFile(QWidget* parent, const QString& filter,
                                   const QString& defaultSuffix) {
  QFileDialog dialog(parent, QString(), QString(), filter);
  dialog.setAcceptMode(QFileDialog::AcceptOpen);
  dialog.setFileMode(QFileDialog::ExistingFile);
  dialog.setDefaultSuffix(defaultSuffix);
  // A rejected dialog, or one with nothing selected, yields an empty string.
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return QString();
  return dialog.selectedFiles().constFirst();
}

QString QtPlatform::ChooseSaveFile(QWidget* parent, const QString& filter) {
  // No overwrite prompt here, because the caller asks the user itself before exporting.
  return QFileDialog::getSaveFileName(parent, QString(), QString(), filter, nullptr,
                                      QFileDialog::DontConfirmOverwrite);
}

QMessageBox::StandardButton QtPlatform::ShowMessage(QWidget* parent, const QString& text,
                                                    const QString& caption,
                                                    QMessageBox::Icon icon,
                                                    QMessageBox::StandardButtons buttons) {
  QMessageBox box(icon, caption, text, buttons, parent);
  FitCaption(box);
  return static_cast<QMessageBox::StandardButton>(box.exec());
}

int QtPlatform::RunModal(QDialog& dialog) { return dialog.exec(); }

bool QtPlatform::OpenUrl(const QString& url) {
  // Returns false when the desktop cannot open the address.
  return QDesktopServices::openUrl(QUrl(url, QUrl::TolerantMode));
}
