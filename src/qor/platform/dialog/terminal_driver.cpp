// The open-file dialog on a terminal.
//
// The screen is redrawn whole after every key: title, folder and file type on top, the
// entries on the left (the focused one in reverse video, marked ones with "*", folders
// ending in "/"), and on the right whatever the caller placed on the dialog (its preview
// box), reduced by area averaging to fit and drawn two pixels per cell: the upper pixel as
// the foreground of "▀", the lower as its background, both as 24-bit colours. The terminal
// is put in raw mode on the alternate screen and given back as it was, whatever happens.
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <string>

#include "qor/platform/dialog/DialogDriver.h"

namespace qor::platform {

namespace {

enum class Key {
  kNone,
  kIdle,
  kUp,
  kDown,
  kPageUp,
  kPageDown,
  kHome,
  kEnd,
  kEnter,
  kSpace,
  kParent,
  kOpen,
  kNextType,
  kCancel
};

void WriteAll(int fd, const std::string& s) {
  size_t done = 0;
  while (done < s.size()) {
    const ssize_t n = ::write(fd, s.data() + done, s.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Raw mode and the alternate screen for the life of the object.
class TerminalScope {
 public:
  TerminalScope(int in, int out) : in_(in), out_(out) {
    ok_ = ::tcgetattr(in_, &saved_) == 0;
    if (ok_) {
      termios raw = saved_;
      raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG | IEXTEN);
      raw.c_iflag &= ~static_cast<tcflag_t>(IXON | ICRNL);
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      ::tcsetattr(in_, TCSANOW, &raw);
    }
    WriteAll(out_, "\x1b[?1049h\x1b[?25l");
  }
  ~TerminalScope() {
    WriteAll(out_, "\x1b[0m\x1b[?25h\x1b[?1049l");
    if (ok_) ::tcsetattr(in_, TCSANOW, &saved_);
  }
  TerminalScope(const TerminalScope&) = delete;
  TerminalScope& operator=(const TerminalScope&) = delete;

 private:
  int in_;
  int out_;
  termios saved_{};
  bool ok_ = false;
};

// Keys from a terminal. Bytes are buffered: several keys can arrive in one read (a paste,
// or keys sent by a program), and each is handed out in turn.
class KeyReader {
 public:
  static constexpr int kIdleMs = 200;

  explicit KeyReader(int fd) : fd_(fd) {}

  Key Next() {
    if (pending_.empty()) {
      // Wakes now and then, so a resized terminal is redrawn without waiting for a key.
      pollfd p{fd_, POLLIN, 0};
      const int ready = ::poll(&p, 1, kIdleMs);
      if (ready == 0 || (ready < 0 && errno == EINTR)) return Key::kIdle;
      if (!Fill(0)) return Key::kCancel;  // end of input: nobody is left to choose
    }
    if (pending_[0] != '\x1b') return Plain(Take(1)[0]);
    // A lone escape, unless the rest of a sequence is on its way.
    if (pending_.size() == 1 && !Fill(50)) {
      Take(1);
      return Key::kCancel;
    }
    if (pending_[1] != '[' && pending_[1] != 'O') {
      Take(1);
      return Key::kCancel;
    }
    if (pending_.size() < 3) Fill(50);
    size_t end = 2;  // a sequence ends at its first letter or "~"
    while (end < pending_.size() && !std::isalpha(static_cast<unsigned char>(pending_[end])) && pending_[end] != '~')
      ++end;
    const std::string seq = Take(std::min(end + 1, pending_.size()));
    if (seq.size() < 3) return Key::kNone;
    switch (seq[2]) {
      case 'A':
        return Key::kUp;
      case 'B':
        return Key::kDown;
      case 'C':
        return Key::kOpen;
      case 'D':
        return Key::kParent;
      case 'H':
        return Key::kHome;
      case 'F':
        return Key::kEnd;
      case '5':
        return Key::kPageUp;
      case '6':
        return Key::kPageDown;
      default:
        return Key::kNone;
    }
  }

 private:
  static Key Plain(char c) {
    switch (c) {
      case '\r':
      case '\n':
        return Key::kEnter;
      case ' ':
        return Key::kSpace;
      case 0x7f:
      case 0x08:
        return Key::kParent;
      case '\t':
        return Key::kNextType;
      case 'q':
      case 0x03:
        return Key::kCancel;
      default:
        return Key::kNone;
    }
  }

  // Reads what is there, waiting up to `timeout_ms` (-1: until something comes).
  bool Fill(int timeout_ms) {
    if (timeout_ms >= 0) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, timeout_ms) <= 0) return false;
    }
    char buf[64];
    ssize_t n;
    do {
      n = ::read(fd_, buf, sizeof buf);
    } while (n < 0 && errno == EINTR);
    if (n <= 0) return false;
    pending_.append(buf, static_cast<size_t>(n));
    return true;
  }

  std::string Take(size_t n) {
    std::string head = pending_.substr(0, n);
    pending_.erase(0, n);
    return head;
  }

  int fd_;
  std::string pending_;
};

void TerminalSize(int fd, int* cols, int* rows) {
  winsize ws{};
  if (::ioctl(fd, TIOCGWINSZ, &ws) == 0 && ws.ws_col > 0 && ws.ws_row > 0) {
    *cols = ws.ws_col;
    *rows = ws.ws_row;
  } else {
    *cols = 80;
    *rows = 24;
  }
}

// `text` cut or padded to `width` characters (code points, which is what a terminal counts
// for the Latin texts of file names). A control character (of a file or folder name: any
// byte but "/" and NUL may be in one) shows as "?", so a name cannot command the terminal.
std::string Fit(const Text& text, int width) {
  Text cut = text.substr(0, static_cast<size_t>(std::max(0, width)));
  for (char16_t& c : cut) {
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) c = u'?';
  }
  std::string s = ToUtf8(cut);
  for (int i = static_cast<int>(cut.size()); i < width; ++i) s += ' ';
  return s;
}

std::string At(int row, int col) { return "\x1b[" + std::to_string(row) + ";" + std::to_string(col) + "H"; }

std::string Rgb(const char* layer, const uint8_t* bgr) {
  return std::string("\x1b[") + layer + ";2;" + std::to_string(bgr[2]) + ";" + std::to_string(bgr[1]) + ";" +
         std::to_string(bgr[0]) + "m";
}

// The mean colour of a source block, as blue, green, red.
void BlockMean(const raster::Bitmap& b, int x0, int y0, int x1, int y1, uint8_t out[3]) {
  const int bytes = b.bpp / 8;
  uint64_t sum[3] = {0, 0, 0};
  uint64_t count = 0;
  for (int y = y0; y < y1; ++y) {
    const uint8_t* row = b.RowPtr(y);
    for (int x = x0; x < x1; ++x) {
      const uint8_t* p = row + static_cast<size_t>(x) * bytes;
      sum[0] += p[0];
      sum[1] += p[1];
      sum[2] += p[2];
      ++count;
    }
  }
  for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(count ? (sum[c] + count / 2) / count : 0);
}

// The surface drawn into `cols` × `rows` cells from (row, col), kept in proportion.
std::string DrawSurface(const raster::Bitmap& b, int row, int col, int cols, int rows) {
  if (b.width <= 0 || b.height <= 0 || (b.bpp != 24 && b.bpp != 32) || cols <= 0 || rows <= 0) return {};
  const double scale = std::min({1.0, static_cast<double>(cols) / b.width, 2.0 * rows / b.height});
  const int tw = std::max(1, static_cast<int>(b.width * scale));
  const int th = std::max(2, static_cast<int>(b.height * scale) & ~1);
  std::string out;
  out.reserve(static_cast<size_t>(tw) * (th / 2) * 40);
  for (int cy = 0; cy < th / 2; ++cy) {
    out += At(row + cy, col);
    for (int x = 0; x < tw; ++x) {
      const int x0 = x * b.width / tw, x1 = std::max(x0 + 1, (x + 1) * b.width / tw);
      uint8_t top[3], bottom[3];
      const int ya = 2 * cy, yb = 2 * cy + 1;
      BlockMean(b, x0, ya * b.height / th, x1, std::max(ya * b.height / th + 1, yb * b.height / th), top);
      BlockMean(b, x0, yb * b.height / th, x1, std::max(yb * b.height / th + 1, (yb + 1) * b.height / th), bottom);
      out += Rgb("38", top);
      out += Rgb("48", bottom);
      out += "\u2580";
    }
    out += "\x1b[0m";
  }
  return out;
}

class Screen {
 public:
  Screen(DialogSession& s, int out) : s_(s), out_(out) {}

  void Draw(long cursor, long top) {
    int cols, rows;
    TerminalSize(out_, &cols, &rows);
    const int list_width = std::clamp(cols / 2 - 2, 16, 48);
    const int list_rows = std::max(1, rows - 5);
    std::string o = "\x1b[0m\x1b[2J";
    o += At(1, 1) + "\x1b[1m" + Fit(s_.Title(), cols) + "\x1b[0m";
    o += At(2, 1) + Fit(u"Carpeta: " + s_.FolderText(), cols);
    const auto& filters = s_.Filters();
    if (s_.FilterIndex() < filters.size()) o += At(3, 1) + Fit(u"Tipo: " + filters[s_.FilterIndex()].label, cols);
    const auto& entries = s_.Entries();
    if (entries.empty()) o += At(4, 1) + Fit(u"(carpeta vacía)", list_width);
    for (long i = top; i < static_cast<long>(entries.size()) && i < top + list_rows; ++i) {
      const auto& e = entries[static_cast<size_t>(i)];
      Text line = (s_.IsMarked(static_cast<size_t>(i)) && s_.MultiSelect() ? u"* " : u"  ") + e.name;
      if (e.folder) line += u'/';
      o += At(4 + static_cast<int>(i - top), 1);
      if (i == cursor) o += "\x1b[7m";
      o += Fit(line, list_width) + "\x1b[0m";
    }
    o += Preview(4, list_width + 3, cols - list_width - 3, list_rows);
    Text help = s_.MultiSelect() ? u"↑↓ mover  Espacio marcar  Intro aceptar  ← subir  → abrir  Tab tipo  Esc cancelar"
                                 : u"↑↓ mover  Intro abrir/aceptar  ← subir  → abrir  Tab tipo  Esc cancelar";
    o += At(rows, 1) + "\x1b[2m" + Fit(help, cols - 1) + "\x1b[0m";
    WriteAll(out_, o);
  }

 private:
  std::string Preview(int row, int col, int cols, int rows) {
    const raster::Bitmap* surface = s_.PreviewSurface();
    return surface ? DrawSurface(*surface, row, col, cols, rows) : std::string();
  }

  DialogSession& s_;
  int out_;
};

}  // namespace

bool TerminalDriver::Usable(int input_fd, int output_fd) { return ::isatty(input_fd) && ::isatty(output_fd); }

void TerminalDriver::Run(DialogSession& session) {
  TerminalScope scope(in_, out_);
  Screen screen(session, out_);
  KeyReader keys(in_);
  long cursor = 0, top = 0;
  auto focus = [&](long index) {
    const long count = static_cast<long>(session.Entries().size());
    if (count == 0) {
      cursor = top = 0;
      return;
    }
    cursor = std::clamp(index, 0L, count - 1);
    session.Focus(static_cast<size_t>(cursor));
  };
  focus(0);
  int drawn_cols = 0, drawn_rows = 0;
  bool dirty = true;
  while (!session.Finished()) {
    int cols, rows;
    TerminalSize(out_, &cols, &rows);
    const long page = std::max(1, rows - 5);
    if (cursor < top) top = cursor;
    if (cursor >= top + page) top = cursor - page + 1;
    if (dirty || cols != drawn_cols || rows != drawn_rows) screen.Draw(cursor, top);
    drawn_cols = cols, drawn_rows = rows;
    dirty = true;
    const bool has_entry = cursor < static_cast<long>(session.Entries().size());
    switch (keys.Next()) {
      case Key::kIdle:
        dirty = false;
        break;
      case Key::kUp:
        focus(cursor - 1);
        break;
      case Key::kDown:
        focus(cursor + 1);
        break;
      case Key::kPageUp:
        focus(cursor - page);
        break;
      case Key::kPageDown:
        focus(cursor + page);
        break;
      case Key::kHome:
        focus(0);
        break;
      case Key::kEnd:
        focus(static_cast<long>(session.Entries().size()) - 1);
        break;
      case Key::kSpace:
        if (has_entry && session.MultiSelect()) session.Toggle(static_cast<size_t>(cursor));
        break;
      case Key::kOpen:
        if (has_entry && session.Entries()[static_cast<size_t>(cursor)].folder &&
            session.OpenFolder(session.Entries()[static_cast<size_t>(cursor)].name)) {
          top = 0;
          focus(0);
        }
        break;
      case Key::kEnter:
        if (!has_entry) break;
        if (session.Entries()[static_cast<size_t>(cursor)].folder && session.MarkedCount() <= 1) {
          if (session.OpenFolder(session.Entries()[static_cast<size_t>(cursor)].name)) {
            top = 0;
            focus(0);
          }
        } else {
          session.Accept();
        }
        break;
      case Key::kParent:
        if (session.OpenFolder(u"..")) {
          top = 0;
          focus(0);
        }
        break;
      case Key::kNextType:
        if (!session.Filters().empty()) {
          session.SetType((session.FilterIndex() + 1) % session.Filters().size());
          top = 0;
          focus(0);
        }
        break;
      case Key::kCancel:
        session.Cancel();
        break;
      case Key::kNone:
        break;
    }
  }
}

}  // namespace qor::platform
