#pragma once
// The release notes window's content: a heading, the entries in a scroll
// area, and "Continuar". Fixed at 480 x 420.

#include "core/shell/Changelog.h"

#include <QWidget>

#include <functional>

class QPushButton;
class QScrollArea;

namespace zazur {

class WhatsNewView : public QWidget {
 public:
  static constexpr QSize fixedSize{480, 420};
  // "Versão 1.4".
  static QString heading(const ChangelogEntry& entry);

  WhatsNewView(std::vector<ChangelogEntry> entries, std::function<void()> onContinue, QWidget* parent = nullptr);

  const std::vector<ChangelogEntry>& entries() const { return entries_; }
  QPushButton* continueButton() const { return continue_; }
  QScrollArea* scrollArea() const { return scroll_; }

 protected:
  // Return and Enter press the default button from anywhere in the window.
  void keyPressEvent(QKeyEvent* event) override;

 private:
  std::vector<ChangelogEntry> entries_;
  QPushButton* continue_ = nullptr;
  QScrollArea* scroll_ = nullptr;
};

}  // namespace zazur
