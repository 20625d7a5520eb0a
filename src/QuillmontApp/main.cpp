// The executable quillmont: one window over the one model.

#include <QApplication>

#include "QuillmontApp/model/AppModel.hpp"
#include "QuillmontApp/ui/QuillmontApp.hpp"

int main(int argc, char** argv) {
  qm::AppModel::prepareProcess();
  QApplication application(argc, argv);
  QApplication::setApplicationName(QStringLiteral("Quillmont"));
  QApplication::setOrganizationName(QStringLiteral("Quillmont"));
  QApplication::setApplicationVersion(QStringLiteral("0.1.0"));
  qm::QuillmontApp program;
  program.show();
  return QApplication::exec();
}
