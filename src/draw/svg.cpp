/*
 * Writes a display list as one SVG document. The Writer derives a margin, a dot size and a y
 * mirror from the list's extent. run() then emits the header and viewBox, and the primitives in a
 * fixed order: solids, lines, arcs, points, texts. Every y coordinate passes through Y() so the
 * drawing's y-up plane shows upright in SVG's y-down one. Num, Escape and Color do all number,
 * text and colour formatting.
 */
#include "draw/svg.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "text/utf.h"

namespace tarnwick::draw {

// Appended after a text's own font, so glyphs the named font lacks still come from a font likely
// to cover Japanese.
const char* const kSvgFontFallback = "'Noto Sans CJK JP', 'IPAexGothic', 'IPAGothic', 'VL Gothic', sans-serif";

namespace {

// Shortest text that reads back as the same double, enough for drawings.
void Num(std::string& out, double v) {
  char buf[32];
  if (v == 0) v = 0;  // no "-0"
  std::snprintf(buf, sizeof buf, "%.10g", v);
  out += buf;
}

void Escape(std::string& out, std::u16string_view text) {
  // U+FFFE and U+FFFF are not allowed in XML either.
  std::u16string allowed(text);
  std::replace_if(allowed.begin(), allowed.end(), [](char16_t c) { return c >= 0xFFFE; }, char16_t(0xFFFD));
  // Escaping runs over UTF-8 bytes: every byte of a multibyte character is 0x80 or above, so the
  // control-character test below passes them through whole.
  for (char c : ToUtf8(allowed)) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default:
        // Control characters are not allowed in XML 1.0.
        if (static_cast<unsigned char>(c) >= 0x20) out += c;
    }
  }
}

void Color(std::string& out, Rgb c) {
  char buf[8];
  // "#rrggbb" is seven characters plus the terminating NUL, exactly filling buf.
  std::snprintf(buf, sizeof buf, "#%02x%02x%02x", c.r, c.g, c.b);
  out += buf;
}

// The singular value decomposition of a 2x2 matrix: half axes and the
// angle (radians) of the first axis.
void Axes(double a, double b, double c, double d, double& rx, double& ry, double& angle) {
  // The matrix is split into a rotation-like part (e, h) and a reflection-like part (f, g); the
  // half axes are the sum and difference of their sizes. Example: a=2, b=c=0, d=1 gives e=1.5,
  // f=0.5, g=h=0, so rx=2, ry=1, angle=0.
  const double e = (a + d) / 2, f = (a - d) / 2, g = (c + b) / 2, h = (c - b) / 2;
  const double q = std::hypot(e, h), r = std::hypot(f, g);
  rx = q + r;
  ry = std::fabs(q - r);
  const double a1 = std::atan2(g, f), a2 = std::atan2(h, e);
  angle = (a2 + a1) / 2;
}

class Writer {
 public:
  explicit Writer(const DisplayList& list) : list_(list) {
    const Extent& e = *list.extent;
    // The 1e-9 floor keeps margin and dot size above zero when the extent is a single point.
    const double size = std::max({e.width(), e.height(), 1e-9});
    margin_ = size * 0.02;
    // Y(y) = minY+maxY-y swaps minY and maxY, so mirrored coordinates stay inside the same viewBox
    // range.
    flip_ = e.minY + e.maxY;
    dot_ = size / 400;
  }

  std::string run() {
    const Extent& e = *list_.extent;
    out_ += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out_ += "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"";
    Num(out_, e.minX - margin_);
    out_ += ' ';
    Num(out_, e.minY - margin_);
    out_ += ' ';
    Num(out_, e.width() + 2 * margin_);
    out_ += ' ';
    Num(out_, e.height() + 2 * margin_);
    out_ += "\" width=\"800\" height=\"";
    // The picture is 800 wide, with its height following the viewBox's aspect ratio, clamped to
    // 1:20..20:1. Example: a 200 by 100 extent has margin 4, ratio 108/208, height 415.
    Num(out_, std::round(800 * std::clamp((e.height() + 2 * margin_) / (e.width() + 2 * margin_), 0.05, 20.0)));
    out_ += "\">\n<g fill=\"none\" stroke-width=\"1\" stroke-linecap=\"round\">\n";
    // Solids are written first so that every stroke lies on top of the fills.
    for (const SolidPrim& s : list_.solids) solid(s);
    for (const LinePrim& l : list_.lines) line(l);
    for (const ArcPrim& a : list_.arcs) arc(a);
    for (const PointPrim& p : list_.points) point(p);
    for (const TextPrim& t : list_.texts) text(t);
    out_ += "</g>\n</svg>\n";
    return std::move(out_);
  }

 private:
  double Y(double y) const { return flip_ - y; }

  void stroke(const Pen& pen) {
    out_ += " stroke=\"";
    Color(out_, OnWhite(pen.color));
    out_ += "\" vector-effect=\"non-scaling-stroke\"";
    if (pen.dashes >= 0) {
      out_ += " stroke-dasharray=\"";
      const Dashes& d = list_.dashes[static_cast<size_t>(pen.dashes)];
      for (size_t i = 0; i < d.size(); ++i) {
        if (i) out_ += ' ';
        // Dash lengths are in dots, scaled to drawing units by dot_ (1/400 of the larger side).
        Num(out_, d[i] * dot_);
      }
      out_ += '"';
    }
  }

  void line(const LinePrim& l) {
    out_ += "<line x1=\"";
    Num(out_, l.x1);
    out_ += "\" y1=\"";
    Num(out_, Y(l.y1));
    out_ += "\" x2=\"";
    Num(out_, l.x2);
    out_ += "\" y2=\"";
    Num(out_, Y(l.y2));
    out_ += '"';
    stroke(l.pen);
    out_ += "/>\n";
  }

  void arc(const ArcPrim& a) {
    // In picture coordinates (y down) the axis matrix is flipped too.
    const double m0 = a.m[0], m1 = a.m[1], m2 = -a.m[2], m3 = -a.m[3];
    double rx, ry, angle;
    Axes(m0, m1, m2, m3, rx, ry, angle);
    const double deg = angle * 180 / std::numbers::pi;
    if (a.full) {
      out_ += "<ellipse cx=\"";
      Num(out_, a.cx);
      out_ += "\" cy=\"";
      Num(out_, Y(a.cy));
      out_ += "\" rx=\"";
      Num(out_, rx);
      out_ += "\" ry=\"";
      Num(out_, ry);
      out_ += "\" transform=\"rotate(";
      Num(out_, deg);
      out_ += ' ';
      Num(out_, a.cx);
      out_ += ' ';
      Num(out_, Y(a.cy));
      out_ += ")\"";
    } else {
      // The end points come from the arc's own parametrisation and are then mirrored, so they
      // match pointX/pointY exactly.
      const double t0 = a.start, t1 = a.start + a.sweep;
      out_ += "<path d=\"M";
      Num(out_, a.pointX(t0));
      out_ += ' ';
      Num(out_, Y(a.pointY(t0)));
      out_ += " A";
      Num(out_, rx);
      out_ += ' ';
      Num(out_, ry);
      out_ += ' ';
      Num(out_, deg);
      // The large-arc flag is set past half a turn. The sweep flag follows the sign of the
      // mirrored matrix's determinant, which tells whether increasing t turns in SVG's positive
      // direction.
      out_ += a.sweep > std::numbers::pi ? " 1 " : " 0 ";
      out_ += m0 * m3 - m1 * m2 > 0 ? "1 " : "0 ";
      Num(out_, a.pointX(t1));
      out_ += ' ';
      Num(out_, Y(a.pointY(t1)));
      out_ += '"';
    }
    stroke(a.pen);
    out_ += "/>\n";
  }

  void point(const PointPrim& p) {
    out_ += "<circle cx=\"";
    Num(out_, p.x);
    out_ += "\" cy=\"";
    Num(out_, Y(p.y));
    out_ += "\" r=\"";
    // Points are drawn as discs 1.5 dots in radius; temporary ones are half transparent.
    Num(out_, dot_ * 1.5);
    out_ += "\" fill=\"";
    Color(out_, OnWhite(p.pen.color));
    out_ += p.temporary ? "\" fill-opacity=\"0.5\"/>\n" : "\"/>\n";
  }

  void text(const TextPrim& t) {
    const double len = std::hypot(t.endX - t.x, t.endY - t.y);
    out_ += "<text x=\"";
    Num(out_, t.x);
    out_ += "\" y=\"";
    Num(out_, Y(t.y));
    out_ += "\" font-size=\"";
    Num(out_, t.height);
    out_ += "\" font-family=\"";
    if (!t.font.empty()) {
      out_ += "&apos;";
      Escape(out_, t.font);
      out_ += "&apos;, ";
    }
    out_ += kSvgFontFallback;
    out_ += "\" fill=\"";
    Color(out_, OnWhite(t.pen.color));
    out_ += "\" stroke=\"none\"";
    // A text with distinct start and end points is stretched or squeezed to exactly that length.
    if (len > 0) {
      out_ += " textLength=\"";
      Num(out_, len);
      out_ += "\" lengthAdjust=\"spacingAndGlyphs\"";
    }
    if (t.angle != 0) {
      out_ += " transform=\"rotate(";
      // The angle is negated because the y mirror turns anticlockwise into clockwise.
      Num(out_, -t.angle);
      out_ += ' ';
      Num(out_, t.x);
      out_ += ' ';
      Num(out_, Y(t.y));
      out_ += ")\"";
    }
    out_ += '>';
    Escape(out_, t.text);
    out_ += "</text>\n";
  }

  void solid(const SolidPrim& s) {
    out_ += "<polygon points=\"";
    for (size_t i = 0; i < 8; i += 2) {
      if (i) out_ += ' ';
      Num(out_, s.xy[i]);
      out_ += ',';
      Num(out_, Y(s.xy[i + 1]));
    }
    out_ += "\" fill=\"";
    // Fill colours are written as stored; unlike strokes, points and texts, they do not pass
    // through OnWhite.
    Color(out_, s.pen.color);
    out_ += "\" stroke=\"none\"/>\n";
  }

  const DisplayList& list_;
  std::string out_;
  double margin_ = 0, flip_ = 0, dot_ = 0;
};

}  // namespace

std::string ToSvg(const DisplayList& list) {
  // A list with nothing to draw becomes an empty 800 by 800 picture of a unit viewBox.
  if (!list.extent)
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 1 1\" width=\"800\" height=\"800\"/>\n";
  return Writer(list).run();
}

}  // namespace tarnwick::draw
