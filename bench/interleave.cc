// Times several commands side by side: each round runs every command once,
// the order rotated by one each round, so that a slow spell of the machine
// falls on all of them alike. Before each timed run its preparation runs
// through the shell, untimed. The timed command is started directly, with
// no shell in between, its output going to /dev/null.
//
// Usage: interleave ROUNDS WARMUP PLAN
// PLAN holds one command a line, four fields separated by tabs:
//   NAME  DIRECTORY  PREPARATION  COMMAND
// COMMAND is split at spaces; leading NAME=VALUE words go into its
// environment. Prints one line a command:
//   NAME MEDIAN_SECONDS MINIMUM_SECONDS MEDIAN_PEAK_RSS_KB Q1_SECONDS Q3_SECONDS
// the last two the first and third quartiles, the spread of the times.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Command {
  std::string name, dir, prepare;
  std::vector<std::string> env, argv;
  std::vector<double> seconds;
  std::vector<long> rss_kb;
};

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::string item;
  std::istringstream in(s);
  while (std::getline(in, item, sep)) {
    if (!item.empty() || sep == '\t') out.push_back(item);
  }
  return out;
}

bool Prepare(const Command& c) {
  if (c.prepare.empty()) return true;
  std::string line = c.prepare;
  pid_t pid = fork();
  if (pid == 0) {
    execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  return pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0;
}

// One timed run; false when the command did not end with status 0.
bool Time(Command& c, bool keep) {
  std::vector<std::string> env_store;
  for (char** e = environ; *e; ++e) env_store.emplace_back(*e);
  for (const std::string& kv : c.env) env_store.push_back(kv);
  std::vector<char*> envp, argv;
  for (std::string& s : env_store) envp.push_back(s.data());
  envp.push_back(nullptr);
  for (std::string& s : c.argv) argv.push_back(s.data());
  argv.push_back(nullptr);

  auto start = std::chrono::steady_clock::now();
  pid_t pid = fork();
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(c.dir.c_str()) != 0) _exit(126);
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  int status = 0;
  struct rusage ru {};
  if (pid < 0 || wait4(pid, &status, 0, &ru) != pid) return false;
  auto end = std::chrono::steady_clock::now();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::cerr << "interleave: " << c.name << " ended with status "
              << (WIFEXITED(status) ? WEXITSTATUS(status) : 128) << "\n";
    return false;
  }
  if (keep) {
    c.seconds.push_back(std::chrono::duration<double>(end - start).count());
    c.rss_kb.push_back(ru.ru_maxrss);
  }
  return true;
}

template <typename T>
T Median(std::vector<T> v) {
  std::sort(v.begin(), v.end());
  std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The value a quarter (q 1) or three quarters (q 3) of the way up.
double Quartile(std::vector<double> v, std::size_t q) {
  std::sort(v.begin(), v.end());
  return v[(v.size() - 1) * q / 4];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: interleave ROUNDS WARMUP PLAN\n";
    return 2;
  }
  int rounds = std::atoi(argv[1]);
  int warmup = std::atoi(argv[2]);
  std::ifstream plan(argv[3]);
  std::vector<Command> commands;
  std::string line;
  while (std::getline(plan, line)) {
    if (line.empty()) continue;
    std::vector<std::string> f = Split(line, '\t');
    if (f.size() != 4) {
      std::cerr << "interleave: bad line: " << line << "\n";
      return 2;
    }
    Command c{f[0], f[1], f[2], {}, {}, {}, {}};
    for (const std::string& word : Split(f[3], ' ')) {
      bool is_env = c.argv.empty() && word.find('=') != std::string::npos &&
                    word.front() != '/';
      (is_env ? c.env : c.argv).push_back(word);
    }
    if (c.argv.empty() || rounds < 1) return 2;
    commands.push_back(std::move(c));
  }
  std::size_t n = commands.size();
  for (int r = -warmup; r < rounds; ++r) {
    for (std::size_t i = 0; i < n; ++i) {
      Command& c = commands[(i + static_cast<std::size_t>(r + warmup)) % n];
      if (!Prepare(c)) {
        std::cerr << "interleave: preparing " << c.name << " failed\n";
        return 1;
      }
      if (!Time(c, r >= 0)) return 1;
    }
  }
  for (const Command& c : commands) {
    std::printf("%s %.6f %.6f %ld %.6f %.6f\n", c.name.c_str(),
                Median(c.seconds),
                *std::min_element(c.seconds.begin(), c.seconds.end()),
                Median(c.rss_kb), Quartile(c.seconds, 1),
                Quartile(c.seconds, 3));
  }
  return 0;
}
