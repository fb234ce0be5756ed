#include "cli/output.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>

#include <unistd.h>

#include "text/utf.h"

namespace tarnwick {

bool ParseOutputFormat(const std::string& name, OutputFormat& format) {
  if (name == "tsv") format = OutputFormat::kTsv;
  else if (name == "csv") format = OutputFormat::kCsv;
  else if (name == "json") format = OutputFormat::kJson;
  else return false;
  return true;
}

namespace {

void Csv(std::string& out, const std::string& field) {
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

// A JSON string.  Paths that are not UTF-8 carry lone surrogates, which are
// written as escapes so that nothing is lost.
void Json(std::string& out, const std::u16string& text) {
  out += '"';
  size_t start = 0;
  auto flush = [&](size_t end) { out += ToUtf8(std::u16string_view(text).substr(start, end - start)); };
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    const bool lead = c >= 0xD800 && c <= 0xDBFF, trail = c >= 0xDC00 && c <= 0xDFFF;
    if (lead && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      ++i;
      continue;
    }
    if (c == '"' || c == '\\' || c < 0x20 || lead || trail) {
      flush(i);
      char buf[8];
      if (c == '"') out += "\\\"";
      else if (c == '\\') out += "\\\\";
      else if (c == '\n') out += "\\n";
      else if (c == '\t') out += "\\t";
      else {
        std::snprintf(buf, sizeof buf, "\\u%04X", static_cast<unsigned>(c));
        out += buf;
      }
      start = i + 1;
    }
  }
  flush(text.size());
  out += '"';
}

// A TSV field: the bytes as they are, except that a tab, line feed or
// carriage return, which would break the row apart, is written as \t, \n or
// \r.  Returns whether anything was escaped.
// The letter of the escape of c (\t, \n, \r), or 0 when c needs none.
char TsvEscape(uint32_t c) { return c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : 0; }

bool Tsv(std::string& out, const std::string& field) {
  if (field.find_first_of("\t\n\r") == std::string::npos) {
    out += field;
    return false;
  }
  for (char c : field) {
    if (const char e = TsvEscape(static_cast<unsigned char>(c))) {
      out += '\\';
      out += e;
    } else {
      out += c;
    }
  }
  return true;
}

// The file name and path of a TSV or CSV row, with the separator after them.
bool AppendHead(std::string& s, const SearchRow& r, OutputFormat format) {
  bool escaped = false;
  if (format == OutputFormat::kTsv) {
    // The path exactly as given, byte for byte.
    escaped |= Tsv(s, NativePath(r.fileName));
    s += '\t';
    escaped |= Tsv(s, NativePath(r.path));
    s += '\t';
  } else {
    Csv(s, NativePath(r.fileName));
    s += ',';
    Csv(s, NativePath(r.path));
    s += ',';
  }
  return escaped;
}

// Writes text as UTF-8 at p, a lone surrogate as U+FFFD (as ToUtf8 does),
// with no intermediate string: the block name of every row comes through
// here.  p has room for 3 bytes a unit, the longest form of every unit (an
// escape takes 2 bytes, a pair 4 bytes for its 2 units).  With `tsv`, a
// tab, line feed or carriage return is written as \t, \n or \r, and
// `escaped` set.  Gives the end of what was written.
char* PutUtf8(char* p, std::u16string_view text, bool tsv, bool& escaped) {
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = text[i];
    if (c < 0x80) {
      if (tsv && c < 0x20) {
        if (const char e = TsvEscape(c)) {
          *p++ = '\\';
          *p++ = e;
          escaped = true;
          continue;
        }
      }
      *p++ = static_cast<char>(c);
      continue;
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
      if (c <= 0xDBFF && i + 1 < n && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
        c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        *p++ = static_cast<char>(0xF0 | (c >> 18));
        *p++ = static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        *p++ = static_cast<char>(0x80 | (c & 0x3F));
        continue;
      }
      c = 0xFFFD;
    }
    if (c < 0x800) {
      *p++ = static_cast<char>(0xC0 | (c >> 6));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
      *p++ = static_cast<char>(0xE0 | (c >> 12));
      *p++ = static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      *p++ = static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return p;
}

// The block name of a TSV or CSV row and the line end.
bool AppendTail(std::string& s, const SearchRow& r, OutputFormat format) {
  bool escaped = false;
  if (format == OutputFormat::kTsv) {
    const size_t start = s.size();
    s.resize(start + 3 * r.block.size());
    s.resize(static_cast<size_t>(PutUtf8(s.data() + start, r.block, true, escaped) - s.data()));
  } else {
    Csv(s, ToUtf8(r.block));
  }
  s += '\n';
  return escaped;
}

// a == b, compared as bytes: the comparison of UTF-16 strings goes one unit
// at a time, and every row compares its path.
bool SameText(const std::u16string& a, const std::u16string& b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(char16_t)) == 0;
}

std::string JsonRow(const SearchRow& r, const std::string& fields = std::string()) {
  std::string s = "{\"file\": ";
  Json(s, r.fileName);
  s += ", \"path\": ";
  Json(s, r.path);
  s += ", \"block\": ";
  Json(s, r.block);
  s += fields;
  s += '}';
  return s;
}

}  // namespace

RowWriter::RowWriter(std::FILE* out, OutputFormat format, bool lineBuffered)
    : out_(out), format_(format), lineBuffered_(lineBuffered) {
  room(kBufferBytes + 4096);
  static char buffer[1 << 16];
  std::setvbuf(out_, buffer, lineBuffered ? _IOLBF : _IOFBF, sizeof buffer);
  if (format_ == OutputFormat::kCsv) put("\"file\",\"path\",\"block\"\n");
  if (format_ == OutputFormat::kJson) put("[");
}

std::string RowWriter::Format(const SearchRow& r, OutputFormat format) {
  if (format == OutputFormat::kJson) return JsonRow(r);
  std::string s;
  AppendHead(s, r, format);
  AppendTail(s, r, format);
  return s;
}

char* RowWriter::room(size_t n) {
  if (capacity_ - used_ < n) {
    const size_t capacity = std::max(used_ + n, 2 * capacity_);
    auto grown = std::make_unique_for_overwrite<char[]>(capacity);
    if (used_ > 0) std::memcpy(grown.get(), buffer_.get(), used_);
    buffer_ = std::move(grown);
    capacity_ = capacity;
  }
  return buffer_.get() + used_;
}

void RowWriter::append(const std::string& s) {
  std::memcpy(room(s.size()), s.data(), s.size());
  used_ += s.size();
}

void RowWriter::tail(const SearchRow& r) {
  bool escaped = headEscaped_;
  if (format_ == OutputFormat::kTsv) {
    char* p = room(3 * r.block.size() + 1);
    p = PutUtf8(p, r.block, true, escaped);
    *p++ = '\n';
    used_ = static_cast<size_t>(p - buffer_.get());
  } else {
    std::string s;
    AppendTail(s, r, format_);
    append(s);
  }
  if (escaped) escaped_ = true;
}

bool RowWriter::row(const SearchRow& r, const std::string& jsonFields) {
  if (failed_) return false;
  if (format_ == OutputFormat::kJson) {
    put(rows_ == 0 ? "\n" : ",\n");
    put(JsonRow(r, jsonFields));
  } else {
    // The rows of one drawing come one after another: their common head is
    // made once.
    if (rows_ == 0 || !SameText(r.path, path_) || !SameText(r.fileName, fileName_)) {
      path_ = r.path;
      fileName_ = r.fileName;
      head_.clear();
      headEscaped_ = AppendHead(head_, r, format_);
    }
    append(head_);
    tail(r);
    if (lineBuffered_ || used_ >= kBufferBytes) drain();
  }
  ++rows_;
  return !failed_;
}

bool RowWriter::fileRows(const std::vector<SearchRow>& rows) {
  if (format_ == OutputFormat::kJson || rows.empty()) {
    for (const SearchRow& r : rows)
      if (!row(r)) return false;
    return !failed_;
  }
  if (failed_) return false;
  // Their common head is compared with the last row's once.
  if (!row(rows.front())) return false;
  for (size_t i = 1; i < rows.size(); ++i) {
    append(head_);
    tail(rows[i]);
    ++rows_;
    if (lineBuffered_ || used_ >= kBufferBytes) {
      drain();
      if (failed_) return false;
    }
  }
  return !failed_;
}

bool RowWriter::finish() {
  if (failed_) return false;
  if (format_ == OutputFormat::kJson) put(rows_ == 0 ? "]\n" : "\n]\n");
  drain();
  errno = 0;
  if (!failed_ && std::fflush(out_) != 0) fail();
  if (!failed_ && std::ferror(out_)) fail();
  return !failed_;
}

void RowWriter::put(const std::string& s) {
  if (failed_) return;
  append(s);
  if (lineBuffered_ || used_ >= kBufferBytes) drain();
}

void RowWriter::drain() {
  if (failed_ || used_ == 0) return;
  errno = 0;
  if (lineBuffered_) {
    if (std::fwrite(buffer_.get(), 1, used_, out_) != used_) fail();
    used_ = 0;
    return;
  }
  // Large writes go to the descriptor itself, not through the stream's own
  // buffer (a copy of every byte); what the stream holds goes first.
  if (std::fflush(out_) != 0) {
    fail();
    return;
  }
  const int fd = ::fileno(out_);
  for (size_t done = 0; done < used_;) {
    const ssize_t n = ::write(fd, buffer_.get() + done, used_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      fail();
      return;
    }
    done += static_cast<size_t>(n);
  }
  used_ = 0;
}

void RowWriter::fail() {
  if (!failed_) error_ = errno != 0 ? errno : EIO;
  failed_ = true;
}

}  // namespace tarnwick
