#pragma once
// The nine head poses of a face enrolment, in capture order, and the pure
// head-angle rules of the capture: the pose bands, the over-turn directions
// and the head-turn indicator of the ring.
//
// Angles are the detector's yaw and pitch in radians; a positive yaw is a
// head turned to the user's left and a negative pitch a head tilted up.

#include <QString>

#include <array>
#include <optional>

namespace vizel {

enum class EnrollmentPose { center, left, topLeft, top, topRight, right, bottomRight, bottom, bottomLeft };

inline constexpr std::array<EnrollmentPose, 9> allEnrollmentPoses{
    EnrollmentPose::center,   EnrollmentPose::left,        EnrollmentPose::topLeft,
    EnrollmentPose::top,      EnrollmentPose::topRight,    EnrollmentPose::right,
    EnrollmentPose::bottomRight, EnrollmentPose::bottom,   EnrollmentPose::bottomLeft};

std::optional<EnrollmentPose> enrollmentPoseFromRaw(int raw);
inline int rawValue(EnrollmentPose pose) { return static_cast<int>(pose); }
QString storageKey(EnrollmentPose pose);
QString instruction(EnrollmentPose pose);
float toleranceScale(EnrollmentPose pose);

enum class ExcessiveTurn { left, topLeft, up, topRight, right, bottomRight, down, bottomLeft };
QString warning(ExcessiveTurn turn);

struct HeadTurn {
  double angle = 0;     // degrees clockwise from straight up, [0, 360)
  double progress = 0;  // 0…1
  bool operator==(const HeadTurn&) const = default;
};

// The capture's tunables.
struct EnrollmentTuning {
  int samplesPerPose = 2;
  int requiredMatchStreak = 3;
  double poseHoldDuration = 0.5;
  float qualityFloor = 0.2f;
  double initialCaptureDelay = 1.5;
  float yawInnerThreshold = 0.24f;
  float yawCenterTolerance = 0.18f;
  float yawOuterCap = 0.51f;
  float pitchInnerThreshold = 0.17f;
  float pitchCenterTolerance = 0.15f;
  float pitchOuterCap = 0.37f;
  double stallTimeout = 12;
  float stallWidenFactor = 1.25f;
  double headTurnDeadzone = 0.15;
};

std::optional<ExcessiveTurn> excessiveTurnDirection(float yaw, float pitch, const EnrollmentTuning& t = {});
// Whether yaw and pitch lie in the pose's bands; `stalled` widens them.
bool poseBandsMatch(EnrollmentPose pose, float yaw, float pitch, bool stalled, const EnrollmentTuning& t = {});
// The indicator for a pose other than the centre; none inside the dead zone.
std::optional<HeadTurn> headTurnFor(EnrollmentPose pose, float yaw, float pitch, const EnrollmentTuning& t = {});

}  // namespace vizel
