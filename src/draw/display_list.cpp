/*
 * Turns one block definition of a drawing into a flat display list of placed lines, arcs, points,
 * texts and solids, expanding nested inserts recursively. Builder walks each entity array of a
 * definition, maps the entity through the current Affine, drops anything non-finite or beyond
 * kMaxPlaced, widens the list's extent and records each line type's dash pattern once in
 * out.dashes. Each insert composes its own placement onto the outer one, and the chain of
 * definitions being expanded stops cycles. Limits cap primitives, inserts and depth.
 * DrawingContext indexes definitions by number and resolves colours and dashes from the drawing's
 * tables, with built-in fallbacks.
 */
#include "draw/display_list.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tarnwick::draw {

namespace {

constexpr double kTwoPi = 2 * std::numbers::pi;

// An empty list counts as finite.
bool Finite(std::initializer_list<double> values) {
  for (double v : values)
    if (!std::isfinite(v)) return false;
  return true;
}

// Placed coordinates and sizes beyond this are left out: far inside the
// range of a double, so that the extent's width and height, and the sums
// that place the view, stay finite too.
constexpr double kMaxPlaced = 1e150;

// Written as !(|v| <= max) so that NaN, for which every comparison is false, fails too.
bool Bounded(std::initializer_list<double> values) {
  for (double v : values)
    if (!(std::fabs(v) <= kMaxPlaced)) return false;  // NaN is not
  return true;
}

bool Bounded(const Extent& e) { return Bounded({e.minX, e.minY, e.maxX, e.maxY}); }

// The first point makes a zero-sized box; each later point only widens it.
void Grow(std::optional<Extent>& e, double x, double y) {
  if (!e) {
    e = Extent{x, y, x, y};
    return;
  }
  e->minX = std::min(e->minX, x);
  e->minY = std::min(e->minY, y);
  e->maxX = std::max(e->maxX, x);
  e->maxY = std::max(e->maxY, y);
}

void Grow(std::optional<Extent>& e, const Extent& box) {
  Grow(e, box.minX, box.minY);
  Grow(e, box.maxX, box.maxY);
}

// The runs of a 32-bit line pattern, most significant bit first, each run
// `unit` dots long, starting with an "on" run.
Dashes PatternDashes(uint32_t bits, int32_t unit) {
  // A pattern of all zeros or all ones has no on/off change, so it yields no dashes.
  if (bits == 0 || bits == 0xFFFFFFFFu) return {};
  // The clamp bounds each run at 32 * 16 = 512 dots before the 255 cap below.
  unit = std::clamp(unit, 1, 16);
  // Turn the pattern so that it begins where an "on" run begins.
  int shift = 0;
  // Rotates left until the top bit is on and the bottom bit, which wraps round before it, is off.
  // Example: 0x0000FFFF reaches 0xFFFF0000 after 16 turns. Because of the check above, such a turn
  // always exists.
  while (!(((bits >> 31) & 1u) && !(bits & 1u))) {
    bits = (bits << 1) | (bits >> 31);
    if (++shift == 32) return {};
  }
  Dashes out;
  bool on = true;
  int run = 0;
  // Counts equal bits and pushes a run each time the bit changes. For 0xFFFF0000 with unit 1 this
  // gives {16, 16}.
  for (int i = 31; i >= 0; --i) {
    const bool bit = (bits >> i) & 1u;
    if (bit == on) {
      ++run;
      continue;
    }
    out.push_back(static_cast<uint8_t>(std::min(run * unit, 255)));
    on = bit;
    run = 1;
  }
  out.push_back(static_cast<uint8_t>(std::min(run * unit, 255)));
  // Keeps the list in on/off pairs.
  if (out.size() % 2) out.push_back(1);
  return out;
}

// State of one build. Both references must outlive it. dashIndex maps a line type to its slot in
// out.dashes, or to -1 when it has no dashes.
struct Builder {
  const DrawingContext& drawing;
  const Limits& limits;
  DisplayList out;
  std::vector<int32_t> chain;  // definitions being expanded, outermost first
  std::unordered_map<uint64_t, int32_t> dashIndex;

  // Besides answering, marks the list truncated once out.size() reaches limits.maxPrimitives.
  bool full() {
    if (out.size() < limits.maxPrimitives) return false;
    out.truncated = true;
    return true;
  }

  // A solid takes its colour through the solid itself and gets no dash slot. Any other entity
  // looks up its line type's dashes only on the first use in this build.
  Pen pen(const TEntJwwAttr& att, const TEntJwwSolid* solid = nullptr) {
    Pen p;
    p.colorNumber = att.nPenColor;
    p.color = drawing.color(att.nPenColor, solid);
    p.lineType = att.nPenStyle;
    p.width = att.nPenWidth;
    if (!solid) {
      // Storing -1 first means a line type without dashes is also asked about only once.
      auto [it, added] = dashIndex.try_emplace(att.nPenStyle, -1);
      if (added) {
        Dashes d = drawing.dashes(att.nPenStyle);
        if (!d.empty()) {
          it->second = static_cast<int32_t>(out.dashes.size());
          out.dashes.push_back(std::move(d));
        }
      }
      p.dashes = it->second;
    }
    return p;
  }

  void line(const TEntJwwLine& l, const Affine& t) {
    // full() is only reached for finite entities, so a damaged entity never marks the list
    // truncated.
    if (!Finite({l.start_x, l.start_y, l.end_x, l.end_y}) || full()) return;
    LinePrim p{t.mapX(l.start_x, l.start_y), t.mapY(l.start_x, l.start_y), t.mapX(l.end_x, l.end_y),
               t.mapY(l.end_x, l.end_y), pen(l.att)};
    // Finite values can still overflow where they are placed: such a
    // primitive is left out, as one stored with values that are not finite.
    if (!Bounded({p.x1, p.y1, p.x2, p.y2})) return;
    Grow(out.extent, p.x1, p.y1);
    Grow(out.extent, p.x2, p.y2);
    out.lines.push_back(p);
  }

  void arc(const TEntJwwEnko& e, const Affine& t) {
    if (!Finite({e.start_x, e.start_y, e.dHankei, e.radKaishiKaku, e.radEnkoKaku, e.radKatamukiKaku,
                 e.dHenpeiRitsu}) ||
        full())
      return;
    ArcPrim a;
    a.radius = e.dHankei;
    a.tilt = e.radKatamukiKaku;
    a.flattening = e.dHenpeiRitsu;
    a.full = e.bZenEnFlg != 0;
    double start = e.radKaishiKaku, sweep = e.radEnkoKaku;
    // A negative sweep is turned round: start 1.0 with sweep -0.5 becomes start 0.5 with sweep
    // 0.5.
    if (sweep < 0) {
      start += sweep;
      sweep = -sweep;
    }
    if (a.full || sweep >= kTwoPi) {
      a.full = true;
      start = 0;
      sweep = kTwoPi;
    }
    // fmod keeps the sign, so a negative start stays negative; Within() copes with that.
    a.start = std::fmod(start, kTwoPi);
    a.sweep = sweep;
    const double c = std::cos(a.tilt), s = std::sin(a.tilt);
    const double rx = a.radius, ry = a.radius * a.flattening;
    // Maps (cos t, sin t) onto the ellipse: scaled by radius and radius * flattening, turned by
    // the tilt, centred on the start point. Composed with t, the arc stores its centre and a 2x2
    // matrix in placed space.
    const Affine own{c * rx, -s * ry, s * rx, c * ry, e.start_x, e.start_y};
    const Affine m = t.after(own);
    a.cx = m.x0;
    a.cy = m.y0;
    a.m = {m.a, m.b, m.c, m.d};
    a.pen = pen(e.att);
    // The centre and matrix are checked before ArcExtent uses them.
    if (!Bounded({a.cx, a.cy, a.m[0], a.m[1], a.m[2], a.m[3]})) return;
    const Extent box = ArcExtent(a);
    if (!Bounded(box)) return;
    Grow(out.extent, box);
    out.arcs.push_back(a);
  }

  void point(const TEntJwwTen& p, const Affine& t) {
    if (!Finite({p.start_x, p.start_y}) || full()) return;
    PointPrim q{t.mapX(p.start_x, p.start_y), t.mapY(p.start_x, p.start_y), p.bKariten != 0, pen(p.att)};
    if (!Bounded({q.x, q.y})) return;
    Grow(out.extent, q.x, q.y);
    out.points.push_back(q);
  }

  void text(const TEntJwwMoji& m, const Affine& t) {
    if (!Finite({m.start_x, m.start_y, m.end_x, m.end_y, m.dSizeX, m.dSizeY, m.dKankaku, m.degKakudo}) || full())
      return;
    TextPrim p;
    p.x = t.mapX(m.start_x, m.start_y);
    p.y = t.mapY(m.start_x, m.start_y);
    p.endX = t.mapX(m.end_x, m.end_y);
    p.endY = t.mapY(m.end_x, m.end_y);
    // Direction and height follow the placement; sizes scale with it.
    const double rad = m.degKakudo * std::numbers::pi / 180;
    const double ux = std::cos(rad), uy = std::sin(rad);
    // (ux, uy) is the baseline direction and (-uy, ux) the upright direction. Both go through the
    // linear part of t. Example: an insert at scale 2 turned 90 degrees maps angle 0 to along (0,
    // 2) and up (-2, 0). The text is then drawn at 90 degrees, twice as wide and as tall.
    const double dx = t.a * ux + t.b * uy, dy = t.c * ux + t.d * uy;
    const double hx = -t.a * uy + t.b * ux, hy = -t.c * uy + t.d * ux;
    const double along = std::hypot(dx, dy), up = std::hypot(hx, hy);
    // A placement that collapses the baseline to zero length keeps the stored angle.
    p.angle = along > 0 ? std::atan2(dy, dx) * 180 / std::numbers::pi : m.degKakudo;
    p.width = m.dSizeX * along;
    // A damaged file may hold a negative size: drawn as large.
    p.height = std::fabs(m.dSizeY) * up;
    p.spacing = m.dKankaku * along;
    p.text = m.str;
    p.font = m.strFontName;
    p.pen = pen(m.att);
    if (!Bounded({p.angle, p.width, p.height, p.spacing})) return;
    const Extent box = TextExtent(p);
    if (!Bounded(box)) return;
    Grow(out.extent, box);
    out.texts.push_back(std::move(p));
  }

  void solid(const TEntJwwSolid& s, const Affine& t) {
    const double x[4] = {s.start_x, s.end_x, s.DPoint2_x, s.DPoint3_x};
    const double y[4] = {s.start_y, s.end_y, s.DPoint2_y, s.DPoint3_y};
    if (!Finite({x[0], x[1], x[2], x[3], y[0], y[1], y[2], y[3]}) || full()) return;
    SolidPrim p;
    for (size_t i = 0; i < 4; ++i) {
      p.xy[2 * i] = t.mapX(x[i], y[i]);
      p.xy[2 * i + 1] = t.mapY(x[i], y[i]);
    }
    if (!Bounded({p.xy[0], p.xy[1], p.xy[2], p.xy[3], p.xy[4], p.xy[5], p.xy[6], p.xy[7]})) return;
    // The extent is widened before pen() is called, so that pen() sees the solid for its colour-10
    // case.
    for (size_t i = 0; i < 8; i += 2) Grow(out.extent, p.xy[i], p.xy[i + 1]);
    p.pen = pen(s.att, &s);
    out.solids.push_back(p);
  }

  void dimension(const TEntJwwSunpo& d, const Affine& t) {
    line(d.Sen, t);
    text(d.Moji, t);
    // Drawings older than version 420 have only the main line and text.
    if (drawing.version() < 420) return;
    // The further lines and points of newer drawings; those never filled in
    // lie at the origin with nothing to draw.
    for (const TEntJwwLine* l : {&d.Ho1, &d.Ho2})
      if (l->start_x != l->end_x || l->start_y != l->end_y) line(*l, t);
    // A point counts as filled in when it is off the origin or has a pen style.
    for (const TEntJwwTen* p : {&d.Te1, &d.Te2, &d.Kt1, &d.Kt2})
      if (p->start_x != 0 || p->start_y != 0 || p->att.nPenStyle != 0) point(*p, t);
  }

  void definition(int32_t index, const Affine& t) {
    const TEntJwwBlockDef& def = drawing.body().EntBlockDef[static_cast<size_t>(index)];
    // The push and pop bracket the expansion, so insert() sees exactly the definitions above it.
    chain.push_back(index);
    // Fills first, so that lines and texts stay visible on top of them.
    for (int32_t i = 0; i < Count(def.mSolidN, def.mSolid); ++i) solid(def.mSolid[static_cast<size_t>(i)], t);
    for (int32_t i = 0; i < Count(def.mLineN, def.mLine); ++i) line(def.mLine[static_cast<size_t>(i)], t);
    for (int32_t i = 0; i < Count(def.mEnkoN, def.mEnko); ++i) arc(def.mEnko[static_cast<size_t>(i)], t);
    for (int32_t i = 0; i < Count(def.mTenN, def.mTen); ++i) point(def.mTen[static_cast<size_t>(i)], t);
    for (int32_t i = 0; i < Count(def.mSunpoN, def.mSunpo); ++i) dimension(def.mSunpo[static_cast<size_t>(i)], t);
    for (int32_t i = 0; i < Count(def.mMojiN, def.mMoji); ++i) text(def.mMoji[static_cast<size_t>(i)], t);
    // Inserts come last, so nested content draws over this definition's own entities.
    for (int32_t i = 0; i < Count(def.mBlockN, def.mBlock); ++i) insert(def.mBlock[static_cast<size_t>(i)], t);
    chain.pop_back();
  }

  void insert(const TEntJwwBlock& b, const Affine& t) {
    // Once truncated, no further inserts are expanded at any depth.
    if (out.truncated) return;
    const int32_t target = drawing.definitionByNumber(b.nNumber);
    const bool onChain = std::find(chain.begin(), chain.end(), target) != chain.end();
    // Skipped inserts are missing or cyclic targets, nesting too deep, and non-finite placements.
    // The chain includes the root: with maxDepth 1, an insert in the root is expanded, but an
    // insert inside that one (chain size 2) is skipped.
    if (target < 0 || onChain || static_cast<int32_t>(chain.size()) > limits.maxDepth ||
        !Finite({b.DPKijunTen_x, b.DPKijunTen_y, b.dBairitsuX, b.dBairitsuY, b.radKaitenKaku})) {
      ++out.skippedInserts;
      return;
    }
    // Reaching the insert cap truncates the list instead of counting a skip.
    if (out.inserts >= limits.maxInserts) {
      out.truncated = true;
      return;
    }
    ++out.inserts;
    // The insert's placement applies first, then the outer t.
    definition(target, t.after(InsertPlacement(b.DPKijunTen_x, b.DPKijunTen_y, b.dBairitsuX, b.dBairitsuY,
                                               b.radKaitenKaku)));
  }

  // Only the counted elements that the array really holds are valid.
  template <class T>
  static int32_t Count(int32_t n, const std::vector<T>& v) {
    // A negative count gives 0, and a count past the array's end gives the array's size.
    return std::clamp<int32_t>(n, 0, static_cast<int32_t>(std::min<size_t>(v.size(), INT32_MAX)));
  }
};

// Parameters t in [0, 2 pi) where x (row a, b) or y (row c, d) of an
// ellipse arc is extreme.
void Extremes(double p, double q, double out[2]) {
  // x(t) = p cos t + q sin t has zero slope where tan t = q / p, at atan2(q, p) and half a turn
  // later. The result may lie outside [0, 2 pi); Within() normalises it.
  out[0] = std::atan2(q, p);
  out[1] = out[0] + std::numbers::pi;
}

bool Within(double t, double start, double sweep) {
  // Brings the offset from start into [0, 2 pi). Example: start 5.5, t 0.5 gives d = -5.0 + 2 pi =
  // 1.28, inside a sweep of 1.5.
  double d = std::fmod(t - start, kTwoPi);
  if (d < 0) d += kTwoPi;
  return d <= sweep;
}

}  // namespace

// The result maps p to this(in(p)): the linear parts multiply, and in's offset is mapped through
// this.
Affine Affine::after(const Affine& in) const {
  return Affine{a * in.a + b * in.c, a * in.b + b * in.d, c * in.a + d * in.c,
                c * in.b + d * in.d, mapX(in.x0, in.y0), mapY(in.x0, in.y0)};
}

Affine InsertPlacement(double x, double y, double sx, double sy, double rot) {
  const double c = std::cos(rot), s = std::sin(rot);
  // Scale first, then rotate by rot, then move to (x, y).
  return Affine{sx * c, -sy * s, sx * s, sy * c, x, y};
}

double ArcPrim::pointX(double t) const { return cx + m[0] * std::cos(t) + m[1] * std::sin(t); }
double ArcPrim::pointY(double t) const { return cy + m[2] * std::cos(t) + m[3] * std::sin(t); }

// Corners in order: start, end, end plus up, start plus up. "Up" is perpendicular to the angle,
// with length height.
std::array<double, 8> TextPrim::box() const {
  const double rad = angle * std::numbers::pi / 180;
  const double ux = -std::sin(rad) * height, uy = std::cos(rad) * height;
  double ex = endX, ey = endY;
  if (ex == x && ey == y && !text.empty()) {
    // No end point stored: characters of the stored width and spacing.
    const double n = static_cast<double>(text.size());
    // Example: 3 elements of text.size(), width 2, spacing 0.5 give a length of 3 * 2 + 2 * 0.5 =
    // 7.
    const double len = n * width + (n - 1) * spacing;
    ex = x + std::cos(rad) * len;
    ey = y + std::sin(rad) * len;
  }
  return {x, y, ex, ey, ex + ux, ey + uy, x + ux, y + uy};
}

Extent ArcExtent(const ArcPrim& a) {
  std::optional<Extent> e;
  if (a.full) {
    // Half axes of the ellipse along x and y.
    const double hx = std::hypot(a.m[0], a.m[1]), hy = std::hypot(a.m[2], a.m[3]);
    // For a whole ellipse, x ranges over cx plus or minus the length of the row (m0, m1), which is
    // the exact bounding box. The same holds for y.
    return Extent{a.cx - hx, a.cy - hy, a.cx + hx, a.cy + hy};
  }
  // A partial arc spans its two end points plus every extreme parameter that falls inside its
  // sweep.
  Grow(e, a.pointX(a.start), a.pointY(a.start));
  Grow(e, a.pointX(a.start + a.sweep), a.pointY(a.start + a.sweep));
  double tx[2], ty[2];
  Extremes(a.m[0], a.m[1], tx);
  Extremes(a.m[2], a.m[3], ty);
  for (double t : {tx[0], tx[1], ty[0], ty[1]})
    if (Within(t, a.start, a.sweep)) Grow(e, a.pointX(t), a.pointY(t));
  // Always set, by the two Grow calls above.
  return *e;
}

Extent TextExtent(const TextPrim& t) {
  std::optional<Extent> e;
  const std::array<double, 8> b = t.box();
  for (size_t i = 0; i < 8; i += 2) Grow(e, b[i], b[i + 1]);
  return *e;
}

EntityCounts CountsOf(const TEntJwwBlockDef& d) {
  return EntityCounts{d.mLineN, d.mEnkoN, d.mTenN, d.mMojiN, d.mSunpoN, d.mSolidN, d.mBlockN};
}

// Numbers outside 0 to 9 and 101 to 116 get one fixed grey.
Rgb FallbackColor(int n) {
  static constexpr Rgb kScreen[10] = {
      {0, 0, 0},       {0, 150, 150}, {0, 0, 0},   {0, 150, 0}, {190, 150, 0},
      {200, 0, 200},   {0, 0, 255},   {0, 120, 120}, {230, 0, 0}, {110, 110, 110},
  };
  // The standard colours of the extended numbers 101 to 116.
  static constexpr Rgb kExtended[16] = {
      {0, 0, 0},       {255, 0, 0},     {0, 160, 0},     {0, 0, 255},     {200, 170, 0},   {255, 0, 255},
      {0, 170, 170},   {110, 110, 110}, {190, 0, 90},    {140, 70, 0},    {240, 120, 0},   {90, 190, 60},
      {60, 130, 220},  {150, 120, 200}, {160, 160, 160}, {80, 80, 80},
  };
  if (n >= 0 && n <= 9) return kScreen[n];
  if (n >= 101 && n <= 116) return kExtended[n - 101];
  return Rgb{80, 80, 80};
}

// Line types 2 to 9 have built-in on/off lengths; every other type has none.
Dashes FallbackDashes(int n) {
  switch (n) {
    case 2: return {6, 3};
    case 3: return {2, 2};
    case 4: return {12, 4};
    case 5: return {14, 3, 2, 3};
    case 6: return {24, 4, 3, 4};
    case 7: return {14, 3, 2, 3, 2, 3};
    case 8: return {24, 4, 3, 4, 3, 4};
    case 9: return {1, 3};
    default: return {};
  }
}

Rgb OnWhite(Rgb c) {
  // Integer luma with weights 299/587/114 per thousand. Example: (255, 255, 0) gives 225, above
  // 215, so it is drawn grey to stay visible on white.
  const int luma = (c.r * 299 + c.g * 587 + c.b * 114) / 1000;
  return luma > 215 ? Rgb{128, 128, 128} : c;
}

DrawingContext::DrawingContext(const TJwwData& jww) : body_(jww), jww_(&jww), version_(jww.Enthd.jwVer) {
  indexDefinitions();
}

// This constructor leaves jww_ at its default, so color() and dashes() read the drawing's tables
// only for a TJwwData drawing.
DrawingContext::DrawingContext(const TJwsData& jws) : body_(jws), version_(jws.Enthd.jwVer) { indexDefinitions(); }

int32_t DrawingContext::definitionCount() const {
  // The stored count is clamped to [0, EntBlockDef.size()].
  return std::clamp<int32_t>(body_.EntBlockDefN, 0, static_cast<int32_t>(body_.EntBlockDef.size()));
}

void DrawingContext::indexDefinitions() {
  const int32_t n = definitionCount();
  byNumber_.reserve(static_cast<size_t>(n));
  // try_emplace keeps the first definition when two share a number.
  for (int32_t i = 0; i < n; ++i) byNumber_.try_emplace(body_.EntBlockDef[static_cast<size_t>(i)].nNumber, i);
}

int32_t DrawingContext::definitionByNumber(uint32_t n) const {
  const auto it = byNumber_.find(n);
  return it == byNumber_.end() ? -1 : it->second;
}

Rgb DrawingContext::color(uint16_t n, const TEntJwwSolid* solid) const {
  // A solid of colour 10 carries its own colour, in any drawing.
  if (solid && n == 10) return FromColorRef(solid->Color);
  if (jww_) {
    // An entry never written (a header cut short) is all zero: the palette
    // stands in for it.
    if (n <= 9 && n < jww_->EntCol.size()) {
      const TEntJwwColorNo& c = jww_->EntCol[n];
      if (c.aPenColor != 0 || c.anPenWidth != 0) return FromColorRef(static_cast<uint32_t>(c.aPenColor));
    }
    // Numbers from 100 index EntColS at n - 100, and only from version 420.
    if (n >= 100 && version_ >= 420 && static_cast<size_t>(n - 100) < jww_->EntColS.size()) {
      const TEntJwwColorExNo& c = jww_->EntColS[static_cast<size_t>(n - 100)];
      if (c.aPenColor != 0 || c.anPenWidth != 0 || !c.astrUDColorName.empty())
        return FromColorRef(static_cast<uint32_t>(c.aPenColor));
    }
  }
  // Reached when no table entry applies or the entry found is all zero.
  return FallbackColor(n);
}

Dashes DrawingContext::dashes(uint8_t n) const {
  // Types 0 and 1 have no dashes.
  if (n <= 1) return {};
  if (jww_) {
    // Line types 2 to 9, the random lines 11 to 15, the further types 16 to
    // 19 and the extended types from 30, where the drawing has them.
    const TEntJwwLineTypeNo* t = nullptr;
    if (n >= 2 && n <= 9 && static_cast<size_t>(n - 2) < jww_->EntLtp1.size()) t = &jww_->EntLtp1[n - 2];
    if (n >= 11 && n <= 15 && static_cast<size_t>(n - 11) < jww_->EntLtp2.size()) {
      const TEntJwwRandomLineNo& r = jww_->EntLtp2[n - 11];
      // A random-line pattern of zero falls through to the later checks and the fallback.
      if (r.alLType != 0) return PatternDashes(static_cast<uint32_t>(r.alLType), 1);
    }
    if (n >= 16 && n <= 19 && static_cast<size_t>(n - 16) < jww_->EntLtp3.size()) t = &jww_->EntLtp3[n - 16];
    if (t && t->alLType != 0) return PatternDashes(static_cast<uint32_t>(t->alLType), t->anTokushuSenUintDot);
    if (n >= 30 && version_ >= 420 && static_cast<size_t>(n - 30) < jww_->EntLtpS.size()) {
      const TEntJwwLineTypeExNo& x = jww_->EntLtpS[static_cast<size_t>(n - 30)];
      if (x.anUDLTypeSegment > 0) {
        // Segment pitches in millimetres, about four dots each.
        Dashes d;
        // Pitches are read from index 1 up to the segment count, at most 10 of them.
        for (int32_t i = 1; i <= std::min(x.anUDLTypeSegment, 10); ++i) {
          const double p = x.aadUDLTypePitch[static_cast<size_t>(i)];
          // Example: a pitch of 2.5 gives 10. A non-finite pitch gives 1.
          d.push_back(static_cast<uint8_t>(std::clamp(std::isfinite(p) ? p * 4 : 1.0, 1.0, 255.0)));
        }
        // An odd segment count repeats its last length to complete the on/off pair.
        if (d.size() % 2) d.push_back(d.back());
        return d;
      }
      if (x.alLType != 0) return PatternDashes(static_cast<uint32_t>(x.alLType), x.anTokushuSenUintDot);
    }
  }
  return FallbackDashes(n);
}

}  // namespace tarnwick::draw

namespace tarnwick::draw {

DisplayList BuildDisplayList(const DrawingContext& drawing, int32_t index, const Limits& limits) {
  // An index outside the clamped definition count yields an empty list.
  if (index < 0 || index >= drawing.definitionCount()) return {};
  Builder b{drawing, limits, {}, {}, {}};
  // The root definition is drawn unplaced, with the identity Affine, and an empty chain.
  b.definition(index, Affine{});
  return std::move(b.out);
}

}  // namespace tarnwick::draw
