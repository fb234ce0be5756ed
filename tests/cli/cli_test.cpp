// tarnwick-cli as a user runs it: arguments, output formats, exit status.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include <fcntl.h>
#include <pty.h>
#include <sys/ioctl.h>

#include "cli/details.h"
#include "cli/output.h"
#include "cli/progress.h"
#include "text/utf.h"
#include "draw/draw_fixture.h"
#include "draw/drawing_file.h"
#include "support/run_binary.h"
#include "support/tree_fixture.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;
using namespace tarnwick::testing;

// Fixture that runs the built tool as a child process in the tree fixture's folder root_ and hands
// back an Outcome with its status, standard output and standard error. run sends stdin from a file
// and stdout to a file. runWithOutput sends stdout to a descriptor the caller owns. Both start
// from command(), so standard error is always captured in ".err" under root_.
class Cli : public testing::TreeFixture {
 protected:
  // Runs the tool in the fixture's folder; stdin from a file when given.
  Outcome run(std::vector<std::string> args, const std::string& input = "", int interruptAfterMs = -1) {
    Command c = command(std::move(args));
    c.input = root_ / ".in";
    c.out = root_ / ".out";
    // The input file is rewritten on every call, even with an empty string. The child then reads
    // the given bytes and meets end of file, and never reads the test's own stdin.
    std::ofstream(c.input, std::ios::binary) << input;
    // A negative pid means the program did not start: no signal is sent, and FinishProgram is
    // handed the pid as it is.
    const pid_t pid = StartProgram(c);
    // The interrupt depends on timing: the child is signalled interruptAfterMs milliseconds after
    // it starts, whatever it is doing then.
    if (pid >= 0 && interruptAfterMs >= 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(interruptAfterMs));
      kill(pid, SIGINT);
    }
    return FinishProgram(pid, c);
  }

  // Runs the tool with standard output on fd; SIGPIPE ignored when asked.
  Outcome runWithOutput(std::vector<std::string> args, int fd, bool ignorePipeSignal) {
    // The caller opens and closes fd. No stdout file is set here, so the child's output goes only
    // to that descriptor.
    Command c = command(std::move(args));
    c.outFd = fd;
    // With kIgnore, a write to a pipe whose reader has gone fails with EPIPE in the child instead
    // of killing it with SIGPIPE.
    c.pipeSignal = ignorePipeSignal ? PipeSignal::kIgnore : PipeSignal::kDefault;
    return RunProgram(c);
  }

  // Shared part of both run helpers: program, arguments, working folder root_ and the stderr file.
  // Input and output are left to the caller.
  Command command(std::vector<std::string> args) const {
    Command c;
    c.program = TARNWICK_CLI;
    c.args = std::move(args);
    c.cwd = root_;
    c.err = root_ / ".err";
    return c;
  }
};

// Renders arguments for failure messages: {"-j", "x"} gives "-j x"; an empty list gives "(none)"
// so the message never ends blank.
std::string Join(const std::vector<std::string>& args) {
  std::string s;
  for (const std::string& a : args) s += (s.empty() ? "" : " ") + a;
  return s.empty() ? "(none)" : s;
}

// Every usage error must exit with 2, begin stderr with "tarnwick-cli: " and the message, and
// print nothing on stdout. The test then checks --help and --version.
TEST_F(Cli, UsageErrorsNameTheOptionAsTypedAndExitWithTwo) {
  // No a.jww is ever made, so a case that got past the argument checks would fail on its message,
  // not merely on its status.
  put("list", {});
  std::filesystem::create_directory(root_ / "dir");
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "no file or folder given"},
      {{"--bogus", "a.jww"}, "unknown option '--bogus'"},
      {{"-x", "a.jww"}, "unknown option '-x'"},
      {{"dir", "--match"}, "option '--match' needs a value (TEXT)"},
      {{"dir", "--max-rows"}, "option '--max-rows' needs a value (N)"},
      {{"dir", "--files-from"}, "option '--files-from' needs a value (FILE)"},
      {{"dir", "--format"}, "option '--format' needs a value (FORMAT)"},
      {{"dir", "-o"}, "option '-o' needs a value (FILE)"},
      {{"--help=x"}, "option '--help' takes no value"},
      {{"--version=1"}, "option '--version' takes no value"},
      {{"--recursive=yes", "dir"}, "option '--recursive' takes no value"},
      {{"--m", "x", "dir"}, "option '--m' is ambiguous: --match, --max-rows"},
      {{"--format", "xml", "a.jww"}, "unknown format for --format: 'xml'"},
      {{"--form=xml", "a.jww"}, "unknown format for --form: 'xml'"},
      {{"-o", "out.dat", "a.jww"}, "the file of -o must end in .txt or .csv: 'out.dat'"},
      {{"-o", ".txt", "a.jww"}, "the file of -o has no name before its extension: '.txt'"},
      {{"--output=dir/.CSV", "a.jww"}, "the file of --output has no name before its extension"},
      {{"-o", "a.txt", "--format", "csv", "a.jww"}, "--format cannot be used with -o"},
      {{"--max-rows", "0", "a.jww"}, "invalid row count for --max-rows: '0'"},
      {{"-j", "x", "a.jww"}, "invalid number of jobs for -j: 'x'"},
      {{"-j", "0", "a.jww"}, "invalid number of jobs"},
      {{"-j", "100000", "a.jww"}, "too many jobs for -j: 100000 (at most 64)"},
      {{"--jobs=2147483647", "a.jww"}, "too many jobs for --jobs"},
      {{"-j", "99999999999999999999", "a.jww"}, "invalid number of jobs"},
      {{"--files-from", "missing.txt"}, "cannot read missing.txt: No such file or directory"},
      {{"--files-from", "dir"}, "cannot read dir: Is a directory"},
  };
  // Each expected message is only a prefix. "invalid number of jobs" covers "-j 0" and the
  // 20-digit count, whatever text follows in stderr.
  for (const auto& c : cases) {
    Outcome r = run(c.args);
    EXPECT_EQ(2, r.status) << Join(c.args);
    // find returning 0 means the message is at the very start of stderr, with nothing printed
    // before it.
    EXPECT_EQ(0u, r.err.find("tarnwick-cli: " + c.message)) << Join(c.args) << "\n" << r.err;
    EXPECT_EQ(std::string::npos, r.err.find('\xEA')) << r.err;
    EXPECT_TRUE(r.out.empty()) << Join(c.args);
  }
  // --help, unlike a usage error, exits with 0 and puts the usage text on stdout.
  Outcome help = run({"--help"});
  EXPECT_EQ(0, help.status);
  EXPECT_EQ(0u, help.out.find("Usage: tarnwick-cli"));
  EXPECT_EQ(0, run({"--version"}).status);
}

// The first column is the file's own name. The second is the path exactly as typed, with "./" and
// the doubled slash kept.
TEST_F(Cli, TabSeparatedRowsWithThePathAsGiven) {
  // The "@@SfigorgFlag@@4" part of the stored name does not reach the block column, which reads
  // "door". The name stored in code page 932 is printed in UTF-8.
  drawing("plans/a.jww", {"door@@SfigorgFlag@@4", testing::Cp932(u"\u6249")});
  drawing("b.jws", {"car"}, true);
  Outcome r = run({"./plans//a.jww", "b.jws"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ(
      "a.jww\t./plans//a.jww\tdoor\n"
      "a.jww\t./plans//a.jww\t\xE6\x89\x89\n"
      "b.jws\tb.jws\tcar\n",
      r.out);
  // Without -v, a clean run writes nothing at all to stderr.
  EXPECT_TRUE(r.err.empty()) << "only --verbose names problem files";
}

// CSV on stdout has a header row and quotes every field. A quote inside a field is doubled and a
// backslash is kept as it is. q.jww, given twice, is listed twice, in argument order.
TEST_F(Cli, CsvAndJsonOnStandardOutput) {
  drawing("q.jww", {"say \"hi\"", "back\\slash"});
  drawing("r\".jww", {"z"});
  Outcome csv = run({"--format", "csv", "q.jww", "r\".jww", "q.jww"});
  EXPECT_EQ(
      "\"file\",\"path\",\"block\"\n"
      "\"q.jww\",\"q.jww\",\"say \"\"hi\"\"\"\n"
      "\"q.jww\",\"q.jww\",\"back\\slash\"\n"
      "\"r\"\".jww\",\"r\"\".jww\",\"z\"\n"
      "\"q.jww\",\"q.jww\",\"say \"\"hi\"\"\"\n"
      "\"q.jww\",\"q.jww\",\"back\\slash\"\n",
      csv.out);
  // JSON escapes the quote and the backslash. Every row but the last ends with a comma.
  Outcome json = run({"--format", "json", "q.jww"});
  EXPECT_EQ(
      "[\n"
      "{\"file\": \"q.jww\", \"path\": \"q.jww\", \"block\": \"say \\\"hi\\\"\"},\n"
      "{\"file\": \"q.jww\", \"path\": \"q.jww\", \"block\": \"back\\\\slash\"}\n"
      "]\n",
      json.out);
  // A path that finds no rows still gives a complete JSON array; only the output is checked here.
  Outcome none = run({"--format", "json", "nothing.jww"});
  EXPECT_EQ("[]\n", none.out);
}

// -o picks its format by the extension, here ".CSV" in capitals. The file gets a UTF-8 byte order
// mark, CRLF line ends and no header row, and stdout stays empty.
TEST_F(Cli, OutputFileInTheExportFormat) {
  drawing("a.jww", {"x"});
  Outcome r = run({"-o", "rows.CSV", "a.jww"});
  EXPECT_EQ(0, r.status);
  EXPECT_TRUE(r.out.empty());
  EXPECT_EQ("\xEF\xBB\xBF\"a.jww\",\"a.jww\",\"x\"\r\n", Slurp(root_ / "rows.CSV"));
  Outcome t = run({"-o", "rows.txt", "a.jww"});
  EXPECT_EQ("\xEF\xBB\xBF" "a.jww\ta.jww\tx\r\n", Slurp(root_ / "rows.txt"));
}

// A file that cannot be written exits with 1, apart from the 2 of a usage error, and the message
// names the path as given.
TEST_F(Cli, OutputThatCannotBeWrittenExitsWithOne) {
  drawing("a.jww", {"x"});
  Outcome r = run({"-o", "no/such/folder/rows.txt", "a.jww"});
  EXPECT_EQ(1, r.status);
  EXPECT_NE(std::string::npos, r.err.find("cannot write no/such/folder/rows.txt")) << r.err;
}

// --match ignores case and also matches full-width letters: "Door-1", the full-width "DOOR 2" and
// "door3" match "door", while "window" does not.
TEST_F(Cli, MatchMaxRowsAndFilesFrom) {
  drawing("a.jww", {"Door-1", "window", testing::Cp932(u"\uFF24\uFF2F\uFF2F\uFF32 2"), "door3"});
  Outcome m = run({"--match", "door", "a.jww"});
  EXPECT_EQ("a.jww\ta.jww\tDoor-1\na.jww\ta.jww\t\xEF\xBC\xA4\xEF\xBC\xAF\xEF\xBC\xAF\xEF\xBC\xB2 2\n"
            "a.jww\ta.jww\tdoor3\n",
            m.out);
  // Three blocks match "DOOR"; with --max-rows 2, two lines are printed. The limit is reported on
  // stderr, and the status stays 0.
  Outcome cap = run({"--match", "DOOR", "--max-rows", "2", "a.jww"});
  EXPECT_EQ(0, cap.status);
  EXPECT_EQ(2, std::count(cap.out.begin(), cap.out.end(), '\n'));
  EXPECT_NE(std::string::npos, cap.err.find("row limit of 2")) << cap.err;

  drawing("b.jws", {"b"}, true);
  // The list from stdin is searched where --files-from stands among the paths: b.jws, then a.jww
  // and b.jws from the list, then b.jws again. The "\r\n" end is stripped and the blank line names
  // no file.
  Outcome from = run({"b.jws", "--files-from", "-", "b.jws"}, "a.jww\r\n\nb.jws\n");
  EXPECT_EQ("b\nDoor-1\nwindow\n\xEF\xBC\xA4\xEF\xBC\xAF\xEF\xBC\xAF\xEF\xBC\xB2 2\ndoor3\nb\nb\n",
            [&] {
              std::string blocks;
              std::istringstream in(from.out);
              // The block is the text after the last tab of each row.
              for (std::string line; std::getline(in, line);) blocks += line.substr(line.rfind('\t') + 1) + "\n";
              return blocks;
            }());
}

// -v reports on stderr each file that gave no rows or only part of them, while the exit status
// stays 0.
TEST_F(Cli, VerboseNamesFilesPassedOverAndWhy) {
  drawing("d/good.jww", {"g"});
  put("d/bad.jww", {'n', 'o', 'p', 'e'});
  put("d/x.jwk", {'?'});
  Drawing dr;
  Definition def;
  def.name = "part";
  // The definition holds two default lines. Cutting 60 bytes from the end leaves a file that still
  // yields the definition's row.
  def.entities = {Line{}, Line{}};
  dr.definitions = {def};
  Bytes cut = Write(dr);
  cut.resize(cut.size() - 60);  // the second line is gone
  put("d/cut.jww", cut);
  Outcome r = run({"-v", "d"});
  EXPECT_EQ(0, r.status);
  // The folder's files are listed in name order: cut.jww before good.jww. bad.jww and x.jwk add no
  // rows.
  EXPECT_EQ("cut.jww\td/cut.jww\tpart\ngood.jww\td/good.jww\tg\n", r.out);
  EXPECT_NE(std::string::npos, r.err.find("d/bad.jww: not a drawing of a supported version"));
  EXPECT_NE(std::string::npos, r.err.find("d/cut.jww: damaged: read stopped part-way; rows listed: 1"));
  EXPECT_NE(std::string::npos, r.err.find("d/x.jwk: not a .jww or .jws file"));
}

// The expected order is the files of t, then the files of each folder one level down (b, C,
// locked), then t/b/deeper. b comes before C even though 'C' has the lower byte value.
TEST_F(Cli, RecursiveWalkOfAnAwkwardTreeInOrder) {
  drawing("t/z.jww", {"t-z"});
  drawing("t/A.jws", {"t-a"}, true);
  drawing("t/b/one.jww", {"b-one"});
  drawing("t/b/deeper/two.jww", {"b-deeper"});
  drawing("t/C/three.JWW", {"c"});
  put("t/b/readme.txt", {'r'});
  put("t/b/not.jwk", {'?'});
  drawing("t/locked/hidden.jww", {"locked"});
  // This link leads back to t from inside it. The expected output has no second copy of any row,
  // so the loop adds nothing.
  fs::create_directory_symlink(root_ / "t", root_ / "t/b/deeper/loop");
  // A FIFO with a drawing's extension adds no row, and the run still ends.
  ASSERT_EQ(0, ::mkfifo((root_ / "t/C/fifo.jww").c_str(), 0600));
  lock("t/locked");
  Outcome r = run({"-r", "t"});
  EXPECT_EQ(0, r.status);
  std::string expected =
      "A.jws\tt/A.jws\tt-a\n"
      "z.jww\tt/z.jww\tt-z\n"
      "one.jww\tt/b/one.jww\tb-one\n"
      "three.JWW\tt/C/three.JWW\tc\n";
  // When run as root, the permission check that hides the locked folder does not apply, so its row
  // appears, in its place among the level-one folders.
  if (::geteuid() == 0) expected += "hidden.jww\tt/locked/hidden.jww\tlocked\n";
  expected += "two.jww\tt/b/deeper/two.jww\tb-deeper\n";
  EXPECT_EQ(expected, r.out);
  // One thread or many: the same bytes.
  EXPECT_EQ(r.out, run({"-r", "-j1", "t"}).out);
  EXPECT_EQ(r.out, run({"-r", "-j7", "t"}).out);
}

TEST_F(Cli, InterruptPrintsTheRowsSoFarAndExitsWith130) {
  const std::string one = drawing("a.jww", {"blk"});
  std::string list;
  // 400000 list entries keep the search busy well past the 300 ms before SIGINT. The status of 130
  // is 128 plus SIGINT's number, 2.
  for (int i = 0; i < 400000; ++i) list += "a.jww\n";
  std::ofstream(root_ / "list.txt") << list;
  Outcome r = run({"--files-from", "list.txt"}, "", 300);
  ASSERT_EQ(130, r.status) << "the search ended before the interrupt came";
  EXPECT_NE(std::string::npos, r.err.find("interrupted"));
  // Whole lines only.
  EXPECT_TRUE(r.out.empty() || r.out.back() == '\n');
  // Fewer than 400000 rows proves the search stopped early instead of running to the end.
  EXPECT_LT(std::count(r.out.begin(), r.out.end(), '\n'), 400000);
}

TEST_F(Cli, RealDrawingsGiveTheirRows) {
  const fs::path samples = fs::path(TARNWICK_SHARED_DIR) / "samples";
  // The test is skipped when the samples folder lacks its README.md.
  if (!fs::exists(samples / "README.md")) GTEST_SKIP() << "no sample drawings beside this clone";
  // "LT 2.jws" holds a space, and it travels as one argument because no shell splits it.
  Outcome r = run({samples.string() + "/S12.jws", samples.string() + "/LT 2.jws"});
  std::string blocks;
  std::istringstream in(r.out);
  for (std::string line; std::getline(in, line);) blocks += line.substr(line.rfind('\t') + 1) + " ";
  EXPECT_EQ("aaa q ee asdd S12 D2 SHEET B60l K09Dr2 A8 C4 DG JH G1 K18Cr2 ", blocks);
}


// Only the block names of the rows, one per line.
std::string Blocks(const std::string& out) {
  std::string blocks;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) blocks += line.substr(line.rfind('\t') + 1) + "\n";
  return blocks;
}

// After "--", names beginning with '-' are paths. Options before "--" still apply even when they
// follow a path, as -r after a.jww does.
TEST_F(Cli, DoubleDashEndsTheOptionsAndKeepsEveryPathAfterIt) {
  drawing("a.jww", {"a"});
  drawing("-b.jww", {"b"});
  drawing("--c.jww", {"c"});
  const struct {
    std::vector<std::string> args;
    std::string blocks;
  } cases[] = {
      {{"a.jww", "--", "-b.jww"}, "a\nb\n"},
      {{"--", "a.jww"}, "a\n"},
      {{"--", "-b.jww", "--c.jww", "a.jww"}, "b\nc\na\n"},
      {{"-j1", "a.jww", "-r", "--", "-b.jww"}, "a\nb\n"},
  };
  for (const auto& c : cases) {
    Outcome r = run(c.args);
    EXPECT_EQ(0, r.status) << Join(c.args) << r.err;
    EXPECT_EQ(c.blocks, Blocks(r.out)) << Join(c.args);
  }
  // After "--", "-r" and "--" are paths too.
  for (const std::string p : {"-r", "--"}) {
    Outcome r = run({"a.jww", "--", p, "-b.jww"});
    EXPECT_EQ(2, r.status);
    EXPECT_EQ("a\nb\n", Blocks(r.out));
    EXPECT_EQ("tarnwick-cli: " + p + ": No such file or directory\n", r.err);
  }
}

// Every path given that cannot be searched is told, whatever the options;
// the others are searched and the exit status is 2.
TEST_F(Cli, PathsThatCannotBeSearchedAreToldAndTheOthersSearched) {
  // The paths a.jww and d are always searchable, so each case shows that one bad path does not
  // stop the others.
  drawing("a.jww", {"a"});
  drawing("d/b.jww", {"b"});
  drawing("locked/c.jww", {"c"});
  ASSERT_EQ(0, ::mkfifo((root_ / "fifo.jww").c_str(), 0600));
  // Root is not stopped by folder permissions, so the "locked" case is given an empty message and
  // skipped when run as root.
  const bool root = ::geteuid() == 0;
  if (!root) lock("locked");
  const struct {
    std::string path, message;
  } cases[] = {
      {"missing.jww", "missing.jww: No such file or directory"},
      {"nofolder/", "nofolder/: No such file or directory"},
      {"fifo.jww", "fifo.jww: not a regular file or folder"},
      {"a.jww/x.jww", "a.jww/x.jww: Not a directory"},
      {"locked", root ? "" : "locked: cannot be listed (Permission denied)"},
  };
  for (const auto& c : cases) {
    if (c.message.empty()) continue;
    // Each bad path is tried with no options, with -v and with -o, and it must be reported the
    // same way each time.
    for (const std::vector<std::string>& extra : {std::vector<std::string>{}, {"-v"}, {"-o", "rows.txt"}}) {
      std::vector<std::string> args = extra;
      for (const std::string& p : {std::string("a.jww"), c.path, std::string("d")}) args.push_back(p);
      Outcome r = run(args);
      EXPECT_EQ(2, r.status) << Join(args);
      EXPECT_NE(std::string::npos, r.err.find("tarnwick-cli: " + c.message + "\n")) << Join(args) << "\n" << r.err;
      // Only the -o case has two extra arguments. Its rows are in rows.txt with CRLF ends, while
      // the others are on stdout with LF ends.
      const std::string rows = extra.size() == 2 ? Slurp(root_ / "rows.txt") : r.out;
      // Passes when a row for block "a" exists with either line end: CRLF gives 0 and so passes;
      // otherwise the result of the "\ta\n" search decides.
      EXPECT_NE(std::string::npos, rows.find("\ta\r\n") == std::string::npos ? rows.find("\ta\n") : 0) << rows;
      EXPECT_NE(std::string::npos, rows.find("d/b.jww")) << Join(args) << rows;
    }
  }
  // When no path could be searched, an existing -o file is left alone.
  put("kept.txt", {'o', 'l', 'd'});
  // When no named path could be searched, the existing -o file keeps its contents and stderr says
  // it was not written.
  Outcome none = run({"-o", "kept.txt", "missing.jww"});
  EXPECT_EQ(2, none.status);
  EXPECT_EQ("old", Slurp(root_ / "kept.txt"));
  EXPECT_NE(std::string::npos, none.err.find("kept.txt not written")) << none.err;
  // Nor when the index that alone is to answer cannot be used.
  put("bad.sqlite", {'x'});
  // The same holds when --index-only is given an index file that cannot be used: exit 2, and
  // kept.txt is untouched.
  Outcome noIndex = run({"--index", "bad.sqlite", "--index-only", "-o", "kept.txt", "a.jww"});
  EXPECT_EQ(2, noIndex.status);
  EXPECT_EQ("old", Slurp(root_ / "kept.txt"));
  // An unreadable file named directly.
  if (!root) {
    // Mode 0 makes the file unreadable only for a user other than root, hence the guard.
    drawing("secret.jww", {"s"});
    ::chmod((root_ / "secret.jww").c_str(), 0);
    Outcome r = run({"secret.jww", "a.jww"});
    EXPECT_EQ(2, r.status);
    EXPECT_NE(std::string::npos, r.err.find("secret.jww: cannot be read")) << r.err;
    EXPECT_EQ("a\n", Blocks(r.out));
    // Alone, it leaves an -o file as it was.
    EXPECT_EQ(2, run({"-o", "kept.txt", "secret.jww"}).status);
    EXPECT_EQ("old", Slurp(root_ / "kept.txt"));
  }
}

TEST_F(Cli, ListsFromFilesFrom) {
  drawing("a.jww", {"a"});
  drawing("b.jww", {"b"});
  put("empty.txt", {});
  // An empty list is an empty search, as when find found nothing.
  Outcome empty = run({"--files-from", "empty.txt"});
  EXPECT_EQ(0, empty.status) << empty.err;
  EXPECT_TRUE(empty.out.empty());
  EXPECT_TRUE(empty.err.empty()) << empty.err;
  EXPECT_EQ(0, run({"--files-from", "-"}, "").status);
  EXPECT_EQ("[]\n", run({"--format", "json", "--files-from", "-"}, "").out);
  // A line holding a NUL byte names no file: told whole, the rest searched.
  Outcome nul = run({"-v", "--files-from", "-"}, std::string("a.jww\nx\0y.jww\nb.jww\n", 20));
  EXPECT_EQ(2, nul.status);
  EXPECT_EQ("a\nb\n", Blocks(nul.out));
  // The message gives the list's line number, 2, and shows the NUL byte as '?'.
  EXPECT_NE(std::string::npos, nul.err.find("standard input:2: a path cannot hold a NUL byte: x?y.jww\n")) << nul.err;
  // Standard input that cannot be read is no empty list: an -o file stays.
  put("rows.txt", {'o', 'l', 'd'});
  Command dir = command({"-o", "rows.txt", "--files-from", "-"});
  // Standard input is the fixture folder itself, so reading it fails with "Is a directory". This
  // counts as a failed read, not as an empty list.
  dir.input = root_;
  dir.out = root_ / ".out";
  Outcome unread = RunProgram(dir);
  EXPECT_EQ(2, unread.status);
  EXPECT_EQ(0u, unread.err.find("tarnwick-cli: cannot read standard input: Is a directory")) << unread.err;
  EXPECT_EQ("old", Slurp(root_ / "rows.txt"));
}

// A match of only spaces, ASCII or not, or of nothing at all, filters no rows.
TEST_F(Cli, MatchOfNothingButSpacesKeepsEveryRow) {
  drawing("a.jww", {"one", "two"});
  for (const std::string& m : {std::string(""), std::string("  "), std::string("\xE3\x80\x80")}) {
    Outcome r = run({"--match", m, "a.jww"});
    EXPECT_EQ("one\ntwo\n", Blocks(r.out)) << "[" << m << "]";
  }
  // "--match=" gives an empty value through '=', and it is accepted instead of reported as a
  // missing value.
  EXPECT_EQ("one\ntwo\n", Blocks(run({"--match=", "a.jww"}).out));
}

TEST_F(Cli, RowLimitSaysRowOrRows) {
  drawing("a.jww", {"one", "two", "three"});
  // The notice says "row" for a limit of 1 and "rows" for more.
  EXPECT_NE(std::string::npos, run({"--max-rows", "1", "a.jww"}).err.find("row limit of 1 row\n"));
  EXPECT_NE(std::string::npos, run({"--max-rows", "2", "a.jww"}).err.find("row limit of 2 rows\n"));
}

// The output file is checked before any path is searched, so each failure is reported once, first,
// and exits with 1.
TEST_F(Cli, OutputFileThatCannotBeWrittenFailsBeforeTheSearch) {
  put("x.jwk", {'?'});
  put("readonly.txt", {'o', 'l', 'd'});
  ::chmod((root_ / "readonly.txt").c_str(), 0444);
  std::filesystem::create_directory(root_ / "dir.txt");
  std::vector<std::pair<std::string, std::string>> cases = {
      {"no/such/folder/rows.txt", "cannot write no/such/folder/rows.txt: No such file or directory"},
      {"dir.txt", "cannot write dir.txt: Is a directory"},
      {"readonly.txt/rows.csv", "cannot write readonly.txt/rows.csv: Not a directory"},
  };
  // Root can write a file of mode 0444, so the Permission denied case is added only for other
  // users.
  if (::geteuid() != 0) cases.push_back({"readonly.txt", "cannot write readonly.txt: Permission denied"});
  for (const auto& [target, message] : cases) {
    Outcome r = run({"-v", "-o", target, "x.jwk"});
    EXPECT_EQ(1, r.status) << target;
    // Told once, before any file was looked at.
    EXPECT_EQ("tarnwick-cli: " + message, r.err.substr(0, r.err.find('\n')).substr(0, message.size() + 14)) << r.err;
    // With -v, searching x.jwk would have named it, so its absence shows the search never started.
    EXPECT_EQ(std::string::npos, r.err.find("x.jwk")) << r.err;
  }
  EXPECT_EQ("old", Slurp(root_ / "readonly.txt"));
}

// A failed write of standard output stops the search at once: the files
// after it are never looked at (-v would name each passed-over one).
TEST_F(Cli, FailedWriteStopsTheSearch) {
  // A long block name fills the output buffer in a few rows, so a failed write shows up early in
  // the list.
  drawing("a.jww", {"a block name long enough to fill the buffer soon"});
  put("x.jwk", {'?'});
  constexpr int kPairs = 20000;
  std::string list;
  // 20000 pairs make 40000 list entries. Under -v, each x.jwk searched adds one message.
  for (int i = 0; i < kPairs; ++i) list += "a.jww\nx.jwk\n";
  std::ofstream(root_ / "list.txt") << list;
  auto passedOver = [](const std::string& err) {
    size_t n = 0;
    // Counts the messages about x.jwk. p steps one byte past each match so the search moves on.
    for (size_t p = 0; (p = err.find("x.jwk: not a .jww", p)) != std::string::npos; ++p) ++n;
    return n;
  };
  // A pipe whose reader has gone, with SIGPIPE ignored as some shells do.
  {
    int fds[2];
    ASSERT_EQ(0, ::pipe(fds));
    ::close(fds[0]);
    Outcome r = runWithOutput({"-v", "--files-from", "list.txt"}, fds[1], true);
    ::close(fds[1]);
    // 141 is 128 plus SIGPIPE's number, 13. The status mirrors a death by SIGPIPE even though the
    // signal is ignored, and nothing is reported.
    EXPECT_EQ(141, r.status);
    EXPECT_EQ(std::string::npos, r.err.find("cannot write")) << "a closed pipe is not an error to tell";
    // Fewer than half of the x.jwk entries being reached shows the search stopped soon after the
    // failed write.
    EXPECT_LT(passedOver(r.err), size_t(kPairs / 2));
  }
  {
    // Every write to /dev/full fails with ENOSPC, so this write failure is reported and exits with
    // 1.
    const int full = ::open("/dev/full", O_WRONLY);
    if (full < 0) GTEST_SKIP() << "no /dev/full";
    Outcome r = runWithOutput({"-v", "--files-from", "list.txt"}, full, false);
    ::close(full);
    EXPECT_EQ(1, r.status);
    EXPECT_NE(std::string::npos, r.err.find("tarnwick-cli: cannot write to standard output: No space left on device"))
        << r.err.substr(r.err.size() > 300 ? r.err.size() - 300 : 0);
    // A stopped search must not be reported as an interrupt.
    EXPECT_EQ(std::string::npos, r.err.find("interrupted"));
    EXPECT_LT(passedOver(r.err), size_t(kPairs / 2));
  }
}

TEST_F(Cli, TabsAndLineBreaksInNamesDoNotSplitRows) {
  // The file names hold a real tab and a real line feed. In TSV rows these are written as the two
  // characters "\t" and "\n".
  drawing("t\tab.jww", {"x"});
  drawing("n\nl.jww", {"y"});
  drawing("n.jww", {"z"});
  Outcome r = run({"t\tab.jww", "n\nl.jww"});
  EXPECT_EQ(0, r.status);
  EXPECT_EQ("t\\tab.jww\tt\\tab.jww\tx\nn\\nl.jww\tn\\nl.jww\ty\n", r.out);
  // The escaping is explained on stderr, together with the formats that keep the name exactly.
  EXPECT_NE(std::string::npos, r.err.find("--format csv or json shows it exactly")) << r.err;
  Outcome json = run({"--format", "json", "t\tab.jww"});
  // JSON writes the tab with its own "\t" escape and adds no notice to stderr.
  EXPECT_NE(std::string::npos, json.out.find("\"path\": \"t\\tab.jww\"")) << json.out;
  EXPECT_TRUE(json.err.empty());
  // A .txt file escapes them too and says so; a .csv file keeps them.
  Outcome txt = run({"-o", "rows.txt", "t\tab.jww"});
  EXPECT_EQ("\xEF\xBB\xBFt\\tab.jww\tt\\tab.jww\tx\r\n", Slurp(root_ / "rows.txt"));
  EXPECT_NE(std::string::npos, txt.err.find("written as \\t, \\n or \\r in rows.txt; a .csv file keeps it exactly"))
      << txt.err;
  Outcome csv = run({"-o", "rows.csv", "t\tab.jww"});
  EXPECT_TRUE(csv.err.empty()) << csv.err;
  // A name with nothing to escape adds no notice for a .txt file either.
  EXPECT_TRUE(run({"-o", "rows.txt", "n.jww"}).err.empty());
}

// Block names are encoded straight into the output: each kind of code unit,
// and the escapes of a TSV row, against the text the UTF-8 routines make.
TEST(RowWriterTest, BlockNamesOfEveryKindOfCodeUnit) {
  // One code-unit case: its name, the UTF-16 block, and the bytes expected at the end of the TSV
  // row.
  struct Case {
    const char* what;
    std::u16string block;
    std::string tsv;  // the block as the TSV row ends
  };
  // Lone surrogates, and a lead unit at the end, become the replacement character EF BF BD. A
  // valid pair becomes one four-byte sequence.
  const Case cases[] = {
      {"ASCII", u"Door-1", "Door-1"},
      {"two bytes", u"\u00E9\u00D7", "\xC3\xA9\xC3\x97"},
      {"three bytes", u"扉\uFF24", "\xE6\x89\x89\xEF\xBC\xA4"},
      {"pair", u"a\U0001F6AAb", "a\xF0\x9F\x9A\xAA" "b"},
      {"lone lead, lone trail", u"\xD83Dx\xDE00", "\xEF\xBF\xBDx\xEF\xBF\xBD"},
      {"lead at the end", u"x\xD83D", "x\xEF\xBF\xBD"},
      {"tab and line breaks", u"a\tb\nc\r扉", "a\\tb\\nc\\r\xE6\x89\x89"},
      {"empty", u"", ""},
  };
  for (const Case& c : cases) {
    const SearchRow row{u"a.jww", u"d/a.jww", c.block};
    // A TSV row is file, path and block, joined by tabs and ended by "\n". Only the block varies
    // here.
    EXPECT_EQ("a.jww\td/a.jww\t" + c.tsv + "\n", RowWriter::Format(row, OutputFormat::kTsv)) << c.what;
    std::string csv = "\"a.jww\",\"d/a.jww\",\"";
    // For CSV, the expected block is the plain ToUtf8 text with quotes doubled. Tabs and line
    // breaks stay raw bytes instead of being escaped as in TSV.
    for (char ch : ToUtf8(c.block)) csv += ch == '"' ? std::string("\"\"") : std::string(1, ch);
    EXPECT_EQ(csv + "\"\n", RowWriter::Format(row, OutputFormat::kCsv)) << c.what;
  }
  // Rows gathered into large writes all arrive, in order, and a tab in a
  // block of a later row is still told.
  std::FILE* out = std::tmpfile();
  ASSERT_NE(nullptr, out);
  std::string expected;
  {
    RowWriter w(out, OutputFormat::kTsv);
    for (int i = 0; i < 20000; ++i) {
      // i / 7 gives seven rows per file name: i = 0..6 are "f0.jww" and i = 7 is "f1.jww". The
      // block carries i itself.
      const SearchRow row{u"f" + PathText(std::to_string(i / 7)) + u".jww", u"p/f.jww", u"扉" + PathText(std::to_string(i))};
      ASSERT_TRUE(w.row(row));
      expected += RowWriter::Format(row, OutputFormat::kTsv);
    }
    // escaped() stays false until a row holding a tab is written, and then turns true.
    EXPECT_FALSE(w.escaped());
    ASSERT_TRUE(w.row({u"t.jww", u"t.jww", u"a\tb"}));
    expected += "t.jww\tt.jww\ta\\tb\n";
    EXPECT_TRUE(w.escaped());
    // finish must succeed before the file is rewound and read.
    ASSERT_TRUE(w.finish());
  }
  std::rewind(out);
  std::string got;
  char buf[4096];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) got.append(buf, n);
  std::fclose(out);
  EXPECT_EQ(expected, got);
}

TEST_F(Cli, OutputFileDecodesShiftJisFileNames) {
  // "図" in code page 932, as archives made on Windows unpack it.
  const std::string sjis = "\x90\x7D.jww";
  drawing(sjis, {"z"});
  // These two bytes are not valid in either encoding, so in the -o file each becomes the
  // replacement character EF BF BD.
  drawing("\xFF\xFE.jww", {"w"});
  Outcome r = run({"-o", "rows.txt", sjis, "\xFF\xFE.jww"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("\xEF\xBB\xBF\xE5\x9B\xB3.jww\t\xE5\x9B\xB3.jww\tz\r\n"
            "\xEF\xBF\xBD\xEF\xBF\xBD.jww\t\xEF\xBF\xBD\xEF\xBF\xBD.jww\tw\r\n",
            Slurp(root_ / "rows.txt"));
  // Standard output keeps the bytes as given.
  EXPECT_EQ(sjis + "\t" + sjis + "\tz\n", run({sjis}).out);
}

TEST_F(Cli, VerboseNamesTheDefinitionCutByTheEndOfTheFile) {
  Drawing dr;
  Definition whole, cut;
  whole.name = "whole";
  cut.name = "thirteen-char";
  dr.definitions = {whole, cut};
  Bytes bytes = Write(dr);
  // The file ends inside the second name.
  const std::string name = "thirteen-char";
  auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
  ASSERT_NE(bytes.end(), at);
  bytes.resize(static_cast<size_t>(at - bytes.begin()) + 4);
  put("cut.jww", bytes);
  Outcome r = run({"-v", "cut.jww"});
  // The cut name is still listed, as its first four characters "thir".
  EXPECT_EQ("whole\nthir\n", Blocks(r.out)) << "the cut name is still listed";
  EXPECT_NE(std::string::npos,
            r.err.find("cut.jww: damaged: read stopped part-way; rows listed: 2; the end of the file cut short the "
                       "name of definition 2, listed as \"thir\""))
      << r.err;
  // The same damage goes unreported without -v.
  EXPECT_TRUE(run({"cut.jww"}).err.empty());
}

// What a terminal shows of output that went to it: "\r" goes back to the
// start of the line, ESC [ K clears the rest of it.  Also collects the
// progress texts drawn.
std::vector<std::string> Screen(const std::string& raw, std::vector<std::string>* drawn = nullptr) {
  std::vector<std::string> lines(1);
  size_t col = 0;
  std::string pending;  // text since the last "\r"
  for (size_t i = 0; i < raw.size(); ++i) {
    std::string& line = lines.back();
    const char c = raw[i];
    if (c == '\r') {
      col = 0;
      pending.clear();
    } else if (c == '\n') {
      lines.emplace_back();
      col = 0;
      pending.clear();
    } else if (raw.compare(i, 3, "\033[K") == 0) {
      line.resize(col);
      if (drawn && !pending.empty()) drawn->push_back(pending);
      i += 2;
    } else {
      // After a '\r', characters overwrite the old line from column 0 onward.
      if (col < line.size()) line[col] = c;
      else line += c;
      ++col;
      pending += c;
    }
  }
  return lines;
}

// Runs the tool with standard output and standard error on one terminal of
// `columns` columns and returns everything written to it.
std::string RunOnTerminal(const fs::path& dir, std::vector<std::string> args, int columns) {
  struct winsize ws {};
  ws.ws_col = static_cast<unsigned short>(columns);
  ws.ws_row = 24;
  int master = -1;
  const pid_t pid = forkpty(&master, nullptr, nullptr, &ws);
  if (pid < 0) return "forkpty failed";
  if (pid == 0) {
    if (::chdir(dir.c_str()) != 0) _exit(127);
    std::vector<char*> argv;
    std::string exe = TARNWICK_CLI;
    argv.push_back(exe.data());
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    execv(exe.c_str(), argv.data());
    _exit(127);
  }
  std::string out;
  char buf[4096];
  for (;;) {
    const ssize_t n = ::read(master, buf, sizeof buf);
    if (n > 0) out.append(buf, static_cast<size_t>(n));
    else if (n < 0 && errno == EINTR) continue;
    else break;  // EIO once the child has gone
  }
  ::close(master);
  int ws2 = 0;
  // The child is reaped so no zombie is left. Its status is not used.
  waitpid(pid, &ws2, 0);
  return out;
}

// 40 folders of 5 drawings each give 200 rows. Odd folders have names over 120 columns wide, wider
// than the 80-column terminal, and even ones begin with a character beyond ASCII.
TEST_F(Cli, ProgressLineOnATerminalNeverCutsARow) {
  std::string expected;
  const std::string deep(120, 'f');  // a folder name wider than the terminal
  for (int d = 0; d < 40; ++d) {
    const std::string dir = "t/" + (d % 2 ? deep + std::to_string(d) : "\xE5\x9B\xB3" + std::to_string(d));
    for (int f = 0; f < 5; ++f) drawing(dir + "/f" + std::to_string(f) + ".jww", {"block-" + std::to_string(f)});
  }
  // The run without a terminal is the reference: the same rows with no progress line.
  const std::string tsv = run({"-r", "t"}).out;
  ASSERT_EQ(200, std::count(tsv.begin(), tsv.end(), '\n'));
  for (const std::string& extra : {std::string("-j1"), std::string("-j4")}) {
    const std::string raw = RunOnTerminal(root_, {extra, "-r", "t"}, 80);
    std::vector<std::string> drawn;
    std::vector<std::string> screen = Screen(raw, &drawn);
    std::string shown;
    for (const std::string& line : screen) shown += line + "\n";
    // Every row whole, in order, and no progress left at the end.
    EXPECT_EQ(tsv + "\n", shown) << extra;
    ASSERT_FALSE(drawn.empty()) << "the progress line was never drawn";
    // The first progress text shows all counts at zero and the top folder "t/".
    EXPECT_EQ("0 files, 0 rows, 0 folders done; in t/", drawn.front());
    bool namedFolder = false;
    for (const std::string& text : drawn) {
      namedFolder |= text.find("folders done; in ") != std::string::npos;
      // Narrower than the terminal (wide characters count two), so it never wraps.
      size_t columns = 0;
      // Approximates terminal width: an ASCII byte counts one, a UTF-8 lead byte counts two, and a
      // continuation byte counts nothing.
      for (unsigned char c : text) columns += c < 0x80 ? 1 : (c >= 0xC0 ? 2 : 0);
      EXPECT_LT(columns, 80u) << text;
    }
    EXPECT_TRUE(namedFolder);
  }
  // -q: no progress line at all.
  EXPECT_EQ(std::string::npos, RunOnTerminal(root_, {"-q", "-r", "t"}, 80).find("\033[K"));
}

// Columns a terminal gives a text: a character beyond ASCII is taken as two
// (as the progress line takes it), a byte that is not UTF-8 shows as one
// U+FFFD.
size_t TerminalColumns(const std::string& text) {
  size_t n = 0;
  const std::u16string units = PathText(text);
  for (size_t i = 0; i < units.size(); ++i) {
    const char16_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size()) ++i;
    n += u < 0x80 || (u >= 0xDC80 && u <= 0xDCFF) ? 1 : 2;
  }
  return n;
}

// The progress line of a folder too long to show whole fits the terminal (80
// columns when it is none), whatever bytes the folder's name holds, and
// shows the end of the name after "...".
TEST(ProgressLineTest, LongFolderNamesOfAnyBytesFitTheTerminal) {
  auto times = [](const std::string& part, int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += part;
    return s;
  };
  const struct {
    const char* what;
    std::string folder;
  } cases[] = {
      {"ASCII", times("f", 120)},
      {"wide characters", times("\xE5\x9B\xB3", 50)},
      {"code page 932", times("\x95\x94\x95i", 30)},
      {"lone trail bytes", times("\x80", 100)},
      {"cut sequences", times("\xE5\x9B", 60)},
      {"UTF-8 then code page 932", times("\xE5\x9B\xB3", 20) + "/" + times("\x95\x94", 50)},
  };
  for (const auto& c : cases) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(nullptr, out);
    {
      // The ProgressLine ends with this block, before the file is rewound and read back.
      ProgressLine progress(out, true);
      progress.folderStarted(c.folder);
      progress.update();
    }
    std::rewind(out);
    std::string line;
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) line.append(buf, n);
    std::fclose(out);
    // The output must start with '\r' and end with ESC [ K, so text is everything between them:
    // substr(1, size - 4) drops the 1-byte '\r' and the 3-byte ESC [ K.
    ASSERT_EQ(0u, line.find('\r')) << c.what;
    ASSERT_EQ(line.size() - 3, line.rfind("\033[K")) << c.what;
    const std::string text = line.substr(1, line.size() - 4);
    EXPECT_LT(TerminalColumns(text), 80u) << c.what << ": " << text;
    const size_t dots = text.find("; in ...");
    if (dots == std::string::npos) {
      ADD_FAILURE() << c.what << ": the folder is not cut short: " << text;
      continue;
    }
    // "; in ..." is 8 characters. What follows must be the very end of the folder's bytes.
    const std::string tail = text.substr(dots + 8);
    EXPECT_FALSE(tail.empty()) << c.what;
    EXPECT_EQ(tail, c.folder.substr(c.folder.size() - tail.size())) << c.what;
  }
}

// ---- --details and --svg: each row's block from its drawing read in full ----

TEST_F(Cli, DetailsAddNumberEntityCountsAndExtent) {
  // door has a vertical jamb from (0,0) to (0,2100), a default Line and an insert of knob (number
  // 9) at (800,1000). knob has an arc of radius 30, and "empty" has no entities.
  Drawing d;
  Definition door, knob;
  door.number = 5;
  door.name = "door";
  Line jamb;
  jamb.x1 = 0, jamb.y1 = 0, jamb.x2 = 0, jamb.y2 = 2100;
  Insert at;
  at.number = 9, at.x = 800, at.y = 1000;
  door.entities = {jamb, Line{}, at};
  knob.number = 9;
  knob.name = "knob";
  Arc ring;
  ring.r = 30;
  knob.entities = {ring};
  Definition empty;
  empty.number = 11;
  empty.name = "empty";
  d.definitions = {door, knob, empty};
  put("a.jww", Write(d));
  Outcome r = run({"--format", "json", "--details", "--match", "o", "a.jww"});
  EXPECT_EQ(0, r.status) << r.err;
  // --match "o" picks door and knob but not "empty". door's extent reaches x = 800 + 30 = 830,
  // from the inserted arc, and y = 2100, from the jamb. knob's extent is ±30 around its origin.
  EXPECT_EQ(
      "[\n"
      "{\"file\": \"a.jww\", \"path\": \"a.jww\", \"block\": \"door\", \"number\": 5, \"entities\": {\"line\": 2, "
      "\"arc\": 0, \"point\": 0, \"text\": 0, \"dimension\": 0, \"solid\": 0, \"insert\": 1}, \"extent\": [0, 0, 830, 2100]},\n"
      "{\"file\": \"a.jww\", \"path\": \"a.jww\", \"block\": \"knob\", \"number\": 9, \"entities\": {\"line\": 0, "
      "\"arc\": 1, \"point\": 0, \"text\": 0, \"dimension\": 0, \"solid\": 0, \"insert\": 0}, \"extent\": [-30, -30, 30, 30]}\n"
      "]\n",
      r.out);
  Outcome e = run({"--format", "json", "--details", "--match", "empty", "a.jww"});
  // A definition with no entities has an extent of null.
  EXPECT_NE(std::string::npos, e.out.find("\"insert\": 0}, \"extent\": null}")) << e.out;
  // Only JSON rows carry them.
  for (const auto& args : std::vector<std::vector<std::string>>{{"--details", "a.jww"},
                                                                 {"--details", "-o", "x.csv", "a.jww"}}) {
    Outcome u = run(args);
    EXPECT_EQ(2, u.status);
    EXPECT_NE(std::string::npos, u.err.find("--details")) << u.err;
  }
}

TEST_F(Cli, SvgWritesOnePictureEachRowInOutputOrder) {
  drawing("a.jww", {"one", "two"});
  drawing("b.jws", {"three"}, true);
  // Pictures are numbered in row order, so the first picture belongs to b.jws, the first path
  // given, not to a name that sorts first.
  Outcome r = run({"--svg", "pictures/new", "-q", "b.jws", "a.jww"});
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("b.jws\tb.jws\tthree\na.jww\ta.jww\tone\na.jww\ta.jww\ttwo\n", r.out);
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(root_ / "pictures/new")) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  // Exactly three files remain in the folder: one per row, with no temporary files left behind.
  EXPECT_EQ((std::vector<std::string>{"00001.svg", "00002.svg", "00003.svg"}), names) << "no temporary files left";
  EXPECT_EQ(0u, Slurp(root_ / "pictures/new/00001.svg").find("<?xml"));
  // Pictures go with -o as well, and a folder that cannot be made is told.
  Outcome o = run({"--svg", "p2", "-o", "rows.txt", "a.jww"});
  EXPECT_EQ(0, o.status) << o.err;
  // a.jww gives two rows, so p2 holds a second picture.
  EXPECT_TRUE(fs::exists(root_ / "p2/00002.svg"));
  put("file", {});
  // "file" is a regular file, so neither it nor "file/sub" can be made a folder. Each exits with 1
  // and an exact one-line message.
  for (const std::string& dir : {std::string("file"), std::string("file/sub")}) {
    Outcome bad = run({"--svg", dir, "a.jww"});
    EXPECT_EQ(1, bad.status);
    EXPECT_EQ("tarnwick-cli: cannot make the folder " + dir + ": Not a directory\n", bad.err);
  }
}

// The pictures and details of one drawing file share one budget of inserts:
// many definitions that each insert the next twice (each expanded without
// a bound, the file takes hours) take a bounded time between them.
TEST_F(Cli, RowsOfOneFileShareTheirInserts) {
  std::vector<std::vector<Entity>> defs;
  constexpr uint32_t kLevels = 16;
  for (uint32_t i = 1; i <= kLevels; ++i) {
    Insert once, twice;
    once.number = twice.number = i + 1;
    twice.y = 1;
    defs.push_back({once, twice});
  }
  Line line;
  defs.push_back({line});
  const std::string file = put("chain.jww", Write(WithDefinitions(defs)));
  constexpr size_t kBudget = 10'000;
  // One RowDrawings serves all 17 rows, so its insert budget is shared among them instead of
  // renewed per row.
  RowDrawings drawings(kBudget);
  size_t inserts = 0;
  for (int32_t d = 0; d <= static_cast<int32_t>(kLevels); ++d) {
    SearchRow row{u"chain.jww", PathText(file), u"x"};
    row.definition = d;
    const draw::DisplayList* list = drawings.listOf(row);
    ASSERT_NE(nullptr, list) << d;
    inserts += list->inserts;
  }
  // The total may go over the budget by at most kEachInserts for each of the 17 rows.
  EXPECT_LE(inserts, kBudget + (kLevels + 1) * RowDrawings::kEachInserts);
}

// Every real drawing: the counts are the reader's own, and the extent is the
// display list's.
TEST_F(Cli, DetailsOfTheSampleDrawings) {
  const fs::path samples = fs::path(TARNWICK_SHARED_DIR) / "samples";
  if (!fs::is_directory(samples)) GTEST_SKIP() << "no " << samples;
  // Each JSON row is checked against the same drawing read again here.
  Outcome r = run({"--format", "json", "--details", samples.string()});
  ASSERT_EQ(0, r.status) << r.err;
  std::istringstream lines(r.out);
  std::string line, lastPath;
  std::unique_ptr<draw::LoadedDrawing> drawing;
  int32_t index = 0;
  size_t rows = 0;
  while (std::getline(lines, line)) {
    const size_t at = line.find("\"path\": \"");
    if (at == std::string::npos) continue;
    // 9 is the length of "\"path\": \"", so the path starts at at + 9 and runs to the next quote.
    const size_t end = line.find('"', at + 9);
    const std::string path = line.substr(at + 9, end - at - 9);
    // A new path resets the definition index, and each drawing is read only once for its run of
    // rows.
    if (path != lastPath) {
      drawing = draw::ReadDrawingFile(PathText(path));
      lastPath = path;
      index = 0;
    }
    // Sample names hold no flag, so the rows are the definitions in order.
    const TEntJwwBlockDef* def = drawing->definition(index);
    ASSERT_NE(nullptr, def) << path << " row " << index;
    const std::string counts = "\"number\": " + std::to_string(def->nNumber) + ", \"entities\": {\"line\": " +
                               std::to_string(def->mLineN) + ", \"arc\": " + std::to_string(def->mEnkoN) +
                               ", \"point\": " + std::to_string(def->mTenN) + ", \"text\": " +
                               std::to_string(def->mMojiN) + ", \"dimension\": " + std::to_string(def->mSunpoN) +
                               ", \"solid\": " + std::to_string(def->mSolidN) + ", \"insert\": " +
                               std::to_string(def->mBlockN) + "}";
    EXPECT_NE(std::string::npos, line.find(counts)) << line;
    const draw::DisplayList list = draw::BuildDisplayList(*drawing->context, index);
    const std::string expected = DetailsJson(def, &list) + "}";
    // The expected text is matched at the end of the line, one byte before the end when the row
    // ends with a comma.
    EXPECT_EQ(expected, line.substr(line.size() - expected.size() - (line.back() == ',' ? 1 : 0),
                                    expected.size()))
        << path << " definition " << index;
    ++index;
    ++rows;
  }
  // More than ten rows shows the samples were actually found and searched.
  EXPECT_GT(rows, 10u);
}
}  // namespace
}  // namespace tarnwick

namespace tarnwick {
namespace {

// What -v says of the odd entries found inside folders, with strerror's
// reason where there is one, while the drawings around them are listed.
TEST_F(Cli, VerboseNamesOddEntriesInsideFoldersWithTheirReason) {
  drawing("d/a.jww", {"a"});
  drawing("d/sub/z.jww", {"z"});
  // This link points at nothing, and the next one points at itself, which gives the error in the
  // expected messages.
  fs::create_symlink("nowhere.jww", root_ / "d/gone.jww");
  fs::create_symlink("loop.jww", root_ / "d/loop.jww");
  ASSERT_EQ(0, ::mkfifo((root_ / "d/pipe.jww").c_str(), 0600));
  // A folder with a drawing's extension is reported like the FIFO, not walked.
  fs::create_directories(root_ / "d/box.jww");
  // A chain of folders deeper than PATH_MAX: the walk reaches its end by a
  // path that is too long to list.
  fs::path deep = root_ / "d/sub";
  int fd = ::open(deep.c_str(), O_DIRECTORY | O_RDONLY);
  const std::string name(200, 'n');
  // 22 levels (4096 / 201 + 2) of 201 bytes each, a 200-byte name plus its slash, give over 4096
  // bytes. The chain is built with mkdirat and openat because its full path is too long for the
  // path-based calls. The loop stops if a level cannot be opened.
  for (int i = 0; i < 4096 / 201 + 2 && fd >= 0; ++i) {
    ::mkdirat(fd, name.c_str(), 0700);
    const int next = ::openat(fd, name.c_str(), O_DIRECTORY | O_RDONLY);
    ::close(fd);
    fd = next;
  }
  if (fd >= 0) ::close(fd);
  Outcome r = run({"-v", "-r", "d"});
  // The deep chain goes before TearDown, which removes by path.
  std::function<void(int, int)> remove = [&](int dir, int left) {
    if (dir < 0) return;
    if (left > 1) remove(::openat(dir, name.c_str(), O_DIRECTORY | O_RDONLY), left - 1);
    ::unlinkat(dir, name.c_str(), AT_REMOVEDIR);
    ::close(dir);
  };
  remove(::open(deep.c_str(), O_DIRECTORY | O_RDONLY), 4096 / 201 + 2);

  // Odd entries found inside folders leave the status at 0, while a bad path named directly gives
  // 2.
  EXPECT_EQ(0, r.status) << r.err;
  EXPECT_EQ("a.jww\td/a.jww\ta\nz.jww\td/sub/z.jww\tz\n", r.out);
  const char* messages[] = {
      "d/gone.jww: no such file (No such file or directory)",
      "d/loop.jww: cannot be read (Too many levels of symbolic links)",
      "d/pipe.jww: not a regular file",
      "d/box.jww: not a regular file",
      ": cannot be listed (File name too long)",
  };
  for (const char* m : messages) EXPECT_NE(std::string::npos, r.err.find(m)) << m << "\n" << r.err;
}

}  // namespace
}  // namespace tarnwick
