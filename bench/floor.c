/* The floor of the dump benchmark: the least a program can do for the same
 * listing. It reads the whole worksheet at once and printf's one line per
 * record, with the same kinds of fields as tabscan's lines, to standard
 * output. Usage: floor FILE */
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

/* Reads a little-endian 16-bit value and sign-extends it through int16_t: bytes 34 12 give 4660,
   and bytes FF FF give -1. Callers that need the unsigned form, such as the record length, cast
   the result back to uint16_t. */
static int Get16(const unsigned char* p) { return (int16_t)(uint16_t)(p[0] | (p[1] << 8)); }

/* Builds the 64-bit pattern from eight little-endian bytes, starting with p[7] as the most
   significant byte, so the pattern does not depend on the host's byte order. memcpy then
   reinterprets it as a double without breaking aliasing rules. */
static double GetReal(const unsigned char* p) {
  uint64_t bits = 0;
  double value;
  for (int i = 7; i >= 0; --i) bits = (bits << 8) | p[i];
  memcpy(&value, &bits, sizeof value);
  return value;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    fprintf(stderr, "usage: floor FILE\n");
    return 2;
  }
  FILE* in = fopen(argv[1], "rb");
  if (in == NULL) {
    perror(argv[1]);
    return 1;
  }
  fseek(in, 0, SEEK_END);
  long size = ftell(in);
  fseek(in, 0, SEEK_SET);
  /* Allocates one byte more than the file, so an empty file still asks malloc for a nonzero size. */
  unsigned char* file = malloc((size_t)size + 1);
  if (file == NULL || fread(file, 1, (size_t)size, in) != (size_t)size) {
    fprintf(stderr, "floor: cannot read %s\n", argv[1]);
    return 1;
  }
  fclose(in);

  const unsigned char* p = file;
  const unsigned char* end = file + size;
  long count = 0;
  /* Each record is a 4-byte header (opcode, then unsigned length) followed by length body bytes.
     The walk ends quietly when fewer than 4 bytes remain, or when a body would run past the end of
     the file. */
  while (end - p >= 4) {
    int opcode = Get16(p);
    int length = (uint16_t)Get16(p + 2);
    const unsigned char* body = p + 4;
    if (end - body < length) break;
    /* Reads the cell header (format byte, column at offset 1, row at offset 3) for every record,
       but only the cell opcodes print it. */
    int format = body[0], column = Get16(body + 1), row = Get16(body + 3);
    switch (opcode) {
      case 0:
        printf("BOF:  Lotus version %d\r\n", Get16(body));
        break;
      case 12:
        printf("Blank:   %-4d Row = %-7d Col = %d\r\n", format, row, column);
        break;
      case 13:
        printf("Integer: %-4d Row = %-7d Col = %-7d %d\r\n", format, row, column, Get16(body + 5));
        break;
      case 14:
        printf("Number:  %-4d Row = %-7d Col = %-7d %.16G\r\n", format, row, column,
               GetReal(body + 5));
        break;
      case 15:
        /* Prints length - 6 label bytes: the 5-byte cell header and one trailing byte are left
           out. A body of 10 bytes prints 4 characters, and %.*s also stops at the first NUL. */
        printf("Label:   %-4d Row = %-7d Col = %-7d %.*s\r\n", format, row, column, length - 6,
               (const char*)body + 5);
        break;
      case 16:
        printf("Formula: %-4d Row = %-7d Col = %-7d %.16G\r\n", format, row, column,
               GetReal(body + 5));
        break;
      default:
        printf("Opcode:  %d\r\n", opcode);
        break;
    }
    /* Counts the closing record too; opcode 1 prints through the default case before the loop
       stops, and any bytes after it are ignored. */
    ++count;
    p = body + length;
    if (opcode == 1) break;
  }
  printf("Number of Records Processed = %ld\r\n", count);
  free(file);
  return 0;
}
