#include "ui/shell/dlgsplash.h"

#include <QDialog>
#include <QColor>
#include <QFont>
#include <QGuiApplication>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QWidget>

#include <cstdlib>
#include <utility>

#include "ui/language/library.h"
#include "uiseam/texts.h"

namespace bvshell {
namespace {

constexpr int kTextX = 100;
constexpr int kStartupTextY = 280;
constexpr int kInformationTextY = 300;
constexpr int kButtonX = 410;
constexpr int kButtonY = 470;

// The month, day and year the program was built ("Mmm dd yyyy").
std::wstring BuildDate() {
  std::string date = __DATE__;  // "Mmm dd yyyy", day padded with a blank
  for (char& c : date)
    if (c == '/') c = '.';
  return std::wstring(date.begin(), date.end());
}

bool Composited() { return QGuiApplication::platformName().startsWith(QLatin1String("wayland")); }

// Shows the prepared picture; a press does not move the window.
class SplashWidget : public QWidget {
 public:
  SplashWidget(const QImage& image, Qt::WindowFlags flags) : QWidget(nullptr, flags), image_(image) {
    setFixedSize(kSplashWidth, kSplashHeight);
    if (Composited()) setAttribute(Qt::WA_TranslucentBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    // Where the picture is clear, a light ground under its black texts,
    // whatever the theme's colours are.
    if (!testAttribute(Qt::WA_TranslucentBackground)) painter.fillRect(rect(), QColor(244, 244, 240));
    painter.drawImage(0, 0, image_);
  }

 private:
  QImage image_;
};

}  // namespace

QImage PremultiplyPixels(QImage image) {
  if (image.format() != QImage::Format_ARGB32) image = image.convertToFormat(QImage::Format_ARGB32);
  const int width = image.width(), height = image.height();
  for (int y = 0; y < height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
    for (int x = 0; x < width; ++x) {
      const QRgb p = line[x];
      const int a = qAlpha(p);
      // Opaque pixels keep their bytes; clear ones become all zero (those
      // that are already are left untouched).
      if (a == 255 || p == 0) continue;
      line[x] = a == 0 ? 0 : qRgba(qRed(p) * a / 255, qGreen(p) * a / 255, qBlue(p) * a / 255, a);
    }
  }
  return image.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied) ? image : QImage();
}

std::wstring SplashInformationText(const std::wstring& versionText) {
  return versionText + L"\r\nBuilt " + BuildDate() + L"\r\n\r\n" + L"Belvor SCADA. All rights reserved." +
         L"\r\n" + L"\r\n";
}

QImage ComposeSplashImage(const QImage& picture, const std::wstring& text, int at_y) {
  // A clear canvas from memory the system hands out zeroed: no pass over the
  // whole window writes the zeros again before the picture goes in.
  constexpr qsizetype kLine = qsizetype{kSplashWidth} * 4;
  void* pixels = std::calloc(kLine * kSplashHeight, 1);
  if (!pixels) return {};
  QImage canvas(
      static_cast<uchar*>(pixels), kSplashWidth, kSplashHeight, kLine, QImage::Format_ARGB32,
      [](void* p) { std::free(p); }, pixels);
  {
    QPainter painter(&canvas);
    // The picture at its own size, from the window's corner.
    if (!picture.isNull()) painter.drawImage(QPoint(0, 0), picture.convertToFormat(QImage::Format_ARGB32));
    if (!text.empty()) {
      QFont font(QStringLiteral("Arial"));
      font.setPointSize(12);
      font.setBold(true);
      painter.setFont(font);
      painter.setPen(Qt::black);
      QString shown = QString::fromStdWString(text);
      shown.remove('\r');
      painter.drawText(QRect(kTextX, at_y, kSplashWidth - kTextX, kSplashHeight - at_y),
                       Qt::AlignLeft | Qt::AlignTop, shown);
    }
  }
  return PremultiplyPixels(std::move(canvas));
}

CDlgSplash::CDlgSplash() = default;
CDlgSplash::~CDlgSplash() { DestroyWindow(); }

void CDlgSplash::SetText(const std::wstring& text) {
  text_ = text;
  hasText_ = !text.empty();
}

bool CDlgSplash::CreateSplash(int top, int bottom, int left, int right) {
  image_ = ComposeSplashImage(bvui::LoadPicture(kSplashPicture), hasText_ ? text_ : std::wstring(), kStartupTextY);
  widget_ = std::make_unique<SplashWidget>(image_, Qt::SplashScreen | Qt::FramelessWindowHint |
                                                       Qt::WindowStaysOnTopHint);
  QPoint centre;
  const bool positioned = top || bottom || left || right;
  if (positioned) {
    centre = QPoint(left + (right - left) / 2, top + (bottom - top) / 2);
  } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
    centre = screen->availableGeometry().center();
  }
  QScreen* screen = positioned ? QGuiApplication::screenAt(centre) : QGuiApplication::primaryScreen();
  if (screen && positioned) centre = screen->availableGeometry().center();
  widget_->move(centre.x() - kSplashWidth / 2, centre.y() - kSplashHeight / 2);
  widget_->show();
  return true;
}

void CDlgSplash::StartTimer(int milliseconds) {
  if (!widget_) return;
  QTimer::singleShot(milliseconds, widget_.get(), [this] { DestroyWindow(); });
}

void CDlgSplash::DestroyWindow() {
  if (!widget_) return;
  widget_->hide();
  widget_.release()->deleteLater();
}

bool CDlgSplash::Exists() const { return widget_ != nullptr; }
QWidget* CDlgSplash::Widget() const { return widget_.get(); }

int CDlgSplash::DoModal(const std::wstring& versionText) {
  image_ = ComposeSplashImage(bvui::LoadPicture(kSplashPicture), SplashInformationText(versionText),
                              kInformationTextY);
  QDialog box(nullptr, Qt::Dialog | Qt::FramelessWindowHint);
  box.setFixedSize(kSplashWidth, kSplashHeight);
  box.setWindowTitle(QString::fromStdWString(LoadStringText(txt::kProgramCaption)));
  auto* picture = new SplashWidget(image_, Qt::Widget);
  picture->setParent(&box);
  picture->move(0, 0);
  auto* close = new QPushButton(QStringLiteral("OK"), &box);
  close->move(kButtonX, kButtonY);
  close->setDefault(true);
  QObject::connect(close, &QPushButton::clicked, &box, &QDialog::accept);
  widget_.reset();
  about_ = &box;
  const int result = box.exec() == QDialog::Accepted ? 1 : 2;
  about_ = nullptr;
  return result;
}

}  // namespace bvshell
