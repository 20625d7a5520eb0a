#include "QuillmontApp/ui/QueueRowView.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "QuillmontApp/core/OutputMode.hpp"
#include "QuillmontApp/core/QueueProgress.hpp"
#include "QuillmontApp/core/TimeString.hpp"
#include "QuillmontApp/ui/ElidedLabel.hpp"
#include "QuillmontApp/ui/QueueStatusIcon.hpp"
#include "QuillmontApp/ui/SettingsFormRows.hpp"
#include "QuillmontApp/ui/ViewStyle.hpp"
#include "QuillmontApp/ui/WrappedLabel.hpp"

namespace qm {
namespace {

constexpr int kBarMaximumWidth = 220;
const QString kSeparator = QStringLiteral("  \u00b7  ");

QString modeName(StabilizationMode mode) {
  switch (mode) {
    case StabilizationMode::follow:
      return uiText("平滑跟随", "Smooth Follow");
    case StabilizationMode::lock:
      return uiText("锁定地平线", "Horizon Lock");
    case StabilizationMode::off:
      return uiText("关闭", "Off");
  }
  return {};
}

QString rowTimeText(double seconds) { return QString::fromStdString(timeString(seconds)); }

}  // namespace

QueueRowView::QueueRowView(const QueueItem& item, QWidget* parent)
    : QWidget(parent),
      icon_(new QueueStatusIcon),
      title_(new ElidedLabel),
      detail_(new QLabel),
      progressLine_(new QWidget),
      bar_(new QProgressBar),
      percent_(new QLabel),
      message_(new ElidedLabel),
      outcome_(new WrappedLabel),
      failure_(new WrappedLabel),
      delete_(new QToolButton) {
  auto* row = new QHBoxLayout(this);
  row->setContentsMargins(4, 3, 4, 3);
  row->addWidget(icon_, 0, Qt::AlignVCenter);

  auto* texts = new QVBoxLayout;
  texts->setSpacing(2);
  title_->setObjectName(QStringLiteral("jobTitle"));
  texts->addWidget(title_);
  detail_->setObjectName(QStringLiteral("jobDetail"));
  detail_->setFont(ViewStyle::captionFont(detail_->font()));
  ViewStyle::makeSecondary(detail_);
  texts->addWidget(detail_);

  progressLine_->setObjectName(QStringLiteral("jobProgress"));
  auto* progress = new QHBoxLayout(progressLine_);
  progress->setContentsMargins(0, 0, 0, 0);
  progress->setSpacing(8);
  bar_->setObjectName(QStringLiteral("jobBar"));
  bar_->setRange(0, 1000);
  bar_->setTextVisible(false);
  bar_->setMaximumWidth(kBarMaximumWidth);
  bar_->setMaximumHeight(percent_->fontMetrics().height());
  progress->addWidget(bar_, 1);
  percent_->setObjectName(QStringLiteral("jobPercent"));
  percent_->setFont(ViewStyle::monospacedDigits(ViewStyle::captionFont(percent_->font())));
  ViewStyle::makeSecondary(percent_);
  progress->addWidget(percent_);
  message_->setObjectName(QStringLiteral("jobMessage"));
  message_->setFont(ViewStyle::captionFont(message_->font(), true));
  ViewStyle::makeSecondary(message_);
  progress->addWidget(message_, 1);
  // A done job's text says what its outcome tells, which may take more than a line.
  outcome_->setObjectName(QStringLiteral("jobOutcome"));
  outcome_->setFont(ViewStyle::captionFont(outcome_->font(), true));
  ViewStyle::makeSecondary(outcome_);
  progress->addWidget(outcome_, 1);
  // Over lines of text, the bar and the percentage stay beside the first.
  progress->setAlignment(bar_, Qt::AlignTop);
  progress->setAlignment(percent_, Qt::AlignTop);
  texts->addWidget(progressLine_);

  failure_->setObjectName(QStringLiteral("jobFailure"));
  failure_->setFont(ViewStyle::captionFont(failure_->font(), true));
  ViewStyle::makeErrorText(failure_);
  texts->addWidget(failure_);
  row->addLayout(texts, 1);

  delete_->setObjectName(QStringLiteral("deleteJob"));
  delete_->setIcon(ViewStyle::icon(this, "user-trash", QStyle::SP_TrashIcon));
  delete_->setToolTip(uiText("删除", "Delete"));
  delete_->setAutoRaise(true);
  connect(delete_, &QToolButton::clicked, this, &QueueRowView::deleteClicked);
  row->addWidget(delete_, 0, Qt::AlignVCenter);
  showItem(item);
}

void QueueRowView::showItem(const QueueItem& item) {
  using State = QueueItem::State;
  const State state = item.status.state;
  icon_->setState(state);
  title_->setFullText(titleText(item));
  detail_->setText(detailText(item));

  const bool showsProgress = state == State::running || state == State::done;
  progressLine_->setVisible(showsProgress);
  bar_->setValue(static_cast<int>(QueueProgress::clampedFraction(item.progress) * 1000));
  percent_->setText(percentText(item.progress));
  message_->setFullText(QString::fromStdString(item.progressMessage));
  message_->setVisible(state != State::done && !item.progressMessage.empty());
  outcome_->setText(QString::fromStdString(item.progressMessage));
  outcome_->setVisible(state == State::done && !item.progressMessage.empty());

  failure_->setText(QString::fromStdString(item.status.failureText));
  failure_->setVisible(state == State::failed && !item.status.failureText.empty());
  delete_->setEnabled(state != State::running);
}

QString QueueRowView::titleText(const QueueItem& item) {
  return QString::fromStdString(item.sourceName) + kSeparator + QString::fromStdString(label(item.settings.outputMode));
}

QString QueueRowView::detailText(const QueueItem& item) {
  return rowTimeText(item.startSeconds) + QStringLiteral(" \u2192 ") + rowTimeText(item.endSeconds) + kSeparator +
         modeName(item.settings.mode) + kSeparator + QString::number(item.settings.widthPerEye) +
         uiText("px/眼", "px/eye");
}

QString QueueRowView::percentText(double progress) {
  return QString::number(QueueProgress::percent(progress)) + QLatin1Char('%');
}

}  // namespace qm
