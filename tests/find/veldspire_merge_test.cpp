// Merging street pieces: which pieces join, in what order their points
// go, and what the merged object carries.
#include "find/veldspire_merge.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "base/veldspire_result.h"
#include "base/veldspire_string.h"
#include "mapdata/veldspire_basic_map_object.h"
#include "mapdata/veldspire_feature_info.h"
#include "mapdata/veldspire_feature_type.h"
#include "mapdata/veldspire_map_object.h"
#include "support/veldspire_map_object_fixtures.h"
#include "support/veldspire_result_fixtures.h"

using namespace VeldspireCore;
using namespace VeldspireTest;

namespace {

using Objects = std::vector<std::unique_ptr<MapObject>>;

const FeatureInfo KResidential{FeatureType(10)};
// Differs from KResidential only in its feature type, which is enough to keep two touching pieces
// of one name apart.
const FeatureInfo KService{FeatureType(12)};

// Corners of a street P-Q-R-S along x.
const OutlinePoint P(0, 0), Q(100, 0), R(200, 0), S(300, 0);

// A line piece of one contour, with its id used as its user data.
std::unique_ptr<MapObject> Piece(uint64_t id, std::vector<OutlinePoint> points, const char* attributes = "Mill Lane",
                                 FeatureInfo info = KResidential) {
  auto object = std::make_unique<CBasicMapObject>(RefCountedString("road"), MapObjectType::Line, nullptr, id);
  // The view only borrows the points, and the vector is a by-value parameter that dies when this
  // function returns, so the object has to keep points of its own.
  object->AppendContour().AppendContour(ContourView(points.data(), points.size(), false));
  object->SetStringAttributes(Attributes(attributes));
  object->SetFeatureInfo(info);
  // Ten times the id, so that the two numbers cannot be confused in a result: "2: ... ud=20" means
  // that piece 2 carries the merged object and kept its own user data.
  object->SetUserData(static_cast<UserData>(id) * 10);
  return object;
}

// Each object as "id: contour | contour ... [label] ud=<user data>
// merged=<_merged>".
std::vector<std::string> Describe(const Objects& objects) {
  std::vector<std::string> result;
  for (const auto& object : objects) {
    std::string text = std::to_string(object->Id()) + ":";
    for (size_t c = 0; c < object->Contours(); c++) {
      if (c) text += " |";
      const ContourView contour = object->ContourByIndex(c);
      for (size_t i = 0; i < contour.Points(); i++)
        text += " " + std::to_string(contour.Point(i).x) + "," + std::to_string(contour.Point(i).y);
    }
    text += " [" + object->Label().CreateUtf8String() + "] ud=" + std::to_string(object->UserData());
    const Text merged = object->StringAttributes().Attribute(Text(u"_merged"));
    // An object that was not merged has no such attribute, so an expected text without this part
    // also checks that the object was left alone.
    if (!merged.IsEmpty()) text += " merged=" + merged.CreateUtf8String();
    result.push_back(text);
  }
  return result;
}

// Unique pointers cannot be copied, which rules out an initializer list for the vector. The fold
// over the comma operator moves them in from left to right, so the list has the order of the
// arguments.
template <class... T>
Objects Pieces(T&&... pieces) {
  Objects objects;
  (objects.push_back(std::forward<T>(pieces)), ...);
  return objects;
}

// A piece that fails when it becomes the first of a merged group, which
// asks for its projection.
class FailingPiece : public CBasicMapObject {
 public:
  // Repeats the set-up of Piece, which can only make a plain CBasicMapObject. The label and
  // feature type are fixed, so two of these that share an end belong to one group.
  FailingPiece(uint64_t id, std::vector<OutlinePoint> points)
      : CBasicMapObject(RefCountedString("road"), MapObjectType::Line, nullptr, id) {
    AppendContour().AppendContour(ContourView(points.data(), points.size(), false));
    SetStringAttributes(String("Failing Street"));
    SetFeatureInfo(KResidential);
    // Inside the class the plain name UserData finds the inherited method, so the type has to be
    // qualified. The return type below is qualified for the same reason.
    SetUserData(static_cast<VeldspireCore::UserData>(id) * 10);
  }
  std::shared_ptr<VeldspireCore::Projection> Projection() const override { throw Result(KErrorNoProjection); }
};

}  // namespace

// The cases hold functions instead of lists, because the lists own their objects through unique
// pointers and Merge changes them in place. An empty expected result does not mean an empty list:
// it selects the check by point count at the end of the loop.
TEST(Merge, JoinsPiecesThatTouch) {
  struct Case {
    const char* name;
    std::function<Objects()> pieces;
    // Index in the list from which pieces may be merged, not an id.
    size_t first;
    bool endsOnly;
    std::vector<std::string> result;
  };
  const Case cases[] = {
      {"ends only: pieces ordered into a chain",
       [] {
         // Piece 2 begins the chain at P, so it carries the result although piece 1 comes first in
         // the list. Piece 1 adds 200,0 and piece 3 adds 300,0: a shared end is written once, and
         // six points become four.
         return Pieces(Piece(1, {Q, R}), Piece(2, {P, Q}), Piece(3, {R, S}));
       },
       0,
       true,
       {"2: 0,0 100,0 200,0 300,0 [Mill Lane] ud=20 merged=3"}},
      {"every point: pieces in ring order, new contours where they do not continue",
       [] {
         // The same pieces, but the first in the list now carries the result. Piece 3 continues at
         // R and lengthens the contour to 300,0; piece 2 starts at P instead of S and so gets a
         // contour of its own.
         return Pieces(Piece(1, {Q, R}), Piece(2, {P, Q}), Piece(3, {R, S}));
       },
       0,
       false,
       {"1: 100,0 200,0 300,0 | 0,0 100,0 [Mill Lane] ud=10 merged=3"}},
      {"objects before first stay",
       [] {
         // Piece 9 has the label and type of the others and ends at Q, where piece 1 starts. Only
         // its index 0, below the first index 1, keeps it out.
         return Pieces(Piece(9, {P, Q}), Piece(1, {Q, R}), Piece(2, {P, Q}), Piece(3, {R, S}));
       },
       1,
       true,
       {"9: 0,0 100,0 [Mill Lane] ud=90", "2: 0,0 100,0 200,0 300,0 [Mill Lane] ud=20 merged=3"}},
      {"same ref, different labels: label emptied",
       [] {
         // The common ref is what lets these two join: pieces with different names and no ref stay
         // apart in a case below.
         return Pieces(Piece(1, {P, Q}, "Mill Lane|ref=B12"), Piece(2, {Q, R}, "Mill Road|ref=B12"));
       },
       0,
       true,
       {"1: 0,0 100,0 200,0 [] ud=10 merged=2"}},
      {"different feature types stay apart",
       [] {
         return Pieces(Piece(1, {P, Q}), Piece(2, {Q, R}, "Mill Lane", KService));
       },
       0,
       true,
       {"1: 0,0 100,0 [Mill Lane] ud=10", "2: 100,0 200,0 [Mill Lane] ud=20"}},
      {"different names stay apart",
       [] {
         return Pieces(Piece(1, {P, Q}), Piece(2, {Q, R}, "Mill Road"));
       },
       0,
       false,
       {"1: 0,0 100,0 [Mill Lane] ud=10", "2: 100,0 200,0 [Mill Road] ud=20"}},
      {"two-contour piece stays apart",
       [] {
         // Without the extra contour the two would join at Q. The cast is needed to add one, since
         // the list holds its objects as MapObject.
         Objects objects = Pieces(Piece(1, {P, Q}), Piece(2, {Q, R}));
         static_cast<CBasicMapObject&>(*objects[1]).AppendContour().AppendPoint(OutlinePoint(500, 500));
         return objects;
       },
       0,
       false,
       {"1: 0,0 100,0 [Mill Lane] ud=10", "2: 100,0 200,0 | 500,500 [Mill Lane] ud=20"}},
      {"polygons stay apart",
       [] {
         // The two share P and Q, the label and the type, so only being polygons keeps them apart.
         // Their user data is 0 because it is not set here, unlike in Piece.
         Objects objects =
             Pieces(MakeObject(MapObjectType::Polygon, {{P, Q, R}}, "Mill Lane", KResidential),
                    MakeObject(MapObjectType::Polygon, {{P, Q, S}}, "Mill Lane", KResidential, "road", 2));
         return objects;
       },
       0,
       false,
       {"1: 0,0 100,0 200,0 [Mill Lane] ud=0", "2: 0,0 100,0 300,0 [Mill Lane] ud=0"}},
      {"touching at an inner point: every point joins them",
       [] {
         // Q is the middle point of piece 1 and the start of piece 2. They become one object, but
         // piece 1 ends at R, so the points of piece 2 cannot continue its contour.
         return Pieces(Piece(1, {P, Q, R}), Piece(2, {Q, OutlinePoint(100, 100)}));
       },
       0,
       false,
       {"1: 0,0 100,0 200,0 | 100,0 100,100 [Mill Lane] ud=10 merged=2"}},
      {"touching at an inner point: ends only keeps them apart",
       [] {
         // The ends are P and R for piece 1, Q and 100,100 for piece 2, so no end is shared.
         return Pieces(Piece(1, {P, Q, R}), Piece(2, {Q, OutlinePoint(100, 100)}));
       },
       0,
       true,
       {"1: 0,0 100,0 200,0 [Mill Lane] ud=10", "2: 100,0 100,100 [Mill Lane] ud=20"}},
      {"ends only: a piece that fits no chain stays (the group's last is never a seed)",
       [] {
         // All three pieces end at Q, but a chain can leave that node through only one of them.
         // Pieces 1 and 3 make the line, and piece 2 keeps its own points and user data.
         return Pieces(Piece(1, {P, Q}), Piece(2, {Q, OutlinePoint(100, 100)}), Piece(3, {Q, R}));
       },
       0,
       true,
       {"1: 0,0 100,0 200,0 [Mill Lane] ud=10 merged=2", "2: 100,0 100,100 [Mill Lane] ud=20"}},
      {"ends only: chains seeded one after another",
       [] {
         // Piece 4 starts at the far end of piece 2, so the pair left over by the first chain
         // makes a second one. One group thus yields two objects, and merged counts the pieces of
         // each chain, not of the group.
         return Pieces(Piece(1, {P, Q}), Piece(2, {Q, OutlinePoint(100, 100)}), Piece(3, {Q, R}),
                       Piece(4, {OutlinePoint(100, 100), OutlinePoint(100, 200)}));
       },
       0,
       true,
       {"1: 0,0 100,0 200,0 [Mill Lane] ud=10 merged=2", "2: 100,0 100,100 100,200 [Mill Lane] ud=20 merged=2"}},
      {"ends only: a piece met before the piece it joins still finds its place",
       // The node of the second and third pieces sorts first, so the group
       // holds the pieces in the order first, third, second.
       [] {
         // Piece 3 shares no point with piece 1. It can be placed only after piece 2 has brought
         // the chain from R to Q.
         return Pieces(Piece(1, {S, R}), Piece(2, {R, Q}), Piece(3, {Q, P}));
       },
       0,
       true,
       {"1: 300,0 200,0 100,0 0,0 [Mill Lane] ud=10 merged=3"}},
      {"ends only: a loop at a node of the chain goes in there",
       [] {
         // The loop both starts and ends at Q, so after its points the chain is at Q again and
         // piece 3 can still follow.
         return Pieces(Piece(1, {P, Q}), Piece(2, {Q, OutlinePoint(150, 50), Q}), Piece(3, {Q, R}));
       },
       0,
       true,
       {"1: 0,0 100,0 150,50 100,0 200,0 [Mill Lane] ud=10 merged=3"}},
      {"attributes agreed, disagreement lasting",
       [] {
         return Pieces(Piece(1, {P, Q}, "X|ref=B1|maxspeed=30"), Piece(2, {Q, R}, "Y|ref=B1|maxspeed=30|lit=yes"),
                       Piece(3, {R, S}, "X|ref=B1|maxspeed=30"));
       },
       0,
       true,
       {"1: 0,0 100,0 200,0 300,0 [] ud=10 merged=3"}},
      {"a line passing one point many times",
       [] {
         // The 1,998 points between the ends are all Q, so one piece is met at the same node again
         // and again. Joining R-S adds one point to the 2,000, as R is shared.
         std::vector<OutlinePoint> points(2000, Q);
         points.front() = P;
         points.back() = R;
         return Pieces(Piece(1, points), Piece(2, {R, S}));
       },
       0,
       true,
       {}},
  };
  for (const Case& c : cases) {
    Objects objects = c.pieces();
    Merge(objects, c.first, c.endsOnly);
    if (!c.result.empty()) {
      EXPECT_EQ(Describe(objects), c.result) << c.name;
    } else {
      // Stops the test here, since the next line would read past the end of an empty list.
      ASSERT_EQ(objects.size(), 1u) << c.name;
      EXPECT_EQ(objects[0]->ContourByIndex(0).Points(), 2001u) << c.name;
    }
  }
}

// Looks at single attributes and at the whole feature info, which the texts made by Describe do
// not show.
TEST(Merge, MergedAttributesAndFeatureInfo) {
  // Agreed values stay, values of one piece are taken, disagreeing ones
  // are emptied for good (X, Y, X gives no label).
  Objects objects = Pieces(Piece(1, {P, Q}, "X|ref=B1|maxspeed=30"), Piece(2, {Q, R}, "Y|ref=B1|maxspeed=30|lit=yes"),
                           Piece(3, {R, S}, "X|ref=B1|maxspeed=30"));
  Merge(objects, 0, true);
  ASSERT_EQ(objects.size(), 1u);
  const Text attributes = objects[0]->StringAttributes();
  EXPECT_TRUE(objects[0]->Label().IsEmpty());
  EXPECT_EQ(attributes.Attribute(Text(u"ref")).CreateUtf8String(), "B1");
  EXPECT_EQ(attributes.Attribute(Text(u"maxspeed")).CreateUtf8String(), "30");
  // Only piece 2 has this key. A missing value does not count as disagreement.
  EXPECT_EQ(attributes.Attribute(Text(u"lit")).CreateUtf8String(), "yes");
  EXPECT_EQ(objects[0]->Type(), MapObjectType::Line);
  EXPECT_EQ(*objects[0]->LayerName(), String("road"));

  // A merged road is a plain road of its type: no bridge, level, one-way
  // or speed bits even when every piece has them; it drives on the left
  // only when every piece does.
  const auto road = [](bool left) {
    // Both pieces of a pair get the same bridge, level, one-way and speed values. Their absence
    // from the merged road therefore comes from a rule of the merge and not from pieces that
    // disagree.
    FeatureInfo info = KResidential;
    info.SetField(FeatureInfo::Field::BridgeTunnel, 1);
    info.SetField(FeatureInfo::Field::Level, 2);
    info.SetField(FeatureInfo::Field::OneWayForward, 1);
    info.SetField(FeatureInfo::Field::SpeedLimit, 50);
    info.SetField(FeatureInfo::Field::DriveOnLeft, left ? 1 : 0);
    return info;
  };
  struct Case {
    const char* name;
    bool left1;
    bool left2;
    FeatureInfo info;
  };
  // The expected info is the plain road type with this one bit set and nothing else.
  FeatureInfo left = KResidential;
  left.SetField(FeatureInfo::Field::DriveOnLeft, 1);
  const Case cases[] = {
      {"both drive on the left", true, true, left},
      {"one does", true, false, KResidential},
      {"neither does", false, false, KResidential},
  };
  for (const Case& c : cases) {
    Objects roads = Pieces(Piece(1, {P, Q}, "Mill Lane", road(c.left1)), Piece(2, {Q, R}, "Mill Lane", road(c.left2)));
    Merge(roads, 0, true);
    ASSERT_EQ(roads.size(), 1u) << c.name;
    // Comparing raw values covers all fields at once, so a speed or level left behind fails the
    // case too.
    EXPECT_EQ(roads[0]->FeatureInfo().RawValue(), c.info.RawValue()) << c.name;
  }

  // A non-route keeps its type with sub-type 0.
  const FeatureInfo river(FeatureTypeFromName(String("riv")), 5);
  Objects rivers = Pieces(Piece(1, {P, Q}, "Ouse", river), Piece(2, {Q, R}, "Ouse", river));
  // Both pieces have sub-type 5, so it is dropped even where they agree.
  Merge(rivers, 0, false);
  ASSERT_EQ(rivers.size(), 1u);
  EXPECT_EQ(rivers[0]->FeatureInfo().RawValue(), FeatureInfo(FeatureTypeFromName(String("riv"))).RawValue());
}

// Pieces 1 and 2 form a group that merges, the two failing pieces touch at 100,900 and form the
// next one, and piece 5 touches nothing. Five objects therefore become four, with the second group
// still in its two separate pieces.
TEST(Merge, AFailureLeavesTheListWhole) {
  Objects objects = Pieces(Piece(1, {P, Q}), Piece(2, {Q, R}));
  objects.push_back(
      std::make_unique<FailingPiece>(3, std::vector<OutlinePoint>{OutlinePoint(0, 900), OutlinePoint(100, 900)}));
  objects.push_back(
      std::make_unique<FailingPiece>(4, std::vector<OutlinePoint>{OutlinePoint(100, 900), OutlinePoint(200, 900)}));
  // Stands behind the failing group to show that the end of the list survives as well.
  objects.push_back(Piece(5, {OutlinePoint(0, 500), OutlinePoint(10, 500)}));
  EXPECT_EQ(ErrorOf([&] { Merge(objects, 0, true); }), KErrorNoProjection);
  // The first group was merged before the failure; nothing is left empty
  // and every other object keeps its user data.
  EXPECT_EQ(Describe(objects),
            (std::vector<std::string>{
                "1: 0,0 100,0 200,0 [Mill Lane] ud=10 merged=2", "3: 0,900 100,900 [Failing Street] ud=30",
                "4: 100,900 200,900 [Failing Street] ud=40", "5: 0,500 10,500 [Mill Lane] ud=50"}));
}

TEST(Merge, ManyPiecesAtOneNode) {
  // 300 streets of different names meet at Q; each continues through a
  // second piece of its own name, so that each pair is merged.
  Objects objects;
  for (int i = 0; i < 300; i++) {
    const std::string name = "Street " + std::to_string(i);
    // The second points differ from street to street, so Q is the only node shared by different
    // names. Street 0 goes through 100,1000 and street 299 through 399,1000.
    const OutlinePoint end(100 + i, 1000);
    objects.push_back(Piece(2 * i + 1, {Q, end}, name.c_str()));
    objects.push_back(Piece(2 * i + 2, {end, OutlinePoint(100 + i, 2000)}, name.c_str()));
  }
  Merge(objects, 0, true);
  ASSERT_EQ(objects.size(), 300u);
  for (size_t i = 0; i < objects.size(); i++) {
    // The piece that starts at Q has the odd id and carries its pair, and the pairs keep their
    // order: index 7 holds id 15.
    EXPECT_EQ(objects[i]->Id(), 2 * i + 1);
    // Two pieces of two points with one shared end give three.
    EXPECT_EQ(objects[i]->ContourByIndex(0).Points(), 3u);
  }
}
