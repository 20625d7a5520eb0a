#pragma once
// One job of the export queue: its state mark, the clip and output format, the range, mode and
// eye size, the progress of a running or done job (a running job's phrase on one line, a done
// job's whole text, which may tell more than "Done", in as many lines as it takes), the whole
// error of a failed one (in as many lines as it takes at the row's width), and the delete
// button (greyed while the job runs).

#include <QWidget>

#include "QuillmontApp/core/QueueItem.hpp"

class QLabel;
class QProgressBar;
class QToolButton;

namespace qm {

class ElidedLabel;
class QueueStatusIcon;
class WrappedLabel;

class QueueRowView : public QWidget {
  Q_OBJECT
 public:
  explicit QueueRowView(const QueueItem& item, QWidget* parent = nullptr);

  void showItem(const QueueItem& item);

  // "CAM_0001.vad  ·  Stabilized SBS ERP"
  static QString titleText(const QueueItem& item);
  // "0:12.5 → 0:20.0  ·  Smooth Follow  ·  4096px/eye" (in Chinese "平滑跟随" and "px/眼")
  static QString detailText(const QueueItem& item);
  // The whole percent of the progress, halves away from zero: "38%".
  static QString percentText(double progress);

  QueueStatusIcon* statusIcon() const { return icon_; }
  QToolButton* deleteButton() const { return delete_; }

 signals:
  void deleteClicked();

 private:
  QueueStatusIcon* icon_;
  ElidedLabel* title_;
  QLabel* detail_;
  QWidget* progressLine_;
  QProgressBar* bar_;
  QLabel* percent_;
  ElidedLabel* message_;
  WrappedLabel* outcome_;
  WrappedLabel* failure_;
  QToolButton* delete_;
};

}  // namespace qm
