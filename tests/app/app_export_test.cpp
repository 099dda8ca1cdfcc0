// The export command: the not-loaded message, the file name, the question
// before replacing a file, the success message and the file written, and
// the message with the reason when the file cannot be written.
#include <QDir>
#include <QTemporaryDir>
#include <csignal>

#include <sys/resource.h>
#include <unistd.h>

#include "test_support.h"

namespace {

const QString kExportDone = QStringLiteral("导出成功");

// A file that cannot be opened reads as an empty array, so a missing file fails on its content
// instead of on an error.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The 46-byte header of a mono 24 kHz 16-bit file with an 18-byte format chunk.
QByteArray WavHeader(uint32_t dataBytes) {
  QByteArray header;
  // Writes v least significant byte first, four bytes in all.
  auto u32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) header.append(char((v >> (8 * i)) & 0xFF));
  };
  auto u16 = [&](uint16_t v) {
    header.append(char(v & 0xFF));
    header.append(char(v >> 8));
  };
  header.append("RIFF");
  // The RIFF size counts everything after its own 8 bytes: 46 - 8 = 38 header bytes plus the data,
  // so 48000 data bytes give 48038.
  u32(38 + dataBytes);
  header.append("WAVEfmt ");
  u32(18);
  // Format tag 1, then 1 channel.
  u16(1);
  u16(1);
  u32(24000);
  // Byte rate is 24000 samples per second times 2 bytes per sample, which is 48000; then block
  // align 2 and 16 bits.
  u32(48000);
  u16(2);
  u16(16);
  // Size of the extra format bytes, which is zero; it is what makes the format chunk 18 bytes
  // long.
  u16(0);
  header.append("data");
  u32(dataBytes);
  return header;
}

}  // namespace

// All cases share m_dir, and CaseDir gives each case its own numbered subfolder, so files left by
// one case cannot affect another.
class ExportTest : public QObject {
  Q_OBJECT

 private:
  QTemporaryDir m_dir;
  int m_case = 0;

  // A fresh folder per case.
  QString CaseDir() {
    // The counter is raised before use, so the first folder is named "1".
    const QString path = m_dir.filePath(QString::number(++m_case));
    QDir().mkpath(path);
    return path;
  }

 private slots:
  void notLoadedYet() {
    FakeWaveOut out;
    FakePlatform platform(out);
    CTavimoDlg dialog(platform);
    // A save answer is set so that a save, had it wrongly taken place, would leave a file to find.
    platform.saveAnswer = CaseDir() + QStringLiteral("/voice");
    dialog.OnExportWav();
    QCOMPARE(platform.messages.size(), 1);
    QCOMPARE(platform.messages[0].text, QStringLiteral("您需要先打开一个语音文件后才可以进行导出操作。"));
    QCOMPARE(platform.messages[0].caption, QStringLiteral("Tavimo"));
    QCOMPARE(platform.messages[0].buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    // No save dialog may have been opened.
    QVERIFY(platform.saveFilters.isEmpty());
    QVERIFY(!QFileInfo::exists(platform.saveAnswer + QStringLiteral(".wav")));
  }

  // ".wav" is added unless the file's own name already ends in it, in any
  // letter case; folder names do not count. The file holds the header and
  // the store's bytes.
  void fileName_data() {
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<QString>("written");
    QTest::newRow("plain name") << "voice" << "voice.wav";
    QTest::newRow("has .wav") << "voice.wav" << "voice.wav";
    QTest::newRow("upper case") << "voice.WAV" << "voice.WAV";
    QTest::newRow("mixed case") << "voice.Wav" << "voice.Wav";
    QTest::newRow(".wav inside the name") << "voice.wav.bak" << "voice.wav.bak.wav";
    QTest::newRow(".wave") << "voice.wave" << "voice.wave.wav";
    QTest::newRow(".wav folder") << "my.wav.files/voice" << "my.wav.files/voice.wav";
    QTest::newRow("chinese") << "语音" << "语音.wav";
  }
  void fileName() {
    QFETCH(QString, chosen);
    QFETCH(QString, written);
    const QString dir = CaseDir();
    // This creates the parent folder that the ".wav folder" row writes into.
    QDir(dir).mkpath(QStringLiteral("my.wav.files"));
    FakeWaveOut out;
    FakePlatform platform(out);
    CTavimoDlg dialog(platform);
    // Each export gets a store of a known size: 48000 bytes here, so the file must hold 46 + 48000
    // = 48046 bytes.
    dialog.TakeOverStore(MakeStore(48000));
    platform.saveAnswer = dir + QLatin1Char('/') + chosen;

    dialog.OnExportWav();
    // The filter string is checked exactly as it is offered, with its pattern "*wav" and no dot.
    QCOMPARE(platform.saveFilters.value(0), QStringLiteral("wav files (*wav)"));
    QCOMPARE(platform.messages.size(), 1);
    QCOMPARE(platform.messages[0].text, kExportDone);
    QCOMPARE(platform.messages[0].caption, QStringLiteral("Tavimo"));
    const QByteArray file = ReadAll(dir + QLatin1Char('/') + written);
    QCOMPARE(file.size(), 48046);
    QCOMPARE(file.left(46), WavHeader(48000));
    QCOMPARE(file.mid(46), StoreBytes(dialog.pcm()));
    // When a suffix was added, no file may also exist under the bare name that was chosen.
    if (written != chosen) QVERIFY(!QFileInfo::exists(platform.saveAnswer));
  }

  // An existing name (after completing it) is replaced only on Yes.
  void replaceQuestion_data() {
    QTest::addColumn<int>("answer");
    QTest::newRow("no") << int(QMessageBox::No);
    QTest::newRow("yes") << int(QMessageBox::Yes);
  }
  void replaceQuestion() {
    QFETCH(int, answer);
    const QString dir = CaseDir();
    const QString target = dir + QStringLiteral("/voice.wav");
    {
      QFile old(target);
      QVERIFY(old.open(QIODevice::WriteOnly));
      old.write("an older recording");
    }
    FakeWaveOut out;
    FakePlatform platform(out);
    CTavimoDlg dialog(platform);
    dialog.TakeOverStore(MakeStore(20000));
    // The answer has no suffix, so the replace question has to be asked about the completed name,
    // voice.wav.
    platform.saveAnswer = dir + QStringLiteral("/voice");
    platform.questionAnswer = static_cast<QMessageBox::StandardButton>(answer);

    dialog.OnExportWav();
    QVERIFY(!platform.messages.isEmpty());
    const MessageRecord& question = platform.messages[0];
    QCOMPARE(question.text, target + QStringLiteral(" 已经存在，要替换它吗？"));
    QCOMPARE(question.caption, QStringLiteral("文件覆盖询问"));
    QCOMPARE(question.icon, QMessageBox::Question);
    QCOMPARE(question.buttons, QMessageBox::Yes | QMessageBox::No);
    // On No only the question is shown and the old bytes stay. On Yes the question is followed by
    // the success message, and the file holds the new export.
    if (answer == QMessageBox::No) {
      QCOMPARE(platform.messages.size(), 1);
      QCOMPARE(ReadAll(target), QByteArray("an older recording"));
    } else {
      QCOMPARE(platform.messages.size(), 2);
      QCOMPARE(platform.messages[1].text, kExportDone);
      QCOMPARE(ReadAll(target), WavHeader(20000) + StoreBytes(dialog.pcm()));
    }
  }

  void cancelledDialogWritesNothing() {
    const QString dir = CaseDir();
    FakeWaveOut out;
    FakePlatform platform(out);
    CTavimoDlg dialog(platform);
    dialog.TakeOverStore(MakeStore(20000));
    // An empty answer stands for a cancelled save dialog.
    platform.saveAnswer.clear();
    dialog.OnExportWav();
    QCOMPARE(platform.saveFilters.size(), 1);
    QVERIFY(platform.messages.isEmpty());
    // Cancelling leaves the case folder without any entry.
    QVERIFY(QDir(dir).isEmpty());
  }

  // A file that cannot be written: a message with the reason, no success
  // message, and an existing file as it was, with no temporary file left.
  void failedExport_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing folder") << "missing folder" << "文件夹不存在";
    QTest::newRow("folder of that name") << "folder" << "已有同名的文件夹";
    QTest::newRow("disk full (file size limit)") << "limit" << "文件太大";
    QTest::newRow("read-only folder") << "read-only" << "没有写入该位置的权限";
  }
  void failedExport() {
    QFETCH(QString, how);
    QFETCH(QString, reason);
    // Root ignores folder permission bits, so the read-only case could not fail for root and is
    // skipped.
    if (how == QStringLiteral("read-only") && ::geteuid() == 0) {
      QSKIP("root writes into read-only folders");
    }
    const QString dir = CaseDir();
    QString target = dir + QStringLiteral("/voice.wav");
    const QByteArray old("an older recording");
    // Sets up each case: a target inside a subfolder that does not exist, a folder that takes the
    // target's name, or an old file that has to survive.
    if (how == QStringLiteral("missing folder")) {
      target = dir + QStringLiteral("/missing/voice.wav");
    } else if (how == QStringLiteral("folder")) {
      QVERIFY(QDir().mkpath(target));
    } else {
      QFile file(target);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(old);
    }
    FakeWaveOut out;
    FakePlatform platform(out);
    CTavimoDlg dialog(platform);
    dialog.TakeOverStore(MakeStore(48000));
    platform.saveAnswer = target;

    // The current file-size limit is saved here and put back right after the export, before any
    // check can end the case early.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    if (how == QStringLiteral("limit")) {
      // SIGXFSZ is ignored so that going over the limit makes the write fail with an error instead
      // of ending the test process.
      std::signal(SIGXFSZ, SIG_IGN);
      rlimit small = saved;
      // 4096 bytes is far below the 48046-byte file, so the write has to fail partway through.
      small.rlim_cur = 4096;
      QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    } else if (how == QStringLiteral("read-only")) {
      // Without write permission on the folder, no new entry can be created in it.
      QVERIFY(QFile::setPermissions(dir, QFile::ReadOwner | QFile::ExeOwner));
    }
    dialog.OnExportWav();
    ::setrlimit(RLIMIT_FSIZE, &saved);
    // Write permission comes back before the checks, so that later cases and the temporary
    // folder's cleanup can still write and delete there.
    QFile::setPermissions(dir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    // Only the last message has to be the failure, so earlier ones, such as a replace question,
    // may come before it.
    const MessageRecord& failure = platform.messages.constLast();
    QCOMPARE(failure.text, QStringLiteral("无法导出到 %1：%2。").arg(target, reason));
    QCOMPARE(failure.caption, QStringLiteral("Tavimo"));
    QCOMPARE(failure.icon, QMessageBox::Warning);
    QCOMPARE(failure.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    for (const MessageRecord& message : platform.messages) QVERIFY(message.text != kExportDone);
    if (how == QStringLiteral("folder")) {
      QVERIFY(QFileInfo(target).isDir());
    } else if (how != QStringLiteral("missing folder")) {
      QCOMPARE(ReadAll(target), old);
    }
    // Hidden entries are listed too, so a leftover temporary file would show up. The folder must
    // hold just voice.wav, or nothing at all in the missing-folder case.
    QCOMPARE(QDir(dir).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{QStringLiteral("voice.wav")}.mid(how == QStringLiteral("missing folder") ? 1 : 0));
  }

  // After a file that failed to load, the message that was open exports as it was.
  void exportAfterFailedLoad() {
    const QString dir = CaseDir();
    const QString voice = WriteVoiceFile(dir + QStringLiteral("/a.slk"), 30, 7);
    const QString notVoice = dir + QStringLiteral("/picture.slk");
    {
      QFile file(notVoice);
      QVERIFY(file.open(QIODevice::WriteOnly));
      file.write(QByteArray(64, 'x'));
    }
    FakeWaveOut out;
    FakePlatform platform(out);
    CTavimoDlg dialog(platform);
    dialog.OnDropFiles({voice});
    // The first file's decoded bytes are taken before the failed load, so they can be compared
    // with the export afterwards.
    const QByteArray decoded = StoreBytes(dialog.pcm());
    QVERIFY(!decoded.isEmpty());
    dialog.OnDropFiles({notVoice});
    QCOMPARE(platform.messages.size(), 1);

    platform.saveAnswer = dir + QStringLiteral("/out");
    dialog.OnExportWav();
    QCOMPARE(platform.messages.size(), 2);
    QCOMPARE(platform.messages[1].text, kExportDone);
    // The export holds a header sized to the first file's bytes, followed by those bytes,
    // untouched by the file that failed to load.
    QCOMPARE(ReadAll(dir + QStringLiteral("/out.wav")), WavHeader(uint32_t(decoded.size())) + decoded);
  }
};

TAVIMO_TEST_MAIN(ExportTest)
#include "app_export_test.moc"
