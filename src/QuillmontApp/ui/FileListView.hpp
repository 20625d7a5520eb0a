#pragma once
// The clip list at the top of the window's left pane: the "Files" header with its "Add"
// button, one row per clip of the model in the model's order, the model's selection as the
// current row, and dropping files onto the list.
//
// Whatever is dropped goes to the model, which keeps the clips it takes (local ".vad", ".mp4"
// and ".mov" files); the drop is always taken. While a drag hovers, the list has a 2-pixel
// border in the accent colour; while the list is empty, a hint lies over it.

#include <QWidget>

#include "QuillmontApp/model/AppModel.hpp"

class QLabel;
class QListWidget;
class QPushButton;

namespace qm {

class FileListView : public QWidget {
  Q_OBJECT
 public:
  explicit FileListView(AppModel& model, QWidget* parent = nullptr);

  QListWidget* list() const { return list_; }
  QLabel* hint() const { return hint_; }
  // The width of the drop border: 2 while a drag hovers, else 0.
  int dropBorderWidth() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void rebuildRows();
  void showFile(const QUuid& id);
  void showSelection();
  void setDropTargeted(bool targeted);
  void placeOverlays();

  AppModel& model_;
  QPushButton* add_;
  QListWidget* list_;
  QLabel* hint_;
  QWidget* dropBorder_;
  bool dropTargeted_ = false;
};

}  // namespace qm
