/*
 * Builds the extra JSON fields and SVG file names for command-line rows. RowDrawings keeps the
 * drawing read last and the display list built last. Consecutive rows of one file therefore read
 * it once, and rows of the same definition build their list once. Insert expansion is budgeted per
 * file. DetailsJson writes counts and extent as text that starts with a comma, ready to append
 * inside a row object.
 */
#include "cli/details.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "text/path_utils.h"

namespace tarnwick {

namespace {

// The shortest text that reads back as the same number.
void Number(std::string& out, double v) {
  // −0.0 compares equal to 0, so this turns it into positive zero. to_chars without a format
  // writes the shortest form that reads back exactly.
  if (v == 0) v = 0;  // no "-0"
  char buf[32];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

}  // namespace

std::string DetailsJson(const TEntJwwBlockDef* def, const draw::DisplayList* list) {
  // The leading comma lets the caller append the fields after a row's own fields.
  if (!def) return ", \"number\": null, \"entities\": null, \"extent\": null";
  const draw::EntityCounts n = draw::CountsOf(*def);
  std::string s = ", \"number\": " + std::to_string(def->nNumber);
  s += ", \"entities\": {\"line\": " + std::to_string(n.line) + ", \"arc\": " + std::to_string(n.arc) +
       ", \"point\": " + std::to_string(n.point) + ", \"text\": " + std::to_string(n.text) +
       ", \"dimension\": " + std::to_string(n.dimension) + ", \"solid\": " + std::to_string(n.solid) +
       ", \"insert\": " + std::to_string(n.insert) + "}";
  s += ", \"extent\": ";
  // The extent is written as [minX, minY, maxX, maxY].
  if (!list || !list->extent) {
    s += "null";
  } else {
    s += '[';
    Number(s, list->extent->minX);
    s += ", ";
    Number(s, list->extent->minY);
    s += ", ";
    Number(s, list->extent->maxX);
    s += ", ";
    Number(s, list->extent->maxY);
    s += ']';
  }
  return s;
}

const draw::DisplayList* RowDrawings::listOf(const SearchRow& row) {
  // A new file resets the cached definition and the insert budget.
  if (!drawing_ || drawing_->path != row.path) {
    drawing_ = draw::ReadDrawingFile(row.path);
    listed_ = -1;
    insertsLeft_ = fileInserts_;
  }
  // list_ stays as it was, so listed_ still describes it.
  if (!drawing_->definition(row.definition)) return nullptr;
  if (listed_ != row.definition) {
    draw::Limits limits;
    // Each list may expand at least kEachInserts, but never more than the default limit. For
    // example, with 1,500 inserts left the cap is 2,000 (or the default, if smaller).
    limits.maxInserts = std::min(limits.maxInserts, std::max(insertsLeft_, kEachInserts));
    list_ = draw::BuildDisplayList(*drawing_->context, row.definition, limits);
    // The min keeps the unsigned budget from wrapping. For example, 1,500 left with 2,000 used
    // leaves 0.
    insertsLeft_ -= std::min(insertsLeft_, list_.inserts);
    listed_ = row.definition;
  }
  return &list_;
}

std::string RowDrawings::jsonFields(const SearchRow& row) {
  const draw::DisplayList* list = listOf(row);
  // A null list means a missing definition, so all three fields become null.
  return DetailsJson(list ? drawing_->definition(row.definition) : nullptr, list);
}

std::u16string RowDrawings::SvgPath(const std::u16string& dir, size_t n) {
  char name[32];
  // Seven gives "00007.svg". Numbers past 99999 get more digits.
  std::snprintf(name, sizeof name, "%05zu.svg", n);
  return IncludeTrailingDelim(dir) + std::u16string(name, name + std::char_traits<char>::length(name));
}

}  // namespace tarnwick
