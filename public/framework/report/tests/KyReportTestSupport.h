// What the report tests share: reading the message of a refusal, a PDF's
// text.
#pragma once

#include "KyError.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>
#include <QProcess>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kytest {

// The text of a PDF as pdftotext reads it, in raw order (the default modes
// join CJK words without their blanks).
inline QString PdfText(const QString& aFile) {
  QProcess p;
  p.start(QStringLiteral("pdftotext"), {QStringLiteral("-raw"), aFile, QStringLiteral("-")});
  EXPECT_TRUE(p.waitForFinished(30000));
  EXPECT_EQ(p.exitCode(), 0) << p.readAllStandardError().toStdString();
  return QString::fromUtf8(p.readAllStandardOutput());
}

// A plain picture of aWidth × aHeight in aColor, as PNG bytes.
inline QByteArray PlainPng(int aWidth, int aHeight, const QColor& aColor) {
  QImage image(aWidth, aHeight, QImage::Format_RGB32);
  image.fill(aColor);
  QByteArray png;
  QBuffer buffer(&png);
  buffer.open(QIODevice::WriteOnly);
  image.save(&buffer, "PNG");
  return png;
}

// The message aRun fails with; a test failure (and "") when it does not fail.
template <class Run>
std::string ErrorOf(Run&& aRun, const std::string& aWhat) {
  try {
    aRun();
    ADD_FAILURE() << aWhat << " was accepted";
  } catch (const ky::Error& e) {
    return e.what();
  }
  return {};
}

// A PNG whose header announces aWidth × aHeight pixels while its data holds
// one row: a few bytes that stand for a huge picture.
inline QByteArray HugePng(quint32 aWidth, quint32 aHeight) {
  QByteArray png = PlainPng(1, 1, Qt::black);
  // IHDR: 8-byte signature, 4-byte length, "IHDR", width, height, ..., CRC.
  auto put32 = [&](int aAt, quint32 aValue) {
    for (int i = 0; i < 4; ++i) png[aAt + i] = char((aValue >> (24 - 8 * i)) & 0xFF);
  };
  put32(16, aWidth);
  put32(20, aHeight);
  quint32 crc = 0xFFFFFFFFu; // CRC-32 of the chunk's type and data
  for (int i = 12; i < 29; ++i) {
    crc ^= quint8(png[i]);
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  put32(29, crc ^ 0xFFFFFFFFu);
  return png;
}

struct TRefusedFile {
  QByteArray Data;
  const char* Reason; // a part of the message
};

// Each file refused by aRead with a message starting with aPrefix and naming
// its reason.
template <class Read>
void ExpectRefused(Read&& aRead, const std::string& aPrefix, const std::vector<TRefusedFile>& aFiles) {
  for (const TRefusedFile& file : aFiles) {
    const std::string shown = file.Data.left(120).toStdString();
    const std::string message = ErrorOf([&] { aRead(file.Data); }, shown);
    EXPECT_EQ(message.rfind(aPrefix, 0), 0u) << shown << " gave " << message;
    EXPECT_NE(message.find(file.Reason), std::string::npos) << shown << " gave " << message;
  }
}

} // namespace kytest
