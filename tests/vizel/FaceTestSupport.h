#pragma once
// Shared by the face-module tests: the installed models, photos from Debian's
// OpenCV documentation package, and small synthetic faces.

#include "VizelFaceID/recognition/FaceDetection.h"
#include "VizelFaceID/recognition/FaceModels.h"

#include <QFileInfo>
#include <QString>

#include <opencv2/imgproc.hpp>

#include <gtest/gtest.h>

namespace vizel::test {

inline QString opencvDocPhoto(const QString& relative) {
  return QStringLiteral("/usr/share/doc/opencv-doc/") + relative;
}

// A photo from the opencv-doc package (installed by scripts/common.sh), or an
// empty matrix when the package is missing.
inline cv::Mat photo(const QString& relative) { return FaceImage::read(opencvDocPhoto(relative)); }

// One of the four faces in the top row of the Yale illumination figure, with
// a black margin so the detector sees the whole head.
inline cv::Mat yaleFace(int index) {
  const cv::Mat all = photo(QStringLiteral("opencv4/html/lbp_yale.jpg"));
  if (all.empty()) return {};
  const int w = all.cols / 4, h = all.rows / 2;
  cv::Mat out;
  cv::copyMakeBorder(all(cv::Rect(index * w, 0, w, h)), out, h / 2, h / 2, w / 2, w / 2, cv::BORDER_CONSTANT,
                     cv::Scalar::all(0));
  return out;
}

inline bool modelsInstalled() {
  for (auto m : {FaceModel::detect, FaceModel::landmark, FaceModel::feature})
    if (!QFileInfo::exists(FaceModels::directoryFor(m) + QLatin1Char('/') + FaceModels::fileName(m))) return false;
  return true;
}

}  // namespace vizel::test

#define REQUIRE_FACE_MODELS() \
  ASSERT_TRUE(vizel::test::modelsInstalled()) << "face models missing: run scripts/fetch-face-models"
#define REQUIRE_PHOTO(mat)                                                              \
  if ((mat).empty()) GTEST_SKIP() << "opencv-doc photos are not installed (apt-get install opencv-doc)"
