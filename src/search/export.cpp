#include "search/export.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#include "jw/archive.h"
#include "text/path_utils.h"
#include "text/utf.h"

namespace tarnwick {

std::optional<ExportFormat> ExportFormatFor(const std::u16string& path) {
  if (HasExtension(path, u".txt")) return ExportFormat::kTxt;
  if (HasExtension(path, u".csv")) return ExportFormat::kCsv;
  return std::nullopt;
}

namespace {

bool HoldsForeignBytes(std::u16string_view text) {
  return std::any_of(text.begin(), text.end(), [](char16_t c) { return c >= 0xDC80 && c <= 0xDCFF; });
}

// UTF-8 of one part of a path.  A file name that is not UTF-8 is kept by the
// search as its bytes; when they are valid code page 932 (names unpacked from
// archives made on Windows) they are decoded as such, so the saved path names
// the same file; bytes that are neither become U+FFFD.
std::string PathPartText(std::u16string_view part) {
  if (HoldsForeignBytes(part)) {
    const std::string bytes = NativePath(part);
    const std::u16string decoded =
        ByteTextDecoder::ForThread(932).decode(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    // U+FFFD marks bytes that are not code page 932; U+F8F0 to U+F8F3 are
    // what the lone bytes A0 and FD to FF map to, which no Windows name holds.
    const bool valid = std::none_of(decoded.begin(), decoded.end(),
                                    [](char16_t c) { return c == u'\uFFFD' || (c >= 0xF8F0 && c <= 0xF8F3); });
    if (valid) return ToUtf8(decoded);
  }
  return ToUtf8(part);
}

// UTF-8 of a file name or path, decoded a part at a time: a UTF-8 folder
// holding a name made on Windows keeps its own name.
std::string PathCellText(const std::u16string& path) {
  if (!HoldsForeignBytes(path)) return ToUtf8(path);
  std::string out;
  const std::u16string_view view(path);
  for (size_t start = 0;;) {
    const size_t slash = view.find(u'/', start);
    out += PathPartText(view.substr(start, slash == std::u16string_view::npos ? view.npos : slash - start));
    if (slash == std::u16string_view::npos) return out;
    out += '/';
    start = slash + 1;
  }
}

// A cell of a tab-separated line: a tab, line feed or carriage return in it,
// which would break the line apart, is written as \t, \n or \r.  Returns
// whether anything was.
bool AppendTxtField(std::string& out, const std::string& text) {
  bool escaped = false;
  for (char c : text) {
    const char e = c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : 0;
    if (e) {
      out += '\\';
      out += e;
      escaped = true;
    } else {
      out.push_back(c);
    }
  }
  return escaped;
}

void AppendCsvField(std::string& out, const std::string& text) {
  out.push_back('"');
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

std::string ErrnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

}  // namespace

std::string FormatExport(const std::vector<SearchRow>& rows, ExportFormat format, bool* escaped) {
  std::string out = "\xEF\xBB\xBF";
  bool any = false;
  for (const SearchRow& r : rows) {
    // A block name is text, as on standard output; only paths carry bytes.
    if (format == ExportFormat::kTxt) {
      any |= AppendTxtField(out, PathCellText(r.fileName));
      out += '\t';
      any |= AppendTxtField(out, PathCellText(r.path));
      out += '\t';
      any |= AppendTxtField(out, ToUtf8(r.block));
    } else {
      AppendCsvField(out, PathCellText(r.fileName));
      out += ',';
      AppendCsvField(out, PathCellText(r.path));
      out += ',';
      AppendCsvField(out, ToUtf8(r.block));
    }
    out += "\r\n";
  }
  if (escaped) *escaped = any;
  return out;
}

namespace {

// Where a write of a path lands: the end of its chain of links.
struct WriteTarget {
  std::string path;
  bool exists = false;
  struct stat st {};
};

std::string FolderPart(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

// The template of the temporary file that replaces `target`: "." + its
// name + ".XXXXXX" in the same folder, the name cut (at a character where
// it can be) so that the temporary name fits the folder's limit on names
// and the whole the system's limit on paths.  Empty when even a cut name
// cannot fit.
std::string TemporaryTemplate(const std::string& target) {
  constexpr size_t kAdded = 8;  // "." and ".XXXXXX"
  const std::string dir = FolderPart(target);
  long nameMax = ::pathconf(dir.empty() ? "." : dir.c_str(), _PC_NAME_MAX);
  if (nameMax <= 0) nameMax = NAME_MAX;
  if (static_cast<size_t>(nameMax) < kAdded || dir.size() + kAdded > PATH_MAX - 1) return "";
  const std::string name = target.substr(dir.size());
  size_t keep = std::min({name.size(), static_cast<size_t>(nameMax) - kAdded, PATH_MAX - 1 - kAdded - dir.size()});
  if (keep < name.size()) {
    size_t start = keep;
    while (start > 0 && (static_cast<unsigned char>(name[start]) & 0xC0) == 0x80) --start;
    if (start > 0) keep = start;
  }
  return dir + "." + name.substr(0, keep) + ".XXXXXX";
}

// Follows the links at `path` (as a shell redirection would) and says what
// stands at the end: nothing, a regular file, or something else.  False,
// with the reason, when nothing can be written there.
bool ResolveTarget(const std::string& path, WriteTarget& t, std::string& why) {
  t.path = path;
  for (int hops = 0;; ++hops) {
    if (lstat(t.path.c_str(), &t.st) != 0) {
      if (errno != ENOENT) {
        why = std::strerror(errno);
        return false;
      }
      t.exists = false;
      break;
    }
    if (!S_ISLNK(t.st.st_mode)) {
      t.exists = true;
      break;
    }
    if (hops >= 40) {
      why = std::strerror(ELOOP);
      return false;
    }
    std::string link(PATH_MAX, '\0');
    const ssize_t n = readlink(t.path.c_str(), link.data(), link.size());
    if (n < 0) {
      why = std::strerror(errno);
      return false;
    }
    link.resize(static_cast<size_t>(n));
    t.path = link.front() == '/' ? link : FolderPart(t.path) + link;
  }
  if (t.exists && S_ISDIR(t.st.st_mode)) {
    why = std::strerror(EISDIR);
    return false;
  }
  if (t.exists && S_ISREG(t.st.st_mode) && faccessat(AT_FDCWD, t.path.c_str(), W_OK, AT_EACCESS) != 0) {
    why = std::strerror(errno);
    return false;
  }
  if (!t.exists || (S_ISREG(t.st.st_mode) && t.st.st_nlink == 1)) {
    // A new file is made in the folder and renamed into place.
    const std::string dir = FolderPart(t.path);
    const std::string d = dir.empty() ? "." : dir;
    struct stat ds {};
    if (stat(d.c_str(), &ds) != 0) {
      why = std::string(std::strerror(errno)) + " (the folder " + d + ")";
      return false;
    }
    if (!S_ISDIR(ds.st_mode)) {
      why = std::string(std::strerror(ENOTDIR)) + " (" + d + ")";
      return false;
    }
    if (faccessat(AT_FDCWD, d.c_str(), W_OK | X_OK, AT_EACCESS) != 0) {
      why = std::string(std::strerror(errno)) + " (the folder " + d + ")";
      return false;
    }
    if (TemporaryTemplate(t.path).empty()) {
      why = std::strerror(ENAMETOOLONG);
      return false;
    }
  }
  return true;
}

bool WriteAll(int fd, std::string_view bytes, bool positioned) {
  size_t off = 0;
  while (off < bytes.size()) {
    const ssize_t w = positioned ? ::pwrite(fd, bytes.data() + off, bytes.size() - off, static_cast<off_t>(off))
                                 : ::write(fd, bytes.data() + off, bytes.size() - off);
    if (w < 0 && errno == EINTR) continue;
    if (w <= 0) {
      if (w == 0) errno = EIO;
      return false;
    }
    off += static_cast<size_t>(w);
  }
  return true;
}

// Writes into what stands at the target: a device or FIFO gets the bytes as
// from a shell redirection; a regular file with other hard links keeps its
// inode (and so every name), its space reserved before the old bytes go.
bool WriteInPlace(const WriteTarget& t, std::string_view bytes, std::string& why) {
  const bool regular = S_ISREG(t.st.st_mode);
  const int fd = ::open(t.path.c_str(), O_WRONLY | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    why = std::strerror(errno);
    return false;
  }
  bool ok = true;
  if (regular && !bytes.empty()) {
    const int r = posix_fallocate(fd, 0, static_cast<off_t>(bytes.size()));
    if (r != 0 && r != EOPNOTSUPP && r != EINVAL) {
      errno = r;
      ok = false;
    }
  }
  if (ok) ok = WriteAll(fd, bytes, regular);
  if (ok && regular) ok = ::ftruncate(fd, static_cast<off_t>(bytes.size())) == 0 && ::fsync(fd) == 0;
  if (!ok) why = std::string("write failed: ") + std::strerror(errno);
  if (::close(fd) != 0 && ok) {
    why = std::string("write failed: ") + std::strerror(errno);
    ok = false;
  }
  return ok;
}

bool Replace(const WriteTarget& t, std::string_view bytes, std::string& why) {
  std::string temp = TemporaryTemplate(t.path);
  if (temp.empty()) errno = ENAMETOOLONG;
  const int fd = temp.empty() ? -1 : mkostemp(temp.data(), O_CLOEXEC);
  if (fd < 0) {
    why = ErrnoText("cannot create a file in the folder");
    return false;
  }
  // The new file gets the old one's owner where the system allows it, and
  // its permissions; a new name gets the usual ones.
  mode_t mode = 0666;
  if (t.exists) {
    if (fchown(fd, t.st.st_uid, t.st.st_gid) != 0) (void)!fchown(fd, static_cast<uid_t>(-1), t.st.st_gid);
    mode = t.st.st_mode & 07777;
  } else {
    const mode_t mask = umask(0);
    umask(mask);
    mode &= ~mask;
  }
  fchmod(fd, mode);
  bool ok = WriteAll(fd, bytes, false) && ::fsync(fd) == 0;
  if (!ok) why = ErrnoText("write failed");
  if (::close(fd) != 0 && ok) {
    why = ErrnoText("write failed");
    ok = false;
  }
  if (ok && ::rename(temp.c_str(), t.path.c_str()) != 0) {
    why = ErrnoText("cannot replace the file");
    ok = false;
  }
  if (!ok) ::unlink(temp.c_str());
  return ok;
}

}  // namespace

bool CanWriteFile(const std::u16string& path, std::string* error) {
  const std::string target = NativePath(path);
  std::string why = "no file name";
  WriteTarget t;
  if (!target.empty() && ResolveTarget(target, t, why)) return true;
  if (error) *error = why;
  return false;
}

bool WriteFileAtomically(const std::u16string& path, std::string_view bytes, std::string* error) {
  const std::string target = NativePath(path);
  std::string why = "no file name";
  WriteTarget t;
  bool ok = !target.empty() && ResolveTarget(target, t, why);
  if (ok) ok = t.exists && (!S_ISREG(t.st.st_mode) || t.st.st_nlink > 1) ? WriteInPlace(t, bytes, why)
                                                                          : Replace(t, bytes, why);
  if (!ok && error) *error = why;
  return ok;
}

bool SaveTxtFile(const std::u16string& fn, const std::vector<SearchRow>& rows, std::string* error) {
  return WriteFileAtomically(fn, FormatExport(rows, ExportFormat::kTxt), error);
}

bool SaveCsvFile(const std::u16string& fn, const std::vector<SearchRow>& rows, std::string* error) {
  return WriteFileAtomically(fn, FormatExport(rows, ExportFormat::kCsv), error);
}

}  // namespace tarnwick
