#include "QuillmontApp/ui/QuillmontApp.hpp"

#include <QGuiApplication>
#include <QScreen>
#include <QStyle>

#include "QuillmontApp/core/LocalizedText.hpp"
#include "QuillmontApp/model/SystemLanguageProvider.hpp"
#include "QuillmontApp/ui/MediaPlayer.hpp"
#include "QuillmontApp/ui/QtTranslations.hpp"

namespace qm {

QuillmontApp::QuillmontApp() : player_(std::make_unique<MediaPlayer>()) {
  const auto languages = std::make_shared<SystemLanguageProvider>();
  setLanguageProvider(languages);
  QtTranslations::install(languages->preferredLanguages());
  model_ = std::make_unique<AppModel>(
      AppModelServices{store_, *player_, scheduler_, fileDialogs_, std::make_unique<ThreadPoolExecutor>()});
  window_ = std::make_unique<MainWindow>(*model_, presenter_);
  fileDialogs_.setParent(window_.get());
  presenter_.setParent(window_.get());
}

QuillmontApp::~QuillmontApp() {
  window_.reset();
  model_.reset();
}

void QuillmontApp::show() {
  const QSize size = window_->minimumSize();
  if (const QScreen* screen = QGuiApplication::primaryScreen())
    window_->setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, size, screen->availableGeometry()));
  window_->show();
}

}  // namespace qm
