#pragma once
// The export queue at the bottom of the window's right pane: the "Export Queue (n)" header with
// "Clear Finished" and the run button, one row per job in the model's order (as wide as the list
// and as tall as its texts are at that width), and the model's status line (selectable, two
// lines at most).
//
// "Clear Finished" and the delete buttons of jobs that do not run stay usable during a run:
// the model runs jobs by id, so removing one never makes the run skip another.

#include <QWidget>

#include "QuillmontApp/model/AppModel.hpp"

class QLabel;
class QListWidget;
class QListWidgetItem;
class QPushButton;

namespace qm {

class QueueRowView;

class QueueView : public QWidget {
  Q_OBJECT
 public:
  explicit QueueView(AppModel& model, QWidget* parent = nullptr);

  QListWidget* list() const { return list_; }
  // The row of job `id`, or null.
  QueueRowView* row(const std::string& id) const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuildRows();
  void fitRow(QListWidgetItem* entry) const;
  void showItem(const QString& id);
  void showHeader();

  AppModel& model_;
  QLabel* title_;
  QPushButton* clearFinished_;
  QPushButton* run_;
  QListWidget* list_;
  QLabel* status_;
};

}  // namespace qm
