#include "QuillmontApp/ui/RootView.hpp"

#include <QFrame>
#include <QVBoxLayout>

#include "QuillmontApp/ui/FileListView.hpp"
#include "QuillmontApp/ui/PreviewView.hpp"
#include "QuillmontApp/ui/QueueView.hpp"
#include "QuillmontApp/ui/SettingsForm.hpp"

namespace qm {

RootView::RootView(AppModel& model, QWidget* parent)
    : QSplitter(Qt::Horizontal, parent),
      left_(new QWidget),
      right_(new QWidget),
      fileList_(new FileListView(model)),
      settings_(new SettingsForm(model)),
      preview_(new PreviewView(model)),
      queue_(new QueueView(model)) {
  setObjectName(QStringLiteral("rootView"));
  setChildrenCollapsible(false);

  left_->setObjectName(QStringLiteral("leftPane"));
  left_->setMinimumWidth(kLeftMinimumWidth);
  left_->setMaximumWidth(kLeftMaximumWidth);
  auto* leftStack = new QVBoxLayout(left_);
  leftStack->setContentsMargins(0, 0, 0, 0);
  leftStack->setSpacing(8);
  leftStack->addWidget(fileList_, 1);
  leftStack->addWidget(settings_, 2);

  right_->setObjectName(QStringLiteral("rightPane"));
  right_->setMinimumWidth(kRightMinimumWidth);
  auto* rightStack = new QVBoxLayout(right_);
  rightStack->setContentsMargins(12, 12, 12, 12);
  rightStack->setSpacing(12);
  rightStack->addWidget(preview_, 3);
  auto* divider = new QFrame;
  divider->setFrameShape(QFrame::HLine);
  divider->setFrameShadow(QFrame::Sunken);
  rightStack->addWidget(divider);
  rightStack->addWidget(queue_, 2);

  addWidget(left_);
  addWidget(right_);
  setStretchFactor(0, 0);
  setStretchFactor(1, 1);
}

// The left pane starts at its ideal width, the right pane takes the rest.
void RootView::showEvent(QShowEvent* event) {
  QSplitter::showEvent(event);
  if (placed_) return;
  placed_ = true;
  setSizes({kLeftIdealWidth, std::max(kRightMinimumWidth, width() - kLeftIdealWidth - handleWidth())});
}

}  // namespace qm
