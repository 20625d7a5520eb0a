#include "QuillmontApp/ui/FileListView.hpp"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "QuillmontApp/ui/FileRowView.hpp"
#include "QuillmontApp/ui/SettingsFormRows.hpp"
#include "QuillmontApp/ui/ViewStyle.hpp"

namespace qm {
namespace {

constexpr int kFileListMinimumHeight = 120;
constexpr int kDropBorderWidth = 2;
constexpr qreal kDropBorderRadius = 6;

// The accent border over the list while a drag hovers; it takes no mouse events.
class DropBorder final : public QWidget {
 public:
  explicit DropBorder(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("dropBorder"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }
  int lineWidth = 0;

 protected:
  void paintEvent(QPaintEvent*) override {
    if (lineWidth <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(palette().color(QPalette::Highlight), lineWidth));
    const qreal inset = lineWidth / 2.0;
    painter.drawRoundedRect(QRectF(rect()).adjusted(inset, inset, -inset, -inset), kDropBorderRadius,
                            kDropBorderRadius);
  }
};

QUuid rowID(const QListWidgetItem* item) { return item->data(Qt::UserRole).toUuid(); }

}  // namespace

FileListView::FileListView(AppModel& model, QWidget* parent)
    : QWidget(parent),
      model_(model),
      add_(new QPushButton(ViewStyle::icon(this, "list-add", QStyle::SP_FileDialogNewFolder), uiText("添加", "Add"))),
      list_(new QListWidget),
      hint_(new QLabel(list_)),
      dropBorder_(new DropBorder(list_)) {
  setObjectName(QStringLiteral("fileListView"));
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 0);
  layout->setSpacing(6);

  auto* header = new QHBoxLayout;
  auto* title = new QLabel(uiText("文件", "Files"));
  title->setObjectName(QStringLiteral("filesTitle"));
  title->setFont(ViewStyle::headlineFont(title->font()));
  header->addWidget(title);
  header->addStretch(1);
  add_->setObjectName(QStringLiteral("addFiles"));
  connect(add_, &QPushButton::clicked, this, [this] { model_.addFiles(); });
  header->addWidget(add_);
  layout->addLayout(header);

  list_->setObjectName(QStringLiteral("fileList"));
  list_->setMinimumHeight(kFileListMinimumHeight);
  list_->setSelectionMode(QAbstractItemView::SingleSelection);
  list_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  list_->setDragDropMode(QAbstractItemView::NoDragDrop);
  list_->setAcceptDrops(false);
  list_->viewport()->setAcceptDrops(true);
  list_->viewport()->installEventFilter(this);
  list_->installEventFilter(this);
  layout->addWidget(list_, 1);

  hint_->setObjectName(QStringLiteral("dropHint"));
  hint_->setText(uiText("将 .vad / .mp4 / .mov 拖到这里,或点「添加」", "Drag .vad / .mp4 / .mov here, or click Add"));
  hint_->setFont(ViewStyle::captionFont(hint_->font()));
  ViewStyle::makeSecondary(hint_);
  hint_->setAlignment(Qt::AlignCenter);
  hint_->setWordWrap(true);
  hint_->setAttribute(Qt::WA_TransparentForMouseEvents);

  // A row picked by the user makes its clip current with its whole range; the model's own
  // selection comes back through showSelection.
  connect(list_, &QListWidget::currentItemChanged, this, [this](QListWidgetItem* current) {
    if (current) model_.select(rowID(current), true);
  });
  connect(&model_, &AppModel::filesChanged, this, &FileListView::rebuildRows);
  connect(&model_, &AppModel::fileChanged, this, &FileListView::showFile);
  connect(&model_, &AppModel::selectedFileIDChanged, this, &FileListView::showSelection);
  rebuildRows();
}

int FileListView::dropBorderWidth() const { return static_cast<DropBorder*>(dropBorder_)->lineWidth; }

void FileListView::rebuildRows() {
  {
    const QSignalBlocker blocker(list_);
    list_->clear();
    for (const SourceFile& file : model_.files()) {
      auto* item = new QListWidgetItem(list_);
      item->setData(Qt::UserRole, file.id);
      auto* row = new FileRowView(file);
      const QUuid id = file.id;
      // Queued: the removal rebuilds the rows, the clicked button among them.
      connect(row, &FileRowView::deleteClicked, this, [this, id] { model_.removeFile(id); }, Qt::QueuedConnection);
      item->setSizeHint(row->sizeHint());
      list_->setItemWidget(item, row);
    }
  }
  hint_->setVisible(model_.files().empty());
  showSelection();
}

void FileListView::showFile(const QUuid& id) {
  for (int i = 0; i < list_->count(); ++i) {
    QListWidgetItem* item = list_->item(i);
    if (rowID(item) != id) continue;
    for (const SourceFile& file : model_.files())
      if (file.id == id) static_cast<FileRowView*>(list_->itemWidget(item))->showFile(file);
  }
}

// The list follows the model's selection; it never clears it.
void FileListView::showSelection() {
  const QSignalBlocker blocker(list_);
  for (int i = 0; i < list_->count(); ++i) {
    if (rowID(list_->item(i)) == model_.selectedFileID()) {
      list_->setCurrentRow(i);
      return;
    }
  }
  list_->setCurrentRow(-1);
}

void FileListView::setDropTargeted(bool targeted) {
  dropTargeted_ = targeted;
  auto* border = static_cast<DropBorder*>(dropBorder_);
  border->lineWidth = targeted ? kDropBorderWidth : 0;
  border->raise();
  border->update();
}

void FileListView::placeOverlays() {
  dropBorder_->setGeometry(list_->rect());
  hint_->setGeometry(list_->rect().adjusted(12, 0, -12, 0));
}

bool FileListView::eventFilter(QObject* watched, QEvent* event) {
  if (watched == list_) {
    if (event->type() == QEvent::Resize || event->type() == QEvent::Show) placeOverlays();
    return false;
  }
  switch (event->type()) {
    case QEvent::DragEnter: {
      auto* drag = static_cast<QDragEnterEvent*>(event);
      if (!drag->mimeData()->hasUrls()) return false;
      drag->acceptProposedAction();
      setDropTargeted(true);
      return true;
    }
    case QEvent::DragMove:
      static_cast<QDragMoveEvent*>(event)->acceptProposedAction();
      return true;
    case QEvent::DragLeave:
      setDropTargeted(false);
      return true;
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(event);
      setDropTargeted(false);
      drop->acceptProposedAction();
      model_.addDroppedURLs(drop->mimeData()->urls());
      return true;
    }
    default:
      return false;
  }
}

}  // namespace qm
