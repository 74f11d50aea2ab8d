/*
** A host of lobFetch.dll that has nothing but the DLL's import library and
** kernel32: no C runtime, an entry point of its own. It is built once with
** clang-cl and lld-link, the way MSVC builds hosts, and once with MinGW's gcc
** and ld, so each toolchain's callers show that they find lobFetchColumn
** through lobFetch.lib and get its results back intact.
**
** The scripted client that lobFetch.dll loads as sqlwntm.dll stands in for
** the database. This program links against lobFetch.lib alone, so it looks
** the client's control functions up at run time.
**
** Without a C runtime there is no memset, memcpy or strlen: buffers are
** filled and compared by plain loops, compiled freestanding so that they stay
** loops, and the large ones are static so that no stack probe is needed.
*/
#include <stdint.h>

#include "lobFetch.h"

/* The kernel32 functions used here. There is no SDK header to take them
** from; on 32-bit Windows they are stdcall, and ignored on 64-bit. */
#define WINAPI __stdcall
#define STD_OUTPUT_HANDLE ((uint32_t)-11)

typedef void (*Proc)(void);

__declspec(dllimport) void *WINAPI LoadLibraryA(const char *name);
__declspec(dllimport) Proc WINAPI GetProcAddress(void *module, const char *name);
__declspec(dllimport) void *WINAPI GetStdHandle(uint32_t which);
__declspec(dllimport) int WINAPI WriteFile(void *file, const void *data,
                                           uint32_t size, uint32_t *written,
                                           void *overlapped);
__declspec(dllimport) __declspec(noreturn) void WINAPI ExitProcess(uint32_t code);

/* The scripted client's control functions, which are cdecl. */
static struct {
  void(__cdecl *reset)(void);
  void(__cdecl *setValue)(uint16_t cursor, const void *data, uint32_t size);
  void(__cdecl *fail)(uint16_t cursor, const char *function, uint32_t nth,
                      int16_t code);
  void(__cdecl *setErrorText)(int16_t code, const void *text, uint32_t size);
} client;

static void *out;

static void put(const char *s) {
  uint32_t n = 0, written;
  while (s[n]) n++;
  WriteFile(out, s, n, &written, 0);
}

static void putNumber(uint32_t v) {
  char digits[11];
  int i = sizeof digits;
  digits[--i] = 0;
  do {
    digits[--i] = (char)('0' + v % 10);
    v /= 10;
  } while (v);
  put(digits + i);
}

/* A fault found by a check: what is wrong, and at which byte if that
** matters (-1 otherwise). */
static const char *problem;
static int32_t problemAt;

static int wrong(const char *what, int32_t at) {
  problem = what;
  problemAt = at;
  return 0;
}

static void fill(char *p, char byte, uint32_t n) {
  uint32_t i;
  for (i = 0; i < n; i++) p[i] = byte;
}

/* Bytes that no value below contains, so an unwritten byte shows. */
#define UNTOUCHED ((char)0xFF)

enum {
  LONG_SIZE = 70000, /* two whole 32767-byte segments and part of a third */
  GUARD_SIZE = 64,
  TEXT_SIZE = LOBFETCH_ERROR_TEXT_SIZE
};

static char value[LONG_SIZE];
static char buffer[LONG_SIZE + 1 + GUARD_SIZE];
static char text[TEXT_SIZE];

/* The whole value arrives, with its zero byte, and nothing else is touched. */
static int longValueComesBackWhole(void) {
  int32_t code = 12345;
  uint32_t i;
  uint8_t result;

  for (i = 0; i < LONG_SIZE; i++) value[i] = (char)(1 + i % 251);
  fill(buffer, UNTOUCHED, sizeof buffer);
  fill(text, UNTOUCHED, sizeof text);
  client.reset();
  client.setValue(7, value, LONG_SIZE);

  result = lobFetchColumn(7, "documents", "body", "id = 1", buffer, LONG_SIZE,
                          &code, text);
  if (result != 1) return wrong("result is", result);
  if (code != 0) return wrong("ErrorCode is not 0", -1);
  for (i = 0; i < LONG_SIZE; i++)
    if (buffer[i] != value[i]) return wrong("value differs from byte", (int32_t)i);
  if (buffer[LONG_SIZE] != 0) return wrong("no zero byte after the value", -1);
  for (i = LONG_SIZE + 1; i < sizeof buffer; i++)
    if (buffer[i] != UNTOUCHED) return wrong("Buffer written past MaxLength + 1 at byte", (int32_t)i);
  for (i = 0; i < TEXT_SIZE; i++)
    if (text[i] != UNTOUCHED) return wrong("ErrorText written at byte", (int32_t)i);
  return 1;
}

/* A failing client call ends the fetch with the client's code and text. */
static int failureGivesCodeAndText(void) {
  static const char expected[] = "SQL error -806 - no current row";
  char shortBuffer[8];
  int32_t code = 0;
  uint32_t i;
  uint8_t result;

  fill(shortBuffer, UNTOUCHED, sizeof shortBuffer);
  fill(text, UNTOUCHED, sizeof text);
  client.reset();
  client.setValue(3, "v", 1);
  client.fail(3, "sqlfet", 1, -806);
  client.setErrorText(-806, "no current row", 14);

  result = lobFetchColumn(3, "t", "c", "1", shortBuffer, 7, &code, text);
  if (result != 0) return wrong("result is", result);
  if (code != -806) return wrong("ErrorCode is not -806", -1);
  for (i = 0; i < sizeof expected; i++)
    if (text[i] != expected[i]) return wrong("ErrorText differs from byte", (int32_t)i);
  return 1;
}

static const struct {
  const char *name;
  int (*run)(void);
} checks[] = {
    {"a 70000-byte value comes back whole", longValueComesBackWhole},
    {"a failing sqlfet gives -806 and its text", failureGivesCodeAndText},
};

static Proc find(void *module, const char *name) {
  Proc p = GetProcAddress(module, name);
  if (!p) {
    put("sqlwntm.dll has no ");
    put(name);
    put("\n");
    ExitProcess(2);
  }
  return p;
}

void hostMain(void) {
  uint32_t passed = 0, failed = 0, i;
  void *scripted;

  out = GetStdHandle(STD_OUTPUT_HANDLE);
  scripted = LoadLibraryA("sqlwntm.dll");
  if (!scripted) {
    put("cannot load sqlwntm.dll\n");
    ExitProcess(2);
  }
  client.reset = (void(__cdecl *)(void))find(scripted, "scripted_reset");
  client.setValue = (void(__cdecl *)(uint16_t, const void *, uint32_t))find(
      scripted, "scripted_set_value");
  client.fail = (void(__cdecl *)(uint16_t, const char *, uint32_t, int16_t))find(
      scripted, "scripted_fail");
  client.setErrorText = (void(__cdecl *)(int16_t, const void *, uint32_t))find(
      scripted, "scripted_set_error_text");

  for (i = 0; i < sizeof checks / sizeof checks[0]; i++) {
    if (checks[i].run()) {
      put("ok    ");
      passed++;
    } else {
      put("FAIL  ");
      failed++;
    }
    put(checks[i].name);
    if (problem) {
      put(": ");
      put(problem);
      if (problemAt >= 0) {
        put(" ");
        putNumber((uint32_t)problemAt);
      }
      problem = 0;
    }
    put("\n");
  }
  putNumber(passed);
  put(" passed, ");
  putNumber(failed);
  put(" failed\n");
  ExitProcess(failed ? 1 : 0);
}
