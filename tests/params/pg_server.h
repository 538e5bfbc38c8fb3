// A PostgreSQL server of the tests' own: a cluster made by initdb in the build folder, run by
// pg_ctl on a Unix socket in that folder (no TCP port), stopped and removed at the end.
// initdb refuses to run as root, so under root the cluster belongs to the user nobody.
#pragma once

#include <fcntl.h>
#include <pwd.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace qor::test {

class PgServer {
 public:
  /// Starts the server; on failure `Error()` tells why and nothing is left running.
  PgServer() { Start(); }
  ~PgServer() { Stop(); }
  PgServer(const PgServer&) = delete;
  PgServer& operator=(const PgServer&) = delete;

  [[nodiscard]] bool Running() const { return running_; }
  [[nodiscard]] const std::string& Error() const { return error_; }
  /// A libpq connection string for the server's socket.
  [[nodiscard]] std::string ConnectionString() const {
    return "host=" + dir_.string() + " port=5432 user=postgres dbname=postgres";
  }

 private:
  void Start() {
    const std::string bin = QOR_PG_BINDIR;
    if (bin.empty() || !std::filesystem::exists(bin + "/initdb")) {
      error_ = "PostgreSQL is not installed (initdb and pg_ctl not found): run scripts/deps.sh";
      return;
    }
    std::error_code ec;
    dir_ = std::filesystem::path(QOR_BINARY_DIR) / ("pg-test-" + std::to_string(::getpid()));
    // A Unix socket path is short (107 bytes) and, under root, the server's user must reach
    // it; when the build folder will not do, a private folder under /tmp serves.
    bool usable = (dir_ / ".s.PGSQL.5432").string().size() <= 100 && ReachableByServerUser(dir_.parent_path());
    if (usable) {
      std::filesystem::remove_all(dir_, ec);
      usable = std::filesystem::create_directories(dir_ / "data", ec) && !ec;
    }
    if (!usable) {
      char tmpl[] = "/tmp/qor-pg-XXXXXX";
      if (!::mkdtemp(tmpl) || !std::filesystem::create_directories(std::filesystem::path(tmpl) / "data", ec)) {
        error_ = "cannot make a folder for the PostgreSQL server";
        return;
      }
      dir_ = tmpl;
    }
    made_ = true;
    if (::geteuid() == 0 && !GiveToServerUser()) return;
    const std::string data = (dir_ / "data").string();
    const std::string log = (dir_ / "server.log").string();
    if (!Run({bin + "/initdb", "-D", data, "-U", "postgres", "-A", "trust", "-E", "UTF8", "--locale=C", "--no-sync"},
             dir_ / "initdb.log")) {
      error_ = "initdb failed: " + ReadAll(dir_ / "initdb.log");
      return;
    }
    const std::string options = "-c listen_addresses='' -k '" + dir_.string() + "'" +
                                " -c fsync=off -c synchronous_commit=off -c full_page_writes=off";
    if (!Run({bin + "/pg_ctl", "-D", data, "-l", log, "-w", "-t", "60", "-o", options, "start"}, dir_ / "pg_ctl.log")) {
      error_ = "pg_ctl start failed: " + ReadAll(dir_ / "pg_ctl.log") + ReadAll(log);
      return;
    }
    running_ = true;
  }

  void Stop() {
    if (running_) {
      Run({std::string(QOR_PG_BINDIR) + "/pg_ctl", "-D", (dir_ / "data").string(), "-m", "fast", "-w", "stop"},
          dir_ / "pg_ctl.log");
      running_ = false;
    }
    std::error_code ec;
    if (made_) std::filesystem::remove_all(dir_, ec);
  }

  static bool ServerUser(uid_t& uid, gid_t& gid) {
    const passwd* user = ::getpwnam("nobody");
    if (!user) return false;
    uid = user->pw_uid;
    gid = user->pw_gid;
    return true;
  }

  // Whether the server's user can pass through every folder down to `path`.
  static bool ReachableByServerUser(const std::filesystem::path& path) {
    if (::geteuid() != 0) return true;
    for (std::filesystem::path p = std::filesystem::absolute(path); !p.empty(); p = p.parent_path()) {
      struct stat st {};
      if (::stat(p.c_str(), &st) != 0 || (st.st_mode & S_IXOTH) == 0) return false;
      if (p == p.root_path()) break;
    }
    return true;
  }

  bool GiveToServerUser() {
    uid_t uid = 0;
    gid_t gid = 0;
    if (!ServerUser(uid, gid)) {
      error_ = "running as root, and there is no user nobody to run PostgreSQL as";
      return false;
    }
    for (const auto& p : {dir_, dir_ / "data"}) {
      if (::chown(p.c_str(), uid, gid) != 0) {
        error_ = "cannot give " + p.string() + " to the user nobody";
        return false;
      }
    }
    ::chmod(dir_.c_str(), 0755);
    ::chmod((dir_ / "data").c_str(), 0700);
    return true;
  }

  // Runs a program (as nobody under root), its output into `output`; true when it exits 0.
  bool Run(std::vector<std::string> argv, const std::filesystem::path& output) {
    if (::geteuid() == 0) argv.insert(argv.begin(), {"runuser", "-u", "nobody", "--"});
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
      if (errno != EINTR) return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  static std::string ReadAll(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  std::filesystem::path dir_;
  bool made_ = false;
  bool running_ = false;
  std::string error_;
};

}  // namespace qor::test
