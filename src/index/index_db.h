// The index: an SQLite database of earlier reads, kept as a cache.  It holds,
// for every drawing a search read, its stat data, its outcome and its
// definitions' names, and for every folder a search listed, its drawings and
// subfolders in walk order.  A database that cannot be used is reported once
// and then answers nothing and keeps nothing, so a search through it gives
// the rows of a search without it.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "search/search_cache.h"

struct sqlite3;
struct sqlite3_stmt;

namespace tarnwick {

// The key of a path in the index: the path from the root, as its bytes
// stand.  A relative path is taken from cwd (the folder the search runs in),
// so that the same words said in another folder name other files; "."
// components and doubled separators are left out, as they name the same
// file whatever links lie on the way ("..", which may not, is kept).  Empty
// when the path is relative and cwd is empty (not known).
std::string IndexKey(std::string_view path, std::string_view cwd);
// The folder this process runs in, ending with "/"; empty when it cannot be
// told (it was removed).
std::string CurrentFolder();

struct IndexOptions {
  // A record is trusted by a later search only when its file's modification
  // and change times lie at least this far before the search that read it
  // began: a change made within the file system's timestamp granularity of
  // the read would leave the stat data as it was.  Two seconds covers FAT
  // and SMB servers.
  int64_t racyWindowNs = 2'000'000'000;
  // Wall clock, nanoseconds since the epoch; the system clock when empty.
  std::function<int64_t()> clock;
  // How long to wait for another search that is writing the index.
  int busyTimeoutMs = 10000;
  // The file is the program's own cache: a file there that cannot be used is
  // replaced by a new index.  Otherwise such a file is left untouched and
  // the search runs without it.
  bool replaceUnusable = false;
  // An index of ours that cannot be used as it stands (an older version,
  // damage) is made anew.  Otherwise the search goes on without it, and one
  // found damaged is made anew by the next search that may.
  bool remakeOwn = true;
  // Told once, in English, when the index cannot be used as it was found
  // or stops being usable: `used` says whether the search still uses it (a
  // file of ours that could not be used is made anew) or goes on without it.
  std::function<void(const std::string& what, bool used)> report;
};

// What the index holds of one drawing.
struct StoredDrawing {
  int64_t id = 0;
  FileStamp stamp;
  bool trusted = false;
  DrawingRecord record;
};

// One drawing's record as lookups and answers from the index take it: the
// names still packed, to be unpacked only where they are needed.
struct PackedDrawing {
  int64_t id = 0;
  int64_t folderId = 0;
  std::string name;  // the file name, native bytes
  FileStamp stamp;
  bool trusted = false;
  FileOutcome outcome = FileOutcome::kRead;
  int32_t cutName = -1;
  std::string names;  // see IndexDb::PackNames
  // From a lookup by key: which of the names may hold the key (the others
  // cannot); empty when any may.
  std::vector<bool> mayMatch;

  // The names into out, whose strings keep their memory; false when the
  // record is damaged.
  bool unpack(std::vector<std::u16string>& out) const;
};

// What the index holds of one listed folder.
struct StoredFolder {
  int64_t id = 0;
  std::string path;  // native bytes, ending with "/"
  std::vector<std::string> drawings;
  std::vector<std::string> subfolders;
  // Every drawing of the listing was read or answered by the search that
  // last listed it (see IndexDb::write).
  bool complete = false;
};

// One read of a search, waiting to be written.
struct PendingRecord {
  std::string path;
  FileStamp stamp;
  bool trusted = false;
  FileOutcome outcome = FileOutcome::kRead;
  int32_t cutName = -1;
  size_t nameCount = 0;
  std::string packedNames;
  bool forget = false;  // the record of path goes, and none takes its place
};

// Folders a search read whole: each path with its listing, packed.
using FolderMarks = std::vector<std::pair<std::string, std::string>>;

struct PendingListing {
  std::string folder;
  std::vector<std::string> drawings;
  // Unknown when the search did not go below the folder.
  std::optional<std::vector<std::string>> subfolders;
};

// Every member may be called from several threads at once.
class IndexDb {
 public:
  // Opens the index at path (native bytes), creating it with the user's
  // rights alone (0600) when it does not exist.  Never null: see usable().
  static std::unique_ptr<IndexDb> Open(const std::string& path, IndexOptions options = {});
  ~IndexDb();
  IndexDb(const IndexDb&) = delete;
  IndexDb& operator=(const IndexDb&) = delete;

  // False once the index has failed: it answers nothing and keeps nothing.
  bool usable() const;
  // Why it cannot be used; empty while it can.
  std::string problem() const;
  const IndexOptions& options() const { return options_; }
  int64_t now() const;

  // Gives find() a connection of its own, so that the lookups of a search
  // do not wait while its reads are being written (the write-ahead log lets
  // them read beside the writer).  Without it, find() reads in the
  // transaction of beginRead().
  void openLookups();
  // The record of the drawing at path, trusted or not.
  std::optional<StoredDrawing> find(const std::string& path);
  // False when the index holds no folder and so no drawing either (a new
  // index); true when it holds some or cannot say.
  bool holdsRecords();
  // The names of the drawings recorded in a folder (by id).
  std::unordered_set<std::string> recordedNames(int64_t folderId);

  // The records of every drawing directly in the folder dir (native bytes,
  // ending with "/"), in no order; false when the index cannot answer.
  bool drawingsOf(const std::string& dir, std::vector<PackedDrawing>& out);
  // The listing of folder as the index holds it (file names, each followed
  // by a NUL) and whether it is known to be read whole; false when the
  // folder was never listed or the index cannot answer.
  bool storedListing(const std::string& folder, std::string& drawings, std::string& subfolders, bool& complete);
  static std::string PackList(const std::vector<std::string>& list);
  static std::vector<std::string> UnpackList(const std::string& packed);
  // The names as the index stores them: per name its length in code units
  // (4 bytes) and the code units, little-endian.
  static std::string PackNames(const std::vector<std::u16string>& names);
  // Writes the reads and listings of a search in one transaction.
  // After them, in the same transaction, marks the folders `whole` (paths,
  // each with its listing packed as PackList does) as read whole: every
  // drawing of the listing has its record.  A folder listed otherwise is
  // left as it is, and a listing written later clears the mark.
  void write(const std::vector<PendingRecord>& records, const std::vector<PendingListing>& listings,
             const FolderMarks& whole = {});
  // Brings the key index up to date with the drawings recorded since it
  // last was.  A search that records drawings does not: the keys are made
  // for the first lookup by key that needs them.  False when it could not
  // be written now; the drawings without keys are then candidates of every
  // lookup by key, so the answer stays exact.
  bool updateKeys();

  // For answers from the index alone, between beginRead() and endRead(): one
  // read transaction, so that the answer is of one state of the index.
  void beginRead();
  void endRead();
  std::optional<StoredFolder> folder(const std::string& path);
  // Every listed folder whose path begins with prefix; with withDrawings
  // its drawings too, else without them (see folderDrawings).
  std::vector<StoredFolder> foldersBelow(const std::string& prefix, bool withDrawings = false);
  // The drawings of a listed folder, in listing order, each followed by a
  // NUL byte.
  std::string folderDrawings(int64_t folderId);
  // The drawings of a listed folder (by id) into out, in no order; its
  // records keep their memory for the next folder's.  False when the index
  // cannot answer.
  bool drawingsIn(int64_t folderId, std::vector<PackedDrawing>& out);
  // The drawings whose definitions' keys may contain key (a superset of the
  // drawings with a key that contains it), and those that were not read to
  // their end, so that their reports can be given.
  std::vector<PackedDrawing> drawingsMatching(const std::u16string& key);

  // Bytes in the write-ahead log: pages written and not yet moved into the
  // file, where lookups read them one system call each.
  int64_t logBytes() const;
  // Moves the write-ahead log into the file, on a connection of its own, so
  // that it can run beside the search's lookups and writes.  Gives up at
  // once when another connection is in the way.
  void checkpoint();

  // A record read from the index turned out damaged where SQLite could not
  // see it (its names): the index fails, as at any damage it meets, and the
  // next search makes it anew.
  void recordDamaged();

  // For tests: "ok" when the database is sound.
  std::string integrityCheck();

  // Drawings with more definitions than this are not kept.
  static constexpr int64_t kMaxNames = int64_t(1) << 20;

 private:
  IndexDb(std::string path, IndexOptions options);
  // What an opened file is good for.
  enum class Fit {
    kOk,       // an index of this version
    kOurs,     // an index of ours that cannot be used as it is: rebuilt
    kForeign,  // not an index of ours: replaced only where the file is ours
    kKeep,     // left alone (a newer version, or it cannot be read now)
  };
  bool openFile();
  Fit setUp();
  bool replace();
  void fail(const std::string& what);
  // A record read turned out damaged; with mu_ held.
  void failDamaged();
  void failSql(const char* what, int rc, sqlite3* connection = nullptr);
  sqlite3_stmt* prepare(const char* sql);
  bool exec(const char* sql);

  const std::string path_;
  const IndexOptions options_;
  mutable std::mutex mu_;
  sqlite3* db_ = nullptr;
  std::atomic<bool> usable_ = false;
  bool ours_ = false;     // the header says it is one of our indexes
  bool damaged_ = false;  // and reading it met damage
  bool busy_ = false;     // the last failure was a lock another connection held
  bool holdReports_ = false;  // setting up, when a refused lock is tried again
  void closeForRetry();
  std::string problem_;
  std::vector<sqlite3_stmt*> statements_;
  sqlite3_stmt* findDrawing_ = nullptr;
  sqlite3_stmt* folderStatement_ = nullptr;
  sqlite3_stmt* folderDrawingsStatement_ = nullptr;
  sqlite3_stmt* drawingsInStatement_ = nullptr;
  sqlite3_stmt* unkeyedStatement_ = nullptr;
  sqlite3_stmt* folderRecordsStatement_ = nullptr;
  std::vector<sqlite3_stmt*> writeStatements_;
  // The connection of find() once openLookups() has made it.
  std::mutex lookupMu_;
  std::atomic<bool> lookupsOpen_ = false;
  sqlite3* lookupDb_ = nullptr;
  sqlite3_stmt* lookupFind_ = nullptr;
  sqlite3_stmt* lookupFolder_ = nullptr;
  sqlite3_stmt* lookupListing_ = nullptr;
};

}  // namespace tarnwick
