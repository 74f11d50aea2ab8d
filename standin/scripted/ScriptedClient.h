/*
** The scripted client: a stand-in for the SQLBase client library that
** serves the eight functions lobFetch calls from values set by a test, and
** records every call it gets.
**
** Each cursor holds one row with one long value. sqlcom stores the
** statement, sqlexe makes the row fetchable again, sqlfet makes it current,
** sqlgls reports its length, sqllsk sets the read position (1 is the first
** byte), sqlrlo reads from there and sqlelo ends the read. Calls out of that
** order fail with the codes below. Anything can also be told to fail, to read
** short, to claim more than it delivered, or to give any error text.
**
** sqlcnc hands out cursors 1, 2, 3, ... (again from 1 after a reset) and
** keeps the connect string it was given; sqldis forgets the cursor's row and
** reads. A test in another process, such as one that runs a host program,
** steers it through three environment variables, read at each sqlcnc or
** sqldis and ignored when unset or empty:
**   SCRIPTED_VALUE_FILE      the new cursor's row has this file's bytes as
**                            its value (without it the cursor has no row, so
**                            the first sqlfet fails with SCRIPTED_NO_ROW)
**   SCRIPTED_CONNECT_LOG     sqlcnc writes the connect string to this file,
**                            replacing it, exactly and with no zero byte
**   SCRIPTED_DISCONNECT_LOG  sqldis writes the cursor's number (decimal) to
**                            this file, replacing it
** This is a test double: it keeps the connect string, password and all.
**
** The control functions use the C calling convention. All functions are
** safe to call from several threads at once.
*/
#ifndef SCRIPTED_CLIENT_H
#define SCRIPTED_CLIENT_H

#include <stdint.h>

#if defined(_WIN32)
#if defined(SCRIPTED_BUILD)
#define SCRIPTED_API __declspec(dllexport)
#else
#define SCRIPTED_API __declspec(dllimport)
#endif
#else
#define SCRIPTED_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Codes the client returns for calls out of order, and for its files. */
enum {
  SCRIPTED_NOT_COMPILED = 9001, /* sqlexe before sqlcom */
  SCRIPTED_NOT_EXECUTED = 9002, /* sqlfet before sqlexe */
  SCRIPTED_NO_ROW = 9003,       /* sqlfet with no (further) row */
  SCRIPTED_NO_CURRENT = 9004,   /* long-value call with no current row */
  SCRIPTED_BAD_ARGUMENT = 9005, /* item other than 1, null pointer, seek 0 */
  SCRIPTED_NO_FILE = 9006       /* a file named below cannot be read or
                                   written */
};

/* One recorded call. `arg` is sqlcnc's or sqlcom's length, sqlrlo's size,
** sqllsk's position or sqlerr's code; `out` is what sqlgls or sqlrlo
** stored. sqlcnc's call is recorded under the cursor it handed out. */
typedef struct ScriptedCall {
  char function[8];
  uint16_t cursor;
  uint16_t item;
  uint32_t arg;
  uint32_t out;
  int16_t result;
} ScriptedCall;

/* Forgets every value, rule, text, recorded call and connect string. */
SCRIPTED_API void scripted_reset(void);

/* Gives the cursor a row whose long value is `size` bytes of `data`. */
SCRIPTED_API void scripted_set_value(uint16_t cursor, const void *data,
                                     uint32_t size);
/* Takes the cursor's row away: sqlfet then finds none. */
SCRIPTED_API void scripted_clear_value(uint16_t cursor);
/* What sqlgls reports from now on, whatever the value's size. */
SCRIPTED_API void scripted_set_reported_length(uint16_t cursor,
                                               uint32_t length);
/* Each read delivers at most `chunk` bytes (0: as many as asked). With
** `claim` nonzero a read that delivers anything reports `claim` bytes
** instead, while writing only what it delivered. */
SCRIPTED_API void scripted_set_reads(uint16_t cursor, uint32_t chunk,
                                     uint32_t claim);
/* The nth call (from 1) of `function` on `cursor` returns `code` and does
** nothing else. */
SCRIPTED_API void scripted_fail(uint16_t cursor, const char *function,
                                uint32_t nth, int16_t code);
/* sqlerr's text for `code`: `size` bytes (at most 256), copied without a
** zero byte of their own. Without one, the text is "scripted error". */
SCRIPTED_API void scripted_set_error_text(int16_t code, const void *text,
                                          uint32_t size);
/* sqlerr leaves the area for `code` untouched. */
SCRIPTED_API void scripted_set_error_silent(int16_t code);

/* Turns the call record off or on (on after a reset). */
SCRIPTED_API void scripted_set_recording(int on);
/* How many calls were recorded, and the ith of them (from 0); 0 if none. */
SCRIPTED_API uint32_t scripted_call_count(void);
SCRIPTED_API int scripted_call(uint32_t i, ScriptedCall *out);
/* The statement of the ith call if it was sqlcom: its length, with up to
** size - 1 bytes and a zero byte copied to `out`. */
SCRIPTED_API uint32_t scripted_statement(uint32_t i, char *out, uint32_t size);

/* The connect string of the last sqlcnc: its length, with up to size - 1
** bytes and a zero byte copied to `out`; 0 if there was none. */
SCRIPTED_API uint32_t scripted_connect_string(char *out, uint32_t size);

#ifdef __cplusplus
}
#endif

#endif /* SCRIPTED_CLIENT_H */
