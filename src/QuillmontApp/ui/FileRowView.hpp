#pragma once
// One clip of the clip list: its file name with the "Drone" badge once probing found drone
// telemetry, the duration and per-eye size line, and the delete button.

#include <QWidget>

#include "QuillmontApp/model/SourceFile.hpp"

class QLabel;
class QToolButton;

namespace qm {

class ElidedLabel;

class FileRowView : public QWidget {
  Q_OBJECT
 public:
  explicit FileRowView(const SourceFile& file, QWidget* parent = nullptr);

  void showFile(const SourceFile& file);
  // "0:12.5 · 4096x4096/eye" ("/眼" in Chinese).
  static QString detailText(const SourceFile& file);

  QToolButton* deleteButton() const { return delete_; }

 signals:
  void deleteClicked();

 private:
  ElidedLabel* name_;
  QLabel* badge_;
  QLabel* detail_;
  QToolButton* delete_;
};

}  // namespace qm
