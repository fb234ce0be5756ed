/*
 * Checks how draw::BuildDisplayList turns the definitions of a read drawing into flat primitives.
 * WithDefinitions builds a drawing from lists of entities, and ListOf, or Read followed by
 * BuildDisplayList, turns it into a DisplayList. Each test compares its lines, arcs, points,
 * texts, solids and overall extent with worked values. Parameterised suites cover arc extents,
 * insert placement matrices and pen colours, and plain tests cover nested inserts, the depth,
 * primitive and insert limits, line types, texts, dimensions and damaged or overflowing input.
 * Some tests edit the read model in r.jww before building, so the build sees the edited values.
 */
#include "draw/display_list.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "draw/draw_fixture.h"

namespace tarnwick::testing {
namespace {

using draw::DisplayList;
using draw::Extent;
using draw::Rgb;

constexpr double kPi = std::numbers::pi;
constexpr double kEps = 1e-9;

// Compares each bound within kEps, so extents derived through sin and cos can still match exact
// expected numbers.
void ExpectExtent(const Extent& expected, const Extent& actual) {
  EXPECT_NEAR(expected.minX, actual.minX, kEps);
  EXPECT_NEAR(expected.minY, actual.minY, kEps);
  EXPECT_NEAR(expected.maxX, actual.maxX, kEps);
  EXPECT_NEAR(expected.maxY, actual.maxY, kEps);
}

// Builds a line entity from its two ends; every other field keeps its default.
Line L(double x1, double y1, double x2, double y2) {
  Line l;
  l.x1 = x1, l.y1 = y1, l.x2 = x2, l.y2 = y2;
  return l;
}

// Builds an insert of definition `number`; the defaults place it at the origin with unit scale and
// no turn, which is the identity placement.
Insert Ins(uint32_t number, double x = 0, double y = 0, double sx = 1, double sy = 1, double rot = 0) {
  Insert i;
  i.number = number, i.x = x, i.y = y, i.sx = sx, i.sy = sy, i.rot = rot;
  return i;
}

// ---- arcs: the stored fields, the axis matrix and the exact extent ----

struct ArcCase {
  const char* name;
  Arc arc;
  // The expected bounding box as {minX, minY, maxX, maxY}.
  Extent extent;
};

// A nonzero `full` draws the whole ellipse whatever start and sweep say, as the
// FullFlagWinsOverSweep case shows.
Arc MakeArc(double cx, double cy, double r, double start, double sweep, double tilt, double flat, uint32_t full) {
  Arc a;
  a.cx = cx, a.cy = cy, a.r = r, a.start = start, a.sweep = sweep, a.tilt = tilt, a.flat = flat, a.full = full;
  return a;
}

class ArcExtentTest : public ::testing::TestWithParam<ArcCase> {};

TEST_P(ArcExtentTest, IsTheTrueBoundingBox) {
  const ArcCase& c = GetParam();
  const DisplayList list = ListOf(WithDefinitions({{c.arc}}));
  ASSERT_EQ(1u, list.arcs.size());
  const draw::ArcPrim& a = list.arcs[0];
  // Radius, tilt and flattening are carried over unchanged; the matrix built from them is checked
  // next.
  EXPECT_DOUBLE_EQ(c.arc.r, a.radius);
  EXPECT_DOUBLE_EQ(c.arc.tilt, a.tilt);
  EXPECT_DOUBLE_EQ(c.arc.flat, a.flattening);
  // The axis matrix is rotation(tilt) * diag(r, r * flattening).
  EXPECT_NEAR(c.arc.r * std::cos(c.arc.tilt), a.m[0], kEps);
  EXPECT_NEAR(-c.arc.r * c.arc.flat * std::sin(c.arc.tilt), a.m[1], kEps);
  EXPECT_NEAR(c.arc.r * std::sin(c.arc.tilt), a.m[2], kEps);
  EXPECT_NEAR(c.arc.r * c.arc.flat * std::cos(c.arc.tilt), a.m[3], kEps);
  // The extent is checked twice: the list's overall extent, which here holds only this arc, and
  // ArcExtent of the primitive alone. Both must equal the worked box.
  ASSERT_TRUE(list.extent);
  ExpectExtent(c.extent, *list.extent);
  ExpectExtent(c.extent, draw::ArcExtent(a));
  // Sampled points of the arc never leave it.
  for (int i = 0; i <= 64; ++i) {
    const double t = a.start + a.sweep * i / 64;
    EXPECT_GE(a.pointX(t), list.extent->minX - kEps);
    EXPECT_LE(a.pointX(t), list.extent->maxX + kEps);
    EXPECT_GE(a.pointY(t), list.extent->minY - kEps);
    EXPECT_LE(a.pointY(t), list.extent->maxY + kEps);
  }
}

// The cosine and sine of 45 degrees.
const double kS = std::sqrt(0.5);
// Half the width of an ellipse with axes a and b tilted by θ is sqrt(a²cos²θ + b²sin²θ); at 45
// degrees both squares are 0.5, and by symmetry the height is the same.
const double kTiltedHalf = std::sqrt(4 * 0.5 + 1 * 0.5);  // a = 2, b = 1 at 45 degrees

// ArcOverTheTop runs from 45 to 225 degrees, passing the top (0, 1) and the left (-1, 0), with
// ends (kS, kS) and (-kS, -kS), so its box is {-1, -kS, kS, 1}. NegativeSweep and StartPastTwoPi
// cover the same quarter as QuarterArc. UprightHalfEllipse has matrix (0, -1, 2, 0), giving points
// (-sin t, 2 cos t) for t in [0, π], so x spans [-1, 0] and y spans [-2, 2]. FlatEllipseArc has
// minor axis 4 × 0.25 = 1 around (5, 0).
INSTANTIATE_TEST_SUITE_P(
    Arcs, ArcExtentTest,
    ::testing::Values(ArcCase{"FullCircle", MakeArc(1, 1, 2, 0, 2 * kPi, 0, 1, 1), {-1, -1, 3, 3}},
                      ArcCase{"FullFlagWinsOverSweep", MakeArc(0, 0, 1, 0.3, 0.5, 0, 1, 1), {-1, -1, 1, 1}},
                      ArcCase{"QuarterArc", MakeArc(0, 0, 1, 0, kPi / 2, 0, 1, 0), {0, 0, 1, 1}},
                      ArcCase{"ArcOverTheTop", MakeArc(0, 0, 1, kPi / 4, kPi, 0, 1, 0), {-1, -kS, kS, 1}},
                      ArcCase{"NegativeSweep", MakeArc(0, 0, 1, kPi / 2, -kPi / 2, 0, 1, 0), {0, 0, 1, 1}},
                      ArcCase{"StartPastTwoPi", MakeArc(0, 0, 1, 2 * kPi, kPi / 2, 0, 1, 0), {0, 0, 1, 1}},
                      ArcCase{"TiltedEllipse", MakeArc(0, 0, 2, 0, 2 * kPi, kPi / 4, 0.5, 1),
                              {-kTiltedHalf, -kTiltedHalf, kTiltedHalf, kTiltedHalf}},
                      ArcCase{"UprightHalfEllipse", MakeArc(0, 0, 2, 0, kPi, kPi / 2, 0.5, 0), {-1, -2, 0, 2}},
                      ArcCase{"FlatEllipseArc", MakeArc(5, 0, 4, 0, kPi / 2, 0, 0.25, 0), {5, 0, 9, 1}}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- nested inserts: placement matrices ----

struct PlacementCase {
  const char* name;
  Insert insert;
  // Where the inner definition's line (0,0)-(1,0) and point (0,1) land.
  double x1, y1, x2, y2, px, py;
};

class PlacementTest : public ::testing::TestWithParam<PlacementCase> {};

// The inner definition holds the unit line along x and a point at (0, 1), so the expected values
// show where the placement sends each unit vector.
TEST_P(PlacementTest, MapsTheInnerDefinition) {
  const PlacementCase& c = GetParam();
  Point p;
  p.y = 1;
  // Definition 1 holds only the insert of definition 2, so the line and point reach the list only
  // through that insert.
  const DisplayList list = ListOf(WithDefinitions({{c.insert}, {L(0, 0, 1, 0), p}}));
  ASSERT_EQ(1u, list.lines.size());
  ASSERT_EQ(1u, list.points.size());
  EXPECT_NEAR(c.x1, list.lines[0].x1, kEps);
  EXPECT_NEAR(c.y1, list.lines[0].y1, kEps);
  EXPECT_NEAR(c.x2, list.lines[0].x2, kEps);
  EXPECT_NEAR(c.y2, list.lines[0].y2, kEps);
  EXPECT_NEAR(c.px, list.points[0].x, kEps);
  EXPECT_NEAR(c.py, list.points[0].y, kEps);
  // No insert in these cases is refused.
  EXPECT_EQ(0, list.skippedInserts);
}

// In ScaledRotatedMoved, (1, 0) scales to (2, 0), turns a quarter to (0, 2) and moves to (1, 3);
// (0, 1) scales to (0, 3), turns to (-3, 0) and moves to (-2, 1).
INSTANTIATE_TEST_SUITE_P(
    Inserts, PlacementTest,
    ::testing::Values(PlacementCase{"Moved", Ins(2, 10, 5), 10, 5, 11, 5, 10, 6},
                      PlacementCase{"Scaled", Ins(2, 0, 0, 2, 3), 0, 0, 2, 0, 0, 3},
                      PlacementCase{"Rotated", Ins(2, 0, 0, 1, 1, kPi / 2), 0, 0, 0, 1, -1, 0},
                      // Scale first, then rotate, then move.
                      PlacementCase{"ScaledRotatedMoved", Ins(2, 1, 1, 2, 3, kPi / 2), 1, 1, 1, 3, -2, 1},
                      PlacementCase{"Mirrored", Ins(2, 0, 0, -1, 1), 0, 0, -1, 0, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NestedInsertTest, PlacementsComposeLikeTheBlockTree) {
  // 1 inserts 2 at (10, 0) turned a quarter; 2 inserts 3 at (1, 0) twice the size.
  Drawing d = WithDefinitions({{Ins(2, 10, 0, 1, 1, kPi / 2)}, {Ins(3, 1, 0, 2, 2)}, {L(0, 0, 1, 0)}});
  // The same placement at the top level gives the tree's matrices to compare with.
  d.entities.push_back(Ins(1));
  // Read keeps the read model, so the block-tree entries it made can be compared with the list.
  ReadDrawing r = Read(d);
  const DisplayList list = draw::BuildDisplayList(*r.context, 0);
  // Worked: the line doubles to (0,0)-(2,0), moves to (1,0)-(3,0) inside definition 2, turns a
  // quarter to (0,1)-(0,3) and moves to (10,1)-(10,3).
  ASSERT_EQ(1u, list.lines.size());
  EXPECT_NEAR(10, list.lines[0].x1, kEps);
  EXPECT_NEAR(1, list.lines[0].y1, kEps);
  EXPECT_NEAR(10, list.lines[0].x2, kEps);
  EXPECT_NEAR(3, list.lines[0].y2, kEps);
  // There is one block-tree entry per placement in the chain, and the last one must agree with the
  // drawn line through its x, y, r1 and r3 fields.
  ASSERT_EQ(3, r.jww->EntBlockTreeN);
  const TEntJwwBlockTree& leaf = r.jww->EntBlockTree[2];
  EXPECT_NEAR(leaf.x, list.lines[0].x1, kEps);
  EXPECT_NEAR(leaf.y, list.lines[0].y1, kEps);
  EXPECT_NEAR(leaf.x + leaf.r1, list.lines[0].x2, kEps);
  EXPECT_NEAR(leaf.y + leaf.r3, list.lines[0].y2, kEps);
}

TEST(NestedInsertTest, ArcsAndTextsFollowThePlacement) {
  Text t;
  t.x1 = 0, t.y1 = 0, t.x2 = 6, t.y2 = 0, t.sx = 3, t.sy = 4, t.spacing = 0, t.angle = 0;
  // The insert doubles and turns a quarter: the arc centre (1, 0) goes to (2, 0) and then (0, 2),
  // and the arc's box x 1..2, y 0..1 becomes x 2..4, y 0..2 and then x -2..0, y 2..4.
  const DisplayList list =
      ListOf(WithDefinitions({{Ins(2, 0, 0, 2, 2, kPi / 2)}, {MakeArc(1, 0, 1, 0, kPi / 2, 0, 1, 0), t}}));
  ASSERT_EQ(1u, list.arcs.size());
  EXPECT_NEAR(0, list.arcs[0].cx, kEps);
  EXPECT_NEAR(2, list.arcs[0].cy, kEps);
  ExpectExtent({-2, 2, 0, 4}, draw::ArcExtent(list.arcs[0]));
  ASSERT_EQ(1u, list.texts.size());
  // The text's angle gains the insert's turn, and its character size 3 × 4 doubles to 6 × 8.
  EXPECT_NEAR(90, list.texts[0].angle, kEps);
  EXPECT_NEAR(6, list.texts[0].width, kEps);
  EXPECT_NEAR(8, list.texts[0].height, kEps);
  // The baseline from (0,0) to (6,0) doubles to length 12 and turns to run up the y axis, and the
  // height 8 then lies to its left, giving x from -8 to 0.
  ExpectExtent({-8, 0, 0, 12}, draw::TextExtent(list.texts[0]));
}

// ---- bounds: self inserts, cycles, deep chains, the primitive limit ----

TEST(InsertBoundsTest, ADefinitionThatInsertsItselfIsDrawnOnce) {
  // The definition's line is drawn, and its insert of itself is refused and counted without
  // marking the list truncated.
  const DisplayList list = ListOf(WithDefinitions({{L(0, 0, 1, 1), Ins(1, 5, 5)}}));
  EXPECT_EQ(1u, list.lines.size());
  EXPECT_EQ(1, list.skippedInserts);
  EXPECT_FALSE(list.truncated);
}

TEST(InsertBoundsTest, ACycleIsCutWhereItComesBack) {
  // Definition 1 draws a line and inserts 2 one unit up; definition 2 draws a longer line and
  // inserts 1, which is already on the path and is cut there.
  const DisplayList list = ListOf(WithDefinitions({{L(0, 0, 1, 0), Ins(2, 0, 1)}, {L(0, 0, 2, 0), Ins(1, 0, 1)}}));
  ASSERT_EQ(2u, list.lines.size());
  EXPECT_EQ(1, list.skippedInserts);
  // The second line belongs to definition 2, whose line has length 2.
  EXPECT_NEAR(2, list.lines[1].x2, kEps);
}

TEST(InsertBoundsTest, ADeepChainStopsAtTheDepthLimit) {
  std::vector<std::vector<Entity>> defs;
  // Each definition i draws the unit line and inserts i + 1 one unit higher, so every level adds
  // one line one unit above the last.
  for (uint32_t i = 1; i <= 40; ++i) defs.push_back({L(0, 0, 1, 0), Ins(i + 1, 0, 1)});
  draw::Limits limits;
  limits.maxDepth = 5;
  const DisplayList list = ListOf(WithDefinitions(defs), 0, limits);
  EXPECT_EQ(6u, list.lines.size());  // the definition and five levels below it
  EXPECT_EQ(1, list.skippedInserts);
  // The fifth level down sits five units up, so the highest line is at y = 5.
  EXPECT_NEAR(5, list.extent->maxY, kEps);
}

TEST(InsertBoundsTest, ADoublingChainStopsAtThePrimitiveLimit) {
  // Every level inserts the next twice: 2^30 lines unbounded.
  std::vector<std::vector<Entity>> defs;
  for (uint32_t i = 1; i <= 30; ++i) defs.push_back({L(0, 0, 1, 0), Ins(i + 1), Ins(i + 1, 0, 1)});
  draw::Limits limits;
  limits.maxPrimitives = 1000;
  const DisplayList list = ListOf(WithDefinitions(defs), 0, limits);
  // The list stops at exactly the limit and does not run past it.
  EXPECT_EQ(1000u, list.size());
  EXPECT_TRUE(list.truncated);
}

TEST(InsertBoundsTest, ADoublingChainOfEmptyDefinitionsStopsAtTheInsertLimit) {
  // Nothing is drawn at any level, so the primitive limit never stops it:
  // 2^20 inserts unbounded (2^30 and more take hours).
  std::vector<std::vector<Entity>> defs;
  // The definition pushed after the loop is empty and closes the chain.
  for (uint32_t i = 1; i <= 20; ++i) defs.push_back({Ins(i + 1), Ins(i + 1, 0, 1)});
  defs.push_back({});
  draw::Limits limits;
  limits.maxInserts = 1000;
  const DisplayList list = ListOf(WithDefinitions(defs), 0, limits);
  // Nothing is drawn, yet the list is marked truncated because the insert limit was reached.
  EXPECT_EQ(0u, list.size());
  EXPECT_TRUE(list.truncated);
}

TEST(InsertBoundsTest, AnInsertOfNoDefinitionIsSkipped) {
  // Definition 99 does not exist, so the insert is counted as skipped while the line beside it is
  // still drawn.
  const DisplayList list = ListOf(WithDefinitions({{L(0, 0, 1, 0), Ins(99)}}));
  EXPECT_EQ(1u, list.lines.size());
  EXPECT_EQ(1, list.skippedInserts);
}

// ---- colours and line types ----

struct ColorCase {
  const char* name;
  // Passed to WithDefinitions; the expected values show that such drawings take palette colours,
  // and the table edits below apply only when r.jww exists.
  bool jws;
  uint16_t penColor;
  Rgb expected;
};

class ColorTest : public ::testing::TestWithParam<ColorCase> {};

TEST_P(ColorTest, ComesFromTheTablesOrThePalette) {
  const ColorCase& c = GetParam();
  Line l = L(0, 0, 1, 0);
  l.att.penColor = c.penColor;
  ReadDrawing r = Read(WithDefinitions({{l}}, c.jws));
  if (r.jww) {
    // These edits come after reading and before building, so they are the table entries the build
    // sees.
    r.jww->EntCol[3].aPenColor = 0x00FF8000;     // blue 255, green 128
    r.jww->EntColS[5].aPenColor = 0x000000C0;    // extended colour 105: red 192
    r.jww->EntCol[4] = TEntJwwColorNo{};         // an entry never written
  }
  const DisplayList list = draw::BuildDisplayList(*r.context, 0);
  ASSERT_EQ(1u, list.lines.size());
  // Each pen keeps both the resolved colour and the original colour number.
  EXPECT_EQ(c.expected, list.lines[0].pen.color);
  EXPECT_EQ(c.penColor, list.lines[0].pen.colorNumber);
}

// The jww cases rely on the table entries edited above: pen 4 reads a value-initialised entry and
// gets FallbackColor(4). The jws cases take palette colours, and number 77 gets the grey expected
// here.
INSTANTIATE_TEST_SUITE_P(
    Colors, ColorTest,
    ::testing::Values(ColorCase{"JwwPenTable", false, 3, Rgb{0, 128, 255}},
                      ColorCase{"JwwPenTableBlack", false, 2, Rgb{0, 0, 0}},
                      ColorCase{"JwwExtendedTable", false, 105, Rgb{192, 0, 0}},
                      ColorCase{"JwwEmptyEntryFallsBack", false, 4, draw::FallbackColor(4)},
                      ColorCase{"JwsPalette", true, 3, draw::FallbackColor(3)},
                      ColorCase{"JwsPaletteRed", true, 8, Rgb{230, 0, 0}},
                      ColorCase{"JwsExtended", true, 102, Rgb{255, 0, 0}},
                      ColorCase{"UnknownNumber", true, 77, Rgb{80, 80, 80}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SolidColorTest, ColourTenIsTheSolidsOwn) {
  for (bool jws : {false, true}) {
    Solid own, pen;
    // Pen colour 10 makes the solid use its own stored colour rather than a pen's; 0x0000FF reads
    // as red because the low byte is red, as in the table entries above.
    own.att.penColor = 10;
    own.color = 0x0000FF;  // red
    pen.att.penColor = 8;
    const DisplayList list = ListOf(WithDefinitions({{own, pen}}, jws));
    ASSERT_EQ(2u, list.solids.size());
    EXPECT_EQ((Rgb{255, 0, 0}), list.solids[0].pen.color);
    // Pen 8 comes from the pen table as read in a jww drawing, which is black here, and from the
    // palette in a jws one.
    EXPECT_EQ((jws ? draw::FallbackColor(8) : Rgb{0, 0, 0}), list.solids[1].pen.color);
    EXPECT_EQ(1, list.solids[0].xy[2]);  // the corners in stored order
    EXPECT_EQ(1, list.solids[0].xy[5]);
  }
}

TEST(LineTypeTest, DashesFromTheTableOrThePalette) {
  Line solid = L(0, 0, 1, 0), dashed = L(0, 1, 1, 1), chain = L(0, 2, 1, 2);
  dashed.att.penStyle = 2;
  chain.att.penStyle = 5;
  ReadDrawing r = Read(WithDefinitions({{solid, dashed, chain}}));
  r.jww->EntLtp1[0].alLType = static_cast<int32_t>(0xFF00FF00u);  // line type 2
  r.jww->EntLtp1[0].anTokushuSenUintDot = 2;
  const DisplayList list = draw::BuildDisplayList(*r.context, 0);
  ASSERT_EQ(3u, list.lines.size());
  // A solid line carries -1 for no pattern, and dashed pens carry an index into the list's shared
  // dashes vector.
  EXPECT_EQ(-1, list.lines[0].pen.dashes);
  ASSERT_GE(list.lines[1].pen.dashes, 0);
  EXPECT_EQ((draw::Dashes{16, 16, 16, 16}), list.dashes[static_cast<size_t>(list.lines[1].pen.dashes)]);
  // No pattern in the table for type 5: the usual chain line.
  ASSERT_GE(list.lines[2].pen.dashes, 0);
  EXPECT_EQ(draw::FallbackDashes(5), list.dashes[static_cast<size_t>(list.lines[2].pen.dashes)]);
}

// ---- texts, dimensions, damaged input ----

TEST(TextTest, CarriesItsFieldsAndItsBox) {
  Text t;
  // A vertical baseline of length 10, from (1,2) to (1,12), at 90 degrees.
  t.x1 = 1, t.y1 = 2, t.x2 = 1, t.y2 = 12, t.sx = 2.5, t.sy = 3, t.spacing = 0.5, t.angle = 90;
  t.font = "MS Mincho";
  // Stored as CP932 bytes, then decoded back to UTF-16 in the primitive.
  t.str = Cp932(u"ドア");
  const DisplayList list = ListOf(WithDefinitions({{t}}));
  ASSERT_EQ(1u, list.texts.size());
  const draw::TextPrim& p = list.texts[0];
  EXPECT_EQ(u"ドア", p.text);
  EXPECT_EQ(u"MS Mincho", p.font);
  EXPECT_DOUBLE_EQ(2.5, p.width);
  EXPECT_DOUBLE_EQ(3, p.height);
  EXPECT_DOUBLE_EQ(0.5, p.spacing);
  EXPECT_NEAR(90, p.angle, kEps);
  // The box follows the turned baseline from y 2 to 12, and the character height 3 lies to its
  // left, so x runs from 1 - 3 = -2 to 1.
  ExpectExtent({-2, 2, 1, 12}, *list.extent);
}

TEST(DimensionTest, NewerDrawingsAddTheirFurtherLinesAndPoints) {
  Dimension d;
  d.sen = L(0, 0, 10, 0);
  d.moji.x1 = 4, d.moji.y1 = 0.5, d.moji.x2 = 6, d.moji.y2 = 0.5;
  d.moji.str = "10";
  d.ho1 = L(0, -3, 0, 0);
  d.ho2 = L(10, -3, 10, 0);
  d.te1.x = 0, d.te1.y = -3;
  d.te2.x = 10, d.te2.y = -3;
  d.kt1.x = 0, d.kt1.y = 0;
  // With pen style 0, kt1 and kt2 are left out at every version.
  d.kt1.att.penStyle = 0;  // never filled in
  d.kt2.att.penStyle = 0;
  // 351 is below the 420 bound; 420 and 700 are at or above it.
  for (int32_t version : {351, 420, 700}) {
    SCOPED_TRACE(version);
    const DisplayList list = ListOf(WithDefinitions({{d}}, false, version));
    EXPECT_EQ(1u, list.texts.size());
    if (version < 420) {
      EXPECT_EQ(1u, list.lines.size());
      EXPECT_EQ(0u, list.points.size());
      // Before 420 only the main line and the text are drawn, and the top of the box, 3.5, comes
      // from the text rather than the line.
      ExpectExtent({0, 0, 10, 3.5}, *list.extent);
    } else {
      // From 420 on, ho1 and ho2 join the main line and te1 and te2 add two points; lines reaching
      // y = -3 lower the box.
      EXPECT_EQ(3u, list.lines.size());
      EXPECT_EQ(2u, list.points.size());
      EXPECT_NEAR(-3, list.extent->minY, kEps);
    }
  }
}

TEST(DamagedInputTest, NonFiniteValuesAndBadCountsDrawNothingWrong) {
  Drawing d = WithDefinitions({{L(0, 0, 1, 1), L(0, 0, 2, 2)}});
  ReadDrawing r = Read(d);
  TEntJwwBlockDef& def = r.jww->EntBlockDef[0];
  // The second line has an infinite end and is dropped, so only the first line sets the extent.
  def.mLine[1].end_x = std::numeric_limits<double>::infinity();
  // A count past the array is limited to what the array holds, and a negative count reads as none.
  def.mLineN = 50;   // more than the array holds
  def.mEnkoN = -3;
  const DisplayList list = draw::BuildDisplayList(*r.context, 0);
  EXPECT_EQ(1u, list.lines.size());
  ExpectExtent({0, 0, 1, 1}, *list.extent);
  // Only index 0 exists, so 1 and -1 name no definition and give an empty list with no extent.
  EXPECT_EQ(0u, draw::BuildDisplayList(*r.context, 1).size());
  EXPECT_EQ(0u, draw::BuildDisplayList(*r.context, -1).size());
  EXPECT_FALSE(draw::BuildDisplayList(*r.context, 1).extent);
}

// Finite stored values whose placement overflows (an ellipse of finite
// radius and flattening whose minor axis is infinite, a line scaled past
// the largest double by an insert): the primitive is left out, and the
// extent stays finite and holds everything drawn.
TEST(DamagedInputTest, ValuesThatOverflowWherePlacedDrawNothing) {
  // The minor axis, 1e300 × 1e300, overflows to infinity, so the arc is left out even though its
  // stored fields are finite.
  Arc huge = MakeArc(0, 0, 1e300, 0, 2 * kPi, 0, 1e300, 1);
  Point origin;
  const DisplayList list =
      ListOf(WithDefinitions({{L(0, 0, 1, 1), huge, Ins(2, 0, 0, 1e300, 1e300)}, {L(0, 0, 1e10, 1e10), origin}}));
  EXPECT_EQ(1u, list.lines.size());
  EXPECT_EQ(0u, list.arcs.size());
  EXPECT_EQ(1u, list.points.size());
  ASSERT_TRUE(list.extent);
  ExpectExtent({0, 0, 1, 1}, *list.extent);
  // Each end finite, but the width between them is not: a picture of it
  // could not be placed.
  const DisplayList wide = ListOf(WithDefinitions({{L(-1e308, 0, 1e308, 1), L(0, 0, 1, 1)}}));
  EXPECT_EQ(1u, wide.lines.size());
  ASSERT_TRUE(wide.extent);
  ExpectExtent({0, 0, 1, 1}, *wide.extent);
  // A negative character height (damage) is drawn as its size.
  Text upsideDown;
  upsideDown.sy = -3;
  const DisplayList text = ListOf(WithDefinitions({{upsideDown}}));
  ASSERT_EQ(1u, text.texts.size());
  EXPECT_EQ(3, text.texts[0].height);
}

TEST(DamagedInputTest, AnEmptyDefinitionHasNoExtent) {
  // A single empty definition gives no primitives and leaves the extent optional empty.
  const DisplayList list = ListOf(WithDefinitions({{}}));
  EXPECT_EQ(0u, list.size());
  EXPECT_FALSE(list.extent);
}

}  // namespace
}  // namespace tarnwick::testing
