#pragma once
// Gathers what the notch views draw from the notch view model and the
// settings. The weather and AI usage readings belong to their features,
// which plug in how to read their values for the collapsed pill.

#include "Zazur/notch/NotchFeeds.h"
#include "Zazur/notch/NotchViewState.h"

namespace zazur {

class NotchViewModel;

struct NotchViewReadings {
  std::function<std::optional<NotchWeather>(const WeatherSnapshot&)> weather;
  std::function<std::optional<NotchAIHeadline>()> aiHeadline;
  ArtworkColor artworkColor;
};

NotchViewState makeNotchViewState(const NotchViewModel& model, const NotchViewReadings& readings, bool reduceMotion);

// The actions of the notch views, carried out on the model.
NotchActions makeNotchActions(NotchViewModel& model);

}  // namespace zazur
