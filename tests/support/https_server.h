#pragma once
// Starts tests/support/https_server.py (and the CONNECT proxy next to it) as
// child processes on ephemeral ports and stops them again. Header-only so
// that any test target can use it.
#include <fcntl.h>
#include <signal.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

namespace velnor::testing {

// A helper script run as a child process: it prints its port as the first
// line of stdout and ends when its stdin closes (or on SIGTERM).
class ChildServer {
 public:
  explicit ChildServer(std::vector<std::string> args) {
    int out[2], in[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(in, O_CLOEXEC) != 0) throw std::runtime_error("pipe");
    pid_ = fork();
    if (pid_ < 0) throw std::runtime_error("fork");
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      std::vector<char*> argv;
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(out[1]);
    close(in[0]);
    stdin_ = in[1];
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    if (line.empty()) {
      stop();
      throw std::runtime_error("the test server did not start: " + args[1]);
    }
    port_ = std::stoi(line);
  }
  ~ChildServer() { stop(); }
  ChildServer(const ChildServer&) = delete;
  ChildServer& operator=(const ChildServer&) = delete;

  int port() const { return port_; }

  void stop() {
    if (stdin_ >= 0) close(stdin_);
    stdin_ = -1;
    if (pid_ > 0) {
      kill(pid_, SIGTERM);
      int status = 0;
      waitpid(pid_, &status, 0);
      pid_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
};

// Reads a JSON-lines log file.
inline std::vector<nlohmann::json> read_json_lines(const std::string& file) {
  std::vector<nlohmann::json> entries;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) entries.push_back(nlohmann::json::parse(line));
  return entries;
}

class HttpsTestServer : public ChildServer {
 public:
  struct Options {
    std::string routes_file;        // --routes
    std::string log_file;           // --log
    bool self_signed = false;       // leaf not from the test CA
    std::string cert_dir = std::string(VELNOR_BINARY_DIR) + "/test-ca";
  };

  explicit HttpsTestServer(const Options& opt) : ChildServer(arguments(opt)), log_file_(opt.log_file) {}

  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port()); }

  // The request log so far, one JSON object per line.
  std::vector<nlohmann::json> log() const { return read_json_lines(log_file_); }

  // The log once an entry satisfies `pred`, polling for up to `bound`: the
  // server writes "done" only after it noticed the client leaving.
  template <typename Pred>
  std::vector<nlohmann::json> log_when(Pred pred, std::chrono::seconds bound = std::chrono::seconds(20)) const {
    const auto end = std::chrono::steady_clock::now() + bound;
    for (;;) {
      auto entries = log();
      for (const auto& e : entries)
        if (pred(e)) return entries;
      if (std::chrono::steady_clock::now() > end) return entries;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }

 private:
  static std::vector<std::string> arguments(const Options& opt) {
    std::vector<std::string> args = {"python3", std::string(VELNOR_SOURCE_DIR) + "/tests/support/https_server.py",
                                     "--port", "0", "--exit-on-stdin-eof"};
    if (opt.self_signed) {
      args.push_back("--self-signed");
    } else {
      args.insert(args.end(), {"--cert-dir", opt.cert_dir});
    }
    if (!opt.routes_file.empty()) args.insert(args.end(), {"--routes", opt.routes_file});
    if (!opt.log_file.empty()) args.insert(args.end(), {"--log", opt.log_file});
    return args;
  }

  std::string log_file_;
};

// tests/support/connect_proxy.py: a loopback-only CONNECT proxy.
class ConnectProxy : public ChildServer {
 public:
  explicit ConnectProxy(const std::string& log_file)
      : ChildServer({"python3", std::string(VELNOR_SOURCE_DIR) + "/tests/support/connect_proxy.py", "--port", "0",
                     "--exit-on-stdin-eof", "--log", log_file}),
        log_file_(log_file) {}
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port()); }
  std::vector<nlohmann::json> log() const { return read_json_lines(log_file_); }

 private:
  std::string log_file_;
};

// The build's test CA, the trust anchor the tests hand to the HTTP client.
inline std::string test_ca_pem() {
  std::ifstream in(std::string(VELNOR_BINARY_DIR) + "/test-ca/ca.pem", std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace velnor::testing
