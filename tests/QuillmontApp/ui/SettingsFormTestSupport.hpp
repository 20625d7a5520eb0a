#pragma once
// A settings form on a real AppModel with fakes, shown on the offscreen platform at the width
// of the window's left pane, and the helpers its tests share.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QScrollArea>
#include <QSlider>
#include <QTest>
#include <functional>
#include <memory>

#include "QuillmontApp/fakes/ModelRig.hpp"
#include "QuillmontApp/ui/SettingsForm.hpp"
#include "QuillmontApp/ui/SettingsFormRows.hpp"

namespace qm::uitest {

struct FormRig {
  fakes::ModelRig rig;
  std::unique_ptr<SettingsForm> form;

  explicit FormRig(int width = 420, std::unique_ptr<Executor> executor = std::make_unique<fakes::InlineExecutor>())
      : rig(std::move(executor)) {
    form = std::make_unique<SettingsForm>(*rig.model);
    form->resize(width, 900);
    form->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  }

  AppModel& model() { return *rig.model; }
  const StabSettings& settings() { return rig.model->settings(); }
  int writes() const { return rig.store.writeCount; }

  // A change of the record from outside the form (the model's own write, one store).
  void change(const std::function<void(StabSettings&)>& edit) {
    StabSettings s = rig.model->settings();
    edit(s);
    rig.model->setSettings(s);
  }

  template <typename T = QWidget>
  T* get(const char* name) {
    T* w = form->findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(w, nullptr) << name;
    return w;
  }

  // Every collapsible group opened, so that presence alone decides what shows.
  void expandAll() {
    for (CollapsibleGroup* group : form->findChildren<CollapsibleGroup*>()) group->setExpanded(true);
    QCoreApplication::processEvents();
  }

  // Shown once every group is open: the row itself and none of its blocks is removed.
  bool present(const char* name) { return get(name)->isVisibleTo(form.get()); }
  // Greyed: disabled by its own or a containing row's rule.
  bool enabled(const char* name) { return get(name)->isEnabled(); }

  // The user scrolls to a control and clicks it, once the form has laid out the last change.
  void click(QWidget* w) {
    QCoreApplication::processEvents();
    form->scrollArea()->ensureWidgetVisible(w);
    QCoreApplication::processEvents();
    // A switch answers clicks on its box and text, not on the empty rest of its row.
    const QPoint at = qobject_cast<QCheckBox*>(w) ? QPoint(8, w->height() / 2) : w->rect().center();
    QTest::mouseClick(w, Qt::LeftButton, {}, at);
  }
  void click(const char* name) { click(get(name)); }

  // The user types `text` into a number field (replacing its content) and presses Return.
  void typeInto(const char* name, const QString& text) {
    QCoreApplication::processEvents();
    QLineEdit* field = get<NumberFieldRow>(name)->field();
    field->setFocus();
    field->selectAll();
    QTest::keyClicks(field, text);
    QTest::keyClick(field, Qt::Key_Return);
  }
};

}  // namespace qm::uitest
