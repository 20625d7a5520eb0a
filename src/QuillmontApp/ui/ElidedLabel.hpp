#pragma once
// A one-line text that shortens itself with "…" to the width it is given instead of asking
// for the width of the whole text; the full text is its tool tip.

#include <QLabel>

namespace qm {

class ElidedLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ElidedLabel(QWidget* parent = nullptr);

  void setFullText(const QString& text);
  QString fullText() const { return fullText_; }

  QSize minimumSizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  void elide();
  QString fullText_;
};

}  // namespace qm
