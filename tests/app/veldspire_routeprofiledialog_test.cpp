// The route profile editor: what it shows of a profile, what the user's
// changes do to it, and that showing a profile changes nothing in it.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSlider>
#include <QTest>

#include "base/veldspire_stream.h"
#include "routeprofiledialog.h"
#include "ui_routeprofiledialog.h"
#include "veldspire_app_fixtures.h"

using namespace VeldspireAppTest;
using namespace VeldspireCore;

// Builds route profile editors directly on known profiles, moves their controls and compares
// RouteProfile() with what is expected. Values travel both ways: the constructor and a change of
// the current road type load the controls, and a control the user changes writes its value into
// the profile. The controls are coarser than the profile, so loading them must not write back;
// several tests therefore compare the whole profile, or its XML, rather than one field. Per-road
// values such as Speed and RestrictionOverride belong to the road type that is current when the
// control changes.
class RouteProfileDialogTest : public AppTest {
 protected:
  static std::vector<uint8_t> Xml(const RouteProfile& profile) {
    MemoryOutputStream stream;
    // Writing to bytes lets two profiles be compared by all that is saved of them, without leaning
    // on their operator==.
    EXPECT_EQ(profile.WriteAsXml(stream), KErrorNone);
    return stream.Bytes();
  }
  // Moves a slider as the user's drag does.
  static void UserMoves(QSlider& slider, int value) { slider.setValue(value); }
};

TEST_F(RouteProfileDialogTest, FormListsTheRoadAndVehicleTypes) {
  RouteProfileDialog dialog(nullptr, RouteProfile(RouteProfileType::Car), true);
  EXPECT_EQ(dialog.windowTitle(), "Route Profile Editor");
  EXPECT_EQ(dialog.size(), QSize(421, 724));
  ASSERT_EQ(dialog.ui->roadTypeList->count(), 32);
  EXPECT_EQ(dialog.ui->roadTypeList->item(0)->text(), "motorway");
  EXPECT_EQ(dialog.ui->roadTypeList->item(13)->text(), "pedestrian road");
  EXPECT_EQ(dialog.ui->roadTypeList->item(31)->text(), "unknown route");
  ASSERT_EQ(dialog.ui->vehicleTypeList->count(), 4);
  EXPECT_EQ(dialog.ui->vehicleTypeList->itemText(1), "bicycle");
  EXPECT_EQ(dialog.ui->vehicleTypeList->currentIndex(), 2);
  // No road type is current yet: the restriction boxes are off.
  EXPECT_FALSE(dialog.ui->restrictionCheckBox->isEnabled());
  EXPECT_FALSE(dialog.ui->onewayCheckBox->isEnabled());
}

TEST_F(RouteProfileDialogTest, LabelsShowTheValuesInTheChosenUnits) {
  // The total weighting is speed plus bonus: 100 - 10 = 90 kph, shown as 56 mph; 50 - 50 = 0 means
  // avoid, 20 - 30 = -10 means forbid, and a positive bonus adds, 100 + 10 = 110.
  RouteProfile profile(RouteProfileType::Car);
  profile.Speed[0] = 100;
  profile.Bonus[0] = -10;
  profile.Speed[1] = 50;
  profile.Bonus[1] = -50;
  profile.Speed[2] = 20;
  profile.Bonus[2] = -30;
  profile.Speed[3] = 100;
  profile.Bonus[3] = 10;
  struct Case {
    bool metric;
    int row;
    const char* roadType;
    const char* speed;
    const char* bonus;
  };
  const Case cases[] = {
      {false, 0, "motorway: total weighting = 56 mph", "expected speed: 62 mph", "bonus: -6 mph"},
      {true, 0, "motorway: total weighting = 90 kph", "expected speed: 100 kph", "bonus: -10 kph"},
      {true, 1, "motorway link: avoid (zero weighting)", "expected speed: 50 kph", "bonus: -50 kph"},
      {true, 2, "trunk road: forbid (negative weighting)", "expected speed: 20 kph", "bonus: -30 kph"},
      {true, 3, "trunk road link: total weighting = 110 kph", "expected speed: 100 kph", "bonus: 10 kph"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.roadType);
    RouteProfileDialog dialog(nullptr, profile, c.metric);
    dialog.ui->roadTypeList->setCurrentRow(c.row);
    EXPECT_EQ(dialog.ui->roadTypeLabel->text(), c.roadType);
    EXPECT_EQ(dialog.ui->speedLabel->text(), c.speed);
    EXPECT_EQ(dialog.ui->bonusLabel->text(), c.bonus);
  }

  struct TollCase {
    double penalty;
    const char* text;
  };
  for (const TollCase& c : {TollCase{0, "toll road preference: equal to other roads"},
                            TollCase{1, "toll road preference: forbid"}, TollCase{0.25, "toll road preference: 75%"}}) {
    // The label gives what is left after the penalty, so 0.25 reads 75%, while 0 and 1 have
    // wordings of their own.
    profile.TollPenalty = c.penalty;
    RouteProfileDialog dialog(nullptr, profile, true);
    EXPECT_EQ(dialog.ui->tollLabel->text(), c.text);
  }

  RouteProfileDialog dialog(nullptr, RouteProfile(RouteProfileType::Car), true);
  EXPECT_EQ(dialog.ui->weightLabel->text(), "vehicle weight not specified");
  EXPECT_EQ(dialog.ui->heightLabel->text(), "vehicle height not specified");
  // The weight slider counts tenths of a tonne and the height slider centimetres: 125 is 12.5t and
  // 405 is 4.05m.
  dialog.ui->vehicleWeightSlider->setValue(125);
  dialog.ui->vehicleHeightSlider->setValue(405);
  EXPECT_EQ(dialog.ui->weightLabel->text(), "vehicle weight: 12.5t");
  EXPECT_EQ(dialog.ui->heightLabel->text(), "vehicle height: 4.05m");
  const RouteProfile& edited = dialog.RouteProfile();
  EXPECT_EQ(edited.VehicleType.Weight, 12.5);
  EXPECT_EQ(edited.VehicleType.Height, 4.05);
}

TEST_F(RouteProfileDialogTest, BuiltInProfilesComeBackUntouchedByteForByte) {
  for (RouteProfileType type : {RouteProfileType::Car, RouteProfileType::Walk, RouteProfileType::Cycle,
                                RouteProfileType::Hike, RouteProfileType::Ski}) {
    const RouteProfile given(type);
    SCOPED_TRACE(given.Name);
    RouteProfileDialog dialog(nullptr, given, false);
    // Looking at every road type changes nothing.
    for (int row = 0; row < 32; row++) dialog.ui->roadTypeList->setCurrentRow(row);
    EXPECT_EQ(Xml(dialog.RouteProfile()), Xml(given));

    // A speed the user sets changes that road type's speed alone.
    dialog.ui->roadTypeList->setCurrentRow(10);
    // The slider holds kph whatever the labels show: 37 is stored as 37 although this dialog
    // displays miles.
    UserMoves(*dialog.ui->speedSlider, 37);
    RouteProfile expected = given;
    expected.Speed[10] = 37;
    EXPECT_EQ(dialog.RouteProfile(), expected);
  }
}

TEST_F(RouteProfileDialogTest, ShowingAProfileKeepsValuesTheControlsCannotHold) {
  // 32.5 and 0.333 fall between slider steps, and 150 tonnes would need 1500 on a slider that
  // stops at 1000.
  RouteProfile given(RouteProfileType::Car);
  given.Speed[4] = 32.5;
  given.Speed[5] = 250;
  given.Bonus[5] = -300;
  given.RestrictionOverride[6] = 0x20000000;
  given.VehicleType.Height = 2.55;
  given.VehicleType.Weight = 150;
  given.TollPenalty = 0.333;
  RouteProfileDialog dialog(nullptr, given, true);
  // The restriction box is checked on the motorway; the secondary road's
  // override word shows it unchecked.
  dialog.ui->roadTypeList->setCurrentRow(0);
  EXPECT_TRUE(dialog.ui->restrictionCheckBox->isChecked());
  for (int row : {4, 5, 6}) dialog.ui->roadTypeList->setCurrentRow(row);
  EXPECT_FALSE(dialog.ui->restrictionCheckBox->isChecked());
  dialog.ui->roadTypeList->setCurrentRow(4);
  EXPECT_EQ(dialog.ui->speedSlider->value(), 32);
  // 2.55 is held as slightly less, so times 100 it gives 254.99999999999997, which is cut to 254;
  // writing that back would turn the height into 2.54.
  EXPECT_EQ(dialog.ui->vehicleHeightSlider->value(), 254);
  EXPECT_EQ(dialog.ui->vehicleWeightSlider->value(), 1000);
  // Rows 4, 5 and 6 have all been current by now, so any loading that wrote back would show.
  EXPECT_EQ(dialog.RouteProfile(), given);

  // A ski profile (pedestrian obeying one-way rules) is shown as "walk"
  // and keeps its flags; its one-way box follows its own flags.
  const RouteProfile ski(RouteProfileType::Ski);
  RouteProfileDialog skiDialog(nullptr, ski, true);
  EXPECT_EQ(skiDialog.ui->vehicleTypeList->currentIndex(), 0);
  skiDialog.ui->roadTypeList->setCurrentRow(28);
  // Index 0 alone does not decide the box: ski carries the one-way bit 0x04000000 beside the
  // pedestrian bit 0x08000000, so it stays enabled, unlike after the user picks walking.
  EXPECT_TRUE(skiDialog.ui->onewayCheckBox->isEnabled());
  EXPECT_EQ(skiDialog.RouteProfile().VehicleType.AccessFlags, 0x0C000000u);
}

TEST_F(RouteProfileDialogTest, UserChangesReachTheProfile) {
  RouteProfile given(RouteProfileType::Ski);
  // The extra top bit checks that the choice below overwrites the flags instead of merging into
  // them.
  given.VehicleType.AccessFlags |= 0x80000000;
  RouteProfileDialog dialog(nullptr, given, true);
  // Picking a vehicle type replaces every flag.
  dialog.ui->vehicleTypeList->setCurrentIndex(1);
  EXPECT_EQ(dialog.RouteProfile().VehicleType.AccessFlags, 0x14000000u);

  // Bicycle on a road type: the restriction box overrides the vehicle
  // bits, the one-way box the one-way bit.
  dialog.ui->roadTypeList->setCurrentRow(3);
  ASSERT_TRUE(dialog.ui->restrictionCheckBox->isChecked());
  ASSERT_TRUE(dialog.ui->onewayCheckBox->isEnabled());
  dialog.ui->restrictionCheckBox->click();
  dialog.ui->onewayCheckBox->click();
  // 0x70000000 are the vehicle bits and 0x04000000 the one-way bit; unchecking both boxes sets
  // them all, and checking the restriction box again clears only the first group.
  EXPECT_EQ(dialog.RouteProfile().RestrictionOverride[3], 0x74000000u);
  dialog.ui->restrictionCheckBox->click();
  EXPECT_EQ(dialog.RouteProfile().RestrictionOverride[3], 0x04000000u);

  // Walking: no one-way box; the restriction box shows and overrides the
  // pedestrian bit too.
  dialog.ui->vehicleTypeList->setCurrentIndex(0);
  EXPECT_FALSE(dialog.ui->onewayCheckBox->isEnabled());
  EXPECT_FALSE(dialog.ui->onewayCheckBox->isChecked());
  dialog.ui->restrictionCheckBox->click();
  // 0x08000000 joins the restriction box's bits for a walker, giving 0x78000000; the one-way bit
  // set earlier stays although its box is now off.
  EXPECT_EQ(dialog.RouteProfile().RestrictionOverride[3], 0x7C000000u);
  // Leaving the row and coming back loads the boxes from the profile instead of relying on their
  // last click.
  dialog.ui->roadTypeList->setCurrentRow(2);
  dialog.ui->roadTypeList->setCurrentRow(3);
  EXPECT_FALSE(dialog.ui->restrictionCheckBox->isChecked());
  dialog.ui->restrictionCheckBox->click();
  EXPECT_EQ(dialog.RouteProfile().RestrictionOverride[3], 0x04000000u);

  UserMoves(*dialog.ui->bonusSlider, -40);
  UserMoves(*dialog.ui->tollSlider, 25);
  UserMoves(*dialog.ui->vehicleHeightSlider, 254);
  const RouteProfile& edited = dialog.RouteProfile();
  EXPECT_EQ(edited.Bonus[3], -40);
  // The toll slider runs opposite to the penalty: 25 gives 1 - 0.25 = 0.75.
  EXPECT_EQ(edited.TollPenalty, 0.75);
  EXPECT_EQ(edited.VehicleType.Height, 2.54);

  // Times: whole numbers are taken, anything else gives 0.
  struct TimeCase {
    const char* text;
    int32_t seconds;
  };
  // 12.5 is not cut to 12, and 4294967296, which is 2 to the 32nd, does not fit an int32_t; a
  // rejected text replaces the earlier number with 0 rather than keeping it.
  for (const TimeCase& c : {TimeCase{"17", 17}, TimeCase{"12.5", 0}, TimeCase{"abc", 0}, TimeCase{"-3", -3},
                            TimeCase{"4294967296", 0}, TimeCase{"", 0}}) {
    SCOPED_TRACE(c.text);
    dialog.ui->turnTime->setText(c.text);
    dialog.ui->uTurnTime->setText(c.text);
    dialog.ui->crossTrafficTurnTime->setText(c.text);
    dialog.ui->trafficLightTime->setText(c.text);
    const RouteProfile& timed = dialog.RouteProfile();
    EXPECT_EQ(timed.TurnTime, c.seconds);
    EXPECT_EQ(timed.UTurnTime, c.seconds);
    EXPECT_EQ(timed.CrossTrafficTurnTime, c.seconds);
    EXPECT_EQ(timed.TrafficLightTime, c.seconds);
  }
}

TEST_F(RouteProfileDialogTest, CopyButtonsAskBeforeReplacingTheProfile) {
  RouteProfile given(RouteProfileType::Car);
  given.Name = "mine";
  given.Speed[0] = 77;
  struct Case {
    // A function picks the button because each case builds its own dialog, and so its own form.
    QPushButton* (*button)(Ui_RouteProfileDialog&);
    const char* title;
    RouteProfileType type;
  };
  const Case cases[] = {
      {[](Ui_RouteProfileDialog& u) { return u.copyDrive; }, "Copy driving route profile", RouteProfileType::Car},
      {[](Ui_RouteProfileDialog& u) { return u.copyCycle; }, "Copy cycling route profile", RouteProfileType::Cycle},
      {[](Ui_RouteProfileDialog& u) { return u.copyWalk; }, "Copy walking route profile", RouteProfileType::Walk},
      {[](Ui_RouteProfileDialog& u) { return u.copyHike; }, "Copy hiking route profile", RouteProfileType::Hike},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    RouteProfileDialog dialog(nullptr, given, true);
    {
      TModalAnswerer answerer(QMessageBox::Cancel);
      c.button(*dialog.ui)->click();
      ASSERT_EQ(answerer.Boxes().size(), 1u);
      EXPECT_EQ(answerer.Boxes()[0].title, c.title);
      EXPECT_EQ(answerer.Boxes()[0].text, "Overwrite the current profile?");
      EXPECT_EQ(dialog.RouteProfile(), given);
    }
    TModalAnswerer answerer(QMessageBox::Yes);
    c.button(*dialog.ui)->click();
    EXPECT_EQ(answerer.Boxes().size(), 1u);
    // Nothing of the old profile survives, neither the name "mine" nor the speed of 77.
    EXPECT_EQ(Xml(dialog.RouteProfile()), Xml(RouteProfile(c.type)));
  }
}
