// The iPhone pane's QR code decodes back to the configured link (read with
// Debian's zbarimg from zbar-tools).

#include "Zazur/settings/PaneFormView.h"
#include "Zazur/settings/PaneModels.h"
#include "Zazur/settings/QRCode.h"
#include "app/settings/SettingsFixture.h"
#include "support/TempHome.h"

#include <QLabel>
#include <QPainter>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace zazur;

namespace {

// The text zbarimg reads from the picture; none when it reads nothing.
std::optional<QString> decode(const QImage& image, const QString& zbarimg) {
  // Declared before the process, so destroyed after it: on a timeout QProcess kills the reader
  // first, and only then does the directory with its picture go.
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("code.png"));
  if (!image.save(path)) return std::nullopt;
  QProcess process;
  process.start(zbarimg, {QStringLiteral("--quiet"), QStringLiteral("--raw"), path});
  // A program that cannot start, one still running after 60 seconds and a nonzero exit all give
  // none, which fails the comparison with the expected text.
  if (!process.waitForFinished(60'000) || process.exitCode() != 0) return std::nullopt;
  // zbarimg ends what it reads with a line break; trimming takes it off so that the text compares
  // equal.
  return QString::fromUtf8(process.readAllStandardOutput()).trimmed();
}

}  // namespace

TEST(QRCodeTest, PaneCodeDecodesToTheConfiguredLink) {
  const QString zbarimg = QStandardPaths::findExecutable(QStringLiteral("zbarimg"));
  if (zbarimg.isEmpty()) GTEST_SKIP() << "zbarimg (zbar-tools) is not installed";

  test::SettingsFixture f;
  const QString link = QStringLiteral("https://apps.apple.com/br/app/zazur/id6740000000?l=pt-BR");
  f.info.insert(QStringLiteral("ZazurIPhoneAppURL"), QStringLiteral("  ") + link + QStringLiteral("\n"));
  PaneFormView view(std::make_unique<CatchPaneModel>(f.services()));
  ASSERT_TRUE(test::waitUntil([&] { return view.isComplete(); }, 30'000));  // the last section comes later
  QLabel* code = nullptr;
  for (QLabel* label : view.findChildren<QLabel*>())
    if (label->accessibleName() == QStringLiteral("Código QR do app do iPhone")) code = label;
  ASSERT_NE(code, nullptr);
  const QImage shown = code->pixmap().toImage();
  EXPECT_EQ(shown.size(), QSize(160, 160));
  // As drawn on screen, with some margin around it.
  QImage page(240, 240, QImage::Format_RGB32);
  // A QR reader needs a light border around the code: 40 + 160 + 40 = 240 leaves 40 white pixels
  // on each side.
  page.fill(Qt::white);
  {
    QPainter p(&page);
    p.drawImage(40, 40, shown);
  }
  EXPECT_EQ(decode(page, zbarimg), link);

  const auto plain = QRCode::image(QStringLiteral("https://zazur.app/baixar"));
  ASSERT_TRUE(plain.has_value());
  // Each pixel becomes a 6 by 6 block; the fast transformation takes the nearest pixel, so the
  // edges stay hard instead of blurring into grey.
  EXPECT_EQ(decode(plain->scaled(plain->size() * 6, Qt::IgnoreAspectRatio, Qt::FastTransformation), zbarimg),
            QStringLiteral("https://zazur.app/baixar"));
  EXPECT_FALSE(QRCode::image(QString()).has_value());
}
