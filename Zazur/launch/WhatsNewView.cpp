/*
 * Lays out release notes as a title, a scrolling list of entry blocks and a footer button. The
 * constructor builds all of it once from the entries it takes over, and nothing here rebuilds it
 * later. A click on the button and the Return or Enter key both end in the caller's callback.
 */
#include "Zazur/launch/WhatsNewView.h"

#include "Zazur/launch/LaunchText.h"
#include "Zazur/launch/SymbolLabel.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

namespace zazur {

using namespace LaunchText;

QString WhatsNewView::heading(const ChangelogEntry& entry) { return QStringLiteral("Versão ") + entry.version; }

namespace {

// One note: the bullet symbol in the tint colour beside the wrapping text,
// aligned on the first line.
QWidget* note(const QString& s) {
  auto* row = new QWidget;
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  // The tint is read from the palette once, so a later palette change does not recolour bullets
  // already built.
  auto* icon = new SymbolLabel(QStringLiteral("sparkle"), bodySize,
                               QApplication::palette().color(QPalette::Highlight));
  layout->addWidget(icon, 0, Qt::AlignTop);
  layout->addWidget(text(s, body(), QColor(), true), 1);
  return row;
}

QWidget* block(const ChangelogEntry& entry) {
  auto* box = new QWidget;
  auto* layout = new QVBoxLayout(box);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(8);
  auto* head = new QHBoxLayout;
  head->addWidget(text(WhatsNewView::heading(entry), headline()), 0, Qt::AlignBaseline);
  // The stretch takes up the spare width and so pushes the date to the right edge.
  head->addStretch(1);
  head->addWidget(text(entry.date, caption(), secondaryColor()), 0, Qt::AlignBaseline);
  layout->addLayout(head);
  for (const QString& item : entry.items) layout->addWidget(note(item));
  return box;
}

}  // namespace

WhatsNewView::WhatsNewView(std::vector<ChangelogEntry> entries, std::function<void()> onContinue, QWidget* parent)
    : QWidget(parent), entries_(std::move(entries)) {
  setFixedSize(fixedSize);
  auto* root = new QVBoxLayout(this);
  root->setContentsMargins(0, 0, 0, 0);
  root->setSpacing(0);

  auto* title = text(QStringLiteral("Novidades do Zazur"), title2());
  title->setAlignment(Qt::AlignHCenter);
  title->setContentsMargins(0, 24, 0, 12);
  root->addWidget(title);

  auto* list = new QWidget;
  auto* listLayout = new QVBoxLayout(list);
  listLayout->setContentsMargins(32, 0, 32, 16);
  listLayout->setSpacing(20);
  // Reads the member, not the parameter: the initialiser list has already moved the entries out of
  // the latter.
  for (const auto& entry : entries_) listLayout->addWidget(block(entry));
  listLayout->addStretch(1);
  scroll_ = new QScrollArea;
  scroll_->setWidget(list);
  // The list follows the viewport's width, so long notes wrap instead of running past the edge,
  // and the horizontal bar can stay off.
  scroll_->setWidgetResizable(true);
  scroll_->setFrameShape(QFrame::NoFrame);
  scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  root->addWidget(scroll_, 1);
  root->addWidget(divider());

  auto* row = new QWidget;
  auto* rowLayout = new QHBoxLayout(row);
  rowLayout->setContentsMargins(16, 16, 16, 16);
  rowLayout->addStretch(1);
  continue_ = new QPushButton(QStringLiteral("Continuar"));
  continue_->setDefault(true);
  rowLayout->addWidget(continue_);
  root->addWidget(row);
  connect(continue_, &QPushButton::clicked, this, [onContinue = std::move(onContinue)] {
    // An empty callback is allowed: the click then does nothing.
    if (onContinue) onContinue();
  });
}

void WhatsNewView::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    // Goes through the button's own click, so keyboard and mouse share one path to the callback.
    continue_->click();
    return;
  }
  QWidget::keyPressEvent(event);
}

}  // namespace zazur
