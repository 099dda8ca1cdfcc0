// The window around the playback unit, on a device that plays one block
// whenever the test says so: the slider and the spectrum follow what is
// heard and fall back at the end and on pause, Space pauses, resumes and
// replays, the slider seeks, closing the window stops the device, and a
// device that failed to open is tried again.
#include <QScrollBar>
#include <QSignalSpy>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QWheelEvent>

#include "app/notice_box.h"
#include "app/spectrum_area.h"
#include "test_support.h"

namespace {

// The point of the slider's groove that stands for `percent`.
QPoint SliderPoint(QSlider* slider, int percent) {
  QStyleOptionSlider option;
  option.initFrom(slider);
  option.orientation = slider->orientation();
  option.minimum = slider->minimum();
  option.maximum = slider->maximum();
  const QRect handle =
      slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, slider);
  const QRect groove =
      slider->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderGroove, slider);
  const int span = groove.width() - handle.width();
  return QPoint(groove.x() + handle.width() / 2 + span * percent / 100, slider->height() / 2);
}

}  // namespace

class PlaybackTest : public QObject {
  Q_OBJECT

 private slots:
  // The slider shows the start of the block being heard; the spectrum shows
  // that block; at the end both fall back (slider 0, black area).
  void sliderAndSpectrumFollowWhatIsHeard() {
    FakeWaveOut out;
    FakePlatform platform(out);
    CTavimoDlg dialog(platform);
    QSignalSpy ended(&dialog, &CTavimoDlg::playbackEnded);
    dialog.TakeOverStore(MakeStore(100000));
    const WaveOutHandle device = dialog.waveOutHandle();
    QCOMPARE(out.Queued(device), size_t{Playback::kBlockCount});
    QCOMPARE(dialog.spectrumArea()->barCount(), CTavimoDlg::kBarCount);

    QCOMPARE(PlayToEnd(dialog, out), (QList<int>{8, 16, 24, 32, 40, 49, 57, 65, 73, 81, 90, 98, 0}));
    QVERIFY(PlayedWholeStoreThenSilence(out, device, dialog.pcm()));
    QVERIFY(!out.IsOpen(device));
    QCOMPARE(ended.count(), 1);
    QCOMPARE(dialog.spectrumArea()->barCount(), 0);
    QVERIFY(platform.messages.isEmpty());
  }

  // Space pauses and resumes wherever the focus is, and after the end plays
  // the message again; a paused device plays nothing and the area is black.
  void spaceKey_data() {
    QTest::addColumn<QString>("focus");
    QTest::newRow("window") << QStringLiteral("window");
    QTest::newRow("slider") << QStringLiteral("slider");
    QTest::newRow("notice box") << QStringLiteral("richEdit");
  }
  void spaceKey() {
    QFETCH(QString, focus);
    FakeWaveOut out;
    FakePlatform platform(out);
    CTavimoDlg dialog(platform);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    QWidget* target = focus == QStringLiteral("slider")     ? static_cast<QWidget*>(dialog.slider())
                      : focus == QStringLiteral("richEdit") ? static_cast<QWidget*>(dialog.richEdit())
                                                            : static_cast<QWidget*>(&dialog);
    target->setFocus();
    dialog.TakeOverStore(MakeStore(60000));
    const WaveOutHandle device = dialog.waveOutHandle();
    QVERIFY(out.PlayNext(device));
    DeliverNotices();

    QTest::keyClick(target, Qt::Key_Space);
    QCOMPARE(dialog.playback().state(), Playback::State::Paused);
    QVERIFY(out.IsPaused(device));
    QCOMPARE(dialog.spectrumArea()->barCount(), 0);
    QVERIFY(!out.PlayNext(device));

    QTest::keyClick(target, Qt::Key_Space);
    QCOMPARE(dialog.playback().state(), Playback::State::Playing);
    QCOMPARE(dialog.spectrumArea()->barCount(), CTavimoDlg::kBarCount);
    PlayToEnd(dialog, out);
    QVERIFY(PlayedWholeStoreThenSilence(out, device, dialog.pcm()));
    QCOMPARE(dialog.playback().state(), Playback::State::Ended);

    QTest::keyClick(target, Qt::Key_Space);
    const WaveOutHandle again = dialog.waveOutHandle();
    QVERIFY(again != device && out.IsOpen(again));
    PlayToEnd(dialog, out);
    QVERIFY(PlayedWholeStoreThenSilence(out, again, dialog.pcm()));
    QVERIFY(dialog.isVisible());
    QVERIFY(platform.messages.isEmpty());
  }

  // A click on the groove moves the handle there and, when it is let go,
  // playback goes on from the block that holds that point; while the handle
  // is held, playing blocks do not move it. Arrow keys seek too.
  void sliderSeeks() {
    FakeWaveOut out;
    FakePlatform platform(out);
    CTavimoDlg dialog(platform);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const int32_t bytes = 400000;
    dialog.TakeOverStore(MakeStore(bytes));
    const WaveOutHandle device = dialog.waveOutHandle();
    QSlider* slider = dialog.slider();

    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, SliderPoint(slider, 50));
    QVERIFY(slider->isSliderDown());
    const int held = slider->value();
    QVERIFY2(std::abs(held - 50) <= 2, qPrintable(QString::number(held)));
    QVERIFY(out.PlayNext(device));
    DeliverNotices();
    QCOMPARE(slider->value(), held);
    QCOMPARE(dialog.playback().heardPos(), Playback::kBlockBytes);  // not yet
    QTest::mouseMove(slider, SliderPoint(slider, 75));
    QTest::mouseRelease(slider, Qt::LeftButton, Qt::NoModifier, SliderPoint(slider, 75));
    // Playback goes on from the start of the block that holds the point let
    // go, and the slider shows that place.
    const int32_t pos = dialog.playback().heardPos();
    QCOMPARE(pos % Playback::kBlockBytes, 0);
    QVERIFY2(std::abs(pos - bytes * 3 / 4) <= bytes / 50 + Playback::kBlockBytes,
             qPrintable(QString::number(pos)));
    QCOMPARE(slider->value(), dialog.playback().PercentAt(pos));

    DeliverNotices();  // the notices of the blocks taken back
    QVERIFY(out.PlayNext(device));
    DeliverNotices();
    QCOMPARE(dialog.playback().heardPos(), pos + Playback::kBlockBytes);
    const QByteArray played = Played(out, device);
    QCOMPARE(played.mid(Playback::kBlockBytes, Playback::kBlockBytes),
             StoreBytes(dialog.pcm()).mid(pos, Playback::kBlockBytes));

    slider->setFocus();
    const int before = slider->value();
    QTest::keyClick(slider, Qt::Key_Home);
    QCOMPARE(dialog.playback().heardPos(), 0);
    QCOMPARE(slider->value(), 0);
    QVERIFY(before > 0);
  }

  // The wheel over the slider does nothing (it would show a place that is
  // not played); over a notice that does not fit it scrolls the notice.
  void wheelScrollsTheNoticeNotTheSlider() {
    FakeWaveOut out;
    FakePlatform platform(out);
    CTavimoDlg dialog(platform);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.TakeOverStore(MakeStore(400000));
    auto wheel = [](QWidget* target) {
      const QPointF at(target->width() / 2.0, target->height() / 2.0);
      QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                        Qt::NoModifier, Qt::NoScrollPhase, false);
      QApplication::sendEvent(target, &event);
    };
    QSlider* slider = dialog.slider();
    const int before = slider->value();
    const int32_t pos = dialog.playback().heardPos();
    wheel(slider);
    QCOMPARE(slider->value(), before);
    QCOMPARE(dialog.playback().heardPos(), pos);

    NoticeBox* notice = dialog.richEdit();
    notice->SetNotice(QStringLiteral("一行\n").repeated(60));
    QScrollBar* bar = notice->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), 0);
    wheel(notice->viewport());
    QVERIFY(bar->value() > 0);
  }

  // However the window goes away while playing, the device is stopped and
  // closed first and none of its blocks stay queued.
  void closingWindowStopsDevice_data() {
    QTest::addColumn<QString>("how");
    QTest::newRow("exit command") << QStringLiteral("exit");
    QTest::newRow("close box") << QStringLiteral("close");
    QTest::newRow("destroyed") << QStringLiteral("destroy");
  }
  void closingWindowStopsDevice() {
    QFETCH(QString, how);
    FakeWaveOut out;
    FakePlatform platform(out);
    auto dialog = std::make_unique<CTavimoDlg>(platform);
    dialog->open();
    dialog->TakeOverStore(MakeStore(100000));
    const WaveOutHandle device = dialog->waveOutHandle();
    QVERIFY(out.PlayNext(device));
    DeliverNotices();

    if (how == QStringLiteral("exit")) {
      dialog->OnExitCommand();
    } else if (how == QStringLiteral("close")) {
      dialog->close();
    }
    if (how != QStringLiteral("destroy")) {
      QVERIFY(!dialog->isVisible());
      QVERIFY(!out.IsOpen(device));
    }
    dialog.reset();
    QVERIFY(!out.IsOpen(device));
    QCOMPARE(out.Queued(device), size_t{0});
    DeliverNotices();  // notices of the stopped device find no window
  }

  // A device that cannot be opened: the message, and the message still
  // counts as loaded; Space (like the next file) tries the device again.
  void deviceOpenFailure() {
    FakeWaveOut out;
    FakePlatform platform(out);
    CTavimoDlg dialog(platform);
    out.failOpen = true;
    dialog.TakeOverStore(MakeStore(30000));
    QCOMPARE(platform.messages.size(), 1);
    QCOMPARE(platform.messages[0].text, QStringLiteral("audio device error!"));
    QCOMPARE(platform.messages[0].caption, QStringLiteral("Tavimo"));
    QCOMPARE(platform.messages[0].icon, QMessageBox::Warning);
    QCOMPARE(platform.messages[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    QVERIFY(dialog.fileLoaded());
    QCOMPARE(out.OpenedCount(), 0);
    dialog.OnSpaceKey();
    QCOMPARE(platform.messages.size(), 2);

    out.failOpen = false;
    dialog.OnSpaceKey();
    QCOMPARE(platform.messages.size(), 2);
    const WaveOutHandle device = dialog.waveOutHandle();
    QCOMPARE(PlayToEnd(dialog, out), (QList<int>{27, 54, 81, 0}));
    QVERIFY(PlayedWholeStoreThenSilence(out, device, dialog.pcm()));
  }
};

TAVIMO_TEST_MAIN(PlaybackTest)
#include "app_playback_test.moc"
