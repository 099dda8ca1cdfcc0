/*
 * Shows plain text read-only and turns web addresses in it into anchor runs with the hrefs
 * "#link1", "#link2" and so on. SetNotice sets the text, marks each match with a merged link
 * format and then refits the margin; resizeEvent refits it again. Qt's own link opening is turned
 * off, so a click reaches only OnAnchorClicked. That method walks the link runs to turn the href
 * back into a character range and emits linkClicked. LinkRanges uses the same walk.
 */
#include "app/notice_box.h"

#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

NoticeBox::NoticeBox(QWidget* parent) : QTextBrowser(parent) {
  // Otherwise the browser would try to load "#linkN" as a source and replace the text.
  setOpenLinks(false);
  setOpenExternalLinks(false);
  setReadOnly(true);
  connect(this, &QTextBrowser::anchorClicked, this, &NoticeBox::OnAnchorClicked);
}

void NoticeBox::SetNotice(const QString& text) {
  QString plain = text;
  plain.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  setPlainText(plain);

  // Ends at white space and at full-width punctuation, which no address holds.
  static const QRegularExpression kAddress(
      QStringLiteral("(?:https?://|www\\.)[^\\s，。、；：！？（）<>\"]+"),
      QRegularExpression::CaseInsensitiveOption);
  // Matches run on the document's own text, so their offsets are the positions a QTextCursor
  // takes.
  const QString shown = document()->toPlainText();
  QTextCharFormat link;
  link.setAnchor(true);
  link.setForeground(palette().link());
  link.setFontUnderline(true);
  int n = 0;
  for (auto it = kAddress.globalMatch(shown); it.hasNext();) {
    const QRegularExpressionMatch match = it.next();
    QTextCursor cursor(document());
    cursor.setPosition(static_cast<int>(match.capturedStart()));
    cursor.setPosition(static_cast<int>(match.capturedEnd()), QTextCursor::KeepAnchor);
    // Each match gets its own href, so two neighbouring addresses stay two runs in ForEachLink.
    link.setAnchorHref(QStringLiteral("#link%1").arg(++n));
    cursor.mergeCharFormat(link);
  }
  FitMargin();
}

void NoticeBox::resizeEvent(QResizeEvent* event) {
  QTextBrowser::resizeEvent(event);
  FitMargin();
}

// The usual margin around the text, narrowed as far as needed (down to none)
// so that text that fits the box shows no scroll bar.
void NoticeBox::FitMargin() {
  QTextDocument* doc = document();
  // Tries 4, 3, 2, 1 and 0 and stops at the first margin that fits. If none fits, the margin is
  // left at 0.
  for (qreal margin = kDocumentMargin; margin >= 0; margin -= 1) {
    doc->setDocumentMargin(margin);
    if (doc->size().height() <= viewport()->height()) return;
  }
}

namespace {

// Calls visit(start, end, href) for every run of text carrying a link.
template <typename Visit>
void ForEachLink(const QTextDocument* document, Visit visit) {
  int start = -1;
  int end = -1;
  QString href;
  for (QTextBlock block = document->begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      const QTextFragment fragment = it.fragment();
      const QString fragmentHref =
          fragment.charFormat().isAnchor() ? fragment.charFormat().anchorHref() : QString();
      // A fragment extends the current run only if it has the same non-empty href and starts
      // exactly where the run ends.
      if (!fragmentHref.isEmpty() && fragmentHref == href && fragment.position() == end) {
        end += fragment.length();
        continue;
      }
      if (!href.isEmpty()) visit(start, end, href);
      href = fragmentHref;
      start = fragment.position();
      end = start + fragment.length();
    }
  }
  // Reports the last run, which no later fragment is left to flush.
  if (!href.isEmpty()) visit(start, end, href);
}

}  // namespace

QList<std::pair<int, int>> NoticeBox::LinkRanges() const {
  QList<std::pair<int, int>> ranges;
  ForEachLink(document(), [&](int start, int end, const QString&) { ranges.append({start, end}); });
  return ranges;
}

void NoticeBox::OnAnchorClicked(const QUrl& url) {
  const QString href = url.toString();
  int start = -1;
  int end = -1;
  ForEachLink(document(), [&](int s, int e, const QString& h) {
    // Keeps only the first run with the clicked href.
    if (start < 0 && h == href) {
      start = s;
      end = e;
    }
  });
  if (start >= 0) emit linkClicked(start, end);
}
