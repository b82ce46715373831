#pragma once
// Starts tests/support/https_server.py as a child process on an ephemeral
// port and stops it again. Header-only so that any test target can use it.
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

class HttpsTestServer {
 public:
  struct Options {
    std::string routes_file;        // --routes
    std::string log_file;           // --log
    bool self_signed = false;       // leaf not from the test CA
    std::string cert_dir = std::string(VELNOR_BINARY_DIR) + "/test-ca";
  };

  explicit HttpsTestServer(const Options& opt) : log_file_(opt.log_file) {
    std::vector<std::string> args = {"python3", std::string(VELNOR_SOURCE_DIR) + "/tests/support/https_server.py",
                                     "--port", "0", "--exit-on-stdin-eof"};
    if (opt.self_signed) {
      args.push_back("--self-signed");
    } else {
      args.insert(args.end(), {"--cert-dir", opt.cert_dir});
    }
    if (!opt.routes_file.empty()) args.insert(args.end(), {"--routes", opt.routes_file});
    if (!opt.log_file.empty()) args.insert(args.end(), {"--log", opt.log_file});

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
    // The first line is the port, printed once the server accepts.
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    if (line.empty()) {
      stop();
      throw std::runtime_error("the test server did not start");
    }
    port_ = std::stoi(line);
  }

  ~HttpsTestServer() { stop(); }
  HttpsTestServer(const HttpsTestServer&) = delete;
  HttpsTestServer& operator=(const HttpsTestServer&) = delete;

  int port() const { return port_; }
  std::string origin() const { return "https://127.0.0.1:" + std::to_string(port_); }

  // The request log so far, one JSON object per line.
  std::vector<nlohmann::json> log() const {
    std::vector<nlohmann::json> entries;
    std::ifstream in(log_file_);
    std::string line;
    while (std::getline(in, line))
      if (!line.empty()) entries.push_back(nlohmann::json::parse(line));
    return entries;
  }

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
  std::string log_file_;
  pid_t pid_ = -1;
  int stdin_ = -1;
  int port_ = 0;
};

// The build's test CA, the trust anchor the tests hand to the HTTP client.
inline std::string test_ca_pem() {
  std::ifstream in(std::string(VELNOR_BINARY_DIR) + "/test-ca/ca.pem", std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace velnor::testing
