/*
 * Starts a program under test with posix_spawn, its standard input, output and error sent to files
 * or a given descriptor, then waits for it and reads back its exit status and what it wrote.
 * StartProgram and FinishProgram are separate so that a test can act while the process runs, and
 * RunProgram calls them one after the other. FinishProgram must get the same Command, because it
 * reads the out and err files named there.
 */
#include "support/run_binary.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

extern char** environ;

namespace tarnwick::testing {

std::string Slurp(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

pid_t StartProgram(const Command& c) {
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_addopen(&fa, 0, c.input.empty() ? "/dev/null" : c.input.c_str(), O_RDONLY, 0);
  if (c.outFd >= 0)
    posix_spawn_file_actions_adddup2(&fa, c.outFd, 1);
  else
    posix_spawn_file_actions_addopen(&fa, 1, c.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  posix_spawn_file_actions_addopen(&fa, 2, c.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  // Last, so that the streams' files are named from the test's folder.
  if (!c.cwd.empty()) posix_spawn_file_actions_addchdir_np(&fa, c.cwd.c_str());

  // A signal ignored here stays ignored in the program; one reset to its
  // default is not.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  // The default set is applied only together with POSIX_SPAWN_SETSIGDEF. For kInherit neither is
  // set, so the child keeps the test's SIGPIPE action.
  if (c.pipeSignal == PipeSignal::kDefault) {
    sigset_t pipeSet;
    sigemptyset(&pipeSet);
    sigaddset(&pipeSet, SIGPIPE);
    posix_spawnattr_setsigdefault(&attr, &pipeSet);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGDEF);
  }
  struct sigaction old {}, ignore {};
  ignore.sa_handler = SIG_IGN;
  // For kIgnore the test itself ignores SIGPIPE, but only across the spawn. The former action is
  // put back right after, whether the spawn succeeded or failed.
  if (c.pipeSignal == PipeSignal::kIgnore) sigaction(SIGPIPE, &ignore, &old);

  std::vector<std::string> args = c.args;
  std::string exe = c.program;
  std::vector<char*> argv{exe.data()};
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn returns an error number rather than -1, so any nonzero result is turned into pid
  // -1.
  if (posix_spawn(&pid, exe.c_str(), &fa, &attr, argv.data(), environ) != 0) pid = -1;

  if (c.pipeSignal == PipeSignal::kIgnore) sigaction(SIGPIPE, &old, nullptr);
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&fa);
  return pid;
}

Outcome FinishProgram(pid_t pid, const Command& c) {
  Outcome r;
  int ws = 0;
  if (pid < 0 || waitpid(pid, &ws, 0) != pid) return r;
  // A child killed by SIGKILL (9) gives 137, and exit(3) gives 3.
  r.status = WIFEXITED(ws) ? WEXITSTATUS(ws) : 128 + WTERMSIG(ws);
  if (c.outFd < 0) r.out = Slurp(c.out);
  r.err = Slurp(c.err);
  return r;
}

Outcome RunProgram(const Command& c) { return FinishProgram(StartProgram(c), c); }

}  // namespace tarnwick::testing
