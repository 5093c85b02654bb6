#pragma once
// The AI usage page of the open notch: one card per visible account (its
// gauge, name, account or plan, status and its first windows with their
// bars, values and renewal), the refresh state in the header, and, while no
// account of an enabled tool is found, a short Portuguese note on what to
// do. AIUsagePageContent holds every decision; the view only draws it.

#include "Zazur/aiusage/AIUsageGaugeRing.h"
#include "core/aiusage/AIProviderSnapshot.h"

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QPointer>
#include <QWidget>

class QPainter;
class QTimer;

#include <optional>
#include <set>
#include <vector>

namespace zazur {

struct NotchPageFactory;
struct NotchAIHeadline;
class NotchViewModel;
class AIUsagePresentationStore;

struct AIUsagePageRow {
  QString title;
  std::optional<double> fraction;  // as displayed (used or remaining)
  QString value;                   // the short value
  std::optional<QString> reset;    // "Renova em …"
  QColor color = Qt::white;        // by the used share's band
  bool operator==(const AIUsagePageRow&) const = default;
};

struct AIUsagePageCard {
  QString id;
  AIProviderKind kind = AIProviderKind::claude;
  QString title;                // display name, with a tag when a tool has several accounts
  QString subtitle;             // the account label, else the plan, else the source
  QString status;               // empty when the reading is current
  bool statusNeedsUser = false;  // sign in or allow access
  bool isStale = false;
  AIUsageGaugeRingStyle gauge;
  std::vector<AIUsagePageRow> rows;  // at most maxRows
  bool operator==(const AIUsagePageCard&) const = default;
};

struct AIUsagePageContent {
  static constexpr std::size_t maxRows = 2;
  QString header = QStringLiteral("Consumo de IA");
  QString updated;  // "Atualizado há 3 min" / "Atualizando…"
  bool isRefreshing = false;
  std::vector<AIUsagePageCard> cards;
  // Shown instead of the cards when there are none.
  QString emptyTitle;
  QString emptyMessage;
  bool isEmpty() const { return cards.empty(); }
  bool operator==(const AIUsagePageContent&) const = default;

  // `all` are the store's snapshots, `visible` the policy's visible ones.
  static AIUsagePageContent make(const std::vector<AIProviderSnapshot>& all,
                                 const std::vector<AIProviderSnapshot>& visible, bool isRefreshing,
                                 const std::optional<QDateTime>& lastUpdatedAt, AIUsageDisplayMode mode,
                                 const std::set<AIProviderKind>& enabledKinds, const QDateTime& now);
};

// The tint of a used share's band: green, orange, red; white at 70 % without
// a share.
QColor aiUsageBandTint(AIUsageBand band);

class AIUsagePageView : public QWidget {
 public:
  // Follows the view model (its AI snapshots, refreshing flag and settings)
  // and calls the store's actions: refresh-if-due when shown, refresh now
  // from the header's button.
  explicit AIUsagePageView(NotchViewModel& viewModel, QWidget* parent = nullptr);
  // A page that only draws what it is given (previews).
  explicit AIUsagePageView(QWidget* parent = nullptr);

  void setContent(const AIUsagePageContent& content);
  const AIUsagePageContent& content() const { return content_; }
  // Where the header's refresh button sits.
  QRectF refreshButtonRect() const;
  int scrollOffset() const { return offset_; }

 protected:
  void paintEvent(QPaintEvent*) override;
  void mouseReleaseEvent(QMouseEvent*) override;
  void wheelEvent(QWheelEvent*) override;
  void showEvent(QShowEvent*) override;

 private:
  void follow();
  AIUsagePresentationStore* store() const;
  double cardWidth() const;
  int maxOffset() const;

  static void paintCard(QPainter& p, const AIUsagePageCard& card, const QRectF& rect);

  QPointer<NotchViewModel> viewModel_;
  AIUsagePageContent content_;
  // The cards as drawn for cardsSize_ at cardsRatio_; null ones are stale.
  std::vector<QImage> cards_;
  QSizeF cardsSize_;
  qreal cardsRatio_ = 0;
  int offset_ = 0;
  double spin_ = 0;
  QTimer* spinner_ = nullptr;
};

// Puts the AI usage page into the notch's page factory.
void addAIUsagePage(NotchPageFactory& pages, NotchViewModel& viewModel);
// The collapsed pill's AI headline: the view model's idle headline snapshot
// with its gauge fraction, short and spoken values in the display mode.
std::optional<NotchAIHeadline> aiUsageHeadline(const NotchViewModel& viewModel);

}  // namespace zazur
