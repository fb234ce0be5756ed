// tarnwick-cli with --index and --index-only, each run against the same
// search without the index.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string_view>

#include "index/index_db.h"
#include "support/run_binary.h"
#include "support/tree_fixture.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using namespace tarnwick::testing;

class CliIndex : public TreeFixture {
 protected:
  void SetUp() override {
    TreeFixture::SetUp();
    db_ = (root_.parent_path() / (root_.filename().string() + ".sqlite")).string();
  }
  void TearDown() override {
    for (const char* s : {"", "-wal", "-shm"}) fs::remove(db_ + s);
    for (int i = 0; i < runs_; ++i) {
      fs::remove(root_.string() + ".out" + std::to_string(i));
      fs::remove(root_.string() + ".err" + std::to_string(i));
    }
    TreeFixture::TearDown();
  }

  // Starts the tool; its output goes to files beside the tree.
  pid_t start(std::vector<std::string> args, int& id, int stdoutFd = -1) {
    id = runs_++;
    return StartProgram(command(std::move(args), id, stdoutFd));
  }
  Outcome wait(pid_t pid, int id) { return FinishProgram(pid, command({}, id)); }
  Outcome run(std::vector<std::string> args) {
    int id = 0;
    pid_t pid = start(std::move(args), id);
    return wait(pid, id);
  }
  // The same, run in the folder cwd.
  Outcome runIn(const fs::path& cwd, std::vector<std::string> args) {
    const int id = runs_++;
    Command c = command(std::move(args), id);
    c.cwd = cwd;
    return RunProgram(c);
  }
  Command command(std::vector<std::string> args, int id, int stdoutFd = -1) const {
    Command c;
    c.program = TARNWICK_CLI;
    c.args = std::move(args);
    c.out = root_.string() + ".out" + std::to_string(id);
    c.outFd = stdoutFd;
    c.err = root_.string() + ".err" + std::to_string(id);
    return c;
  }

  // A tree with a damaged drawing, a file of another kind, a drawing whose
  // name begins with the flag and folders below.
  void makeTree(int many = 0) {
    drawing("a.jww", {"Door", "@@SFIGORGFLAG"});
    drawing("b.jws", {"Window"}, true);
    put("notes.jwx", Bytes{'x'});
    Bytes cut = Write(Drawing{});
    cut.resize(cut.size() / 2);
    put("sub/cut.jww", cut);
    drawing("sub/c.jww", {"@@SFIGORGFLAG", "Sink"});
    drawing("sub/deep/d.jww", {"Stair"});
    for (int i = 0; i < many; ++i)
      drawing("many/" + std::to_string(i % 7) + "/m" + std::to_string(i) + ".jww",
              {"M" + std::to_string(i), "Window" + std::to_string(i)});
  }

  std::string integrity() {
    auto db = IndexDb::Open(db_);
    return db->usable() ? db->integrityCheck() : db->problem();
  }

  std::string db_;
  int runs_ = 0;
};

TEST_F(CliIndex, RowsReportsAndStatusAreThoseOfAPlainSearch) {
  makeTree();
  const std::string root = root_.string();
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"-r", "-v", root}, {"-v", root + "/a.jww", root + "/sub/"}, {"-r", "--match", "in", root}}) {
    const Outcome plain = run(args);
    std::vector<std::string> withIndex = args;
    withIndex.insert(withIndex.begin(), {"--index", db_});
    for (int round = 0; round < 2; ++round) {
      const Outcome indexed = run(withIndex);
      EXPECT_EQ(plain.status, indexed.status) << args[0];
      EXPECT_EQ(plain.out, indexed.out) << args[0];
      EXPECT_EQ(plain.err, indexed.err) << args[0];
    }
    // The index alone, after that search: the same rows.
    std::vector<std::string> only = withIndex;
    only.insert(only.begin(), "--index-only");
    const Outcome fromIndex = run(only);
    EXPECT_EQ(plain.out, fromIndex.out) << args[0];
    EXPECT_EQ(0, fromIndex.status) << fromIndex.err;
  }
  EXPECT_EQ("ok", integrity());
}

// A path given from the folder the tool runs in: the same words said in
// another folder name other drawings, which the index keeps apart.
TEST_F(CliIndex, RelativePathsAreTakenFromTheFolderTheToolRunsIn) {
  drawing("one/tree/a.jww", {"One"});
  drawing("one/tree/sub/b.jww", {"OneBelow"});
  drawing("two/tree/a.jww", {"Two"});
  const fs::path one = root_ / "one", two = root_ / "two";
  const Outcome plainOne = runIn(one, {"-r", "tree"}), plainTwo = runIn(two, {"-r", "./tree/"});
  ASSERT_NE(std::string::npos, plainOne.out.find("tree/sub/b.jww\tOneBelow")) << plainOne.out;
  EXPECT_EQ(plainOne.out, runIn(one, {"-r", "--index", db_, "tree"}).out);
  EXPECT_EQ(plainTwo.out, runIn(two, {"-r", "--index", db_, "./tree/"}).out);
  // Each answered from the index as its own folder's search found it.
  EXPECT_EQ(plainOne.out, runIn(one, {"-r", "--index", db_, "--index-only", "tree"}).out);
  EXPECT_EQ(plainTwo.out, runIn(two, {"-r", "--index", db_, "--index-only", "./tree/"}).out);
  EXPECT_EQ(runIn(one, {"-r", "./tree"}).out, runIn(one, {"-r", "--index", db_, "--index-only", "./tree"}).out);
  // Where the words name nothing, neither does the index.
  const Outcome nowhere = runIn(root_, {"-r", "--index", db_, "--index-only", "tree/"});
  EXPECT_EQ("", nowhere.out);
  EXPECT_EQ(2, nowhere.status);
  EXPECT_EQ("ok", integrity());
}

// After a search that stopped at its row cap, the index alone tells that
// its answer is not whole; after a whole search, it is, also where a link
// leads back into the tree.
TEST_F(CliIndex, IndexOnlySaysWhatTheLastSearchDidNotRead) {
  makeTree(40);
  const std::string root = root_.string();
  fs::create_directory_symlink(root_ / "sub", root_ / "sub" / "deep" / "back");
  const Outcome plain = run({"-r", root});
  ASSERT_EQ(0, plain.status) << plain.err;
  // One drawing at a time, so that the cap stops the reads at once.
  run({"-r", "-j1", "--io-depth", "1", "--max-rows", "3", "--index", db_, root});
  const Outcome part = run({"-r", "--index", db_, "--index-only", root});
  EXPECT_EQ(0, part.status);
  EXPECT_EQ(0u, plain.out.find(part.out)) << "the rows of the index are the first rows of the search";
  EXPECT_LT(part.out.size(), plain.out.size());
  EXPECT_NE(std::string::npos, part.err.find("could not be answered: the last search through the index did not read"))
      << part.err;
  const Outcome named = run({"-r", "-v", "--index", db_, "--index-only", root});
  EXPECT_NE(std::string::npos, named.err.find("/sub/cut.jww: not in the index")) << named.err;
  EXPECT_NE(std::string::npos, named.err.find("/many/0/: not in the index")) << named.err;

  const Outcome byKey = run({"-r", "-v", "--match", "M", "--index", db_, "--index-only", root});
  EXPECT_NE(std::string::npos, byKey.err.find("/sub/cut.jww: not in the index")) << byKey.err;

  ASSERT_EQ(plain.out, run({"-r", "--index", db_, root}).out);
  const Outcome whole = run({"-r", "--index", db_, "--index-only", root});
  EXPECT_EQ(plain.out, whole.out);
  EXPECT_EQ("", whole.err);
  const Outcome wholeByKey = run({"-r", "--match", "M", "--index", db_, "--index-only", root});
  EXPECT_EQ(run({"-r", "--match", "M", root}).out, wholeByKey.out);
  EXPECT_EQ("", wholeByKey.err);
}

TEST_F(CliIndex, IndexOnlyLooksAtNoFile) {
  makeTree();
  const std::string root = root_.string();
  const Outcome plain = run({"-r", root});
  ASSERT_EQ(0, run({"-r", "--index", db_, root}).status);
  // Gone from the disk, still in the index.
  fs::rename(root_ / "sub", root_ / "moved");
  const Outcome only = run({"-r", "--index", db_, "--index-only", root});
  EXPECT_EQ(plain.out, only.out);
  EXPECT_EQ("", only.err);
  // Paths the index does not hold are not said to be missing: the index
  // cannot tell.  On the disk, or not: a file, and a folder the index never
  // listed, given without its "/".
  drawing("unread.jww", {"u"});
  for (const std::string& path : {root + "/none.jww", root + "/unread.jww", root + "/nowhere"}) {
    const Outcome r = run({"-r", "--index", db_, "--index-only", path});
    EXPECT_EQ(2, r.status) << path;
    EXPECT_EQ("tarnwick-cli: " + path + ": not in the index: the last search through it did not read it\n", r.err);
  }
  EXPECT_EQ(2, run({"--index-only", root}).status) << "--index-only needs --index";
  // An index that is not there is not made, empty, to answer.
  const Outcome noIndex = run({"-r", "--index", db_ + ".none", "--index-only", root});
  EXPECT_EQ(2, noIndex.status);
  EXPECT_NE(std::string::npos, noIndex.err.find("no such file; a search with --index makes it")) << noIndex.err;
  EXPECT_FALSE(fs::exists(db_ + ".none"));
}

TEST_F(CliIndex, UnusableIndexIsToldOnceAndTheSearchGoesOnWithoutIt) {
  makeTree();
  const std::string root = root_.string();
  const Outcome plain = run({"-r", "-v", root});
  auto sqliteFile = [&](const char* sql) {
    for (const char* s : {"", "-wal", "-shm"}) fs::remove(db_ + s);
    sqlite3* s = nullptr;
    sqlite3_open(db_.c_str(), &s);
    sqlite3_exec(s, sql, nullptr, nullptr, nullptr);
    sqlite3_close(s);
  };
  struct Case {
    const char* what;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"random bytes",
       [&] {
         std::string bytes(50000, '\0');
         for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>((i * 7919) ^ (i >> 3));
         std::ofstream(db_, std::ios::binary | std::ios::trunc) << bytes;
       }},
      {"a newer schema", [&] { sqliteFile("PRAGMA application_id=1415007049; PRAGMA user_version=7; CREATE TABLE x(y);"); }},
      {"another program's database", [&] { sqliteFile("CREATE TABLE mine(x); INSERT INTO mine VALUES (42);"); }},
      {"a folder", [&] {
         for (const char* s : {"", "-wal", "-shm"}) fs::remove(db_ + s);
         fs::create_directory(db_);
       }},
  };
  for (const Case& c : cases) {
    c.make();
    const std::string before = fs::is_directory(db_) ? "" : Slurp(db_);
    const Outcome r = run({"--index", db_, "-r", "-v", root});
    EXPECT_EQ(plain.out, r.out) << c.what;
    EXPECT_EQ(plain.status, r.status) << c.what;
    const std::string told = "tarnwick-cli: index " + db_ + ": ";
    ASSERT_EQ(0u, r.err.find(told)) << c.what << ": " << r.err;
    EXPECT_EQ(plain.err, r.err.substr(r.err.find('\n') + 1)) << c.what << ": told once, the rest as usual";
    if (!fs::is_directory(db_)) {
      EXPECT_EQ(before, Slurp(db_)) << c.what << ": not ours to replace";
    } else {
      fs::remove(db_);
    }
  }
}

TEST_F(CliIndex, IndexFoundDamagedWhileAnsweringFailsTheSearch) {
  makeTree();
  const std::string root = root_.string();
  ASSERT_EQ(0, run({"-r", "--index", db_, root}).status);
  // The records into the file itself, out of its write-ahead log.
  ASSERT_EQ(0, [&] {
    auto db = IndexDb::Open(db_);
    db->checkpoint();
    return db->logBytes();
  }());
  // The pages that hold a name of a definition (UTF-16 or UTF-8), past the
  // first one with the tables: the index opens, the answer meets the damage.
  std::string bytes = Slurp(db_);
  ASSERT_GE(bytes.size(), 100u);
  size_t pageSize = (static_cast<unsigned char>(bytes[16]) << 8) | static_cast<unsigned char>(bytes[17]);
  if (pageSize == 1) pageSize = 65536;
  const std::string wide("W\0i\0n\0d\0o\0w\0", 12);
  size_t damaged = 0;
  for (size_t at = pageSize; at + pageSize <= bytes.size(); at += pageSize) {
    const std::string_view page(bytes.data() + at, pageSize);
    if (page.find(wide) == std::string_view::npos && page.find("Window") == std::string_view::npos) continue;
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(at), bytes.begin() + static_cast<std::ptrdiff_t>(at + pageSize),
              '\xFF');
    ++damaged;
  }
  ASSERT_GT(damaged, 0u);
  std::ofstream(db_, std::ios::binary | std::ios::trunc) << bytes;
  ASSERT_TRUE(IndexDb::Open(db_)->usable());

  const Outcome r = run({"-r", "--index", db_, "--index-only", root});
  EXPECT_EQ(2, r.status) << "a part of the answer is missing\n" << r.err;
  EXPECT_EQ(0u, r.err.find("tarnwick-cli: index " + db_ + ": ")) << r.err;
}

TEST_F(CliIndex, TwoSearchesUpdatingAtOnceAreBothExact) {
  makeTree(150);
  const std::string root = root_.string();
  Outcome now;
  for (int round = 0; round < 2; ++round) {
    if (round == 1) drawing("many/1/late.jww", {"Late"});
    now = run({"-r", root});
    int a = 0, b = 0;
    pid_t pa = start({"-r", "--index", db_, root}, a);
    pid_t pb = start({"-r", "-j1", "--index", db_, root}, b);
    const Outcome ra = wait(pa, a), rb = wait(pb, b);
    EXPECT_EQ(now.out, ra.out);
    EXPECT_EQ(now.out, rb.out);
    EXPECT_EQ("", ra.err);
    EXPECT_EQ("", rb.err);
    EXPECT_EQ("ok", integrity());
  }
  EXPECT_EQ(now.out, run({"-r", "--index", db_, "--index-only", root}).out);
}

TEST_F(CliIndex, KilledSearchLeavesAnIndexTheNextSearchUses) {
  makeTree(300);
  const std::string root = root_.string();
  const Outcome plain = run({"-r", root});
  for (int round = 0; round < 3; ++round) {
    int fds[2];
    ASSERT_EQ(0, pipe(fds));
    int id = 0;
    pid_t pid = start({"-r", "--index", db_, root}, id, fds[1]);
    close(fds[1]);
    // Killed once it has written rows, part of the way through.
    std::string got;
    char buf[4096];
    ssize_t n;
    while (got.size() < static_cast<size_t>(round) * 4000 + 1 && (n = read(fds[0], buf, sizeof buf)) > 0)
      got.append(buf, static_cast<size_t>(n));
    kill(pid, SIGKILL);
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    const Outcome next = run({"-r", "--index", db_, root});
    EXPECT_EQ(plain.out, next.out) << "round " << round;
    EXPECT_EQ("", next.err);
    EXPECT_EQ("ok", integrity());
  }
}

}  // namespace
}  // namespace tarnwick
