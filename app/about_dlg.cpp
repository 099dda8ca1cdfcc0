/*
 * Builds the fixed-size about dialog, which holds the icon, the version line, the address and an
 * OK button that accepts. Every widget is placed from a template rectangle in dialog units,
 * converted to pixels for the dialog's own font. After placement, the address label is widened to
 * fit its text.
 */
#include "app/about_dlg.h"

#include <QLabel>
#include <QPushButton>
#include <algorithm>

#include "app/resources.h"

using namespace tavimo;

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent) {
  setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
  setWindowTitle(kAboutCaption);
  setFont(DialogFont());
  // This must come after setFont; otherwise the units would follow the parent's font.
  const DialogUnits units = DialogUnits::ForFont(font());
  auto place = [&](QWidget* widget, const DluRect& r) {
    widget->setGeometry(units.Rect(r.x, r.y, r.w, r.h));
  };

  m_icon = new QLabel(this);
  place(m_icon, kAboutIconRect);
  // Drawn at the shorter side of the label after it is placed, so the icon stays square.
  const int side = std::min(m_icon->width(), m_icon->height());
  m_icon->setPixmap(AppIcon().pixmap(side, side));

  m_version = new QLabel(this);
  m_version->setTextFormat(Qt::PlainText);
  m_version->setText(kAboutVersion);
  place(m_version, kAboutVersionRect);

  m_address = new QLabel(this);
  m_address->setTextFormat(Qt::PlainText);
  m_address->setText(kAboutAddress);
  place(m_address, kAboutAddressRect);

  m_ok = new QPushButton(kAboutOk, this);
  m_ok->setDefault(true);
  place(m_ok, kAboutOkRect);
  connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);

  // The template's width cuts the address short in most fonts: the label
  // grows to the whole address, up to a small gap before the OK button.
  const int needed = m_address->fontMetrics().horizontalAdvance(kAboutAddress) + 2;
  // The free width runs from the label's left edge to 4 units before OK. With baseX 7, X(4) = (28
  // + 2) / 4 = 7 pixels.
  const int room = m_ok->x() - units.X(4) - m_address->x();
  // The label only ever grows, and never past that free width.
  if (needed > m_address->width()) m_address->resize(std::min(needed, room), m_address->height());

  setFixedSize(units.Size(kAboutClient.w, kAboutClient.h));
}
