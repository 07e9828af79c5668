// The floor of terminal_latency: the least a program pays on this machine to
// show the screens our programs show. It sends, key for key, the very bytes
// our terminal writer sends for them, worked out beforehand by the
// benchmark, and does nothing else: no library beyond the C library, no
// terminal database, no screen model, one blocking read() per key and one
// write() per frame. What any program pays to start, to wait for a key and
// to have its bytes carried to the terminal, it pays too; the difference
// between our programs and it is their own work.
//
//   floor_peer FRAMES
//
// Every key is one byte, as in the benchmark's scripts.
//
// The file: the 8 bytes "ZEVFLOR1", then frames, each a 12-byte head (key
// count, repeats, byte count; little-endian) and the bytes. A frame with
// repeats n is followed by n keys that change nothing on the screen.
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

namespace {

unsigned le32(const unsigned char* p) {
  return static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1]) << 8 |
         static_cast<unsigned>(p[2]) << 16 | static_cast<unsigned>(p[3]) << 24;
}

bool writeAll(const unsigned char* p, size_t n) {
  while (n > 0) {
    const ssize_t done = ::write(1, p, n);
    if (done < 0) return false;
    p += done;
    n -= static_cast<size_t>(done);
  }
  return true;
}

// One key, one byte: a read takes whatever is waiting, so that typed keys
// cost one read each and a paste a read per block.
struct Keys {
  unsigned char buffer[4096];
  ssize_t next = 0, end = 0;

  bool take() {
    if (next == end) {
      end = ::read(0, buffer, sizeof buffer);
      next = 0;
      if (end <= 0) return false;
    }
    ++next;
    return true;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    ::fputs("usage: floor_peer FRAMES\n", stderr);
    return 2;
  }
  const int fd = ::open(argv[1], O_RDONLY);
  struct stat st {};
  if (fd < 0 || ::fstat(fd, &st) != 0 || st.st_size < 8) {
    ::fprintf(stderr, "floor_peer: cannot read %s\n", argv[1]);
    return 2;
  }
  const auto size = static_cast<size_t>(st.st_size);
  auto* data = static_cast<unsigned char*>(::malloc(size));
  if (data == nullptr || ::read(fd, data, size) != static_cast<ssize_t>(size) ||
      ::memcmp(data, "ZEVFLOR1", 8) != 0) {
    ::fprintf(stderr, "floor_peer: %s is no frame file\n", argv[1]);
    return 2;
  }
  ::close(fd);

  // Raw keys; output as our programs leave it (a line feed goes as CR LF).
  termios saved{}, raw{};
  ::tcgetattr(0, &saved);
  raw = saved;
  raw.c_iflag &= ~static_cast<tcflag_t>(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
  raw.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHONL | ICANON | ISIG | IEXTEN);
  raw.c_cflag = (raw.c_cflag & ~static_cast<tcflag_t>(CSIZE | PARENB)) | CS8;
  raw.c_cc[VMIN] = 1;
  raw.c_cc[VTIME] = 0;
  ::tcsetattr(0, TCSAFLUSH, &raw);

  int status = 0;
  unsigned keys = 0;
  Keys input;
  for (size_t at = 8; at + 12 <= size && status == 0;) {
    const unsigned key = le32(data + at), repeats = le32(data + at + 4), bytes = le32(data + at + 8);
    at += 12;
    if (bytes > size - at) {
      status = 2;
      break;
    }
    for (; keys < key; ++keys)
      if (!input.take()) status = 1;
    if (status != 0 || !writeAll(data + at, bytes)) break;
    at += bytes;
    for (unsigned r = 0; r < repeats && status == 0; ++r, ++keys)
      if (!input.take()) status = 1;
  }
  static const unsigned char release[] = "\x1b[0m";
  writeAll(release, sizeof release - 1);
  ::tcsetattr(0, TCSADRAIN, &saved);
  ::free(data);
  return status;
}
