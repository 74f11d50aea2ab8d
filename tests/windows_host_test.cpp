// What a Windows host sees of lobFetch.dll when it loads it by file name, as
// hosts of the library always have: the export, the calling convention, the
// one-byte result and the version resource, for 32-bit and 64-bit hosts.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ScriptedClient.h"
#include "lobFetch.h"

namespace {

class Host : public ::testing::Test {
 protected:
  void SetUp() override {
    scripted_reset();
    module = LoadLibraryA("lobFetch.dll");
    ASSERT_NE(module, nullptr) << "LoadLibrary failed: " << GetLastError();
  }
  void TearDown() override {
    if (module) FreeLibrary(module);
  }
  HMODULE module = nullptr;
};

TEST_F(Host, FindsTheFunctionByNameAndByOrdinalOne) {
  FARPROC byName = GetProcAddress(module, "lobFetchColumn");
  FARPROC byOrdinal = GetProcAddress(module, MAKEINTRESOURCEA(1));
  ASSERT_NE(byName, nullptr);
  EXPECT_EQ(byName, byOrdinal);
  // No decorated spellings, and nothing else is exported.
  EXPECT_EQ(GetProcAddress(module, "_lobFetchColumn@32"), nullptr);
  EXPECT_EQ(GetProcAddress(module, "lobFetchColumn@32"), nullptr);
  EXPECT_EQ(GetProcAddress(module, MAKEINTRESOURCEA(2)), nullptr);
}

// What the raw call below left: the whole result register, and on 32-bit
// x86 how far ESP moved across the call.
struct RawResult {
  uint64_t reg;
  int32_t espMoved;
};

#if defined(__i386__)
// Calls fn with eight stack arguments the way a stdcall host does. ESP moves
// by 0 when the callee removed its own arguments.
RawResult CallRaw(FARPROC fn, uint64_t cursor, const char *table, const char *column,
                  const char *where, char *buffer, uint32_t maxLength, int32_t *code,
                  char *text) {
  const uint32_t args[8] = {
      static_cast<uint32_t>(cursor), reinterpret_cast<uint32_t>(table),
      reinterpret_cast<uint32_t>(column), reinterpret_cast<uint32_t>(where),
      reinterpret_cast<uint32_t>(buffer), maxLength, reinterpret_cast<uint32_t>(code),
      reinterpret_cast<uint32_t>(text)};
  uint32_t eax, moved;
  asm volatile(
      "movl %%esp, %%edi\n\t"
      "pushl 28(%[args])\n\t"
      "pushl 24(%[args])\n\t"
      "pushl 20(%[args])\n\t"
      "pushl 16(%[args])\n\t"
      "pushl 12(%[args])\n\t"
      "pushl 8(%[args])\n\t"
      "pushl 4(%[args])\n\t"
      "pushl 0(%[args])\n\t"
      "call *%[fn]\n\t"
      "movl %%edi, %%ecx\n\t"
      "subl %%esp, %%ecx\n\t"
      "movl %%edi, %%esp\n\t"
      : "=a"(eax), "=c"(moved)
      : [args] "S"(args), [fn] "b"(fn)
      : "edi", "edx", "memory", "cc");
  return {eax, static_cast<int32_t>(moved)};
}
#elif defined(__x86_64__)
// x64 has one calling convention: the cursor travels in a 64-bit register,
// whose upper half a host may leave as it was, and the result comes back in
// RAX, of which a host reads AL.
RawResult CallRaw(FARPROC fn, uint64_t cursor, const char *table, const char *column,
                  const char *where, char *buffer, uint32_t maxLength, int32_t *code,
                  char *text) {
  using Wide = uint64_t (*)(uint64_t, const char *, const char *, const char *, char *,
                            uint32_t, int32_t *, char *);
  const Wide wide = reinterpret_cast<Wide>(reinterpret_cast<void *>(fn));
  return {wide(cursor, table, column, where, buffer, maxLength, code, text), 0};
}
#else
#error "no raw call for this processor"
#endif

TEST_F(Host, CallReadsOnlyTheCursorsLowBitsAndTheResultsLowByte) {
  FARPROC fn = GetProcAddress(module, "lobFetchColumn");
  ASSERT_NE(fn, nullptr);
  scripted_set_value(0x0042, "hello", 5);

  char buffer[32];
  memset(buffer, 'x', sizeof buffer);
  int32_t code = -1;
  char text[LOBFETCH_ERROR_TEXT_SIZE] = {};
  // Garbage above the 16-bit cursor, in every bit the register has.
  const RawResult raw = CallRaw(fn, 0xDEADBEEFBEEF0042ull, "docs", "body", "id = 1",
                                buffer, 16u, &code, text);

  EXPECT_EQ(raw.espMoved, 0) << "the callee must remove its 32 bytes of arguments";
  EXPECT_EQ(static_cast<uint8_t>(raw.reg), 1) << "the result is the register's low byte";
  EXPECT_EQ(code, 0);
  EXPECT_STREQ(buffer, "hello");
  ScriptedCall first;
  ASSERT_TRUE(scripted_call(0, &first));
  EXPECT_EQ(first.cursor, 0x0042);
}

TEST_F(Host, FailureReachesTheHostThroughTheImportedClient) {
  auto fn = reinterpret_cast<lobFetchColumnFn>(
      reinterpret_cast<void *>(GetProcAddress(module, "lobFetchColumn")));
  ASSERT_NE(fn, nullptr);
  scripted_set_value(3, "v", 1);
  scripted_fail(3, "sqlfet", 1, -806);
  scripted_set_error_text(-806, "no current row", 14);
  char buffer[8] = {};
  int32_t code = 0;
  char text[LOBFETCH_ERROR_TEXT_SIZE];
  EXPECT_EQ(fn(3, "t", "c", "1", buffer, 7, &code, text), 0);
  EXPECT_EQ(code, -806);
  EXPECT_STREQ(text, "SQL error -806 - no current row");
}

std::string VersionString(const std::vector<char> &info, const char *name, bool *present) {
  const std::string path = std::string("\\StringFileInfo\\040704E4\\") + name;
  char *value = nullptr;
  UINT length = 0;
  *present = VerQueryValueA(info.data(), path.c_str(), reinterpret_cast<void **>(&value), &length);
  return *present && value ? std::string(value) : std::string();
}

TEST_F(Host, VersionResourceNamesTheRelease) {
  char path[MAX_PATH];
  ASSERT_GT(GetModuleFileNameA(module, path, MAX_PATH), 0u);
  DWORD handle = 0;
  const DWORD size = GetFileVersionInfoSizeA(path, &handle);
  ASSERT_GT(size, 0u);
  std::vector<char> info(size);
  ASSERT_TRUE(GetFileVersionInfoA(path, 0, size, info.data()));

  // The header's LOBFETCH_VERSION, in the fixed part's numbers.
  unsigned v[4] = {};
  ASSERT_EQ(std::sscanf(LOBFETCH_VERSION, "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]), 4)
      << LOBFETCH_VERSION;
  const DWORD versionMS = v[0] << 16 | v[1], versionLS = v[2] << 16 | v[3];

  VS_FIXEDFILEINFO *fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\", reinterpret_cast<void **>(&fixed), &length));
  EXPECT_EQ(fixed->dwFileVersionMS, versionMS);
  EXPECT_EQ(fixed->dwFileVersionLS, versionLS);
  EXPECT_EQ(fixed->dwProductVersionMS, versionMS);
  EXPECT_EQ(fixed->dwProductVersionLS, versionLS);
  EXPECT_EQ(fixed->dwFileFlags & fixed->dwFileFlagsMask, 0u);
  // The processor table's FILEOS, which for x64 is what Windows' own 64-bit
  // modules carry.
  EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(LOBFETCH_FILEOS));
  EXPECT_EQ(fixed->dwFileType, static_cast<DWORD>(VFT_DLL));

  WORD *translation = nullptr;
  ASSERT_TRUE(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation",
                             reinterpret_cast<void **>(&translation), &length));
  ASSERT_GE(length, 4u);
  EXPECT_EQ(translation[0], 0x0407);
  EXPECT_EQ(translation[1], 1252);

  struct Entry {
    const char *name, *value;
  } entries[] = {
      // ProductVersion is the module's identity, whatever the release.
      {"FileVersion", LOBFETCH_VERSION}, {"ProductVersion", "1.0.0.0"},
      {"FileDescription", "lobFetch"}, {"CompanyName", "lobFetch"},
      {"InternalName", ""}, {"LegalCopyright", ""}, {"LegalTrademarks", ""},
      {"OriginalFilename", ""}, {"ProductName", ""}, {"Comments", ""},
  };
  for (const Entry &e : entries) {
    bool present = false;
    EXPECT_EQ(VersionString(info, e.name, &present), e.value) << e.name;
    EXPECT_TRUE(present) << e.name;
  }
}

}  // namespace
