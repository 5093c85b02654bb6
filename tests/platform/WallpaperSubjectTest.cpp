// The wallpaper's subject on real photos (Debian's opencv-doc package): an
// apple and a butterfly stand out from their backgrounds and are cut out
// where they are; a plain gradient and a texture have no subject. The
// answer for a picture is kept.

#include "platform/WallpaperSubject.h"
#include "platform/WallpaperSubjectLibrary.h"

#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <ctime>

using namespace zazur::platform;

namespace {

// The processor time of the whole process (ns): what a search costs, whether
// or not a busy machine lets it run at once.
qint64 processCpuNs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

QImage photo(const char* name) {
  return QImage(QStringLiteral("/usr/share/doc/opencv-doc/examples/data/") + QLatin1String(name));
}

// The share of `box` (fractions of the picture) the mask covers.
double coverage(const QImage& mask, QRectF box) {
  const QRect r(int(box.x() * mask.width()), int(box.y() * mask.height()), int(box.width() * mask.width()),
                int(box.height() * mask.height()));
  int on = 0;
  for (int y = r.top(); y <= r.bottom(); ++y)
    for (int x = r.left(); x <= r.right(); ++x) on += qGray(mask.pixel(x, y)) > 127;
  return double(on) / double(r.width() * r.height());
}

}  // namespace

TEST(WallpaperSubject, FindsAClearSubjectAndNoneInAGradientOrATexture) {
  struct Case {
    const char* photo;
    bool subject;
    QRectF inside, outside;  // where the subject is (mostly) and is not
  };
  const Case cases[] = {
      {"apple.jpg", true, {0.3, 0.3, 0.4, 0.4}, {0.0, 0.0, 0.12, 0.12}},
      {"butterfly.jpg", true, {0.35, 0.3, 0.3, 0.3}, {0.0, 0.85, 0.1, 0.14}},
      {"gradient.png", false, {}, {}},
      {"baboon.jpg", false, {}, {}},
  };
  for (const auto& c : cases) {
    const QImage picture = photo(c.photo);
    ASSERT_FALSE(picture.isNull()) << c.photo << ": the opencv-doc photos are missing (apt-get install opencv-doc)";
    const auto mask = WallpaperSubject::mask(picture);
    ASSERT_EQ(mask.has_value(), c.subject) << c.photo;
    if (!mask) continue;
    EXPECT_GT(coverage(*mask, c.inside), 0.9) << c.photo;
    EXPECT_LT(coverage(*mask, c.outside), 0.1) << c.photo;
  }
}

TEST(WallpaperSubject, TheCutOutIsThePicturesOwnPixelsOnTransparencyAndKeptPerPicture) {
  const QImage picture = photo("apple.jpg");
  ASSERT_FALSE(picture.isNull());
  const qint64 firstStart = processCpuNs();
  const auto subject = WallpaperSubject::find(picture);
  const qint64 firstTook = processCpuNs() - firstStart;
  ASSERT_TRUE(subject);
  EXPECT_EQ(subject->size(), picture.size());
  const QPoint centre(picture.width() / 2, picture.height() / 2);
  EXPECT_EQ(qAlpha(subject->pixel(centre)), 255);
  EXPECT_EQ(QColor(subject->pixel(centre)).rgb(), QColor(picture.pixel(centre)).rgb());
  EXPECT_EQ(qAlpha(subject->pixel(2, 2)), 0);
  // The same picture again: the kept answer, much faster than the search.
  const qint64 againStart = processCpuNs();
  const auto kept = WallpaperSubject::find(picture.copy());
  EXPECT_LT(processCpuNs() - againStart, firstTook / 2);
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, *subject);
  // Nothing to search in.
  EXPECT_FALSE(WallpaperSubject::find(QImage()));
  EXPECT_FALSE(WallpaperSubject::find(QImage(8, 8, QImage::Format_RGB32)));
}

// What the application calls: the same answers through the library.
TEST(WallpaperSubject, TheApplicationGetsTheLibrarysAnswers) {
  for (const char* name : {"apple.jpg", "gradient.png"}) {
    const QImage picture = photo(name);
    ASSERT_FALSE(picture.isNull()) << name;
    EXPECT_EQ(WallpaperSubjectLibrary::find(picture), WallpaperSubject::find(picture)) << name;
  }
}
