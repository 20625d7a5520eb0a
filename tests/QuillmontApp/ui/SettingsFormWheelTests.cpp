// The mouse wheel over the settings form scrolls the form; it changes a slider or a picker only
// once the user has given that control the focus (by clicking it or tabbing to it).

#include <QScrollBar>

#include "QuillmontApp/ui/SettingsFormTestSupport.hpp"
#include "QuillmontApp/ui/WheelTestSupport.hpp"

namespace qm {
namespace {

using uitest::FormRig;
using uitest::turnWheel;

TEST(SettingsFormWheel, ScrollsTheFormUntilAControlHasTheFocus) {
  struct Case {
    const char* name;
    QWidget* (*control)(FormRig&);
    bool (*changed)(const StabSettings&);
  };
  const Case cases[] = {
      {"horizonRollTrimDeg", [](FormRig& f) -> QWidget* { return f.get<SliderRow>("horizonRollTrimDeg")->slider(); },
       [](const StabSettings& s) { return s.horizonRollTrimDeg != 0; }},
      {"strength", [](FormRig& f) -> QWidget* { return f.get<SliderRow>("strength")->slider(); },
       [](const StabSettings& s) { return s.strength != StabSettings().strength; }},
      {"outputMode", [](FormRig& f) -> QWidget* { return f.get<QComboBox>("outputMode"); },
       [](const StabSettings& s) { return s.outputMode != OutputMode::stabilizedSbsERP; }},
      {"codec", [](FormRig& f) -> QWidget* { return f.get<QComboBox>("codec"); },
       [](const StabSettings& s) { return s.codec != StereoVideoCodec::hevcMain10; }},
      {"rollingShutterScanDirection",
       [](FormRig& f) -> QWidget* { return f.get<QComboBox>("rollingShutterScanDirection"); },
       [](const StabSettings& s) {
         return s.rollingShutterScanDirection != RollingShutterScanDirection::topToBottom;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FormRig f(420);
    f.form->resize(420, 300);  // far shorter than its content: the form scrolls
    f.expandAll();
    QWidget* control = c.control(f);
    QScrollBar* scroll = f.form->scrollArea()->verticalScrollBar();
    f.form->scrollArea()->ensureWidgetVisible(control, 0, 100);
    QCoreApplication::processEvents();
    ASSERT_GT(scroll->maximum(), 0);
    ASSERT_FALSE(control->hasFocus());
    const int writes = f.writes();

    // Unfocused: the form scrolls, the setting stays.
    const int position = scroll->value();
    turnWheel(control, position < scroll->maximum() ? -1 : 1);
    EXPECT_NE(scroll->value(), position) << "the form scrolls";
    EXPECT_EQ(f.writes(), writes);
    EXPECT_FALSE(c.changed(f.settings()));
    EXPECT_FALSE(control->hasFocus()) << "the wheel gives no focus";

    // Focused: the control takes the turn and the change is one write; the form stays put.
    f.form->scrollArea()->ensureWidgetVisible(control, 0, 100);
    control->setFocus(Qt::TabFocusReason);
    QCoreApplication::processEvents();
    ASSERT_TRUE(control->hasFocus());
    const int focusedPosition = scroll->value();
    turnWheel(control, -1);
    EXPECT_EQ(f.writes(), writes + 1);
    EXPECT_TRUE(c.changed(f.settings()));
    EXPECT_EQ(scroll->value(), focusedPosition);
  }
}

}  // namespace
}  // namespace qm
