#pragma once
// The window's content: a split the user can drag between the left pane (clip list above the
// settings form, no padding) and the right pane (player, a divider line and the export queue,
// padded by 12 pixels). The left pane stays between 420 and 620 pixels wide and starts at 480;
// the right pane is at least 620 wide and takes the rest.

#include <QSplitter>

#include "QuillmontApp/model/AppModel.hpp"

namespace qm {

class FileListView;
class PreviewView;
class QueueView;
class SettingsForm;

class RootView : public QSplitter {
  Q_OBJECT
 public:
  static constexpr int kLeftMinimumWidth = 420;
  static constexpr int kLeftIdealWidth = 480;
  static constexpr int kLeftMaximumWidth = 620;
  static constexpr int kRightMinimumWidth = 620;

  explicit RootView(AppModel& model, QWidget* parent = nullptr);

  QWidget* leftPane() const { return left_; }
  QWidget* rightPane() const { return right_; }
  FileListView* fileList() const { return fileList_; }
  SettingsForm* settingsForm() const { return settings_; }
  PreviewView* preview() const { return preview_; }
  QueueView* queue() const { return queue_; }

 protected:
  void showEvent(QShowEvent* event) override;

 private:
  QWidget* left_;
  QWidget* right_;
  FileListView* fileList_;
  SettingsForm* settings_;
  PreviewView* preview_;
  QueueView* queue_;
  bool placed_ = false;
};

}  // namespace qm
