#pragma once
// The weather page of the expanded notch: the unavailable state, or the
// current weather as a widget, a detailed row with the coming hours, or a
// centred block with today's range (see WeatherPageLayout).

#include "Zazur/weather/WeatherPageLayout.h"

#include <QWidget>

#include <memory>

namespace zazur {

struct NotchPageFactory;
class NotchViewModel;

class WeatherPageView : public QWidget {
 public:
  explicit WeatherPageView(QWidget* parent = nullptr);

  void setWeather(std::shared_ptr<const WeatherSnapshot> weather, bool alternateLayout);
  const WeatherPageContent& content() const { return content_; }

 protected:
  void paintEvent(QPaintEvent*) override;

 private:
  void paintUnavailable(QPainter& p);
  void paintWidget(QPainter& p);
  void paintDetailed(QPainter& p);
  void paintCentred(QPainter& p);

  std::shared_ptr<const WeatherSnapshot> weather_;
  WeatherPageContent content_;
};

// Puts the weather page into the notch's page factory: it follows the view
// model's weather and the layout setting.
void addWeatherPage(NotchPageFactory& pages, NotchViewModel& viewModel);

}  // namespace zazur
