#include "QuillmontApp/ui/QueueView.hpp"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include "QuillmontApp/ui/QueueRowView.hpp"
#include "QuillmontApp/ui/SettingsFormRows.hpp"
#include "QuillmontApp/ui/ViewStyle.hpp"

namespace qm {
namespace {

constexpr int kQueueListMinimumHeight = 160;
constexpr int kStatusLines = 2;

QString idOf(const QListWidgetItem* item) { return item->data(Qt::UserRole).toString(); }

}  // namespace

QueueView::QueueView(AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      title_(new QLabel),
      clearFinished_(new QPushButton(uiText("清除已完成", "Clear Finished"))),
      run_(new QPushButton(ViewStyle::icon(this, "document-export", QStyle::SP_ArrowUp), QString())),
      list_(new QListWidget),
      status_(new QLabel) {
  setObjectName(QStringLiteral("queueView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(6);

  auto* header = new QHBoxLayout;
  title_->setObjectName(QStringLiteral("queueTitle"));
  title_->setFont(ViewStyle::headlineFont(title_->font()));
  header->addWidget(title_);
  header->addStretch(1);
  clearFinished_->setObjectName(QStringLiteral("clearFinished"));
  connect(clearFinished_, &QPushButton::clicked, this, [this] { model_.clearFinished(); });
  header->addWidget(clearFinished_);
  run_->setObjectName(QStringLiteral("exportQueue"));
  connect(run_, &QPushButton::clicked, this, [this] { model_.exportQueue(); });
  header->addWidget(run_);
  layout->addLayout(header);

  list_->setObjectName(QStringLiteral("queueList"));
  list_->setMinimumHeight(kQueueListMinimumHeight);
  list_->setSelectionMode(QAbstractItemView::NoSelection);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setFocusPolicy(Qt::NoFocus);
  list_->setResizeMode(QListView::Adjust);
  list_->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);  // a row taller than the list reads whole
  list_->viewport()->installEventFilter(this);
  layout->addWidget(list_, 1);

  status_->setObjectName(QStringLiteral("statusLine"));
  status_->setFont(ViewStyle::footnoteFont(status_->font()));
  ViewStyle::makeSecondary(status_);
  status_->setWordWrap(true);
  status_->setTextFormat(Qt::PlainText);
  status_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  status_->setFixedHeight(kStatusLines * status_->fontMetrics().lineSpacing() + 2);
  status_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  layout->addWidget(status_);

  connect(&model_, &AppModel::queueChanged, this, &QueueView::rebuildRows);
  connect(&model_, &AppModel::queueItemChanged, this, &QueueView::showItem);
  connect(&model_, &AppModel::isBusyChanged, this, &QueueView::showHeader);
  connect(&model_, &AppModel::statusChanged, this, [this] { status_->setText(model_.status()); });
  status_->setText(model_.status());
  rebuildRows();
}

QueueRowView* QueueView::row(const std::string& id) const {
  for (int i = 0; i < list_->count(); ++i)
    if (idOf(list_->item(i)).toStdString() == id) return static_cast<QueueRowView*>(list_->itemWidget(list_->item(i)));
  return nullptr;
}

void QueueView::rebuildRows() {
  list_->clear();
  for (const QueueItem& item : model_.queue()) {
    auto* entry = new QListWidgetItem(list_);
    entry->setData(Qt::UserRole, QString::fromStdString(item.id));
    auto* rowView = new QueueRowView(item);
    const std::string id = item.id;
    // Queued: the removal rebuilds the rows, the clicked button among them.
    connect(rowView, &QueueRowView::deleteClicked, this, [this, id] { model_.removeQueueItem(id); },
            Qt::QueuedConnection);
    list_->setItemWidget(entry, rowView);
    fitRow(entry);
  }
  showHeader();
}

void QueueView::showItem(const QString& id) {
  for (int i = 0; i < list_->count(); ++i) {
    QListWidgetItem* entry = list_->item(i);
    if (idOf(entry) != id) continue;
    for (const QueueItem& item : model_.queue()) {
      if (item.id != id.toStdString()) continue;
      auto* rowView = static_cast<QueueRowView*>(list_->itemWidget(entry));
      rowView->showItem(item);
      fitRow(entry);
    }
  }
  showHeader();
}

bool QueueView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_->viewport() && event->type() == QEvent::Resize)
    for (int i = 0; i < list_->count(); ++i) fitRow(list_->item(i));
  return QWidget::eventFilter(watched, event);
}

// A row is as wide as the list shows and as tall as its texts are at that width.
void QueueView::fitRow(QListWidgetItem* entry) const {
  QWidget* row = list_->itemWidget(entry);
  if (!row) return;
  const int width = list_->viewport()->width();
  const int height = row->hasHeightForWidth() ? row->heightForWidth(width) : row->sizeHint().height();
  entry->setSizeHint(QSize(width, height));
}

void QueueView::showHeader() {
  const int count = static_cast<int>(model_.queue().size());
  title_->setText(uiText("导出队列 (", "Export Queue (") + QString::number(count) + QLatin1Char(')'));
  clearFinished_->setEnabled(count > 0);
  run_->setText(model_.isBusy() ? uiText("正在导出…", "Exporting…") : uiText("导出队列", "Export Queue"));
  run_->setEnabled(!model_.isBusy() && count > 0);
}

}  // namespace qm
