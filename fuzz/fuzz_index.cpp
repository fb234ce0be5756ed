// An index file of any bytes, used the way a search uses it: answers from the
// index alone over folders and files, with and without a match key, then the
// lookups, reads and listings of a search that updates it.  Whatever the
// bytes, an index that cannot be used answers nothing; one that can gives
// no row its own records do not hold, and gives back what a search wrote
// into it (all of it where SQLite finds the file sound).
#include <signal.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <tuple>
#include <vector>

#include "body_checks.h"
#include "index/index_cache.h"
#include "index/index_db.h"
#include "index/index_search.h"
#include "index_tree.h"
#include "text/text_utils.h"
#include "text/utf.h"

using namespace tarnwick;
namespace fs = std::filesystem;

namespace {

constexpr const char* kDirPrefix = "tarnwick_fuzz_index.";
fs::path gDir;
std::string gDb;

void RemoveDb() {
  std::error_code ec;
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) fs::remove(gDb + suffix, ec);
}

void RemoveDir() {
  std::error_code ec;
  if (!gDir.empty()) fs::remove_all(gDir, ec);
}

// Folders of earlier runs whose process is gone (a crash or a timeout ends
// a run without its exit handlers).
void SweepStale(const fs::path& tmp) {
  std::error_code ec;
  for (fs::directory_iterator it(tmp, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.rfind(kDirPrefix, 0) != 0) continue;
    const long pid = std::strtol(name.c_str() + std::string(kDirPrefix).size(), nullptr, 10);
    if (pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH) {
      std::error_code ignored;
      fs::remove_all(it->path(), ignored);
    }
  }
}

struct Row {
  std::u16string path, block;
  bool operator<(const Row& o) const { return std::tie(path, block) < std::tie(o.path, o.block); }
  bool operator==(const Row& o) const { return path == o.path && block == o.block; }
};

// Everything a search reports, checked as it comes: each report follows
// the rows of its file, which carry its path.
struct Collect : SearchObserver {
  std::vector<Row> rowsSeen;
  std::vector<FileReport> files;
  std::vector<SearchRow> pending;
  bool answered = false;  // a row, or a report of a file the index knows

  void rows(const std::vector<SearchRow>& r) override {
    fuzz::Require(!r.empty(), "an empty batch of rows");
    pending.insert(pending.end(), r.begin(), r.end());
    answered = true;
  }
  void file(const FileReport& f) override {
    fuzz::Require(f.definitions >= 0 && static_cast<size_t>(f.definitions) == pending.size(),
                  "a report that does not count its rows");
    for (const SearchRow& row : pending) {
      fuzz::Require(row.path == f.path, "a row under another file's report");
      fuzz::Require(row.fileName == RowFileName(row.path), "a row's file name is not its path's");
      rowsSeen.push_back({row.path, row.block});
    }
    pending.clear();
    if (f.fromCache) {
      answered = true;
    } else {
      fuzz::Require(f.definitions == 0, "rows of a file the index does not know");
    }
    files.push_back(f);
  }
};

struct Answer {
  SearchResult result;
  std::vector<Row> rows;
  bool answered = false;
  bool usableThroughout = false;
};

constexpr int32_t kRowCap = 400;

Answer Ask(IndexDb& db, const std::vector<SearchEntry>& entries, const std::u16string& key, bool useKey) {
  SearchOptions options;
  options.rowCap = kRowCap;
  if (!key.empty())
    options.keep = [key](const std::u16string& block) { return StrIndexOf(key, StrNormalizeKey(block)) >= 0; };
  const bool before = db.usable();
  Collect seen;
  Answer a;
  a.result = SearchIndexOnly(db, entries, options, useKey ? key : std::u16string(), seen);
  fuzz::Require(seen.pending.empty(), "rows without their file's report");
  fuzz::Require(a.result.rowCount == static_cast<int32_t>(seen.rowsSeen.size()), "the row count is not the rows given");
  fuzz::Require(a.result.rowCount <= kRowCap, "more rows than the cap");
  if (a.result.capReached) fuzz::Require(a.result.rowCount == kRowCap, "the cap was reached below it");
  if (!before) fuzz::Require(!seen.answered, "an index that cannot be used answered");
  for (const Row& r : seen.rowsSeen)
    if (!key.empty()) fuzz::Require(StrIndexOf(key, StrNormalizeKey(r.block)) >= 0, "a row that does not match");
  a.rows = std::move(seen.rowsSeen);
  a.answered = seen.answered;
  a.usableThroughout = before && db.usable();
  return a;
}

// Whether SQLite finds the file sound, through a connection of its own.  A
// damaged b-tree index can leave a query short of rows without an error (no
// query reads every page), so the answers are held to agree only in a sound
// file; in any file they may miss rows, never add one.
bool Sound() {
  sqlite3* c = nullptr;
  sqlite3_stmt* s = nullptr;
  bool ok = sqlite3_open_v2(gDb.c_str(), &c, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK &&
            sqlite3_prepare_v2(c, "PRAGMA integrity_check", -1, &s, nullptr) == SQLITE_OK &&
            sqlite3_step(s) == SQLITE_ROW &&
            std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 0))) == "ok";
  sqlite3_finalize(s);
  sqlite3_close(c);
  return ok;
}

bool Same(const DrawingRecord& a, const DrawingRecord& b) {
  return a.outcome == b.outcome && a.names == b.names && a.cutName == b.cutName;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The index is written and synced a few times a run: in memory where the
  // system keeps a file system there and TMPDIR does not say otherwise.
  std::error_code ec;
  fs::path tmp = std::getenv("TMPDIR") || !fs::is_directory("/dev/shm", ec) ? fs::temp_directory_path(ec) : "/dev/shm";
  if (ec) tmp = "/tmp";
  SweepStale(tmp);
  std::string pattern = (tmp / (kDirPrefix + std::to_string(::getpid()) + ".XXXXXX")).string();
  if (!::mkdtemp(pattern.data())) fuzz::Broken("cannot make a temporary folder");
  gDir = pattern;
  gDb = (gDir / "index.sqlite").string();
  std::atexit(RemoveDir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  RemoveDb();
  {
    std::ofstream out(gDb, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out) fuzz::Broken("cannot write the index file");
  }
  IndexOptions io;
  io.busyTimeoutMs = 20;
  int reports = 0;
  io.report = [&reports](const std::string& what, bool) {
    fuzz::Require(!what.empty(), "an empty report");
    ++reports;
  };
  std::unique_ptr<IndexDb> db = IndexDb::Open(gDb, io);
  fuzz::Require(db != nullptr, "no index object");
  const bool usable = db->usable();
  fuzz::Require(usable == db->problem().empty(), "usable and its problem disagree");
  fuzz::Require(usable || reports == 1, "an index that cannot be used was not reported once");

  using fuzz::kIndexDeep, fuzz::kIndexRoot, fuzz::kIndexSub;
  const std::vector<SearchEntry> entries = {
      {PathText("/idx"), true, true},
      {PathText(kIndexSub), true, false},
      {PathText(kIndexRoot + "a.jww"), false, false},
      {PathText(kIndexSub + "cut.jww"), false, false},
      {PathText(kIndexRoot + "none.jww"), false, false},
  };
  const bool sound = usable && Sound();
  // Keys for each way the index looks them up: shorter than a trigram,
  // trigrams, and one with a lone surrogate.
  for (const std::u16string& text : {std::u16string(), std::u16string(u"in"), std::u16string(u"oor"),
                                     std::u16string(u"ind"), std::u16string(u"\xD800x")}) {
    const std::u16string key = StrNormalizeKey(text);
    const Answer matched = Ask(*db, entries, key, true);
    if (key.empty()) continue;
    const Answer scanned = Ask(*db, entries, key, false);
    // The key's lookup finds candidates, the rows come from the same
    // records: it can only give rows that a scan of the folders gives.
    if (sound && matched.usableThroughout && scanned.usableThroughout && !scanned.result.capReached) {
      std::vector<Row> m = matched.rows, s = scanned.rows;
      std::sort(m.begin(), m.end());
      std::sort(s.begin(), s.end());
      fuzz::Require(std::includes(s.begin(), s.end(), m.begin(), m.end()), "a matched row that no scan gives");
    }
  }

  // A search that updates the index: a lookup, a new drawing in a new
  // folder, and listings that drop a drawing and a folder.
  const std::string freshFolder = kIndexRoot + "fresh/";
  const std::string freshPath = freshFolder + "new.jww";
  const FileStamp freshStamp = fuzz::IndexStamp(0xF0F0F0);
  const DrawingRecord fresh = fuzz::IndexRecord({u"Fresh", u"Fresh2@@SFIGORGFLAG9"});
  {
    IndexCache cache(*db);
    std::optional<DrawingRecord> hit = cache.lookup(kIndexRoot + "a.jww", fuzz::IndexStamp(1));
    if (!usable) fuzz::Require(!hit, "an index that cannot be used gave a record");
    cache.record(freshPath, freshStamp, fresh);
    const std::vector<std::string> none;
    cache.folderListed(freshFolder, {"new.jww"}, &none);
    cache.folderListed(kIndexSub, {"c.jww"}, &none);
    cache.folderListed(kIndexDeep, {}, nullptr);
    cache.finish();
  }
  const bool soundAfter = db->usable() && Sound();
  {
    // The next search.
    IndexCache cache(*db);
    std::optional<DrawingRecord> hit = cache.lookup(freshPath, freshStamp);
    if (hit) fuzz::Require(Same(*hit, fresh), "a record comes back otherwise than written");
    if (!hit && soundAfter) fuzz::Require(!db->usable(), "a record written is not found by the next search");
    cache.finish();
  }
  const Answer again = Ask(*db, {{PathText(freshFolder), true, false}}, {}, false);
  const std::vector<Row> want = {{PathText(freshPath), u"Fresh"}, {PathText(freshPath), u"Fresh2"}};
  for (const Row& r : again.rows)
    fuzz::Require(std::find(want.begin(), want.end(), r) != want.end(), "a folder written gives a row not written");
  if (soundAfter && again.usableThroughout) fuzz::Require(again.rows == want, "a folder written is answered otherwise");
  if (!usable) fuzz::Require(!db->usable(), "an index that could not be used became usable");
  db.reset();
  RemoveDb();
  return 0;
}
