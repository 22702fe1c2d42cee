/*
 * Runs an executable in a forked child whose standard output and standard error share one pipe,
 * and reads that pipe until it closes. It polls in steps of at most one second so the deadline is
 * checked again each time. Past the deadline the child gets SIGKILL, and reading continues until a
 * one-second poll stays quiet or the pipe closes. The child is then reaped, and an exit status is
 * set only for a normal exit without a kill.
 */
#include "support/program.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <stdexcept>

namespace nh3::test {

ProgramRun run_program(const std::string& path, const std::vector<std::string>& args,
                       std::chrono::milliseconds timeout) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe");
  std::vector<std::string> argv_text = {path};
  argv_text.insert(argv_text.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (auto& a : argv_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    dup2(out[1], STDERR_FILENO);
    close(out[0]);
    close(out[1]);
    execv(path.c_str(), argv.data());
    // Reached only if execv fails; _exit keeps the child from running the parent's code.
    _exit(127);
  }
  // The parent keeps no write end, so read returns 0 once the child's copies are closed.
  close(out[1]);
  ProgramRun run;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool killed = false;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 && !killed) {
      kill(pid, SIGKILL);
      killed = true;
    }
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, killed ? 1000 : static_cast<int>(std::min<long long>(left.count(), 1000))) <= 0) {
      if (killed) break;
      continue;
    }
    char buf[4096];
    const ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    run.output.append(buf, static_cast<std::size_t>(n));
  }
  close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (!killed && WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  return run;
}

}  // namespace nh3::test
