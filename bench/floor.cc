// floor FILE: the floor of the dump benchmark, a tuned walk of a worksheet
// that writes one line per record to standard output: mmap, std::to_chars,
// one 1 MiB buffer, write(). It writes nearly the same lines as the dump
// (small differences in spacing), so it shows what the machine itself costs.
#include <charconv>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>
static char ob[1 << 20]; static size_t ol;
static void fl() { size_t o = 0; while (o < ol) { ssize_t w = write(1, ob + o, ol - o); if (w <= 0) _exit(1); o += w; } ol = 0; }
static inline void lit(const char* s, size_t n) { memcpy(ob + ol, s, n); ol += n; }
static inline void pad(size_t start, size_t w) { while (ol - start < w) ob[ol++] = ' '; }
static inline void num(long v) { ol = std::to_chars(ob + ol, ob + ol + 24, v).ptr - ob; }
static inline int16_t s16(const unsigned char* p) { return (int16_t)(p[0] | (p[1] << 8)); }
int main(int, char** argv) {
  int fd = open(argv[1], O_RDONLY); struct stat st; fstat(fd, &st);
  auto* d = (const unsigned char*)mmap(nullptr, st.st_size, PROT_READ, MAP_PRIVATE, fd, 0);
  size_t size = st.st_size, p = 0; long count = 0;
  while (p + 4 <= size) {
    if (sizeof ob - ol < 1024) fl();
    int op = s16(d + p), len = (uint16_t)s16(d + p + 2); const unsigned char* b = d + p + 4;
    if (p + 4 + len > size) break;
    size_t s = ol;
    switch (op) {
      case 13: case 14: case 15: case 16: case 12: {
        lit(op == 13 ? "Integer: " : op == 14 ? "Number:  " : op == 15 ? "Label:   " : op == 16 ? "Formula: " : "Blank:   ", 9);
        num(b[0]); pad(s, 14); lit("Row = ", 6); num(s16(b + 3)); pad(s, 28); lit("Col = ", 6); num(s16(b + 1)); pad(s, 42);
        if (op == 13) { long v = s16(b + 5); ob[ol++] = v < 0 ? '-' : ' '; num(v < 0 ? -v : v); }
        else if (op == 14 || op == 16) { double v; memcpy(&v, b + 5, 8); ob[ol++] = ' '; ol = std::to_chars(ob + ol, ob + ol + 32, v, std::chars_format::general, 16).ptr - ob; }
        else if (op == 15) { const char* t = (const char*)b + 5; size_t n = strnlen(t, len - 5); lit(t, n); }
        break; }
      case 1: lit("Opcode:  1", 10); break;
      default: lit("Opcode:  ", 9); num(op); break;
    }
    lit("\r\n", 2); count++; p += 4 + len; if (op == 1) break;
  }
  lit("Number of Records Processed = ", 30); num(count); lit("\r\n", 2); fl();
}
