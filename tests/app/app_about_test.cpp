// The about box, the two web commands and the links of the notice box.
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTextCursor>

#include "app/about_dlg.h"
#include "app/notice_box.h"
#include "app/resources.h"
#include "test_support.h"

namespace {

// Looks through each item of every top-level menu for one whose data holds the command id. It
// returns the first match, or nullptr when no item carries that id.
QAction* FindCommand(CTavimoDlg& dialog, int id) {
  for (QAction* top : dialog.menuBar()->actions()) {
    for (QAction* item : top->menu()->actions()) {
      if (item->data().toInt() == id) return item;
    }
  }
  return nullptr;
}

// Clicks the middle of the link that spans [start, end) in the box.
void ClickLink(NoticeBox* box, int start, int end) {
  // The cursor goes to the middle character of the link, for example position 20 for the range
  // [10, 30), so the click lands inside the link and not on its edge.
  QTextCursor cursor(box->document());
  cursor.setPosition((start + end) / 2);
  // cursorRect answers in viewport coordinates, which is why the click below goes to the viewport
  // and not to the box itself.
  const QPoint at = box->cursorRect(cursor).center();
  QTest::mouseClick(box->viewport(), Qt::LeftButton, Qt::NoModifier, at);
}

}  // namespace

// Every slot builds its own FakeWaveOut, FakePlatform and dialog, so nothing carries over from one
// case to the next.
class AboutTest : public QObject {
  Q_OBJECT

 private slots:
  void aboutBox() {
    FakeWaveOut out;
    FakePlatform platform(out);
    CTavimoDlg dialog(platform);
    bool checked = false;
    // The about dialog lives only while it is modal, so all its checks run inside this hook. A
    // failing QVERIFY here returns from the lambda alone, which leaves checked false, so the test
    // still fails at the outer check.
    platform.onModal = [&](QDialog& shown) {
      auto* about = qobject_cast<CAboutDlg*>(&shown);
      QVERIFY(about != nullptr);
      QCOMPARE(about->windowTitle(), QStringLiteral("关于 Tavimo"));
      QCOMPARE(about->versionLabel()->text(), QStringLiteral("Tavimo 3.0 版"));
      QCOMPARE(about->addressLabel()->text(), tavimo::kAboutAddress);
      QVERIFY(!about->iconLabel()->pixmap().isNull());
      QCOMPARE(about->okButton()->text(), QStringLiteral("确定"));
      QVERIFY(about->okButton()->isDefault());
      // A minimum size equal to the maximum size means the dialog cannot be resized.
      QCOMPARE(about->minimumSize(), about->maximumSize());
      // The expected size and button rectangle come from dialog units of the dialog's own font, so
      // the checks follow whatever font is in use.
      const auto units = tavimo::DialogUnits::ForFont(about->font());
      QCOMPARE(about->size(), units.Size(181, 60));
      QCOMPARE(about->okButton()->geometry(), units.Rect(124, 39, 50, 14));
      // The whole address shows, clear of the button.
      QLabel* address = about->addressLabel();
      QVERIFY(address->width() >= address->fontMetrics().horizontalAdvance(address->text()));
      QVERIFY(!address->geometry().intersects(about->okButton()->geometry()));
      // The dialog is shown before the click so the button can take the mouse event.
      about->show();
      QTest::mouseClick(about->okButton(), Qt::LeftButton);
      QCOMPARE(about->result(), int(QDialog::Accepted));
      checked = true;
    };
    QAction* command = FindCommand(dialog, tavimo::kCmdAbout);
    QVERIFY(command != nullptr);
    command->trigger();
    // One trigger must run exactly one modal dialog.
    QCOMPARE(platform.modalRuns, 1);
    QVERIFY(checked);
  }

  void webCommands_data() {
    QTest::addColumn<int>("id");
    QTest::addColumn<QString>("url");
    QTest::newRow("website") << int(tavimo::kCmdWebsite) << tavimo::kWebsiteUrl;
    QTest::newRow("home page") << int(tavimo::kCmdHomePage) << tavimo::kHomePageUrl;
  }
  void webCommands() {
    QFETCH(int, id);
    QFETCH(QString, url);
    FakeWaveOut out;
    FakePlatform platform(out);
    CTavimoDlg dialog(platform);
    FindCommand(dialog, id)->trigger();
    // The command opens exactly one URL, the expected one, and nothing else.
    QCOMPARE(platform.openedUrls, QStringList{url});
    // The URL constant itself must use the plain http scheme.
    QVERIFY(url.startsWith(QStringLiteral("http://")));
  }

  // A click on a link opens its text, with "http://" in front unless the
  // text already names its scheme; the link stays selected.
  void noticeLinks_data() {
    QTest::addColumn<QString>("notice");  // empty: the window's own notice
    QTest::addColumn<int>("link");
    QTest::addColumn<QString>("url");
    // An empty notice keeps the window's default text; the link number indexes LinkRanges in
    // order.
    QTest::newRow("first tool") << QString() << 0 << QStringLiteral("http://www.tavimo.example/cutter");
    QTest::newRow("second tool") << QString() << 1
                                 << QStringLiteral("http://www.tavimo.example/converter");
    // The line break ends the link, so the query stays part of it and the following text does not.
    QTest::newRow("http link") << QStringLiteral("主页：http://tools.example/a?b=1\r\n结束") << 0
                               << QStringLiteral("http://tools.example/a?b=1");
    // The scheme is recognised in any letter case and kept as written, so nothing is put in front
    // of it; the full-width comma ends the link.
    QTest::newRow("https link, upper case") << QStringLiteral("安全：HTTPS://Secure.example/x，谢谢") << 0
                                            << QStringLiteral("HTTPS://Secure.example/x");
  }
  void noticeLinks() {
    QFETCH(QString, notice);
    QFETCH(int, link);
    QFETCH(QString, url);
    FakeWaveOut out;
    FakePlatform platform(out);
    CTavimoDlg dialog(platform);
    dialog.show();
    // The window must be exposed first; otherwise cursorRect and the click would work on geometry
    // that was never laid out.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    NoticeBox* box = dialog.richEdit();
    if (!notice.isEmpty()) box->SetNotice(notice);
    const auto links = box->LinkRanges();
    // An index past the end fails here instead of reading out of range.
    QVERIFY(link < links.size());
    const auto [start, end] = links[link];
    QTextCursor cursor(box->document());
    cursor.setPosition(start);
    box->setTextCursor(cursor);
    // The link is scrolled into view first, so the point computed for the click lies inside the
    // viewport.
    box->ensureCursorVisible();

    ClickLink(box, start, end);
    QCOMPARE(platform.openedUrls, QStringList{url});
    // After the click the selection must cover exactly the link's range.
    QCOMPARE(box->textCursor().selectionStart(), start);
    QCOMPARE(box->textCursor().selectionEnd(), end);
  }
};

TAVIMO_TEST_MAIN(AboutTest)
#include "app_about_test.moc"
