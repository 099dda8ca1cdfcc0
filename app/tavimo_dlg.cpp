#include "app/tavimo_dlg.h"

#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenuBar>
#include <QMimeData>
#include <QProxyStyle>
#include <QSlider>
#include <QTextCursor>
#include <QTimer>
#include <QUrl>
#include <algorithm>
#include <cerrno>

#include <sys/stat.h>

#include "app/about_dlg.h"
#include "app/notice_box.h"
#include "app/platform.h"
#include "app/resources.h"
#include "app/spectrum_area.h"
#include "app/tavimo_app.h"
#include "export/wav_writer.h"
#include "loader/pcm_store.h"
#include "player/spectrum_fft.h"

using namespace tavimo;

namespace {

// A wave-out notice queued for the user-interface thread, the counterpart of
// the device's window messages.
class WaveOutEvent final : public QEvent {
 public:
  static QEvent::Type EventType() {
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
  }
  explicit WaveOutEvent(const WaveOutNotice& notice) : QEvent(EventType()), m_notice(notice) {}
  const WaveOutNotice& notice() const { return m_notice; }

 private:
  WaveOutNotice m_notice;
};

std::string LocalPath(const QString& path) { return QFile::encodeName(path).toStdString(); }

// Only a regular file is read: a FIFO or a device would block the window
// or never end, a folder cannot be a message.
bool IsRegularFile(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A click on the slider's groove moves the handle there at once (and starts
// a drag), instead of stepping a page towards the click.
class JumpToClickStyle final : public QProxyStyle {
 public:
  int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                QStyleHintReturn* returnData) const override {
    if (hint == QStyle::SH_Slider_AbsoluteSetButtons) return Qt::LeftButton;
    return QProxyStyle::styleHint(hint, option, widget, returnData);
  }
};

}  // namespace

CTavimoDlg::CTavimoDlg(TavimoPlatform& platform, QWidget* parent)
    : QDialog(parent),
      m_platform(platform),
      m_pcm(std::make_unique<PcmStore>()),
      m_playback(platform.waveOut(), *this, *this) {
  m_hIcon = AppIcon();
  WaveOutEvent::EventType();  // registered before the audio thread can post one

  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                 Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint);
  setWindowTitle(kMainCaption);
  setAcceptDrops(true);
  setFont(DialogFont());

  m_menuBar = new QMenuBar(this);
  CreateMenu();
  m_spectrumArea = new SpectrumArea(this);
  m_spectrumArea->setObjectName(QStringLiteral("spectrumArea"));
  m_slider = new QSlider(Qt::Horizontal, this);
  m_slider->setObjectName(QStringLiteral("slider"));
  m_slider->setTickPosition(QSlider::NoTicks);
  m_slider->setFocusPolicy(Qt::TabFocus);
  auto* sliderStyle = new JumpToClickStyle;
  sliderStyle->setParent(m_slider);
  m_slider->setStyle(sliderStyle);
  // A drag seeks when the handle is let go; keys seek at once.
  connect(m_slider, &QSlider::sliderReleased, this, [this] { OnSliderSeek(m_slider->value()); });
  connect(m_slider, &QSlider::actionTriggered, this, [this](int action) {
    if (action != QAbstractSlider::SliderMove) OnSliderSeek(m_slider->sliderPosition());
  });
  m_richEdit = new NoticeBox(this);
  m_richEdit->setObjectName(QStringLiteral("richEdit"));
  connect(m_richEdit, &NoticeBox::linkClicked, this, &CTavimoDlg::OnRichEditLink);

  // Template geometry: the menu bar above a client area laid out in dialog units.
  const DialogUnits units = DialogUnits::ForFont(font());
  const int menuHeight = m_menuBar->sizeHint().height();
  const QSize client = units.Size(kMainClient.w, kMainClient.h);
  m_menuBar->setGeometry(0, 0, client.width(), menuHeight);
  auto place = [&](QWidget* widget, const DluRect& r) {
    widget->setGeometry(units.Rect(r.x, r.y, r.w, r.h).translated(0, menuHeight));
  };
  place(m_spectrumArea, kSpectrumRect);
  place(m_slider, kSliderRect);
  place(m_richEdit, kNoticeRect);
  setFixedSize(client.width(), client.height() + menuHeight);

  for (QWidget* child : {static_cast<QWidget*>(m_spectrumArea), static_cast<QWidget*>(m_slider),
                         static_cast<QWidget*>(m_richEdit), m_richEdit->viewport()}) {
    child->installEventFilter(this);
  }
  OnInitDialog();
}

CTavimoDlg::~CTavimoDlg() {
  // The device reads the playback blocks: stop it while the window is whole.
  m_playback.Stop();
}

void CTavimoDlg::CreateMenu() {
  struct Item {
    const QString* text;
    int id;
    void (CTavimoDlg::*handler)();
  };
  auto addItems = [this](QMenu* menu, std::initializer_list<Item> items) {
    for (const Item& item : items) {
      if (item.text == nullptr) {
        menu->addSeparator();
        continue;
      }
      QAction* action = menu->addAction(*item.text);
      action->setData(item.id);
      connect(action, &QAction::triggered, this, item.handler);
    }
  };
  addItems(m_menuBar->addMenu(kMenuFile), {{&kItemOpen, kCmdOpenVoiceFile, &CTavimoDlg::OnOpenVoiceFile},
                                           {&kItemExport, kCmdExportWav, &CTavimoDlg::OnExportWav},
                                           {nullptr, 0, nullptr},
                                           {&kItemExit, kCmdExit, &CTavimoDlg::OnExitCommand}});
  addItems(m_menuBar->addMenu(kMenuAbout), {{&kItemAbout, kCmdAbout, &CTavimoDlg::OnAboutCommand},
                                            {&kItemWebsite, kCmdWebsite, &CTavimoDlg::OnOpenWebsite},
                                            {&kItemHomePage, kCmdHomePage, &CTavimoDlg::OnOpenHomePage}});
}

void CTavimoDlg::OnInitDialog() {
  // This desktop gives the window no system menu, so there is no about item to add there.
  setWindowIcon(m_hIcon);
  m_areaWidth = m_spectrumArea->width();
  m_areaHeight = m_spectrumArea->height();
  m_slider->setRange(0, 100);
  m_richEdit->SetNotice(kNoticeText);
}

// Enter and Esc must not close the main window, whichever control has the
// focus; Space pauses and resumes wherever the focus is.
bool CTavimoDlg::PreTranslateMessage(QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const auto* keyEvent = static_cast<QKeyEvent*>(event);
  const int key = keyEvent->key();
  if (key == Qt::Key_Space && (keyEvent->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
    if (!keyEvent->isAutoRepeat()) OnSpaceKey();
    return true;
  }
  return key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter;
}

bool CTavimoDlg::eventFilter(QObject* watched, QEvent* event) {
  // The wheel does not move the slider (it would show a place that is not
  // played); it still scrolls the notice box.
  if (event->type() == QEvent::Wheel && watched == m_slider) return true;
  if (PreTranslateMessage(event)) return true;
  return QDialog::eventFilter(watched, event);
}

void CTavimoDlg::keyPressEvent(QKeyEvent* event) {
  if (PreTranslateMessage(event)) {
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);
}

void CTavimoDlg::done(int result) {
  m_playback.Stop();
  QDialog::done(result);
}

void CTavimoDlg::dragEnterEvent(QDragEnterEvent* event) {
  if (event->mimeData()->hasUrls()) event->acceptProposedAction();
}

void CTavimoDlg::dropEvent(QDropEvent* event) {
  QStringList paths;
  for (const QUrl& url : event->mimeData()->urls()) {
    if (url.isLocalFile()) paths.append(url.toLocalFile());
  }
  event->acceptProposedAction();
  OnDropFiles(paths);
}

void CTavimoDlg::ShowMessage(const QString& text, QMessageBox::Icon icon) {
  m_platform.ShowMessage(this, text, QCoreApplication::applicationName(), icon, QMessageBox::Ok);
}

// ---- loading ----

bool CTavimoDlg::LoadVoiceFile(const QString& path) {
  // A fresh store: a file that fails to load leaves the open message intact.
  auto store = std::make_unique<PcmStore>();
  const std::string local = LocalPath(path);
  if (!IsRegularFile(local) || !store->LoadVoiceFile(local)) {
    ShowMessage(kMsgLoadFailed, QMessageBox::NoIcon);
    return false;
  }
  TakeOverStore(std::move(store));
  return true;
}

void CTavimoDlg::TakeOverStore(std::unique_ptr<PcmStore> store) {
  // Playback moves to the new store before the old one goes; the device
  // plays copies of the blocks.
  std::unique_ptr<PcmStore> old = std::move(m_pcm);
  m_pcm = std::move(store);
  StartPlayback();
  m_fileLoaded = true;
}

void CTavimoDlg::OpenAtStart(const QString& path) {
  QTimer::singleShot(0, this, [this, path] { LoadVoiceFile(path); });
}

void CTavimoDlg::OnOpenVoiceFile() {
  const QString path = m_platform.ChooseOpenFile(this, kOpenFilter, kOpenDefaultSuffix);
  if (path.isEmpty()) return;
  LoadVoiceFile(path);
}

void CTavimoDlg::OnDropFiles(const QStringList& paths) {
  if (!paths.isEmpty()) LoadVoiceFile(paths.constFirst());
}

// ---- commands ----

void CTavimoDlg::OnExitCommand() { accept(); }

void CTavimoDlg::OnAboutCommand() {
  CAboutDlg about(this);
  m_platform.RunModal(about);
}

void CTavimoDlg::OnOpenWebsite() { m_platform.OpenUrl(kWebsiteUrl); }

void CTavimoDlg::OnOpenHomePage() { m_platform.OpenUrl(kHomePageUrl); }

void CTavimoDlg::OnRichEditLink(int start, int end) {
  QTextCursor cursor(m_richEdit->document());
  cursor.setPosition(start);
  cursor.setPosition(end, QTextCursor::KeepAnchor);
  m_richEdit->setTextCursor(cursor);
  const QString text = m_richEdit->textCursor().selectedText();
  // Most links are bare host names; one that names its scheme is opened as it stands.
  const bool hasScheme = text.startsWith(QStringLiteral("http://"), Qt::CaseInsensitive) ||
                         text.startsWith(QStringLiteral("https://"), Qt::CaseInsensitive);
  m_platform.OpenUrl(hasScheme ? text : QStringLiteral("http://") + text);
}

void CTavimoDlg::OnExportWav() {
  if (!m_fileLoaded) {
    ShowMessage(kMsgExportNotLoaded, QMessageBox::NoIcon);
    return;
  }
  QString path = m_platform.ChooseSaveFile(this, kSaveFilter);
  if (path.isEmpty()) return;
  // Only the file's own name decides; a folder such as my.wav.files does not.
  if (!QFileInfo(path).fileName().endsWith(QStringLiteral(".wav"), Qt::CaseInsensitive)) {
    path += QStringLiteral(".wav");
  }
  if (QFileInfo::exists(path)) {
    const auto answer = m_platform.ShowMessage(
        this, kMsgOverwrite.arg(QDir::toNativeSeparators(path)), kOverwriteCaption,
        QMessageBox::Question, QMessageBox::Yes | QMessageBox::No);
    if (answer != QMessageBox::Yes) return;
  }
  if (WriteWavFile(*m_pcm, LocalPath(path))) {
    ShowMessage(kMsgExportDone, QMessageBox::NoIcon);
  } else {
    const int error = errno;  // set by every failure of the writer
    // Nothing was written under the name; an existing file is as it was.
    ShowMessage(kMsgExportFailed.arg(QDir::toNativeSeparators(path), ExportFailureReason(error)),
                QMessageBox::Warning);
  }
}

// ---- playback ----

void CTavimoDlg::PostWaveOutNotice(const WaveOutNotice& notice) {
  QCoreApplication::postEvent(this, new WaveOutEvent(notice));
}

bool CTavimoDlg::event(QEvent* event) {
  if (event->type() == WaveOutEvent::EventType()) {
    m_playback.OnNotice(static_cast<WaveOutEvent*>(event)->notice());
    return true;
  }
  return QDialog::event(event);
}

bool CTavimoDlg::StartPlayback() {
  if (m_playback.Play(m_pcm->buffer, m_pcm->byteCount)) return true;
  ShowMessage(kMsgAudioDeviceError, QMessageBox::Warning);
  return false;
}

void CTavimoDlg::OnSpaceKey() {
  if (!m_playback.TogglePause()) ShowMessage(kMsgAudioDeviceError, QMessageBox::Warning);
}

void CTavimoDlg::OnSliderSeek(int percent) {
  if (!m_playback.SeekToPercent(percent)) ShowMessage(kMsgAudioDeviceError, QMessageBox::Warning);
}

void CTavimoDlg::ShowProgress(int32_t percent) {
  // While the user holds the handle, it stays where the user puts it.
  if (!m_slider->isSliderDown()) m_slider->setValue(percent);
}

void CTavimoDlg::ShowSound(const uint8_t* block) {
  if (block != nullptr) {
    DrawSpectrum(block);
  } else {
    m_spectrumArea->SetBars(m_bars.data(), 0);  // silence: the area is black
  }
}

void CTavimoDlg::PlaybackEnded() { emit playbackEnded(); }

void CTavimoDlg::DrawSpectrum(const uint8_t* block) {
  DownMixBlock(block, m_spectrumInput.data());
  const float* magnitude = theSpectrumFft.Transform(m_spectrumInput.data());
  const int32_t count = ComputeSpectrumBars(magnitude, std::min<int32_t>(m_barCount, kBarCount),
                                            m_binsPerBar, m_areaWidth, m_areaHeight, m_bars.data());
  m_spectrumArea->SetBars(m_bars.data(), count);
}
