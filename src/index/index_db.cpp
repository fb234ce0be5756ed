#include "index/index_db.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>

#include "text/text_utils.h"
#include "text/utf.h"

namespace tarnwick {
namespace {

// "TWKI" in the database header: the file is one of our indexes.
constexpr int32_t kApplicationId = 0x54574B49;
// A write-ahead log at least this long is emptied when the index is closed.
constexpr int64_t kFoldAtCloseBytes = int64_t(4) << 20;

// Raised whenever the tables or what they hold change; an index of another
// version is not read, except one of the version before, which holds
// another form of the keys (see FoldedKey): its keys are made again.
constexpr int32_t kSchemaVersion = 5;
constexpr int32_t kVersionOfOldKeys = 4;

// The key index holds, per drawing, the keys of its definitions' names, one
// line each (drawing_keys), and a full-text index of them (key_index) whose
// tokens are every character and every pair of characters in a row.  A
// drawing gets its keys only when a lookup by key first needs them
// (`keyed`), so that a search that records drawings spends nothing on them.
constexpr const char* kSchema = R"sql(
CREATE TABLE folder(
  id INTEGER PRIMARY KEY,
  path BLOB NOT NULL UNIQUE,
  listed INTEGER NOT NULL DEFAULT 0,
  drawings BLOB,
  subfolders BLOB,
  complete INTEGER NOT NULL DEFAULT 0);
CREATE TABLE drawing(
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  folder INTEGER NOT NULL,
  name BLOB NOT NULL,
  outcome INTEGER NOT NULL,
  device INTEGER NOT NULL,
  inode INTEGER NOT NULL,
  size INTEGER NOT NULL,
  mtime INTEGER NOT NULL,
  ctime INTEGER NOT NULL,
  trusted INTEGER NOT NULL,
  cut INTEGER NOT NULL,
  names BLOB NOT NULL,
  keyed INTEGER NOT NULL DEFAULT 0,
  UNIQUE(folder, name));
CREATE INDEX drawing_not_read ON drawing(outcome) WHERE outcome != 0;
CREATE INDEX drawing_unkeyed ON drawing(keyed) WHERE keyed = 0;
CREATE TABLE drawing_keys(id INTEGER PRIMARY KEY, keys TEXT NOT NULL);
CREATE VIRTUAL TABLE key_index USING fts5(keys, content='drawing_keys', content_rowid='id',
                                          tokenize='tarnwick_grams', detail='none', columnsize=0);
)sql";

// The tokenizer of the key index.  In a document every character is a token,
// and so are every two and every three characters in a row (across the line
// ends too, which only adds candidates).  A query of up to three characters
// is one token.
constexpr const char* kTokenizerName = "tarnwick_grams";

int Utf8Length(unsigned char lead) { return lead < 0xC0 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

int GramsCreate(void*, const char**, int, Fts5Tokenizer** out) {
  static int instance;
  *out = reinterpret_cast<Fts5Tokenizer*>(&instance);
  return SQLITE_OK;
}

void GramsDelete(Fts5Tokenizer*) {}

int GramsTokenize(Fts5Tokenizer*, void* context, int flags, const char* text, int size,
                  int (*token)(void*, int, const char*, int, int, int)) {
  if (size <= 0) return SQLITE_OK;
  auto next = [&](int at) { return std::min(size, at + Utf8Length(static_cast<unsigned char>(text[at]))); };
  const bool query = (flags & FTS5_TOKENIZE_QUERY) != 0;
  if (query) {
    int end = 0;
    for (int n = 0; n < 3 && end < size; ++n) end = next(end);
    if (end == size) return token(context, 0, text, size, 0, size);
  }
  for (int at = 0; at < size;) {
    int end = at;
    for (int n = 1; n <= 3 && end < size; ++n) {
      end = next(end);
      // A longer query is looked up by its three-character tokens.
      if (query && n < 3) continue;
      if (int rc = token(context, 0, text + at, end - at, at, end)) return rc;
    }
    at = next(at);
  }
  return SQLITE_OK;
}

// Makes the tokenizer known to a connection; the key index cannot be read or
// written without it.
bool AddTokenizer(sqlite3* db) {
  fts5_api* api = nullptr;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &s, nullptr) == SQLITE_OK) {
    sqlite3_bind_pointer(s, 1, &api, "fts5_api_ptr", nullptr);
    sqlite3_step(s);
  }
  sqlite3_finalize(s);
  if (!api || api->iVersion < 2) return false;
  static fts5_tokenizer grams = {GramsCreate, GramsDelete, GramsTokenize};
  return api->xCreateTokenizer(api, kTokenizerName, nullptr, &grams, nullptr) == SQLITE_OK;
}

// A key as the key index holds it.  Keys are made by the case rules of the
// user's locale, and an index is read under others: the one letter those
// rules map apart (i, upper-cased to Ｉ, or to İ in Turkish and
// Azerbaijani) is one letter here.  A lookup then finds every name that the
// rules of the search may keep, and the search chooses among them.
std::u16string FoldedKey(std::u16string key) {
  std::replace(key.begin(), key.end(), char16_t(0x0130), char16_t(0xFF29));
  return key;
}

// A drawing's keys as the key index takes them: one line per name, each the
// key of the name as a row in a subfolder shows it (a superset of the rows a
// lookup may keep).  Names repeat across an archive: memo keeps the keys
// made so far.
using KeyMemo = std::unordered_map<std::u16string, std::string>;

void AppendKeys(const std::vector<std::u16string>& names, KeyMemo& memo, std::string& out) {
  out.clear();
  for (const std::u16string& n : names) {
    auto it = memo.find(n);
    if (it == memo.end()) {
      // Bounded: an archive of ever new names does not fill the memory.
      if (memo.size() >= 200000) memo.clear();
      it = memo.emplace(n, ToUtf8(FoldedKey(StrNormalizeKey(CutAtFlag(n, true))))).first;
    }
    out += it->second;
    out += '\n';
  }
}

// What a database says of its tables, indexes and triggers, one line each
// in name order, into out; the SQLite result code.
int SchemaText(sqlite3* db, std::string& out) {
  out.clear();
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_master ORDER BY name",
                              -1, &s, nullptr);
  if (rc != SQLITE_OK) return rc;
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
    for (int i = 0; i < 4; ++i) {
      const auto* text = sqlite3_column_text(s, i);
      out.append(text ? reinterpret_cast<const char*>(text) : "", static_cast<size_t>(sqlite3_column_bytes(s, i)));
      out += i < 3 ? '\x1F' : '\n';
    }
  }
  sqlite3_finalize(s);
  return rc == SQLITE_DONE ? SQLITE_OK : rc;
}

// The schema text of a new index, as this program and this SQLite make it:
// an index of this version that says anything else (a table made otherwise,
// a trigger added) is not used as it stands.
const std::string& OwnSchemaText() {
  static const std::string text = [] {
    std::string t;
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK &&
        AddTokenizer(db) && sqlite3_exec(db, kSchema, nullptr, nullptr, nullptr) == SQLITE_OK &&
        SchemaText(db, t) != SQLITE_OK)
      t.clear();
    sqlite3_close(db);
    return t;
  }();
  return text;
}

// Whether the file at path begins with an SQLite header that names it one
// of our indexes (the application id, big-endian, at byte 68).
bool HeaderIsOurs(const std::string& path) {
  unsigned char head[72];
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return false;
  const ssize_t n = ::pread(fd, head, sizeof head, 0);
  ::close(fd);
  if (n != static_cast<ssize_t>(sizeof head) || std::memcmp(head, "SQLite format 3", 16) != 0) return false;
  const uint32_t id = uint32_t(head[68]) << 24 | uint32_t(head[69]) << 16 | uint32_t(head[70]) << 8 | head[71];
  return id == static_cast<uint32_t>(kApplicationId);
}

int64_t SystemNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

int OutcomeCode(FileOutcome o) {
  switch (o) {
    case FileOutcome::kNotOfFormat: return 1;
    case FileOutcome::kDamaged: return 2;
    default: return 0;
  }
}

std::optional<FileOutcome> OutcomeOf(int code) {
  switch (code) {
    case 0: return FileOutcome::kRead;
    case 1: return FileOutcome::kNotOfFormat;
    case 2: return FileOutcome::kDamaged;
    default: return std::nullopt;
  }
}

// The names into out, reusing its strings.  Every name is kept exactly as
// the reader gave it, lone surrogates included.
bool UnpackNames(const unsigned char* p, size_t n, std::vector<std::u16string>& names) {
  auto length = [&](size_t at) {
    return uint32_t(p[at]) | uint32_t(p[at + 1]) << 8 | uint32_t(p[at + 2]) << 16 | uint32_t(p[at + 3]) << 24;
  };
  size_t count = 0;
  for (size_t at = 0; at < n; ++count) {
    if (n - at < 4) return false;
    const uint32_t len = length(at);
    at += 4;
    if (len > (n - at) / 2) return false;
    at += 2 * size_t(len);
  }
  // Names left over from a longer list wait here for the next one, with
  // their memory, so that lists of changing lengths do not allocate anew.
  thread_local std::vector<std::u16string> spare;
  constexpr size_t kSpareKept = 4096;
  while (names.size() > count) {
    if (spare.size() < kSpareKept) spare.push_back(std::move(names.back()));
    names.pop_back();
  }
  while (names.size() < count) {
    if (spare.empty()) {
      names.emplace_back();
    } else {
      names.push_back(std::move(spare.back()));
      spare.pop_back();
    }
  }
  for (size_t k = 0, at = 0; k < count; ++k) {
    const uint32_t len = length(at);
    at += 4;
    std::u16string& s = names[k];
    s.resize(len);
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(s.data(), p + at, 2 * size_t(len));
    } else {
      for (uint32_t c = 0; c < len; ++c) s[c] = static_cast<char16_t>(p[at + 2 * c] | p[at + 2 * c + 1] << 8);
    }
    at += 2 * size_t(len);
  }
  return true;
}


std::vector<std::string> UnpackList(const unsigned char* p, size_t n) {
  std::vector<std::string> out;
  size_t start = 0;
  for (size_t i = 0; i < n; ++i) {
    if (p[i] == 0) {
      out.emplace_back(reinterpret_cast<const char*>(p) + start, i - start);
      start = i + 1;
    }
  }
  return out;
}

void SplitPath(const std::string& path, std::string& dir, std::string& name) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) {
    dir.clear();
    name = path;
  } else {
    dir = path.substr(0, slash + 1);
    name = path.substr(slash + 1);
  }
}

// The first text after every text that begins with prefix, for range
// queries; empty when there is none (a prefix of 0xFF bytes only).
std::string PrefixEnd(std::string prefix) {
  while (!prefix.empty()) {
    unsigned char c = static_cast<unsigned char>(prefix.back());
    if (c != 0xFF) {
      prefix.back() = static_cast<char>(c + 1);
      return prefix;
    }
    prefix.pop_back();
  }
  return prefix;
}

// A prepared statement, reset and cleared when it goes out of scope.
class Use {
 public:
  explicit Use(sqlite3_stmt* s) : s_(s) {}
  ~Use() {
    if (s_) {
      sqlite3_reset(s_);
      sqlite3_clear_bindings(s_);
    }
  }
  Use(const Use&) = delete;
  Use& operator=(const Use&) = delete;
  sqlite3_stmt* operator*() const { return s_; }
  void blob(int i, const std::string& b) { sqlite3_bind_blob(s_, i, b.data(), static_cast<int>(b.size()), SQLITE_STATIC); }
  void text(int i, const std::string& t) { sqlite3_bind_text(s_, i, t.data(), static_cast<int>(t.size()), SQLITE_STATIC); }
  void integer(int i, int64_t v) { sqlite3_bind_int64(s_, i, v); }
  int step() { return sqlite3_step(s_); }
  int64_t col(int i) const { return sqlite3_column_int64(s_, i); }
  std::string bytes(int i) const {
    const void* p = sqlite3_column_blob(s_, i);
    int n = sqlite3_column_bytes(s_, i);
    return p ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : std::string();
  }
  // The same into out, which keeps its memory.
  void bytesInto(int i, std::string& out) const {
    const void* p = sqlite3_column_blob(s_, i);
    const int n = sqlite3_column_bytes(s_, i);
    if (p) out.assign(static_cast<const char*>(p), static_cast<size_t>(n));
    else out.clear();
  }
  std::vector<std::string> list(int i) const {
    const void* p = sqlite3_column_blob(s_, i);
    int n = sqlite3_column_bytes(s_, i);
    return p ? UnpackList(static_cast<const unsigned char*>(p), static_cast<size_t>(n)) : std::vector<std::string>();
  }
  bool names(int i, std::vector<std::u16string>& out) const {
    const void* p = sqlite3_column_blob(s_, i);
    int n = sqlite3_column_bytes(s_, i);
    if (!p) {
      out.clear();
      return n == 0;
    }
    return UnpackNames(static_cast<const unsigned char*>(p), static_cast<size_t>(n), out);
  }

 private:
  sqlite3_stmt* s_;
};

// The columns every drawing query selects, in this order.
constexpr const char* kDrawingColumns =
    "d.id, d.outcome, d.device, d.inode, d.size, d.mtime, d.ctime, d.trusted, d.cut, d.names, d.folder, d.name";

// The columns up to the names; false when they are damaged.
template <typename Record>
bool ReadHead(const Use& q, Record& d, FileOutcome& outcome, int32_t& cut) {
  d.id = q.col(0);
  auto o = OutcomeOf(static_cast<int>(q.col(1)));
  if (!o) return false;
  outcome = *o;
  d.stamp.device = static_cast<uint64_t>(q.col(2));
  d.stamp.inode = static_cast<uint64_t>(q.col(3));
  d.stamp.size = q.col(4);
  d.stamp.mtimeNs = q.col(5);
  d.stamp.ctimeNs = q.col(6);
  d.trusted = q.col(7) != 0;
  const int64_t c = q.col(8);
  if (c < -1 || c > IndexDb::kMaxNames) return false;
  cut = static_cast<int32_t>(c);
  return true;
}

bool ReadDrawing(const Use& q, StoredDrawing& d) {
  if (!ReadHead(q, d, d.record.outcome, d.record.cutName) || !q.names(9, d.record.names)) return false;
  return d.record.cutName < static_cast<int64_t>(d.record.names.size());
}

// Also the folder and the file name (columns 10 and 11); the names stay
// packed and are checked when they are unpacked.
bool ReadPacked(const Use& q, PackedDrawing& d) {
  if (!ReadHead(q, d, d.outcome, d.cutName)) return false;
  q.bytesInto(9, d.names);
  d.folderId = q.col(10);
  q.bytesInto(11, d.name);
  return true;
}

// A damaged b-tree index can lead a lookup to a row of another key without
// SQLite noticing; the lookups of one drawing select its folder's path and
// its name (columns 10 and 11) to see that the row is the one asked for.
bool IsRowOf(const Use& q, const std::string& dir, const std::string& name) {
  return q.bytes(10) == dir && q.bytes(11) == name;
}

}  // namespace

std::string IndexKey(std::string_view path, std::string_view cwd) {
  std::string key;
  const bool relative = path.empty() || path.front() != '/';
  if (relative && cwd.empty()) return key;
  key.reserve((relative ? cwd.size() : 0) + path.size() + 1);
  if (relative) key = cwd;
  // Component by component, each followed by "/" unless the path ends
  // with it.
  size_t at = 0;
  while (at <= path.size()) {
    size_t end = path.find('/', at);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(at, end - at);
    const bool last = end == path.size();
    if (!part.empty() && part != ".") {
      if (key.empty() || key.back() != '/') key += '/';
      key += part;
      if (!last) key += '/';
    } else if (last && (key.empty() || key.back() != '/')) {
      key += '/';  // "a/." is the folder a/
    }
    at = end + 1;
  }
  if (key.empty()) key = "/";
  return key;
}

std::string CurrentFolder() {
  std::string folder(256, '\0');
  for (;;) {
    if (::getcwd(folder.data(), folder.size())) break;
    if (errno != ERANGE || folder.size() > (size_t(1) << 20)) return {};
    folder.resize(folder.size() * 2);
  }
  folder.resize(std::strlen(folder.c_str()));
  // A folder that was removed is told as "(unreachable)/...": no folder.
  if (folder.empty() || folder.front() != '/') return {};
  if (folder.back() != '/') folder += '/';
  return folder;
}

bool PackedDrawing::unpack(std::vector<std::u16string>& out) const {
  if (!UnpackNames(reinterpret_cast<const unsigned char*>(names.data()), names.size(), out)) return false;
  return cutName < static_cast<int64_t>(out.size());
}

// File names as one blob, each followed by a NUL (no file name holds one).
std::string IndexDb::PackList(const std::vector<std::string>& list) {
  std::string out;
  for (const auto& s : list) {
    out += s;
    out.push_back('\0');
  }
  return out;
}

std::vector<std::string> IndexDb::UnpackList(const std::string& packed) {
  return tarnwick::UnpackList(reinterpret_cast<const unsigned char*>(packed.data()), packed.size());
}

bool IndexDb::storedListing(const std::string& folder, std::string& drawings, std::string& subfolders,
                            bool& complete) {
  if (!lookupsOpen_) return false;
  std::unique_lock lookup(lookupMu_);
  if (!usable_) return false;
  Use q(lookupListing_);
  q.blob(1, folder);
  // A row of another folder (a damaged b-tree index) tells nothing.
  if (q.step() != SQLITE_ROW || q.bytes(2) != folder) return false;
  drawings = q.bytes(0);
  subfolders = q.bytes(1);
  complete = q.col(3) != 0;
  return true;
}

std::string IndexDb::PackNames(const std::vector<std::u16string>& names) {
  size_t total = 0;
  for (const auto& n : names) total += 4 + 2 * n.size();
  std::string out(total, '\0');
  char* p = out.data();
  for (const auto& n : names) {
    const auto len = static_cast<uint32_t>(n.size());
    for (int i = 0; i < 4; ++i) *p++ = static_cast<char>((len >> (8 * i)) & 0xFF);
    if constexpr (std::endian::native == std::endian::little) {
      std::memcpy(p, n.data(), 2 * n.size());
      p += 2 * n.size();
    } else {
      for (char16_t c : n) {
        *p++ = static_cast<char>(c & 0xFF);
        *p++ = static_cast<char>(c >> 8);
      }
    }
  }
  return out;
}

IndexDb::IndexDb(std::string path, IndexOptions options) : path_(std::move(path)), options_(std::move(options)) {}

IndexDb::~IndexDb() {
  sqlite3_finalize(lookupFind_);
  sqlite3_finalize(lookupFolder_);
  sqlite3_finalize(lookupListing_);
  if (lookupDb_) sqlite3_close(lookupDb_);
  for (sqlite3_stmt* s : statements_) sqlite3_finalize(s);
  // Every later first connection reads the whole log to find its pages,
  // also those long moved into the file: a long log is emptied now, unless
  // another connection is using it (no waiting for one).
  if (db_ && usable_ && logBytes() >= kFoldAtCloseBytes) {
    sqlite3_busy_timeout(db_, 0);
    sqlite3_wal_checkpoint_v2(db_, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  }
  if (db_) sqlite3_close(db_);
  // An index of ours found damaged is thrown away: the next search makes a
  // new one rather than meet the damage again.
  if (damaged_ && ours_)
    for (const char* suffix : {"-wal", "-shm", ""}) ::unlink((path_ + suffix).c_str());
}

std::unique_ptr<IndexDb> IndexDb::Open(const std::string& path, IndexOptions options) {
  std::unique_ptr<IndexDb> db(new IndexDb(path, std::move(options)));
  std::lock_guard lock(db->mu_);
  Fit fit = Fit::kKeep;
  // Two connections setting up one file at once (the switch to WAL, the
  // first tables) can be refused a lock at once, without the busy timeout,
  // where waiting would deadlock: the one refused tries again.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(db->options_.busyTimeoutMs);
  db->holdReports_ = true;
  for (int pause = 1;; pause = std::min(pause * 2, 50)) {
    db->busy_ = false;
    if (db->openFile()) fit = db->setUp();
    if (fit == Fit::kOk || !db->busy_ || std::chrono::steady_clock::now() >= deadline) break;
    db->closeForRetry();
    std::this_thread::sleep_for(std::chrono::milliseconds(pause));
  }
  bool remade = false;
  if (fit == Fit::kOk) {
    db->usable_ = true;
  } else if ((fit == Fit::kOurs && db->options_.remakeOwn) || (fit == Fit::kForeign && db->options_.replaceUnusable)) {
    // What made it unusable is told with what became of it.
    const std::string found = db->problem_;
    db->problem_.clear();
    remade = db->replace();
    db->usable_ = remade;
    db->problem_ = remade ? found + "; it is made anew" : found + "; " + db->problem_;
  }
  db->holdReports_ = false;
  if (!db->usable_ && db->problem_.empty()) db->problem_ = "cannot be used";
  if (!db->usable_ && db->damaged_ && db->ours_) db->problem_ += "; it is made anew by the next search";
  if (!db->problem_.empty() && db->options_.report) db->options_.report(db->problem_, db->usable_);
  if (db->usable_) db->problem_.clear();
  return db;
}

bool IndexDb::openFile() {
  // Created here, not by SQLite, so that the file (and the journal files
  // SQLite gives the same rights) is the user's alone.
  int fd = ::open(path_.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    fail(std::string("cannot be opened: ") + std::strerror(errno));
    return false;
  }
  struct stat st {};
  const bool regular = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  // An empty file (made by someone else) becomes a new index, the user's
  // alone as one made here.
  if (regular && st.st_size == 0 && (st.st_mode & 0777) != 0600) ::fchmod(fd, 0600);
  ::close(fd);
  if (!regular) {
    fail("is not a regular file");
    return false;
  }
  int rc = sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    failSql("cannot be opened", rc);
    return false;
  }
  sqlite3_extended_result_codes(db_, 1);
  sqlite3_busy_timeout(db_, options_.busyTimeoutMs);
  if (!AddTokenizer(db_)) {
    fail("cannot be used: this SQLite has no full-text search");
    return false;
  }
  return true;
}

bool IndexDb::exec(const char* sql) {
  char* message = nullptr;
  int rc = sqlite3_exec(db_, sql, nullptr, nullptr, &message);
  if (message) sqlite3_free(message);
  if (rc != SQLITE_OK) {
    failSql("cannot be read or written", rc);
    return false;
  }
  return true;
}

// Reads the header of the database and makes the tables of a new one.
IndexDb::Fit IndexDb::setUp() {
  auto pragmaInt = [&](const char* sql, int64_t& value) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql, -1, &s, nullptr);
    if (rc == SQLITE_OK) {
      rc = sqlite3_step(s);
      if (rc == SQLITE_ROW) {
        value = sqlite3_column_int64(s, 0);
        rc = SQLITE_OK;
      }
    }
    sqlite3_finalize(s);
    return rc;
  };
  int64_t appId = 0, version = 0, tables = 0;
  // The three in one statement, so in one snapshot: another search may be
  // making the tables of a new file at this moment.
  sqlite3_stmt* head = nullptr;
  int rc = sqlite3_prepare_v2(db_,
                              "SELECT (SELECT application_id FROM pragma_application_id),"
                              " (SELECT user_version FROM pragma_user_version),"
                              " (SELECT count(*) FROM sqlite_master)",
                              -1, &head, nullptr);
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(head);
    if (rc == SQLITE_ROW) {
      appId = sqlite3_column_int64(head, 0);
      version = sqlite3_column_int64(head, 1);
      tables = sqlite3_column_int64(head, 2);
      rc = SQLITE_OK;
    }
  }
  sqlite3_finalize(head);
  if (rc != SQLITE_OK) {
    const bool unreadable = (rc & 0xFF) == SQLITE_NOTADB || (rc & 0xFF) == SQLITE_CORRUPT;
    if (!unreadable) {
      failSql("cannot be read", rc);
      return Fit::kKeep;
    }
    // A header that still says the file is one of ours (a file cut short,
    // damage further in) is an index of ours that cannot be read.
    ours_ = HeaderIsOurs(path_);
    failSql(ours_ ? "cannot be read" : "is not an index", rc);
    return ours_ ? Fit::kOurs : Fit::kForeign;
  }
  if (appId == 0 && version == 0 && tables == 0) {
    // A new file: make the tables, unless another search has just done so.
    // Nothing is lost should the system stop before the empty tables reach
    // the disk, so the switch to the log and the tables do not wait for it.
    if (!exec("PRAGMA synchronous=OFF") || !exec("PRAGMA journal_mode=WAL") || !exec("BEGIN IMMEDIATE"))
      return Fit::kKeep;
    if (pragmaInt("PRAGMA user_version", version) != SQLITE_OK || pragmaInt("PRAGMA application_id", appId) != SQLITE_OK) {
      exec("ROLLBACK");
      return Fit::kKeep;
    }
    if (version == 0 && appId == 0) {
      std::string sql = std::string(kSchema) + "PRAGMA application_id=" + std::to_string(kApplicationId) +
                        ";PRAGMA user_version=" + std::to_string(kSchemaVersion) + ";";
      if (!exec(sql.c_str())) {
        exec("ROLLBACK");
        return Fit::kKeep;
      }
      version = kSchemaVersion;
      appId = kApplicationId;
    }
    if (!exec("COMMIT")) return Fit::kKeep;
  }
  if (appId != kApplicationId) {
    fail("is not an index of this program");
    return Fit::kForeign;
  }
  ours_ = true;
  if (version > kSchemaVersion) {
    fail("was made by a newer version of this program");
    return Fit::kKeep;
  }
  if (version < kVersionOfOldKeys) {
    fail("is of an older version");
    return Fit::kOurs;
  }
  std::string schema;
  if (const int schemaRc = SchemaText(db_, schema); schemaRc != SQLITE_OK) {
    failSql("cannot be read", schemaRc);
    return Fit::kKeep;
  }
  if (schema != OwnSchemaText()) {
    fail("does not hold the tables this version makes");
    return Fit::kOurs;
  }
  if (version == kVersionOfOldKeys) {
    // Its records stand; its keys go, to be made again when a lookup by key
    // needs them.  Unless another search has done so since the version was
    // read.
    if (!exec("BEGIN IMMEDIATE")) return Fit::kKeep;
    if (pragmaInt("PRAGMA user_version", version) != SQLITE_OK) {
      exec("ROLLBACK");
      return Fit::kKeep;
    }
    if (version == kVersionOfOldKeys) {
      const std::string sql = "INSERT INTO key_index(key_index) VALUES ('delete-all'); DELETE FROM drawing_keys;"
                              " UPDATE drawing SET keyed = 0; PRAGMA user_version=" +
                              std::to_string(kSchemaVersion) + ";";
      if (!exec(sql.c_str())) {
        exec("ROLLBACK");
        return Fit::kKeep;
      }
    }
    if (!exec("COMMIT")) return Fit::kKeep;
  }
  if (!exec("PRAGMA journal_mode=WAL") || !exec("PRAGMA synchronous=NORMAL")) return Fit::kKeep;
  // Answers read the file in place rather than copy its pages.
  exec("PRAGMA mmap_size=1073741824");
  // The write-ahead log is moved into the file by the writes that fill it,
  // on the writer's thread, not when the search ends: the last connection
  // to close would otherwise copy it and wait for the disk.  A large log is
  // emptied when the index is closed (see ~IndexDb).
  sqlite3_db_config(db_, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  findDrawing_ = prepare(
      "SELECT d.id, d.outcome, d.device, d.inode, d.size, d.mtime, d.ctime, d.trusted, d.cut, d.names, f.path, d.name "
      "FROM folder f JOIN drawing d ON d.folder = f.id WHERE f.path = ?1 AND d.name = ?2");
  return findDrawing_ ? Fit::kOk : Fit::kKeep;
}

// Throws the unusable file away and starts a new index in its place.
bool IndexDb::replace() {
  // What the old file was found to be is not what the new one is: a file of
  // ours found damaged is thrown away when the index closes (~IndexDb).
  damaged_ = ours_ = false;
  for (sqlite3_stmt* s : statements_) sqlite3_finalize(s);
  statements_.clear();
  writeStatements_.clear();
  findDrawing_ = folderStatement_ = folderDrawingsStatement_ = drawingsInStatement_ = nullptr;
  folderRecordsStatement_ = unkeyedStatement_ = nullptr;
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
  // The journal files first: a new database must not pick up the old one's
  // write-ahead log.
  for (const char* suffix : {"-wal", "-shm", ""}) {
    std::string p = path_ + suffix;
    if (::unlink(p.c_str()) != 0 && errno != ENOENT) {
      fail(std::string("cannot be replaced: ") + std::strerror(errno));
      return false;
    }
  }
  // problem_ still holds what led here, so nothing more is reported.
  return openFile() && setUp() == Fit::kOk;
}

void IndexDb::fail(const std::string& what) {
  usable_ = false;
  if (!problem_.empty()) return;
  problem_ = what;
  if (options_.report && !holdReports_) options_.report(what, false);
}

void IndexDb::closeForRetry() {
  for (sqlite3_stmt* st : statements_) sqlite3_finalize(st);
  statements_.clear();
  writeStatements_.clear();
  findDrawing_ = folderStatement_ = folderDrawingsStatement_ = drawingsInStatement_ = nullptr;
  folderRecordsStatement_ = unkeyedStatement_ = nullptr;
  if (db_) sqlite3_close(db_);
  db_ = nullptr;
  problem_.clear();
  damaged_ = ours_ = false;
}

void IndexDb::failSql(const char* what, int rc, sqlite3* connection) {
  if (!connection) connection = db_;
  std::string message = what;
  message += ": ";
  message += connection ? sqlite3_errmsg(connection) : sqlite3_errstr(rc);
  busy_ = (rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED;
  if (busy_) message += " (another search held it too long)";
  if ((rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_NOTADB) {
    damaged_ = true;
    // A file of ours is thrown away when it is closed (see ~IndexDb); one
    // set up now is made anew at once (see Open).
    if (ours_ && !holdReports_) message += "; it is made anew by the next search";
  }
  fail(message);
}

sqlite3_stmt* IndexDb::prepare(const char* sql) {
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v3(db_, sql, -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
  if (rc != SQLITE_OK) {
    sqlite3_finalize(s);
    failSql("cannot be read", rc);
    return nullptr;
  }
  statements_.push_back(s);
  return s;
}

bool IndexDb::usable() const {
  // Without the lock: the writer holds it for a whole batch, and every read
  // of the search asks.
  return usable_.load();
}

std::string IndexDb::problem() const {
  std::lock_guard lock(mu_);
  return problem_;
}

int64_t IndexDb::now() const { return options_.clock ? options_.clock() : SystemNow(); }

void IndexDb::openLookups() {
  std::lock_guard lock(mu_);
  if (!usable_ || lookupsOpen_) return;
  sqlite3* c = nullptr;
  sqlite3_stmt* s = nullptr;
  sqlite3_stmt* f = nullptr;
  sqlite3_stmt* l = nullptr;
  if (sqlite3_open_v2(path_.c_str(), &c, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
    sqlite3_extended_result_codes(c, 1);
    sqlite3_busy_timeout(c, options_.busyTimeoutMs);
    sqlite3_exec(c, "PRAGMA mmap_size=1073741824", nullptr, nullptr, nullptr);
    sqlite3_prepare_v3(c,
                       "SELECT d.id, d.outcome, d.device, d.inode, d.size, d.mtime, d.ctime, d.trusted, d.cut, d.names, "
                       "f.path, d.name "
                       "FROM folder f JOIN drawing d ON d.folder = f.id WHERE f.path = ?1 AND d.name = ?2",
                       -1, SQLITE_PREPARE_PERSISTENT, &s, nullptr);
    sqlite3_prepare_v3(c,
                       (std::string("SELECT ") + kDrawingColumns +
                        ", f.path FROM folder f JOIN drawing d ON d.folder = f.id WHERE f.path = ?1")
                           .c_str(),
                       -1, SQLITE_PREPARE_PERSISTENT, &f, nullptr);
    sqlite3_prepare_v3(c, "SELECT drawings, subfolders, path, complete FROM folder WHERE path = ?1 AND listed = 1", -1,
                       SQLITE_PREPARE_PERSISTENT, &l, nullptr);
  }
  if (!s || !f || !l) {
    // The lookups stay on the main connection.
    sqlite3_finalize(s);
    sqlite3_finalize(f);
    sqlite3_finalize(l);
    sqlite3_close(c);
    return;
  }
  lookupDb_ = c;
  lookupFind_ = s;
  lookupFolder_ = f;
  lookupListing_ = l;
  lookupsOpen_ = true;
}

bool IndexDb::drawingsOf(const std::string& dir, std::vector<PackedDrawing>& out) {
  out.clear();
  // SQLITE_DONE when all were read, -1 for a damaged record, or the error.
  auto read = [&](sqlite3_stmt* statement) {
    Use q(statement);
    q.blob(1, dir);
    int rc;
    while ((rc = q.step()) == SQLITE_ROW) {
      out.emplace_back();
      // A damaged b-tree index may lead to another folder's rows.
      if (!ReadPacked(q, out.back()) || q.bytes(12) != dir) return -1;
    }
    return rc;
  };
  // With mu_ held.
  auto failed = [&](int rc, sqlite3* connection) {
    out.clear();
    if (rc == -1) {
      failDamaged();
    } else {
      failSql("cannot be read", rc, connection);
    }
    return false;
  };
  if (lookupsOpen_) {
    std::unique_lock lookup(lookupMu_);
    if (!usable_) return false;
    const int rc = read(lookupFolder_);
    if (rc == SQLITE_DONE) return true;
    std::lock_guard lock(mu_);
    return failed(rc, lookupDb_);
  }
  std::lock_guard lock(mu_);
  if (!usable_) return false;
  if (!folderRecordsStatement_)
    folderRecordsStatement_ = prepare(
        (std::string("SELECT ") + kDrawingColumns +
         ", f.path FROM folder f JOIN drawing d ON d.folder = f.id WHERE f.path = ?1")
            .c_str());
  if (!folderRecordsStatement_) return false;
  const int rc = read(folderRecordsStatement_);
  return rc == SQLITE_DONE || failed(rc, db_);
}

std::optional<StoredDrawing> IndexDb::find(const std::string& path) {
  std::string dir, name;
  SplitPath(path, dir, name);
  if (lookupsOpen_) {
    std::unique_lock lookup(lookupMu_);
    if (!usable_) return std::nullopt;
    Use q(lookupFind_);
    q.blob(1, dir);
    q.blob(2, name);
    int rc = q.step();
    if (rc == SQLITE_DONE) return std::nullopt;
    StoredDrawing d;
    if (rc == SQLITE_ROW && ReadDrawing(q, d) && IsRowOf(q, dir, name)) return d;
    std::lock_guard lock(mu_);
    if (rc != SQLITE_ROW) {
      failSql("cannot be read", rc, lookupDb_);
    } else {
      failDamaged();
    }
    return std::nullopt;
  }
  std::lock_guard lock(mu_);
  if (!usable_) return std::nullopt;
  Use q(findDrawing_);
  q.blob(1, dir);
  q.blob(2, name);
  int rc = q.step();
  if (rc == SQLITE_DONE) return std::nullopt;
  if (rc != SQLITE_ROW) {
    failSql("cannot be read", rc);
    return std::nullopt;
  }
  StoredDrawing d;
  if (!ReadDrawing(q, d) || !IsRowOf(q, dir, name)) {
    failDamaged();
    return std::nullopt;
  }
  return d;
}

void IndexDb::write(const std::vector<PendingRecord>& records, const std::vector<PendingListing>& listings,
                    const FolderMarks& whole) {
  if (records.empty() && listings.empty() && whole.empty()) return;
  std::lock_guard lock(mu_);
  if (!usable_) return;
  // Prepared once for the life of the index.
  static constexpr const char* kSql[] = {
      /*0*/ "INSERT INTO folder(path) VALUES (?1) ON CONFLICT(path) DO NOTHING",
      /*1*/ "SELECT id, listed, drawings, subfolders, path FROM folder WHERE path = ?1",
      /*2*/ "SELECT id FROM drawing WHERE folder = ?1 AND name = ?2",
      /*3*/ "INSERT INTO key_index(key_index, rowid, keys) SELECT 'delete', k.id, k.keys FROM drawing_keys k "
            "JOIN drawing d ON d.id = k.id WHERE k.id = ?1 AND d.keyed = 1",
      /*4*/ "DELETE FROM drawing_keys WHERE id = ?1",
      /*5*/ "DELETE FROM drawing WHERE id = ?1",
      /*6*/ "INSERT INTO drawing(folder, name, outcome, device, inode, size, mtime, ctime, trusted, cut, names) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)",
      /*7*/ "UPDATE folder SET listed = 1, drawings = ?2, subfolders = ?3, complete = 0 WHERE id = ?1",
      /*8*/ "SELECT id, name FROM drawing WHERE folder = ?1",
      /*9*/ "SELECT id, path FROM folder WHERE path > ?1 AND path < ?2",
      /*10*/ "DELETE FROM folder WHERE id = ?1",
      /*11*/ "UPDATE folder SET complete = 1 WHERE path = ?1 AND listed = 1 AND drawings = ?2",
      /*12*/ "UPDATE folder SET complete = 0 WHERE id = ?1",
  };
  static_assert(std::size(kSql) == 13);
  if (writeStatements_.empty()) {
    for (const char* sql : kSql) {
      sqlite3_stmt* s = prepare(sql);
      if (!s) return;
      writeStatements_.push_back(s);
    }
  }
  auto st = [&](int i) { return writeStatements_[static_cast<size_t>(i)]; };
  bool ok = true;
  auto check = [&](int rc, int expected) {
    if (ok && rc != expected) {
      failSql("cannot be written", rc);
      ok = false;
    }
    return ok;
  };

  std::unordered_map<std::string, int64_t> folderIds;
  // The folder's id, made when it has none; without `make`, 0 then.
  auto folderId = [&](const std::string& dir, bool make = true) -> int64_t {
    auto it = folderIds.find(dir);
    if (it != folderIds.end()) return it->second;
    if (make) {
      Use q(st(0));
      q.blob(1, dir);
      if (!check(q.step(), SQLITE_DONE)) return 0;
    }
    Use q(st(1));
    q.blob(1, dir);
    const int rc = q.step();
    if (!make && rc == SQLITE_DONE) return 0;
    if (!check(rc, SQLITE_ROW)) return 0;
    if (q.bytes(4) != dir) {
      failDamaged();
      ok = false;
      return 0;
    }
    int64_t id = q.col(0);
    folderIds.emplace(dir, id);
    return id;
  };
  // A dropped drawing leaves the key index first, where it is in it.
  auto dropDrawing = [&](int64_t id) {
    for (int i : {3, 4, 5}) {
      Use q(st(i));
      q.integer(1, id);
      if (!check(q.step(), SQLITE_DONE)) return;
    }
  };
  auto dropFolderTree = [&](int64_t id, const std::string& path) {
    // The folder and every folder below it, with their drawings.
    std::vector<int64_t> folders{id};
    {
      Use q(st(9));
      q.blob(1, path);
      const std::string end = PrefixEnd(path);
      q.blob(2, end);
      int rc;
      while ((rc = q.step()) == SQLITE_ROW) folders.push_back(q.col(0));
      if (!check(rc, SQLITE_DONE)) return;
    }
    for (int64_t f : folders) {
      std::vector<int64_t> drawings;
      {
        Use q(st(8));
        q.integer(1, f);
        int rc;
        while ((rc = q.step()) == SQLITE_ROW) drawings.push_back(q.col(0));
        if (!check(rc, SQLITE_DONE)) return;
      }
      for (int64_t d : drawings) dropDrawing(d);
      Use q(st(10));
      q.integer(1, f);
      if (!check(q.step(), SQLITE_DONE)) return;
    }
    folderIds.clear();
  };

  if (!exec("BEGIN IMMEDIATE")) return;
  std::string dir, name;
  std::unordered_set<std::string> recordedIn;
  for (const PendingRecord& r : records) {
    if (!ok) break;
    SplitPath(r.path, dir, name);
    if (!r.forget) recordedIn.insert(dir);
    const int64_t fid = folderId(dir, !r.forget);
    if (!ok) break;
    if (fid == 0) continue;  // a record to forget in a folder it does not hold
    {
      Use q(st(2));
      q.integer(1, fid);
      q.blob(2, name);
      int rc = q.step();
      if (rc == SQLITE_ROW) {
        int64_t old = q.col(0);
        sqlite3_reset(*q);
        dropDrawing(old);
      } else {
        check(rc, SQLITE_DONE);
      }
    }
    if (!ok) break;
    if (r.forget || static_cast<int64_t>(r.nameCount) > kMaxNames) {
      // Its listing still names it: the folder is no longer read whole.
      Use q(st(12));
      q.integer(1, fid);
      if (!check(q.step(), SQLITE_DONE)) break;
      continue;
    }
    Use q(st(6));
    q.integer(1, fid);
    q.blob(2, name);
    q.integer(3, OutcomeCode(r.outcome));
    q.integer(4, static_cast<int64_t>(r.stamp.device));
    q.integer(5, static_cast<int64_t>(r.stamp.inode));
    q.integer(6, r.stamp.size);
    q.integer(7, r.stamp.mtimeNs);
    q.integer(8, r.stamp.ctimeNs);
    q.integer(9, r.trusted ? 1 : 0);
    q.integer(10, r.cutName);
    q.blob(11, r.packedNames);
    if (!check(q.step(), SQLITE_DONE)) break;
  }
  for (const PendingListing& l : listings) {
    if (!ok) break;
    const int64_t fid = folderId(l.folder);
    if (!ok) break;
    const std::string drawings = PackList(l.drawings);
    std::string subfolders;
    bool same = false;
    {
      Use q(st(1));
      q.blob(1, l.folder);
      if (!check(q.step(), SQLITE_ROW)) break;
      // Subfolders not looked at stay as the last walk below it found them.
      subfolders = l.subfolders ? PackList(*l.subfolders) : q.bytes(3);
      same = q.col(1) == 1 && q.bytes(2) == drawings && q.bytes(3) == subfolders;
    }
    // An unchanged listing is not written again, unless this write recorded
    // a drawing in the folder that it may not name.
    if (!same || recordedIn.count(l.folder)) {
      Use q(st(7));
      q.integer(1, fid);
      q.blob(2, drawings);
      q.blob(3, subfolders);
      if (!check(q.step(), SQLITE_DONE)) break;
    }
    // Drawings gone from the folder, also where its listing is unchanged:
    // a drawing given by its path is recorded without the listing.
    const std::unordered_set<std::string> present(l.drawings.begin(), l.drawings.end());
    std::vector<int64_t> gone;
    {
      Use q(st(8));
      q.integer(1, fid);
      int rc;
      while ((rc = q.step()) == SQLITE_ROW)
        if (!present.count(q.bytes(1))) gone.push_back(q.col(0));
      if (!check(rc, SQLITE_DONE)) break;
    }
    for (int64_t d : gone) dropDrawing(d);
    if (!l.subfolders) continue;
    // Folders gone from it, with everything below them.
    const std::unordered_set<std::string> subs(l.subfolders->begin(), l.subfolders->end());
    std::vector<std::pair<int64_t, std::string>> goneFolders;
    {
      Use q(st(9));
      q.blob(1, l.folder);
      const std::string end = PrefixEnd(l.folder);
      q.blob(2, end);
      int rc;
      while ((rc = q.step()) == SQLITE_ROW) {
        std::string path = q.bytes(1);
        std::string rest = path.substr(l.folder.size());
        // Only the folders directly in it.
        if (rest.size() < 2 || rest.back() != '/' || rest.find('/') != rest.size() - 1) continue;
        rest.pop_back();
        if (!subs.count(rest)) goneFolders.emplace_back(q.col(0), path);
      }
      if (!check(rc, SQLITE_DONE)) break;
    }
    for (const auto& [id, path] : goneFolders) dropFolderTree(id, path);
  }
  for (const auto& [path, listing] : whole) {
    if (!ok) break;
    Use q(st(11));
    q.blob(1, path);
    q.blob(2, listing);
    check(q.step(), SQLITE_DONE);
  }
  if (ok) {
    int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK) {
      failSql("cannot be written", rc);
      ok = false;
    }
  }
  if (!ok) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

bool IndexDb::updateKeys() {
  std::lock_guard lock(mu_);
  if (!usable_) return false;
  if (!unkeyedStatement_) unkeyedStatement_ = prepare("SELECT id, names FROM drawing WHERE keyed = 0");
  if (!unkeyedStatement_) return false;
  // Whether any drawing waits, without a lock for writing: most lookups
  // find the keys up to date.
  {
    Use q(unkeyedStatement_);
    const int rc = q.step();
    if (rc == SQLITE_DONE) return true;
    if (rc != SQLITE_ROW) {
      failSql("cannot be read", rc);
      return false;
    }
  }
  // Another search may hold the index for writing, or the file may be read
  // only: the lookup then goes without the newest keys.
  auto soft = [](int rc) {
    rc &= 0xFF;
    return rc == SQLITE_BUSY || rc == SQLITE_LOCKED || rc == SQLITE_READONLY;
  };
  int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) {
    if (!soft(rc)) failSql("cannot be written", rc);
    return false;
  }
  sqlite3_stmt* insert = nullptr;
  rc = sqlite3_prepare_v2(db_, "INSERT OR REPLACE INTO drawing_keys(id, keys) VALUES (?1, ?2)", -1, &insert, nullptr);
  KeyMemo memo;
  std::vector<std::u16string> names;
  std::string keys;
  bool damaged = false;
  if (rc == SQLITE_OK) {
    Use q(unkeyedStatement_);
    while ((rc = q.step()) == SQLITE_ROW) {
      if (!q.names(1, names)) {
        damaged = true;
        break;
      }
      AppendKeys(names, memo, keys);
      Use k(insert);
      k.integer(1, q.col(0));
      k.text(2, keys);
      if ((rc = k.step()) != SQLITE_DONE) break;
    }
    if (rc == SQLITE_DONE) {
      // Into the full-text index in one statement: row by row, it would
      // write a segment for each.
      rc = sqlite3_exec(db_,
                        "INSERT INTO key_index(rowid, keys) SELECT k.id, k.keys FROM drawing d "
                        "JOIN drawing_keys k ON k.id = d.id WHERE d.keyed = 0;"
                        "UPDATE drawing SET keyed = 1 WHERE keyed = 0;"
                        "COMMIT",
                        nullptr, nullptr, nullptr);
    }
  }
  sqlite3_finalize(insert);
  if (rc == SQLITE_OK && !damaged) return true;
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  if (damaged) {
    failDamaged();
  } else if (!soft(rc)) {
    failSql("cannot be written", rc);
  }
  return false;
}

void IndexDb::beginRead() {
  std::lock_guard lock(mu_);
  if (usable_) exec("BEGIN");
}

void IndexDb::endRead() {
  std::lock_guard lock(mu_);
  if (db_ && !sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
}

std::optional<StoredFolder> IndexDb::folder(const std::string& path) {
  std::lock_guard lock(mu_);
  if (!usable_) return std::nullopt;
  sqlite3_stmt* s = folderStatement_ ? folderStatement_
                                     : (folderStatement_ = prepare(
                                            "SELECT id, drawings, subfolders, path, complete FROM folder WHERE path = ?1 AND listed = 1"));
  if (!s) return std::nullopt;
  Use q(s);
  q.blob(1, path);
  int rc = q.step();
  if (rc == SQLITE_DONE) return std::nullopt;
  if (rc != SQLITE_ROW) {
    failSql("cannot be read", rc);
    return std::nullopt;
  }
  if (q.bytes(3) != path) {
    failDamaged();
    return std::nullopt;
  }
  return StoredFolder{q.col(0), path, q.list(1), q.list(2), q.col(4) != 0};
}

std::vector<StoredFolder> IndexDb::foldersBelow(const std::string& prefix, bool withDrawings) {
  std::vector<StoredFolder> out;
  std::lock_guard lock(mu_);
  if (!usable_) return out;
  const std::string end = PrefixEnd(prefix);
  std::string sql = std::string("SELECT id, path, subfolders, ") + (withDrawings ? "drawings" : "NULL") +
                    ", complete FROM folder WHERE listed = 1 AND path >= ?1";
  if (!end.empty()) sql += " AND path < ?2";
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db_, sql.c_str(), -1, &s, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_bind_blob(s, 1, prefix.data(), static_cast<int>(prefix.size()), SQLITE_STATIC);
    if (!end.empty()) sqlite3_bind_blob(s, 2, end.data(), static_cast<int>(end.size()), SQLITE_STATIC);
    Use q(s);
    while ((rc = q.step()) == SQLITE_ROW)
      out.push_back(StoredFolder{q.col(0), q.bytes(1), q.list(3), q.list(2), q.col(4) != 0});
  }
  sqlite3_finalize(s);
  if (rc != SQLITE_DONE) {
    failSql("cannot be read", rc);
    out.clear();
  }
  return out;
}

std::string IndexDb::folderDrawings(int64_t folderId) {
  std::lock_guard lock(mu_);
  if (!usable_) return {};
  sqlite3_stmt* s = folderDrawingsStatement_
                        ? folderDrawingsStatement_
                        : (folderDrawingsStatement_ = prepare("SELECT drawings FROM folder WHERE id = ?1"));
  if (!s) return {};
  Use q(s);
  q.integer(1, folderId);
  int rc = q.step();
  if (rc == SQLITE_ROW) return q.bytes(0);
  if (rc != SQLITE_DONE) failSql("cannot be read", rc);
  return {};
}

bool IndexDb::drawingsIn(int64_t folderId, std::vector<PackedDrawing>& out) {
  size_t n = 0;
  std::lock_guard lock(mu_);
  if (usable_) {
    sqlite3_stmt* s = drawingsInStatement_
                          ? drawingsInStatement_
                          : (drawingsInStatement_ = prepare((std::string("SELECT ") + kDrawingColumns +
                                                             " FROM drawing d WHERE d.folder = ?1")
                                                                .c_str()));
    if (s) {
      Use q(s);
      q.integer(1, folderId);
      int rc;
      while ((rc = q.step()) == SQLITE_ROW) {
        if (n == out.size()) out.emplace_back();
        PackedDrawing& d = out[n++];
        d.mayMatch.clear();
        if (!ReadPacked(q, d) || d.folderId != folderId) {
          failDamaged();
          break;
        }
      }
      if (usable_ && rc != SQLITE_DONE && rc != SQLITE_ROW) failSql("cannot be read", rc);
    }
  }
  if (!usable_) n = 0;
  out.resize(n);
  return usable_;
}

std::vector<PackedDrawing> IndexDb::drawingsMatching(const std::u16string& key) {
  std::vector<PackedDrawing> out;
  std::lock_guard lock(mu_);
  if (!usable_) return out;
  // Runs sql (bound to texts), its rows into out; with keys, each row also
  // gives whether the drawing has its keys and the keys (columns 12, 13),
  // which tell which of its names may hold the key.
  const std::u16string folded = FoldedKey(key);
  const std::string needle = ToUtf8(folded);
  auto collect = [&](const char* sql, const std::vector<const std::string*>& texts, bool keys) {
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql, -1, &s, nullptr);
    if (rc != SQLITE_OK) {
      failSql("cannot be read", rc);
      return false;
    }
    bool damaged = false;
    {
    Use q(s);
    for (size_t i = 0; i < texts.size(); ++i) q.text(static_cast<int>(i + 1), *texts[i]);
    while ((rc = q.step()) == SQLITE_ROW) {
      out.emplace_back();
      PackedDrawing& d = out.back();
      if (!ReadPacked(q, d)) {
        damaged = true;
        break;
      }
      if (!keys || q.col(12) == 0) continue;
      // A line per name in stored order, where every name has its line.
      const std::string_view lines(reinterpret_cast<const char*>(sqlite3_column_text(s, 13)),
                                   static_cast<size_t>(sqlite3_column_bytes(s, 13)));
      std::vector<bool> may;
      size_t start = 0;
      for (size_t end; (end = lines.find('\n', start)) != std::string_view::npos; start = end + 1)
        may.push_back(lines.substr(start, end - start).find(needle) != std::string_view::npos);
      if (start == lines.size()) d.mayMatch = std::move(may);
    }
    }
    sqlite3_finalize(s);
    if (damaged) {
      failDamaged();
      return false;
    }
    if (rc == SQLITE_DONE) return true;
    failSql("cannot be read", rc);
    return false;
  };
  const std::string columns = std::string("SELECT ") + kDrawingColumns + ", d.keyed, k.keys FROM ";
  // A key with surrogates cannot be looked up in UTF-8 as it stands: every
  // drawing is a candidate.
  if (std::any_of(key.begin(), key.end(), [](char16_t c) { return c >= 0xD800 && c <= 0xDFFF; })) {
    collect((std::string("SELECT ") + kDrawingColumns + " FROM drawing d").c_str(), {}, false);
    return out;
  }
  // The key index finds the drawings with every three characters in a row
  // of the key (a shorter key: itself), a superset of those that hold it; of
  // these, the ones whose keys hold it.  A key with a line end could span
  // two names' lines: it is not looked for in the lines.
  std::set<std::string> tokens;
  if (folded.size() <= 3) {
    tokens.insert(needle);
  } else {
    for (size_t i = 0; i + 3 <= folded.size(); ++i) tokens.insert(ToUtf8(folded.substr(i, 3)));
  }
  std::string query;
  for (const std::string& t : tokens) {
    if (!query.empty()) query += " AND ";
    query += '"';
    for (char c : t) {
      if (c == '"') query += '"';
      query += c;
    }
    query += '"';
  }
  const bool lines = needle.find('\n') == std::string::npos;
  if (!collect((columns + "key_index f JOIN drawing_keys k ON k.id = f.rowid JOIN drawing d ON d.id = k.id "
                          "WHERE key_index MATCH ?1" +
                (lines ? " AND instr(k.keys, ?2) > 0" : ""))
                   .c_str(),
               lines ? std::vector<const std::string*>{&query, &needle} : std::vector<const std::string*>{&query},
               lines))
    return {};
  // Drawings whose keys are not made yet, and those not read to their end
  // (for their reports), each once.  Two queries, so that each uses its
  // partial index.
  std::unordered_set<int64_t> found;
  for (const PackedDrawing& d : out) found.insert(d.id);
  const std::string plain = std::string("SELECT ") + kDrawingColumns + " FROM drawing d WHERE ";
  for (const char* which : {"d.keyed = 0", "d.outcome != 0"}) {
    const size_t from = out.size();
    if (!collect((plain + which).c_str(), {}, false)) return {};
    size_t kept = from;
    for (size_t i = from; i < out.size(); ++i) {
      if (!found.insert(out[i].id).second) continue;
      if (kept != i) out[kept] = std::move(out[i]);
      ++kept;
    }
    out.resize(kept);
  }
  return out;
}

std::unordered_set<std::string> IndexDb::recordedNames(int64_t folderId) {
  std::unordered_set<std::string> out;
  std::lock_guard lock(mu_);
  if (!usable_) return out;
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db_, "SELECT name FROM drawing WHERE folder = ?1", -1, &s, nullptr);
  if (rc == SQLITE_OK) {
    Use q(s);
    q.integer(1, folderId);
    while ((rc = q.step()) == SQLITE_ROW) out.insert(q.bytes(0));
  }
  sqlite3_finalize(s);
  if (rc != SQLITE_DONE) {
    failSql("cannot be read", rc);
    out.clear();
  }
  return out;
}

bool IndexDb::holdsRecords() {
  std::lock_guard lock(mu_);
  if (!usable_) return false;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_, "SELECT EXISTS (SELECT 1 FROM folder)", -1, &s, nullptr) != SQLITE_OK) return true;
  const bool none = sqlite3_step(s) == SQLITE_ROW && sqlite3_column_int(s, 0) == 0;
  sqlite3_finalize(s);
  return !none;
}

int64_t IndexDb::logBytes() const {
  struct stat st {};
  return ::stat((path_ + "-wal").c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
}

void IndexDb::checkpoint() {
  if (!usable()) return;
  sqlite3* c = nullptr;
  if (sqlite3_open_v2(path_.c_str(), &c, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX, nullptr) == SQLITE_OK) {
    // Nothing here is needed for an answer: a failure costs only the speed
    // of later lookups, and is not reported.  Once every page is in the
    // file the log is emptied too, unless a reader or a writer is busy with
    // it at this moment (no waiting for them).
    int log = 0, moved = 0;
    // A first read puts the connection into the log's mode.
    if (sqlite3_exec(c, "SELECT count(*) FROM sqlite_master", nullptr, nullptr, nullptr) == SQLITE_OK &&
        sqlite3_wal_checkpoint_v2(c, nullptr, SQLITE_CHECKPOINT_PASSIVE, &log, &moved) == SQLITE_OK &&
        log == moved)
      sqlite3_wal_checkpoint_v2(c, nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr, nullptr);
  }
  sqlite3_db_config(c, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr);
  sqlite3_close(c);
}

void IndexDb::recordDamaged() {
  std::lock_guard lock(mu_);
  failDamaged();
}

void IndexDb::failDamaged() {
  damaged_ = true;
  fail("holds a damaged record; it is made anew by the next search");
}

std::string IndexDb::integrityCheck() {
  std::lock_guard lock(mu_);
  if (!db_) return "not open";
  std::string result;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db_, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK) {
    while (sqlite3_step(s) == SQLITE_ROW) {
      if (!result.empty()) result += "\n";
      result += reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    }
  }
  sqlite3_finalize(s);
  // The key index against its definitions.
  if (result == "ok" && usable_) {
    char* message = nullptr;
    int rc = sqlite3_exec(db_, "INSERT INTO key_index(key_index, rank) VALUES ('integrity-check', 1)", nullptr, nullptr,
                          &message);
    if (rc != SQLITE_OK) result = std::string("key index: ") + (message ? message : sqlite3_errstr(rc));
    if (message) sqlite3_free(message);
  }
  return result;
}

}  // namespace tarnwick
