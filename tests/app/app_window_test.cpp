// Start-up state of the main window: caption, menu, template layout, controls
// and the keys that must not close it.
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextLayout>

#include "app/notice_box.h"
#include "app/qt_platform.h"
#include "app/resources.h"
#include "app/spectrum_area.h"
#include "test_support.h"

// Each slot builds its own fake device, fake platform and window, so nothing carries over from one
// test to the next.
class WindowTest : public QObject {
  Q_OBJECT

 private slots:
  // Checks the window as constructed, before any file arrives: the size is fixed because the
  // minimum equals the maximum, the slider runs 0 to 100 and starts at 0, and no device is opened,
  // so construction alone must not touch audio.
  void startUpState() {
    FakeWaveOut out;
    FakePlatform platform(out);
    CTavimoDlg dialog(platform);

    QCOMPARE(dialog.windowTitle(), QStringLiteral("Tavimo"));
    QVERIFY(dialog.windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(dialog.windowFlags().testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!dialog.windowFlags().testFlag(Qt::WindowMaximizeButtonHint));
    QCOMPARE(dialog.minimumSize(), dialog.maximumSize());  // fixed size
    QVERIFY(dialog.acceptDrops());
    QVERIFY(!dialog.windowIcon().isNull());

    QCOMPARE(dialog.slider()->minimum(), 0);
    QCOMPARE(dialog.slider()->maximum(), 100);
    QCOMPARE(dialog.slider()->value(), 0);
    QCOMPARE(dialog.slider()->orientation(), Qt::Horizontal);

    NoticeBox* notice = dialog.richEdit();
    QVERIFY(notice->isReadOnly());
    QCOMPARE(notice->document()->blockCount(), 4);
    // Each link range is a half-open start and end offset into the plain text, so mid(start, end -
    // start) gives the linked text itself.
    const auto links = notice->LinkRanges();
    QCOMPARE(links.size(), 2);
    const QString text = notice->document()->toPlainText();
    for (const auto& [start, end] : links) {
      QVERIFY(text.mid(start, end - start).startsWith(QStringLiteral("www.")));
    }
    QCOMPARE(dialog.fileLoaded(), false);
    QCOMPARE(out.OpenedCount(), 0);
  }

  // Flattens every menu bar entry, in display order, into its menu title, item text and item data,
  // then compares them row by row, so a reordered, extra or missing item fails as well as a wrong
  // text.
  void menuItems() {
    FakeWaveOut out;
    FakePlatform platform(out);
    CTavimoDlg dialog(platform);

    struct Expected {
      QString menu;
      QString text;  // empty: separator
      int id;
    };
    const QList<Expected> expected = {
        {QStringLiteral("文件"), QStringLiteral("打开(拖拽文件到窗口也可打开)"), 32775},
        {QStringLiteral("文件"), QStringLiteral("导出为wav文件"), 32782},
        {QStringLiteral("文件"), QString(), 0},
        {QStringLiteral("文件"), QStringLiteral("退出"), 32776},
        {QStringLiteral("关于"), QStringLiteral("关于"), 32779},
        {QStringLiteral("关于"), QStringLiteral("官方网站"), 32780},
        {QStringLiteral("关于"), QStringLiteral("软件主页"), 32787},
    };
    QList<Expected> actual;
    for (QAction* top : dialog.menuBar()->actions()) {
      QVERIFY(top->menu() != nullptr);
      for (QAction* item : top->menu()->actions()) {
        // Separators keep no text or id here; they are recorded as an empty string and 0 to match
        // the expected rows that stand for them.
        actual.append({top->text(), item->isSeparator() ? QString() : item->text(),
                       item->isSeparator() ? 0 : item->data().toInt()});
      }
    }
    // The sizes are compared first so the indexed loop below stays inside both lists.
    QCOMPARE(actual.size(), expected.size());
    for (qsizetype i = 0; i < expected.size(); ++i) {
      QCOMPARE(actual[i].menu, expected[i].menu);
      QCOMPARE(actual[i].text, expected[i].text);
      QCOMPARE(actual[i].id, expected[i].id);
    }
  }

  // Template 102 in dialog units of the 9-point dialog font, below the menu bar.
  void templateLayout() {
    FakeWaveOut out;
    FakePlatform platform(out);
    CTavimoDlg dialog(platform);
    QCOMPARE(dialog.font().pointSize(), 9);
    // The units come from the same 9-point font the window uses; both bases must be positive, or
    // every expected rectangle would collapse.
    const auto units = tavimo::DialogUnits::ForFont(dialog.font());
    QVERIFY(units.baseX > 0 && units.baseY > 0);
    const int menuHeight = dialog.menuBar()->height();
    struct Control {
      QWidget* widget;
      QRect dlu;
    };
    for (const Control& c : {Control{dialog.spectrumArea(), QRect(7, 7, 208, 39)},
                             Control{dialog.slider(), QRect(7, 49, 208, 15)},
                             Control{dialog.richEdit(), QRect(7, 67, 208, 44)}}) {
      const QRect expected = units.Rect(c.dlu.x(), c.dlu.y(), c.dlu.width(), c.dlu.height());
      // The menu bar sits above the template, so each rectangle converted from dialog units is
      // shifted down by the menu height; the slider, for example, lands at the converted y of 49
      // units plus menuHeight.
      QCOMPARE(c.widget->geometry(), expected.translated(0, menuHeight));
    }
    // The client area is 222 by 118 dialog units, and the menu height is added only vertically.
    QCOMPARE(dialog.size(), units.Size(222, 118) + QSize(0, menuHeight));
  }

  // Builds nine rows, one for each of the three keys on each of the three focus targets, named
  // like "Esc on slider".
  void enterAndEscapeDoNothing_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("target");
    for (auto [key, name] : {std::pair{Qt::Key_Escape, "Esc"}, std::pair{Qt::Key_Return, "Enter"},
                             std::pair{Qt::Key_Enter, "keypad Enter"}}) {
      for (const char* target : {"window", "slider", "richEdit"}) {
        QTest::addRow("%s on %s", name, target) << int(key) << QString::fromLatin1(target);
      }
    }
  }
  void enterAndEscapeDoNothing() {
    QFETCH(int, key);
    QFETCH(QString, target);
    FakeWaveOut out;
    FakePlatform platform(out);
    CTavimoDlg dialog(platform);
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Any target name other than window or slider falls through to the notice box.
    QWidget* receiver = target == QStringLiteral("window") ? static_cast<QWidget*>(&dialog)
                        : target == QStringLiteral("slider") ? static_cast<QWidget*>(dialog.slider())
                                                             : dialog.richEdit();
    receiver->setFocus();
    QTest::keyClick(receiver, static_cast<Qt::Key>(key));
    QVERIFY(dialog.isVisible());
    // The window stays shown, and its result stays 0, the value a QDialog starts with.
    QCOMPARE(dialog.result(), 0);
  }

  // The four lines of the notice fit the box, one line each, with no
  // scroll bar; the last one tells the keys.
  void noticeFitsTheBox() {
    FakeWaveOut out;
    FakePlatform platform(out);
    CTavimoDlg dialog(platform);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    NoticeBox* notice = dialog.richEdit();
    // A scroll bar maximum of 0 means the text fits in that direction; the one-line check per
    // block then rules out wrapping that would still fit vertically.
    QCOMPARE(notice->verticalScrollBar()->maximum(), 0);
    QCOMPARE(notice->horizontalScrollBar()->maximum(), 0);
    for (QTextBlock block = notice->document()->begin(); block.isValid(); block = block.next()) {
      QVERIFY2(block.layout()->lineCount() == 1, qPrintable(block.text()));
    }
    const QString last = notice->document()->lastBlock().text();
    QVERIFY(last.contains(QStringLiteral("空格键")));
    QVERIFY(last.contains(QStringLiteral("进度条")));
  }

  // Qt's own texts are Chinese although the tests run in the C locale.
  void standardTextsAreChinese() {
    // The default locale must already be Chinese when the test starts; checking it first makes a
    // wrong setup fail here rather than on a button text.
    QCOMPARE(QLocale().language(), QLocale::Chinese);
    QMessageBox box(QMessageBox::Question, QStringLiteral("Tavimo"), QStringLiteral("?"),
                    QMessageBox::Ok | QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    QCOMPARE(box.button(QMessageBox::Ok)->text(), QStringLiteral("确定"));
    QCOMPARE(box.button(QMessageBox::Yes)->text(), QStringLiteral("是(&Y)"));
    QCOMPARE(box.button(QMessageBox::No)->text(), QStringLiteral("否(&N)"));
    QCOMPARE(box.button(QMessageBox::Cancel)->text(), QStringLiteral("取消"));
    for (auto [mode, accept] : {std::pair{QFileDialog::AcceptOpen, "打开(&O)"},
                                std::pair{QFileDialog::AcceptSave, "保存(&S)"}}) {
      QFileDialog dialog;
      // Forcing Qt's own dialog makes its QDialogButtonBox a child that findChild can reach.
      dialog.setOption(QFileDialog::DontUseNativeDialog);
      dialog.setAcceptMode(mode);
      auto* buttons = dialog.findChild<QDialogButtonBox*>();
      QVERIFY(buttons != nullptr);
      QCOMPARE(buttons->button(mode == QFileDialog::AcceptOpen ? QDialogButtonBox::Open
                                                               : QDialogButtonBox::Save)->text(),
               QString::fromUtf8(accept));
    }
  }

  // A message box as short as "导出成功" is still wide enough for a window
  // manager to show its caption.
  void messageBoxLeavesRoomForTheCaption() {
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Tavimo"), QStringLiteral("导出成功"),
                    QMessageBox::Ok);
    // The width is taken before FitCaption, so the check below shows that FitCaption itself
    // widened the box.
    const int plain = box.sizeHint().width();
    FitCaption(box);
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    QVERIFY2(box.width() >= 240 && box.width() > plain, qPrintable(QString::number(box.width())));
    // The box must also be at least 180 pixels wider than the advance of its caption text.
    QVERIFY(box.width() >= box.fontMetrics().horizontalAdvance(box.windowTitle()) + 180);
  }

  void exitCommandEndsTheWindow() {
    FakeWaveOut out;
    FakePlatform platform(out);
    CTavimoDlg dialog(platform);
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // The exit item is found by its command id in the item data, not by text or position; if the
    // id appeared twice, the last match would win.
    QAction* exit = nullptr;
    for (QAction* top : dialog.menuBar()->actions()) {
      for (QAction* item : top->menu()->actions()) {
        if (item->data().toInt() == tavimo::kCmdExit) exit = item;
      }
    }
    QVERIFY(exit != nullptr);
    exit->trigger();
    QVERIFY(!dialog.isVisible());
    // Triggering the menu action hides the window with result Accepted, unlike Escape or Enter,
    // which leave it open.
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
  }
};

TAVIMO_TEST_MAIN(WindowTest)
#include "app_window_test.moc"
