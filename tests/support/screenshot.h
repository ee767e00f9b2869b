// Pictures of real windows on an X server, compared with stored pictures
// under tests/data/<folder> with a tolerance, so a broken paint shows. With
// BELVOR_UPDATE_SCREENSHOTS set, the pictures taken replace the stored ones.
// Header only: the programs that include it link Qt Widgets and GoogleTest.
#pragma once

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace shottest {

inline std::string Reference(const std::string& folder, const std::string& name) {
  return std::string(BELVOR_TEST_DATA_DIR) + "/" + folder + "/" + name + ".png";
}

// Fraction of pixels whose channels differ by more than `channel`.
inline double Differing(const QImage& a, const QImage& b, int channel) {
  if (a.size() != b.size()) return 1.0;
  long differing = 0;
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x) {
      const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
      if (std::abs(qRed(p) - qRed(q)) > channel || std::abs(qGreen(p) - qGreen(q)) > channel ||
          std::abs(qBlue(p) - qBlue(q)) > channel)
        ++differing;
    }
  return static_cast<double>(differing) / (a.width() * a.height());
}

// Compares `shot` with the stored picture; a differing shot is saved to
// /tmp/<name>-taken.png.
inline void Compare(const QImage& shot, const std::string& folder, const std::string& name) {
  ASSERT_FALSE(shot.isNull());
  const std::string reference = Reference(folder, name);
  if (std::getenv("BELVOR_UPDATE_SCREENSHOTS")) {
    std::filesystem::create_directories(std::filesystem::path(reference).parent_path());
    ASSERT_TRUE(shot.save(QString::fromStdString(reference)));
    return;
  }
  QImage stored(QString::fromStdString(reference));
  ASSERT_FALSE(stored.isNull()) << "no stored picture " << reference;
  const QImage a = shot.convertToFormat(QImage::Format_RGB32), b = stored.convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(a.size(), b.size());
  const double off = Differing(a, b, 40);
  EXPECT_LT(off, 0.02) << "of the pixels differ from " << reference;
  if (off >= 0.02) a.save(QString::fromStdString("/tmp/" + name + "-taken.png"));
}

// The window's pixels as the X server has them.
inline QImage Grab(QWidget* widget) {
  widget->raise();
  // Painted now and handed to the server before the picture is taken.
  widget->repaint();
  QCoreApplication::processEvents();
  return widget->screen()->grabWindow(widget->winId()).toImage();
}

}  // namespace shottest
