#include "cli/progress.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdint>
#include <utility>
#include <vector>

namespace tarnwick {
namespace {

constexpr auto kRedrawEvery = std::chrono::milliseconds(100);

// Bytes of the character at s[i]: its whole sequence when it is valid UTF-8,
// else the one byte, which a terminal shows as U+FFFD.
size_t CharacterLength(const std::string& s, size_t i) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  size_t n = 0;
  if (c >= 0xC2 && c <= 0xDF) n = 2;
  else if (c >= 0xE0 && c <= 0xEF) n = 3;
  else if (c >= 0xF0 && c <= 0xF4) n = 4;
  if (n == 0 || i + n > s.size()) return 1;
  uint32_t code = c & (0x7F >> n);
  for (size_t k = 1; k < n; ++k) {
    const unsigned char t = static_cast<unsigned char>(s[i + k]);
    if ((t & 0xC0) != 0x80) return 1;
    code = (code << 6) | (t & 0x3F);
  }
  // Overlong forms, surrogates and values past U+10FFFF are not UTF-8.
  if ((n == 3 && code < 0x800) || (n == 4 && (code < 0x10000 || code > 0x10FFFF)) ||
      (code >= 0xD800 && code <= 0xDFFF))
    return 1;
  return n;
}

// Columns each character of s takes on a terminal, by the offset it starts
// at: ASCII one, every other character two (wide characters are common in
// our folder names; a line that is too short never wraps), and a byte that
// is not part of valid UTF-8 one, as the U+FFFD a terminal shows for it.
std::vector<std::pair<size_t, size_t>> Characters(const std::string& s) {
  std::vector<std::pair<size_t, size_t>> out;
  for (size_t i = 0; i < s.size();) {
    const size_t n = CharacterLength(s, i);
    out.emplace_back(i, n == 1 ? 1 : 2);
    i += n;
  }
  return out;
}

size_t Columns(const std::string& s) {
  size_t n = 0;
  for (const auto& c : Characters(s)) n += c.second;
  return n;
}

// The end of s that fits in `width` columns, whole characters only.
std::string TailFitting(const std::string& s, size_t width) {
  const std::vector<std::pair<size_t, size_t>> chars = Characters(s);
  size_t start = s.size();
  size_t used = 0;
  for (auto c = chars.rbegin(); c != chars.rend() && used + c->second <= width; ++c) {
    used += c->second;
    start = c->first;
  }
  return s.substr(start);
}

size_t TerminalWidth(std::FILE* out) {
  struct winsize ws {};
  if (ioctl(fileno(out), TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0) return ws.ws_col;
  return 80;
}

}  // namespace

ProgressLine::ProgressLine(std::FILE* out, bool enabled) : out_(out), enabled_(enabled) {}

void ProgressLine::folderStarted(const std::string& folder) {
  if (!folder_.empty()) ++folders_;
  folder_ = folder;
}

std::string ProgressLine::text(size_t width) const {
  std::string s = std::to_string(files_) + (files_ == 1 ? " file, " : " files, ") + std::to_string(rows_) +
                  (rows_ == 1 ? " row" : " rows");
  if (!folder_.empty()) {
    s += ", " + std::to_string(folders_) + (folders_ == 1 ? " folder done" : " folders done") + "; in ";
    // One column stays free: a line that fills the terminal may wrap.
    const size_t room = width > Columns(s) + 2 ? width - Columns(s) - 2 : 0;
    if (Columns(folder_) <= room) {
      s += folder_;
    } else if (room > 4) {
      s += "..." + TailFitting(folder_, room - 3);
    }
  }
  if (Columns(s) >= width) s = TailFitting(s, width > 1 ? width - 1 : 0);
  return s;
}

void ProgressLine::update() {
  if (!enabled_) return;
  const auto now = std::chrono::steady_clock::now();
  if (shown_ && now - lastDrawn_ < kRedrawEvery) return;
  if (!shown_ && lastDrawn_.time_since_epoch().count() != 0 && now - lastDrawn_ < kRedrawEvery) return;
  lastDrawn_ = now;
  const std::string line = "\r" + text(TerminalWidth(out_)) + "\033[K";
  std::fwrite(line.data(), 1, line.size(), out_);
  std::fflush(out_);
  shown_ = true;
}

void ProgressLine::clear() {
  if (!shown_) return;
  std::fputs("\r\033[K", out_);
  std::fflush(out_);
  shown_ = false;
}

}  // namespace tarnwick
