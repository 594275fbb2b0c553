#pragma once
// Runs the qvsim program as a child process for a test: its own registry and
// socket directory in a fresh temporary directory (also set in this process's
// environment, so the device link and registry reads of the test see them),
// commands on its standard input, events read from its standard output.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace qvsim::test {

class QvsimProcess {
 public:
  explicit QvsimProcess(std::vector<std::string> args) {
    // Memory-backed when the machine has it: the registry writes each value
    // durably, which a disk makes slow.
    char pattern[] = "/dev/shm/qvsim-test-XXXXXX";
    char fallback[] = "/tmp/qvsim-test-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    directory_ = made ? made : ::mkdtemp(fallback);
    ::setenv("TARNBECK_REGISTRY", (directory_ / "registry").c_str(), 1);
    ::setenv("QVSIM_SOCKET_DIR", (directory_ / "sockets").c_str(), 1);
    const char* bin = std::getenv("TARNBECK_BIN_DIR");
    const std::string program = std::string(bin ? bin : ".") + "/qvsim";
    args.insert(args.begin(), program);
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    if (::posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    to_child_ = in[1];
    from_child_ = out[0];
  }

  ~QvsimProcess() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
    if (to_child_ >= 0) ::close(to_child_);
    if (from_child_ >= 0) ::close(from_child_);
    std::error_code ignored;
    std::filesystem::remove_all(directory_, ignored);
  }

  bool started() const { return pid_ > 0; }
  const std::filesystem::path& directory() const { return directory_; }

  void send(const std::string& command) {
    const std::string line = command + "\n";
    if (::write(to_child_, line.data(), line.size()) < 0) return;
  }

  // The next output line; nullopt at end of output or after `timeout` (a
  // guard against hangs, not a synchronisation).
  std::optional<std::string> next_line(std::chrono::seconds timeout = std::chrono::seconds(30)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      if (const auto newline = buffer_.find('\n'); newline != std::string::npos) {
        std::string line = buffer_.substr(0, newline);
        buffer_.erase(0, newline + 1);
        lines_.push_back(line);
        return line;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return std::nullopt;
      pollfd p{from_child_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char chunk[4096];
      const ssize_t n = ::read(from_child_, chunk, sizeof chunk);
      if (n <= 0) return std::nullopt;
      buffer_.append(chunk, static_cast<std::size_t>(n));
    }
  }

  // Reads lines until one equals `line` (true) or the output ends (false).
  bool wait_for(const std::string& line) {
    while (auto next = next_line()) {
      if (*next == line) return true;
    }
    return false;
  }

  // Sends "quit" and waits for the program to end; its exit status.
  int quit() {
    send("quit");
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  // Waits for the program to end by itself.
  int wait_exit() {
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::vector<std::string>& lines() const { return lines_; }

 private:
  std::filesystem::path directory_;
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string buffer_;
  std::vector<std::string> lines_;
};

}  // namespace qvsim::test
