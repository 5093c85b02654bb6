/*
 * Defines the head poses of enrollment as bands of yaw and pitch, and judges a measured head angle
 * against them. poseBandsMatch takes a pose's bands from bandsOf, widens them by toleranceScale
 * and an optional stall factor, and tests each axis with inBand. excessiveTurnDirection uses the
 * same outer caps to report a turn that went too far, and headTurnFor expresses the current turn
 * as a direction and strength. The rest maps poses and turns to keys and Portuguese user texts.
 * Nothing is stored here; tuning and stall state come from the caller.
 */
#include "VizelFaceID/onboarding/EnrollmentPose.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vizel {

namespace {

enum class Band { centre, negative, positive };

// Yaw: positive is the user's left. Pitch: negative is up.
struct PoseBands {
  Band yaw;
  Band pitch;
};

// A straight pose such as left also requires the other axis to be centred, while a diagonal one
// requires both axes to leave the centre.
PoseBands bandsOf(EnrollmentPose pose) {
  switch (pose) {
    case EnrollmentPose::center: return {Band::centre, Band::centre};
    case EnrollmentPose::left: return {Band::positive, Band::centre};
    case EnrollmentPose::topLeft: return {Band::positive, Band::negative};
    case EnrollmentPose::top: return {Band::centre, Band::negative};
    case EnrollmentPose::topRight: return {Band::negative, Band::negative};
    case EnrollmentPose::right: return {Band::negative, Band::centre};
    case EnrollmentPose::bottomRight: return {Band::negative, Band::positive};
    case EnrollmentPose::bottom: return {Band::centre, Band::positive};
    case EnrollmentPose::bottomLeft: return {Band::positive, Band::positive};
  }
  return {Band::centre, Band::centre};
}

// A factor k above 1 widens the band towards easier poses: the centre limit is multiplied and the
// inner limit divided, so an inner limit of 0.3 with k = 1.5 starts at 0.2. The outer cap is not
// scaled. Limits themselves are outside the band.
bool inBand(Band band, float value, float inner, float centre, float cap, float k) {
  switch (band) {
    case Band::centre: return std::fabs(value) < centre * k;
    case Band::positive: return inner / k < value && value < cap;
    case Band::negative: return -cap < value && value < -inner / k;
  }
  return false;
}

}  // namespace

std::optional<EnrollmentPose> enrollmentPoseFromRaw(int raw) {
  // The cast does not check its input, so the range is tested first; the limit must follow the
  // number of poses.
  if (raw < 0 || raw > 8) return std::nullopt;
  return static_cast<EnrollmentPose>(raw);
}

// Separate from the displayed texts, so rewording an instruction leaves the keys unchanged.
QString storageKey(EnrollmentPose pose) {
  switch (pose) {
    case EnrollmentPose::center: return QStringLiteral("center");
    case EnrollmentPose::left: return QStringLiteral("left");
    case EnrollmentPose::topLeft: return QStringLiteral("top_left");
    case EnrollmentPose::top: return QStringLiteral("top");
    case EnrollmentPose::topRight: return QStringLiteral("top_right");
    case EnrollmentPose::right: return QStringLiteral("right");
    case EnrollmentPose::bottomRight: return QStringLiteral("bottom_right");
    case EnrollmentPose::bottom: return QStringLiteral("bottom");
    case EnrollmentPose::bottomLeft: return QStringLiteral("bottom_left");
  }
  return {};
}

QString instruction(EnrollmentPose pose) {
  switch (pose) {
    case EnrollmentPose::center: return QStringLiteral("Olhe direto para a câmera");
    case EnrollmentPose::left: return QStringLiteral("Vire a cabeça um pouco para a esquerda");
    case EnrollmentPose::topLeft: return QStringLiteral("Vire a cabeça para cima e para a esquerda");
    case EnrollmentPose::top: return QStringLiteral("Vire a cabeça um pouco para cima");
    case EnrollmentPose::topRight: return QStringLiteral("Vire a cabeça para cima e para a direita");
    case EnrollmentPose::right: return QStringLiteral("Vire a cabeça um pouco para a direita");
    case EnrollmentPose::bottomRight: return QStringLiteral("Vire a cabeça para baixo e para a direita");
    case EnrollmentPose::bottom: return QStringLiteral("Vire a cabeça um pouco para baixo");
    case EnrollmentPose::bottomLeft: return QStringLiteral("Vire a cabeça para baixo e para a esquerda");
  }
  return {};
}

// Downward poses get more room, the diagonal ones the most. The factor serves both poseBandsMatch
// and headTurnFor, so a change shifts acceptance and guidance together.
float toleranceScale(EnrollmentPose pose) {
  switch (pose) {
    case EnrollmentPose::bottomRight:
    case EnrollmentPose::bottomLeft: return 1.5f;
    case EnrollmentPose::bottom: return 1.2f;
    default: return 1.0f;
  }
}

QString warning(ExcessiveTurn turn) {
  switch (turn) {
    case ExcessiveTurn::left: return QStringLiteral("Virou demais para a esquerda");
    case ExcessiveTurn::topLeft: return QStringLiteral("Virou demais para cima e para a esquerda");
    case ExcessiveTurn::up: return QStringLiteral("Virou demais para cima");
    case ExcessiveTurn::topRight: return QStringLiteral("Virou demais para cima e para a direita");
    case ExcessiveTurn::right: return QStringLiteral("Virou demais para a direita");
    case ExcessiveTurn::bottomRight: return QStringLiteral("Virou demais para baixo e para a direita");
    case ExcessiveTurn::down: return QStringLiteral("Virou demais para baixo");
    case ExcessiveTurn::bottomLeft: return QStringLiteral("Virou demais para baixo e para a esquerda");
  }
  return {};
}

std::optional<ExcessiveTurn> excessiveTurnDirection(float yaw, float pitch, const EnrollmentTuning& t) {
  // Each axis is measured in units of its own cap, which makes yaw and pitch comparable. With caps
  // of 0.8 and 0.5, a yaw of 1.0 and a pitch of -0.2 give 1.25 and 0.4, so the answer is left. A
  // value exactly on the cap counts as excessive here and is outside the band in inBand, which
  // leaves no gap.
  const float a = std::fabs(yaw) / t.yawOuterCap;
  const float b = std::fabs(pitch) / t.pitchOuterCap;
  if (std::max(a, b) < 1) return std::nullopt;
  if (a >= 1 && b >= 1) {
    if (yaw > 0) return pitch < 0 ? ExcessiveTurn::topLeft : ExcessiveTurn::bottomLeft;
    return pitch < 0 ? ExcessiveTurn::topRight : ExcessiveTurn::bottomRight;
  }
  // Just one axis has reached its cap at this point, so the larger ratio identifies it.
  if (a >= b) return yaw > 0 ? ExcessiveTurn::left : ExcessiveTurn::right;
  return pitch < 0 ? ExcessiveTurn::up : ExcessiveTurn::down;
}

bool poseBandsMatch(EnrollmentPose pose, float yaw, float pitch, bool stalled, const EnrollmentTuning& t) {
  // The two factors multiply: a stalled bottomLeft is widened by 1.5 times the stall factor.
  const float k = (stalled ? t.stallWidenFactor : 1.0f) * toleranceScale(pose);
  const auto bands = bandsOf(pose);
  return inBand(bands.yaw, yaw, t.yawInnerThreshold, t.yawCenterTolerance, t.yawOuterCap, k) &&
         inBand(bands.pitch, pitch, t.pitchInnerThreshold, t.pitchCenterTolerance, t.pitchOuterCap, k);
}

// Describes where the head points now, not what is still missing; the pose matters only for its
// tolerance, and center has no direction to show.
std::optional<HeadTurn> headTurnFor(EnrollmentPose pose, float yaw, float pitch, const EnrollmentTuning& t) {
  if (pose == EnrollmentPose::center) return std::nullopt;
  const float s = toleranceScale(pose);
  // Dividing by a negative threshold flips the signs, so x is positive for up and y positive for
  // the user's right. A length of 1 means the scaled inner threshold is reached.
  const float x = pitch / (-t.pitchInnerThreshold / s);
  const float y = yaw / (-t.yawInnerThreshold / s);
  const double m = std::sqrt(double(x) * x + double(y) * y);
  if (!(m > t.headTurnDeadzone)) return std::nullopt;
  // With up as the x axis the angle runs clockwise: 0 up, 90 right, 180 down, 270 left. A pure
  // left turn comes out of atan2 as -90 and is shifted to 270.
  double angle = std::atan2(double(y), double(x)) * 180.0 / std::numbers::pi;
  if (angle < 0) angle += 360;
  return HeadTurn{angle, std::min(m, 1.0)};
}

}  // namespace vizel
