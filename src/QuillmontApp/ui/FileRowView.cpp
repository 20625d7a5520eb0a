#include "QuillmontApp/ui/FileRowView.hpp"

#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuillmontApp/core/TimeString.hpp"
#include "QuillmontApp/ui/ElidedLabel.hpp"
#include "QuillmontApp/ui/SettingsFormRows.hpp"
#include "QuillmontApp/ui/ViewStyle.hpp"

namespace qm {

FileRowView::FileRowView(const SourceFile& file, QWidget* parent)
    : QWidget(parent), name_(new ElidedLabel), badge_(new QLabel), detail_(new QLabel), delete_(new QToolButton) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 2, 4, 2);
  auto* texts = new QVBoxLayout;
  texts->setSpacing(1);
  auto* nameLine = new QHBoxLayout;
  nameLine->setSpacing(4);
  name_->setObjectName(QStringLiteral("fileName"));
  nameLine->addWidget(name_, 1);

  badge_->setObjectName(QStringLiteral("droneBadge"));
  badge_->setText(uiText("无人机", "Drone"));
  QFont badgeFont = ViewStyle::captionFont(badge_->font(), true);
  badgeFont.setBold(true);
  badge_->setFont(badgeFont);
  const int radius = (badge_->fontMetrics().height() + 2) / 2;
  badge_->setStyleSheet(QStringLiteral("QLabel { color: white; background: rgba(255, 165, 0, 217); "
                                       "padding: 1px 5px; border-radius: %1px; }")
                            .arg(radius));
  nameLine->addWidget(badge_);
  texts->addLayout(nameLine);

  detail_->setObjectName(QStringLiteral("fileDetail"));
  detail_->setFont(ViewStyle::captionFont(detail_->font()));
  ViewStyle::makeSecondary(detail_);
  texts->addWidget(detail_);
  row->addLayout(texts, 1);

  delete_->setObjectName(QStringLiteral("deleteFile"));
  delete_->setIcon(ViewStyle::icon(this, "user-trash", QStyle::SP_TrashIcon));
  delete_->setToolTip(uiText("移除", "Remove"));
  delete_->setAutoRaise(true);
  connect(delete_, &QToolButton::clicked, this, &FileRowView::deleteClicked);
  row->addWidget(delete_);
  showFile(file);
}

void FileRowView::showFile(const SourceFile& file) {
  name_->setFullText(QFileInfo(file.inputPath).fileName());
  badge_->setVisible(file.isDrone == true);
  detail_->setText(detailText(file));
}

QString FileRowView::detailText(const SourceFile& file) {
  return QString::fromStdString(timeString(file.durationSeconds)) + QStringLiteral(" \u00b7 ") +
         file.resolutionLabel() + uiText("/眼", "/eye");
}

}  // namespace qm
