/*
 * Turns a pane identifier into the form model behind it and hands the caller sole ownership. The
 * settings view calls it as it builds a pane and passes the model on to that pane's form view.
 */
#include "Zazur/settings/PaneModels.h"
#include "Zazur/settings/SettingsView.h"

namespace zazur {

std::unique_ptr<PaneModel> makePaneModel(SettingsPane pane, const SettingsServices& services) {
  // Dereferenced before the switch, so the store must be set whichever pane is asked for.
  SettingsStore& settings = *services.settings;
  switch (pane) {
    case SettingsPane::general: return std::make_unique<GeneralPaneModel>(services);
    case SettingsPane::media: return std::make_unique<MediaPaneModel>(settings);
    case SettingsPane::equalizer: return std::make_unique<EqualizerPaneModel>(services);
    case SettingsPane::iPhone: return std::make_unique<CatchPaneModel>(services);
    case SettingsPane::sensory: return std::make_unique<SensoryPaneModel>(services);
    case SettingsPane::battery: return std::make_unique<BatteryPaneModel>(settings);
    case SettingsPane::focus: return std::make_unique<FocusPaneModel>(settings);
    case SettingsPane::weather: return std::make_unique<WeatherPaneModel>(settings);
    case SettingsPane::lockScreen: return std::make_unique<LockScreenPaneModel>(services);
    case SettingsPane::accessories: return std::make_unique<AccessoriesPaneModel>(settings);
    case SettingsPane::faceID: return std::make_unique<FaceIDPaneModel>(services);
    case SettingsPane::updates: return std::make_unique<UpdatesPaneModel>(services);
    // This pane hosts a foreign view and has no form model; SettingsView::makePane handles it
    // before calling here, so null is the answer.
    case SettingsPane::aiUsage: break;
  }
  return nullptr;
}

}  // namespace zazur
