#pragma once
// The named scenes of zazur-snapshot. A scene builds one view in a state
// described by key=value options; the tool renders it to a PNG.
//
// To add scenes, put a file under scenes/ with:
//
//   static const zazur::snapshot::SceneRegistration myScene{
//       "tray.page", "The tray page with three files",
//       {"count=3 (number of files)"},
//       [](zazur::snapshot::SceneContext& ctx) -> std::unique_ptr<QWidget> { ... }};

#include "core/shell/Clock.h"

#include <QColor>
#include <QMap>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QWidget>

class QPainter;

#include <functional>
#include <memory>
#include <vector>

namespace zazur::snapshot {

class SceneOptions {
 public:
  SceneOptions() = default;
  explicit SceneOptions(QMap<QString, QString> values) : values_(std::move(values)) {}

  QString string(const QString& key, const QString& fallback = {}) const;
  double number(const QString& key, double fallback) const;
  bool flag(const QString& key, bool fallback = false) const;
  bool has(const QString& key) const { return values_.contains(key); }
  // "200x32" → QSizeF(200, 32).
  QSizeF size(const QString& key, QSizeF fallback) const;
  const QMap<QString, QString>& values() const { return values_; }

 private:
  QMap<QString, QString> values_;
};

// What a scene builds with: its options and a clock that only moves when
// the scene (or the "t" option, seconds after the last state change) says.
struct SceneContext {
  SceneOptions options;
  ManualClock clock;
  // Backdrop behind the view: "wallpaper" (default), "black", "menubar" or "none".
  QString backdrop = QStringLiteral("wallpaper");
};

struct Scene {
  QString name;
  QString description;
  QStringList optionHelp;
  std::function<std::unique_ptr<QWidget>(SceneContext&)> make;
};

class SceneRegistry {
 public:
  static SceneRegistry& shared();
  void add(Scene scene);
  const Scene* find(const QString& name) const;
  std::vector<const Scene*> all() const;

 private:
  std::vector<Scene> scenes_;
};

// A scene that is one painting of a fixed size (for artwork and sheets).
std::unique_ptr<QWidget> paintedScene(QSize size, std::function<void(QPainter&)> paint);

struct SceneRegistration {
  SceneRegistration(const char* name, const char* description, QStringList optionHelp,
                    std::function<std::unique_ptr<QWidget>(SceneContext&)> make);
};

}  // namespace zazur::snapshot
