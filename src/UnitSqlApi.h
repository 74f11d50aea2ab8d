// The SQLBase client functions lobFetch calls, imported by name from
// sqlwntm.dll (libsqlwntm.so natively), those a host calls itself (connect,
// disconnect, the bind of a statement's variables, and describe and bind for
// a key), and the text of a client return code.
#ifndef LOBFETCH_UNITSQLAPI_H
#define LOBFETCH_UNITSQLAPI_H

#include <stdint.h>

// The client's functions are stdcall on 32-bit Windows; x64 and the native
// build have a single calling convention.
#if defined(_WIN32) && !defined(_WIN64)
#define SQLAPI_CALL __stdcall
#else
#define SQLAPI_CALL
#endif

// Stand-ins that implement these functions define SQLAPI_EXPORT to export
// them; lobFetch only imports them.
#ifndef SQLAPI_EXPORT
#define SQLAPI_EXPORT
#endif

typedef uint16_t SqlCursor;  // a host's open cursor, passed through unchanged
typedef int16_t SqlReturn;   // 0 is success, anything else a failure

#ifdef __cplusplus
extern "C" {
#endif

// Compiles a zero-terminated statement on the cursor; length 0 means "up to
// the zero byte".
SQLAPI_EXPORT SqlReturn SQLAPI_CALL sqlcom(SqlCursor cur, const char *statement,
                                           uint16_t length);
// Executes the compiled statement; the next fetch starts at the first row.
SQLAPI_EXPORT SqlReturn SQLAPI_CALL sqlexe(SqlCursor cur);
// Makes the next row current; 0 means there was one.
SQLAPI_EXPORT SqlReturn SQLAPI_CALL sqlfet(SqlCursor cur);
// Stores the byte length of select-list item `item`'s long value.
SQLAPI_EXPORT SqlReturn SQLAPI_CALL sqlgls(SqlCursor cur, uint16_t item,
                                           uint32_t *length);
// Reads at most `size` bytes of the long value from the read position into
// `area`, stores how many in *delivered (0 at the end) and moves on by that.
SQLAPI_EXPORT SqlReturn SQLAPI_CALL sqlrlo(SqlCursor cur, uint16_t item,
                                           char *area, uint16_t size,
                                           uint16_t *delivered);
// Ends the long-value read.
SQLAPI_EXPORT SqlReturn SQLAPI_CALL sqlelo(SqlCursor cur);
// Sets the read position of the long value; position 1 is its first byte.
SQLAPI_EXPORT SqlReturn SQLAPI_CALL sqllsk(SqlCursor cur, uint16_t item,
                                           uint32_t position);
// Writes the message text for `code` into a 256-byte area, zero-terminated
// when shorter than the area.
SQLAPI_EXPORT SqlReturn SQLAPI_CALL sqlerr(SqlReturn code, char *area);

// The client's connect and disconnect, which hosts call to get and end the
// cursor they pass to lobFetchColumn; lobFetch itself never calls them, so
// they are not among its imports.

// Connects with the zero-terminated connect string `connect` (length 0
// means "up to the zero byte"), usually "DATABASE/USER/PASSWORD", and stores
// the new cursor in *cursor.
SQLAPI_EXPORT SqlReturn SQLAPI_CALL sqlcnc(SqlCursor *cursor,
                                           const char *connect,
                                           uint16_t length);
// Ends the cursor and its connection.
SQLAPI_EXPORT SqlReturn SQLAPI_CALL sqldis(SqlCursor cur);
// Binds the compiled statement's bind variable :number (from 1) to `length`
// bytes at `data` of program type `programType`: SQLPSTR, a text, for which
// length 0 means "up to the zero byte" and `scale` is unused. The caller
// keeps `data` valid until the next sqlexe returns. The bind holds for every
// later execute, until the next sqlcom of another statement. Not among
// lobFetch's imports either.
SQLAPI_EXPORT SqlReturn SQLAPI_CALL sqlbnn(SqlCursor cur, uint8_t number,
                                           const char *data, uint16_t length,
                                           uint8_t scale, uint8_t programType);

// What a host needs to read a column that is not long, such as a key; also
// not among lobFetch's imports. Every cell is one byte wide.

// The database types sqldes gives.
enum {
  SqlTypeCharacter = 1,
  SqlTypeNumeric = 2,
  SqlTypeDateTime = 3,
  SqlTypeLong = 4,
  SqlTypeDate = 5,
  SqlTypeTime = 6
};
// Describes select-list item `column` (from 1) of the compiled statement:
// its type, width, heading and heading length, precision and scale. Any
// pointer may be null for what is not needed.
SQLAPI_EXPORT SqlReturn SQLAPI_CALL sqldes(SqlCursor cur, uint8_t column,
                                           uint8_t *type, uint8_t *length,
                                           char *heading, uint8_t *headingLength,
                                           uint8_t *precision, uint8_t *scale);

// The program type that sqlssb fills a buffer with and sqlbnn binds: a
// zero-terminated text.
enum { SQLPSTR = 2 };
// Binds select-list item `column` to `buffer` of `size` bytes, filled at
// each sqlfet as `programType`; *length then receives the bytes placed and
// *status the item's fetch status (0, SqlStatusCut or SqlStatusNull).
SQLAPI_EXPORT SqlReturn SQLAPI_CALL sqlssb(SqlCursor cur, uint8_t column,
                                           uint8_t programType, char *buffer,
                                           uint8_t size, uint8_t scale,
                                           uint8_t *length, uint8_t *status);
// A bound item's fetch statuses, and sqlfet's code past the last row.
enum {
  SqlStatusCut = 1,   // the value was cut to the buffer
  SqlStatusNull = 7,  // the value is NULL
  SqlEndOfRows = 1
};

#ifdef __cplusplus
}

// Size of the area sqlerr writes its text into.
constexpr uint32_t SqlErrorAreaSize = 256;

// Room for the longest message and its zero byte: "SQL error -32768 - " and
// a client text that fills the whole area.
constexpr uint32_t SqlMessageSize = 10 + 6 + 3 + SqlErrorAreaSize + 1;

// Writes "SQL error <code> - <client text>" and its zero byte into `message`,
// the client text taken from sqlerr. Needs no memory of its own, so a report
// can always be made. Returns the message's length.
uint32_t SqlErrorText(SqlReturn code, char (&message)[SqlMessageSize]);

// The message's one form, from a code and the area sqlerr filled: its bytes
// up to the first zero byte, or all of them. Inline, so that a host that
// loads the client at run time words a failure as the library does.
inline uint32_t SqlErrorMessage(SqlReturn code, const char (&area)[SqlErrorAreaSize],
                                char (&message)[SqlMessageSize]) {
  constexpr char Prefix[] = "SQL error ", Separator[] = " - ";
  char *at = message;
  for (const char *p = Prefix; *p; ++p) *at++ = *p;
  // The code in decimal: a minus sign, no padding; 32768 at the widest.
  uint32_t magnitude = code < 0 ? 0u - static_cast<uint32_t>(code)
                                : static_cast<uint32_t>(code);
  char digits[5];
  int count = 0;
  do {
    digits[count++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude != 0);
  if (code < 0) *at++ = '-';
  while (count > 0) *at++ = digits[--count];
  for (const char *p = Separator; *p; ++p) *at++ = *p;
  for (uint32_t i = 0; i < SqlErrorAreaSize && area[i]; ++i) *at++ = area[i];
  *at = '\0';
  return static_cast<uint32_t>(at - message);
}
#endif

#endif  // LOBFETCH_UNITSQLAPI_H
