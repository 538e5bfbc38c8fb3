// A virtual X display for one test program, and the tools a test uses on it: keys sent with
// xdotool, windows captured with xwd and read back as RGB pixels.
#pragma once

#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "TestUtil.h"

namespace qor::test {

inline bool HaveProgram(const std::string& name) {
  return RunCommand("command -v " + name + " >/dev/null 2>&1").code == 0;
}

/// Starts Xvfb on a free display number and points $DISPLAY at it. The server is ended by
/// the kernel when the test program ends (the toolkit keeps its connection until then).
class VirtualDisplay {
 public:
  VirtualDisplay() {
    if (!HaveProgram("Xvfb") || !HaveProgram("xdotool") || !HaveProgram("xwd")) return;
    int fds[2];
    if (::pipe(fds) != 0) return;
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::prctl(PR_SET_PDEATHSIG, SIGKILL);
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1920x1200x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
      ::close(fds[0]);
      return;
    }
    // Xvfb writes its display number once it accepts clients.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    char c;
    while (::poll(&p, 1, 10000) > 0 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (number.empty()) return;
    display_ = ":" + number;
    ::setenv("DISPLAY", display_.c_str(), 1);
  }

  bool Ready() const { return !display_.empty(); }
  const std::string& Name() const { return display_; }

 private:
  std::string display_;
};

/// The one display of the test program: the toolkit connects once per process, so every test
/// of the program uses the same server.
inline VirtualDisplay& Display() {
  static VirtualDisplay display;
  return display;
}

/// Runs xdotool with `args` on the test display; its output.
inline std::string XdoTool(const std::string& args) {
  return RunCommand("timeout 20 xdotool " + args + " 2>/dev/null").out;
}

/// The first window whose title is `title`, waited for; 0 when none shows up.
inline unsigned long WaitForWindow(const std::string& title) {
  const std::string out = XdoTool("search --sync --onlyvisible --name '^" + title + "$'");
  return out.empty() ? 0 : std::strtoul(out.c_str(), nullptr, 10);
}

/// Gives a window the keyboard and types `keys` (xdotool key names) into it.
inline void TypeKeys(unsigned long window, const std::string& keys) {
  XdoTool("windowfocus --sync " + std::to_string(window));
  XdoTool("key --delay 120 " + keys);
}

struct RgbImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> rgb;  // rows top to bottom
  const uint8_t* At(int x, int y) const { return &rgb[(static_cast<size_t>(y) * width + x) * 3]; }
};

inline uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

/// A capture of the window as xwd writes it (a true-colour image of 32 bits per pixel);
/// an empty image when the capture fails.
inline RgbImage CaptureWindow(unsigned long window, const std::string& scratch) {
  RgbImage img;
  if (RunCommand("xwd -silent -id " + std::to_string(window) + " -out '" + scratch + "'").code != 0) return img;
  std::ifstream in(scratch, std::ios::binary);
  const std::vector<uint8_t> f((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (f.size() < 100) return img;
  auto field = [&](int i) { return BigEndian32(&f[static_cast<size_t>(i) * 4]); };
  const uint32_t header = field(0), width = field(4), height = field(5), byte_order = field(7), bpp = field(11),
                 line = field(12), red = field(14), green = field(15), blue = field(16), colours = field(19);
  const size_t start = header + static_cast<size_t>(colours) * 12;
  if (bpp != 32 || width == 0 || height == 0 || width > 8192 || height > 8192 || line < width * 4 ||
      start + static_cast<size_t>(line) * height > f.size()) {
    return img;
  }
  auto channel = [](uint32_t v, uint32_t mask) {
    int shift = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++shift;
    return static_cast<uint8_t>((v >> shift) & 0xFF);
  };
  img.width = static_cast<int>(width);
  img.height = static_cast<int>(height);
  img.rgb.resize(static_cast<size_t>(width) * height * 3);
  uint8_t* out = img.rgb.data();
  for (uint32_t y = 0; y < height; ++y) {
    const uint8_t* row = &f[start + static_cast<size_t>(y) * line];
    for (uint32_t x = 0; x < width; ++x, row += 4, out += 3) {
      const uint32_t v = byte_order == 0
                             ? (uint32_t{row[3]} << 24) | (uint32_t{row[2]} << 16) | (uint32_t{row[1]} << 8) | row[0]
                             : BigEndian32(row);
      out[0] = channel(v, red), out[1] = channel(v, green), out[2] = channel(v, blue);
    }
  }
  return img;
}

/// Where `part` appears in `whole`, pixel for pixel; false when it does not.
inline bool FindImage(const RgbImage& whole, const RgbImage& part, int* at_x, int* at_y) {
  if (part.width <= 0 || part.height <= 0) return false;
  const size_t row = static_cast<size_t>(part.width) * 3;
  for (int y = 0; y + part.height <= whole.height; ++y) {
    for (int x = 0; x + part.width <= whole.width; ++x) {
      bool same = true;
      for (int r = 0; r < part.height && same; ++r)
        same = std::equal(part.At(0, r), part.At(0, r) + row, whole.At(x, y + r));
      if (same) {
        *at_x = x, *at_y = y;
        return true;
      }
    }
  }
  return false;
}

inline bool SavePng(const RgbImage& img, const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(img.width);
  image.height = static_cast<png_uint_32>(img.height);
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.c_str(), 0, img.rgb.data(), 0, nullptr) != 0;
}

}  // namespace qor::test
