#pragma once
// The building blocks every part of the settings form shares: the write of one settings field,
// the slider row, the caption line, the number field and the collapsible group.
//
// Rows never write on their own: they signal a user's edit, and the form writes the field. A
// row shows a value through show(), which blocks its signals, so a refresh never writes back.

#include <QLabel>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

#include "QuillmontApp/core/StabSettings.hpp"
#include "QuillmontApp/model/AppModel.hpp"

class QLineEdit;
class QSlider;
class QToolButton;
class QVBoxLayout;

namespace qm {

// One user change: the live record is read, one field replaced and the record stored back.
template <typename T>
void writeSetting(AppModel& model, T StabSettings::*field, const T& value) {
  StabSettings updated = model.settings();
  updated.*field = value;
  model.setSettings(updated);
}

// A visible text in the user's language (localizedText).
QString uiText(const char* zh, const char* en);

// The value text of a slider row: the number with `precision` decimals directly followed by the
// unit (a unit that wants a space carries it itself). Never depends on the locale.
QString sliderValueText(double value, const QString& unit, int precision);

// A block of rows shown or removed together, added to `layout` and named `name`.
QWidget* addRowBlock(QVBoxLayout* layout, const char* name);
// The layout of such a block.
QVBoxLayout* rowsOf(QWidget* block);

// A caption line: the smaller font in the secondary text colour, wrapped to the form's width.
QLabel* captionRow(const QString& text, QWidget* parent = nullptr);

// Label, value text and, below them, a slider over [minimum, maximum] in steps of `step`.
// Each position the user moves the slider to is one valueEdited(minimum + k * step).
// The mouse wheel moves the slider only while it has the focus (WheelNeedsFocus).
class SliderRow : public QWidget {
  Q_OBJECT
 public:
  SliderRow(const QString& label, const QString& unit, double minimum, double maximum, double step, int precision,
            QWidget* parent = nullptr);

  // Shows `value` (the text exactly, the slider at the nearest position) without signalling.
  void showValue(double value);

  QLabel* titleLabel() const { return title_; }
  QLabel* valueLabel() const { return value_; }
  QSlider* slider() const { return slider_; }

 signals:
  void valueEdited(double value);

 private:
  double valueAt(int position) const;

  QString unit_;
  double minimum_;
  double step_;
  int precision_;
  QLabel* title_;
  QLabel* value_;
  QSlider* slider_;
};

// A titled text field holding a number. The entry is read when the user presses Return or
// leaves the field: text that is no number, or that the user did not change, restores the
// shown value; otherwise the number, passed through the row's bound, is signalled and shown.
class NumberFieldRow : public QWidget {
  Q_OBJECT
 public:
  enum class Kind { real, integer };
  using Bound = std::function<double(double)>;

  // `decimals` is the count of fraction digits a real field shows.
  NumberFieldRow(const QString& label, Kind kind, int decimals, Bound bound, QWidget* parent = nullptr);

  // Shows `value` unless the user is editing the field right now.
  void showValue(double value);

  QLabel* titleLabel() const { return title_; }
  QLineEdit* field() const { return field_; }

  // The number a field's entry stands for: a plain decimal with a point for a real field, a
  // whole number for an integer field; surrounding spaces are allowed. nullopt for anything else,
  // including values that are not finite.
  static std::optional<double> parse(const QString& text, Kind kind);

 signals:
  void valueEdited(double value);

 private:
  void commit();
  QString textFor(double value) const;

  Kind kind_;
  int decimals_;
  Bound bound_;
  double shown_ = 0;
  QLabel* title_;
  QLineEdit* field_;
};

// A titled block that starts collapsed; the title button opens and closes it.
class CollapsibleGroup : public QWidget {
  Q_OBJECT
 public:
  explicit CollapsibleGroup(const QString& title, QWidget* parent = nullptr);

  QVBoxLayout* bodyLayout() const { return bodyLayout_; }
  QToolButton* titleButton() const { return button_; }
  bool isExpanded() const;
  void setExpanded(bool expanded);

 private:
  QToolButton* button_;
  QWidget* body_;
  QVBoxLayout* bodyLayout_;
};

}  // namespace qm
