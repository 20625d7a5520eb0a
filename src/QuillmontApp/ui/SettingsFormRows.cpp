#include "QuillmontApp/ui/SettingsFormRows.hpp"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSlider>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "QuillmontApp/core/LocalizedText.hpp"
#include "QuillmontApp/ui/WheelNeedsFocus.hpp"
#include "VADCore/NumberText.hpp"

namespace qm {

QString uiText(const char* zh, const char* en) { return QString::fromStdString(localizedText(zh, en)); }

QString sliderValueText(double value, const QString& unit, int precision) {
  return QString::fromStdString(fixedTextForDisplay(value, precision)) + unit;
}

QWidget* addRowBlock(QVBoxLayout* layout, const char* name) {
  auto* block = new QWidget;
  block->setObjectName(QString::fromLatin1(name));
  auto* rows = new QVBoxLayout(block);
  rows->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(block);
  return block;
}

QVBoxLayout* rowsOf(QWidget* block) { return static_cast<QVBoxLayout*>(block->layout()); }

QLabel* captionRow(const QString& text, QWidget* parent) {
  auto* caption = new QLabel(text, parent);
  caption->setWordWrap(true);
  QFont font = caption->font();
  font.setPointSizeF(font.pointSizeF() * 0.85);
  caption->setFont(font);
  caption->setForegroundRole(QPalette::PlaceholderText);
  caption->setProperty("caption", true);
  return caption;
}

// --- SliderRow ---

SliderRow::SliderRow(const QString& label, const QString& unit, double minimum, double maximum, double step,
                     int precision, QWidget* parent)
    : QWidget(parent),
      unit_(unit),
      minimum_(minimum),
      step_(step),
      precision_(precision),
      title_(new QLabel(label, this)),
      value_(new QLabel(this)),
      slider_(new QSlider(Qt::Horizontal, this)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(2);
  auto* line = new QHBoxLayout;
  line->addWidget(title_);
  line->addStretch(1);
  QFont digits = value_->font();
  digits.setStyleHint(QFont::Monospace);
  digits.setFamily(QStringLiteral("monospace"));
  value_->setFont(digits);
  value_->setForegroundRole(QPalette::PlaceholderText);
  QPalette greyed = value_->palette();  // a disabled row greys its value text too
  greyed.setColor(QPalette::Disabled, QPalette::PlaceholderText, greyed.color(QPalette::Disabled, QPalette::WindowText));
  value_->setPalette(greyed);
  line->addWidget(value_);
  column->addLayout(line);

  slider_->setRange(0, static_cast<int>(std::lround((maximum - minimum) / step)));
  slider_->setSingleStep(1);
  slider_->setPageStep(1);
  WheelNeedsFocus::apply(slider_);
  column->addWidget(slider_);
  connect(slider_, &QSlider::valueChanged, this, [this](int position) {
    const double value = valueAt(position);
    value_->setText(sliderValueText(value, unit_, precision_));
    emit valueEdited(value);
  });
}

// Rounded to ten decimals, so that a step of 0.05 gives 0.15 and not 0.15000000000000002.
double SliderRow::valueAt(int position) const {
  return std::round((minimum_ + position * step_) * 1e10) / 1e10;
}

void SliderRow::showValue(double value) {
  const QSignalBlocker blocker(slider_);
  value_->setText(sliderValueText(value, unit_, precision_));
  if (std::isfinite(value)) {
    const double position = std::round((value - minimum_) / step_);
    slider_->setValue(static_cast<int>(std::clamp(position, 0.0, static_cast<double>(slider_->maximum()))));
  }
}

// --- NumberFieldRow ---

NumberFieldRow::NumberFieldRow(const QString& label, Kind kind, int decimals, Bound bound, QWidget* parent)
    : QWidget(parent),
      kind_(kind),
      decimals_(decimals),
      bound_(std::move(bound)),
      title_(new QLabel(label, this)),
      field_(new QLineEdit(this)) {
  auto* line = new QHBoxLayout(this);
  line->setContentsMargins(0, 0, 0, 0);
  line->addWidget(title_);
  line->addStretch(1);
  field_->setAlignment(Qt::AlignRight);
  field_->setFixedWidth(field_->fontMetrics().horizontalAdvance(QStringLiteral("0000000.00")) + 16);
  line->addWidget(field_);
  title_->setBuddy(field_);
  connect(field_, &QLineEdit::editingFinished, this, &NumberFieldRow::commit);
}

QString NumberFieldRow::textFor(double value) const {
  if (kind_ == Kind::integer) return QString::fromStdString(fixedTextForDisplay(value, 0));
  return QString::fromStdString(fixedTextForDisplay(value, decimals_));
}

void NumberFieldRow::showValue(double value) {
  shown_ = value;
  if (field_->hasFocus() && field_->isModified()) return;  // the user's entry is not yet read
  const QSignalBlocker blocker(field_);
  field_->setText(textFor(value));
  field_->setModified(false);
}

std::optional<double> NumberFieldRow::parse(const QString& text, Kind kind) {
  const std::string s = text.trimmed().toStdString();
  if (s.empty()) return std::nullopt;
  const char* first = s.data();
  const char* last = s.data() + s.size();
  if (*first == '+') ++first;
  if (kind == Kind::integer) {
    long long whole = 0;
    const auto [end, error] = std::from_chars(first, last, whole);
    if (error != std::errc() || end != last) return std::nullopt;
    return static_cast<double>(whole);
  }
  double real = 0;
  const auto [end, error] = std::from_chars(first, last, real, std::chars_format::fixed);
  if (error != std::errc() || end != last || !std::isfinite(real)) return std::nullopt;
  return real;
}

void NumberFieldRow::commit() {
  const bool edited = field_->isModified();
  const std::optional<double> entered = edited ? parse(field_->text(), kind_) : std::nullopt;
  if (entered) {
    const double value = bound_ ? bound_(*entered) : *entered;
    shown_ = value;
    field_->setModified(false);
    emit valueEdited(value);
  }
  const QSignalBlocker blocker(field_);
  field_->setText(textFor(shown_));
  field_->setModified(false);
}

// --- CollapsibleGroup ---

CollapsibleGroup::CollapsibleGroup(const QString& title, QWidget* parent)
    : QWidget(parent), button_(new QToolButton(this)), body_(new QWidget(this)), bodyLayout_(new QVBoxLayout(body_)) {
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(0, 0, 0, 0);
  column->setSpacing(4);
  button_->setText(title);
  button_->setCheckable(true);
  button_->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  button_->setAutoRaise(true);
  button_->setArrowType(Qt::RightArrow);
  column->addWidget(button_);
  bodyLayout_->setContentsMargins(16, 0, 0, 4);
  column->addWidget(body_);
  body_->setVisible(false);
  connect(button_, &QToolButton::toggled, this, [this](bool expanded) {
    button_->setArrowType(expanded ? Qt::DownArrow : Qt::RightArrow);
    body_->setVisible(expanded);
  });
}

bool CollapsibleGroup::isExpanded() const { return button_->isChecked(); }

void CollapsibleGroup::setExpanded(bool expanded) { button_->setChecked(expanded); }

}  // namespace qm
