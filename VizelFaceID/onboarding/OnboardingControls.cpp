#include "VizelFaceID/onboarding/OnboardingControls.h"

#include "VizelFaceID/onboarding/VizelTheme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QTimer>
#include <QVBoxLayout>

namespace vizel {

namespace {
QString css(const QColor& c) { return c.name(QColor::HexRgb); }
}  // namespace

PillButton::PillButton(const QString& title, Style style, int width, bool isDefault, std::function<void()> action,
                       QWidget* parent)
    : QPushButton(title, parent) {
  setFixedSize(width, 36);
  setFont(VizelTheme::Font::button());
  setDefault(isDefault);
  setAutoDefault(isDefault);
  setCursor(Qt::PointingHandCursor);
  const QColor bg = style == Style::primary ? VizelTheme::accent() : VizelTheme::surface();
  setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 18px; }"
                               "QPushButton:disabled { background: %3; color: %4; }")
                    .arg(css(bg), css(VizelTheme::textPrimary()), css(VizelTheme::surface()),
                         css(VizelTheme::textSecondary())));
  connect(this, &QPushButton::clicked, this, [action = std::move(action)] {
    if (action) action();
  });
}

PermissionRow::PermissionRow(const QString& title, const QString& detail, bool granted, std::function<void()> grant,
                             QWidget* parent)
    : QWidget(parent) {
  setAttribute(Qt::WA_StyledBackground);
  setObjectName(QStringLiteral("permissionRow"));
  setStyleSheet(QStringLiteral("#permissionRow { background: %1; border-radius: 24px; }").arg(css(VizelTheme::surface())));
  setFixedHeight(48);
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(16, 6, 8, 6);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(0);
  auto* t = new QLabel(title);
  t->setFont(VizelTheme::Font::rowTitle());
  t->setStyleSheet(QStringLiteral("color: %1;").arg(css(VizelTheme::textPrimary())));
  auto* d = new QLabel(detail);
  d->setFont(VizelTheme::Font::rowDetail());
  d->setStyleSheet(QStringLiteral("color: %1;").arg(css(VizelTheme::textDetail())));
  texts->addWidget(t);
  texts->addWidget(d);
  row->addLayout(texts, 1);
  if (granted) {
    auto* ok = new QLabel(QStringLiteral("Permitido"));
    ok->setFont(VizelTheme::Font::grantLabel());
    ok->setStyleSheet(QStringLiteral("color: %1;").arg(css(VizelTheme::statusGranted())));
    row->addWidget(ok);
  } else {
    auto* b = new QPushButton(QStringLiteral("Permitir"));
    b->setFont(VizelTheme::Font::grantLabel());
    b->setFixedSize(84, 30);
    b->setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 15px; }")
                         .arg(css(VizelTheme::surfaceRaised()), css(VizelTheme::textPrimary())));
    connect(b, &QPushButton::clicked, this, [grant = std::move(grant)] {
      if (grant) grant();
    });
    row->addWidget(b);
  }
}

CameraSelectionPill::CameraSelectionPill(const QString& label, const std::vector<CameraDevice>& devices,
                                         std::function<void(std::optional<QString>)> onSelect, QWidget* parent)
    : QPushButton(label + QStringLiteral("  ▾"), parent) {
  setFixedHeight(36);
  setFont(VizelTheme::Font::passwordCaption());
  setStyleSheet(QStringLiteral("QPushButton { background: %1; color: %2; border: none; border-radius: 18px;"
                               " text-align: left; padding-left: 16px; }")
                    .arg(css(VizelTheme::surface()), css(VizelTheme::textPrimary())));
  auto* menu = new QMenu(this);
  auto select = std::make_shared<std::function<void(std::optional<QString>)>>(std::move(onSelect));
  menu->addAction(QStringLiteral("Padrão do sistema"), this, [select] { (*select)(std::nullopt); });
  for (const auto& d : devices) menu->addAction(d.name, this, [select, id = d.id] { (*select)(id); });
  setMenu(menu);
}

PillTextField::PillTextField(const QString& placeholder, bool secure, bool autofocus, std::function<void()> onSubmit,
                             QWidget* parent)
    : QLineEdit(parent) {
  setPlaceholderText(placeholder);
  setFixedHeight(36);
  setFont(VizelTheme::Font::passwordPlaceholder());
  if (secure) setEchoMode(QLineEdit::Password);
  setStyleSheet(QStringLiteral("QLineEdit { background: %1; color: %2; border: none; border-radius: 18px;"
                               " padding-left: 16px; padding-right: 16px; }")
                    .arg(css(VizelTheme::surface()), css(VizelTheme::textPrimary())));
  QPalette pal = palette();
  pal.setColor(QPalette::PlaceholderText, VizelTheme::textSecondary());
  setPalette(pal);
  connect(this, &QLineEdit::returnPressed, this, [onSubmit = std::move(onSubmit)] {
    if (onSubmit) onSubmit();
  });
  if (autofocus) QTimer::singleShot(0, this, [this] { setFocus(Qt::OtherFocusReason); });
}

}  // namespace vizel
