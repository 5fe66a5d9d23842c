// Test environment for code that runs the engine's start-up or frames: the
// console reads from a pipe the test holds open (never the test runner's
// standard input), and the process works in a fresh install folder holding
// the file-system check file and the built-in test content's zones (the
// ones start-up loads; q7_mkcontent writes them into the build folder).
#pragma once

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/win/sys_console.h"
#include "platform/win/sys_messages.h"
#include "support/test_paths.h"

class TestConsoleInput {
 public:
  TestConsoleInput() {
    if (pipe(fds_) == 0) Sys_SetConsoleInputFd(fds_[0]);
    // A fatal error must end the test process, not wait for the console
    // window to be closed.
    Sys_SetUnattended();
  }
  ~TestConsoleInput() {
    Sys_ResetConsoleForTest();
    endInput();
    close(fds_[0]);
  }
  TestConsoleInput(const TestConsoleInput&) = delete;
  TestConsoleInput& operator=(const TestConsoleInput&) = delete;

  // Types a line at the console.
  void type(const std::string& line) {
    std::string text = line + "\n";
    for (size_t done = 0; done < text.size() && fds_[1] >= 0;) {
      const ssize_t n = write(fds_[1], text.data() + done, text.size() - done);
      if (n <= 0) break;
      done += static_cast<size_t>(n);
    }
  }
  // The end of input (Ctrl-D at the terminal).
  void endInput() {
    if (fds_[1] >= 0) close(fds_[1]);
    fds_[1] = -1;
  }

 private:
  int fds_[2] = {-1, -1};
};

class TestInstallFolder {
 public:
  TestInstallFolder() {
    // A folder no other process has used: process ids come round again
    // within one test run, and a folder left by a process that died (a
    // death test, a fatal error) may hold another test's files.
    std::string pattern = (std::filesystem::temp_directory_path() / "q7_install_XXXXXX").string();
    if (!mkdtemp(pattern.data()))
      throw std::filesystem::filesystem_error("mkdtemp", std::error_code(errno, std::generic_category()));
    dir_ = pattern;
    std::filesystem::create_directories(dir_ / "main");
    std::ofstream(dir_ / "main" / "fileSysCheck.cfg") << "// test install\n";
    // An engine started here opens no socket unless the test asks for one
    // (tests of the network rewrite this file or set the dvar themselves).
    std::filesystem::create_directories(dir_ / "players2");
    std::ofstream(dir_ / "players2" / "config.cfg") << "seta net_noudp 1\n";
#ifdef Q7_CONTENT_DIR
    std::error_code ec;
    std::filesystem::copy(std::filesystem::path(Q7_CONTENT_DIR) / "zone", dir_ / "zone",
                          std::filesystem::copy_options::recursive, ec);
    placeStreamPacks();
#endif
    old_ = std::filesystem::current_path();
    std::filesystem::current_path(dir_);
  }
  ~TestInstallFolder() {
    std::error_code ec;
    std::filesystem::current_path(old_, ec);
    std::filesystem::remove_all(dir_, ec);
  }
  TestInstallFolder(const TestInstallFolder&) = delete;
  TestInstallFolder& operator=(const TestInstallFolder&) = delete;
  const std::filesystem::path& path() const { return dir_; }

 private:
#ifdef Q7_CONTENT_DIR
  // The engine reads stream packs from the zone folder beside its
  // executable: the content's packs are copied there, under a name of this
  // process's and then renamed into place, so that tests starting side by
  // side never read one half written.
  static void placeStreamPacks() {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::path from = fs::path(Q7_CONTENT_DIR) / "zone";
    // The process's own file (not the engine's cached folder, which a test
    // may still point elsewhere before the engine starts).
    const fs::path exe = fs::read_symlink("/proc/self/exe", ec).parent_path() / "zone";
    if (ec) return;
    fs::create_directories(exe, ec);
    for (const auto& entry : fs::directory_iterator(from, ec)) {
      const fs::path& pack = entry.path();
      if (pack.extension() != ".pak") continue;
      const fs::path to = exe / pack.filename();
      if (fs::exists(to, ec) && fs::file_size(to, ec) == fs::file_size(pack, ec) &&
          fs::last_write_time(to, ec) >= fs::last_write_time(pack, ec))
        continue;
      const fs::path part = exe / (pack.filename().string() + "." + std::to_string(getpid()));
      if (fs::copy_file(pack, part, fs::copy_options::overwrite_existing, ec)) fs::rename(part, to, ec);
      fs::remove(part, ec);
    }
  }
#endif

  std::filesystem::path dir_, old_;
};
