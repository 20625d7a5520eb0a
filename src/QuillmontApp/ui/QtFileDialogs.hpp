#pragma once
// The open and save panels on QFileDialog. The save panel is Qt's own, which shows the
// message in full inside the panel.

#include <QPointer>
#include <QWidget>

#include "QuillmontApp/model/FileDialogs.hpp"

namespace qm {

class QtFileDialogs final : public FileDialogs {
 public:
  void setParent(QWidget* parent) { parent_ = parent; }

  std::vector<std::filesystem::path> chooseFilesToOpen(const std::vector<std::string>& extensions) override;
  std::filesystem::path chooseSaveLocation(const std::string& proposedName, const std::string& message,
                                           const std::string& extension) override;

 private:
  QPointer<QWidget> parent_;
};

}  // namespace qm
