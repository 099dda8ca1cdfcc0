// `tavimo FILE`: the player opens FILE as the window comes up and plays it;
// a missing or unreadable FILE, or one that is not a regular file, gets the
// open command's failure message, at once.
#include <QElapsedTimer>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/stat.h>

#include "test_support.h"

namespace {

const QString kLoadFailed = QStringLiteral("您播放的不是微信或QQ语音文件，或者该文件已经被损坏。");

QString Tavimo() { return QCoreApplication::applicationDirPath() + QStringLiteral("/tavimo"); }

QByteArray NonSilentSamples(const QByteArray& raw) {
  QByteArray sound;
  for (qsizetype i = 0; i + 1 < raw.size(); i += 2) {
    if (raw[i] != 0 || raw[i + 1] != 0) sound.append(raw.constData() + i, 2);
  }
  return sound;
}

}  // namespace

class CommandLineTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir m_dir;

 private slots:
  // The real program with SDL's file-writing driver: the sound it wrote is
  // the decoded message, end included.
  void playsTheFileGiven() {
    const QString voice = WriteVoiceFile(m_dir.filePath(QStringLiteral("voice.slk")), 60, 5);
    PcmStore decoded;
    QVERIFY(decoded.LoadVoiceFile(QFile::encodeName(voice).toStdString()));
    const QByteArray expected = NonSilentSamples(StoreBytes(decoded));
    QVERIFY(expected.size() > 3 * Playback::kBlockBytes);
    const QString audio = m_dir.filePath(QStringLiteral("played.raw"));

    QProcess tavimo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("SDL_AUDIODRIVER"), QStringLiteral("disk"));
    env.insert(QStringLiteral("SDL_DISKAUDIOFILE"), audio);
    env.insert(QStringLiteral("SDL_DISKAUDIODELAY"), QStringLiteral("10"));
    tavimo.setProcessEnvironment(env);
    tavimo.start(Tavimo(), {voice});
    QVERIFY(tavimo.waitForStarted());
    QByteArray played;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000) {
      QFile file(audio);
      if (file.open(QIODevice::ReadOnly)) played = NonSilentSamples(file.readAll());
      if (played.size() >= expected.size()) break;
      QTest::qWait(100);
    }
    QCOMPARE(tavimo.state(), QProcess::Running);  // the window stays open
    tavimo.terminate();
    QVERIFY(tavimo.waitForFinished(10000));
    QCOMPARE(played, expected);
  }

  void moreThanOneArgumentIsAUsageError() {
    QProcess tavimo;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    tavimo.setProcessEnvironment(env);
    tavimo.start(Tavimo(), {QStringLiteral("a.slk"), QStringLiteral("b.slk")});
    QVERIFY(tavimo.waitForFinished(30000));
    QCOMPARE(tavimo.exitCode(), 2);
    QVERIFY(tavimo.readAllStandardError().contains("usage: tavimo [FILE]"));
  }

  // What the window does with the file given: the load failure message for
  // a missing file, a folder, a FIFO (refused without waiting for a writer)
  // and a character device that never ends.
  void badFileGetsTheFailureMessage_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("missing") << QStringLiteral("missing.slk");
    QTest::newRow("folder") << QStringLiteral("folder.slk");
    QTest::newRow("fifo") << QStringLiteral("fifo.slk");
    QTest::newRow("endless device") << QStringLiteral("/dev/zero");
  }
  void badFileGetsTheFailureMessage() {
    QFETCH(QString, path);
    if (!path.startsWith(QLatin1Char('/'))) path = m_dir.filePath(path);
    QDir().mkpath(m_dir.filePath(QStringLiteral("folder.slk")));
    if (!QFileInfo::exists(m_dir.filePath(QStringLiteral("fifo.slk")))) {
      QCOMPARE(::mkfifo(QFile::encodeName(m_dir.filePath(QStringLiteral("fifo.slk"))).constData(), 0600), 0);
    }
    FakeWaveOut out;
    FakePlatform platform(out);
    CTavimoDlg dialog(platform);
    QElapsedTimer clock;
    clock.start();
    dialog.OpenAtStart(path);
    QTRY_COMPARE(platform.messages.size(), 1);
    QVERIFY(clock.elapsed() < 5000);
    QCOMPARE(platform.messages[0].text, kLoadFailed);
    QVERIFY(!dialog.fileLoaded());
    QCOMPARE(out.OpenedCount(), 0);

    // The same through a drop.
    dialog.OnDropFiles({path});
    QCOMPARE(platform.messages.size(), 2);
    QCOMPARE(platform.messages[1].text, kLoadFailed);
  }
};

TAVIMO_TEST_MAIN(CommandLineTest)
#include "app_command_line_test.moc"
