#pragma once
// The settings window as the status menu opens it, over a fixture's
// services, with the view it shows.

#include "Zazur/settings/SettingsView.h"
#include "Zazur/shell/StatusItemController.h"
#include "app/settings/SettingsFixture.h"
#include "platform/StatusBar.h"

namespace zazur::test {

struct OpenSettingsWindow {
  explicit OpenSettingsWindow(SettingsFixture& f)
      : controller(f.settings, *f.accessibility, nullptr, {bar, workspace, [] {}, {}}) {
    controller.makeSettingsView = [this, &f]() -> QWidget* {
      view = new SettingsView(f.services(), controller.settingsNavigation());
      return view;
    };
    controller.showSettings();
  }

  platform::SimulatedStatusBar bar;
  platform::SimulatedWorkspace workspace;
  StatusItemController controller;
  SettingsView* view = nullptr;
};

}  // namespace zazur::test
