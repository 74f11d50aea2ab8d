/*
** The scripted client: a stand-in for the SQLBase client library that
** serves the eight functions lobFetch calls, the connect, disconnect and
** bind of a statement's variables that hosts call and the describe and bind
** calls that read a key, from values set by a test, and records every call
** it gets.
**
** sqlcom compiles a statement, sqlexe makes its rows fetchable from the
** first, sqlfet makes the next one current, sqlgls reports the current
** row's long value's length, sqllsk sets the read position (1 is the first
** byte, or 0 once the seek origin is set to 0), sqlrlo reads from there and
** sqlelo ends the read. Calls out of that order fail with the codes below.
** Anything can also be told to fail, to read short, to claim more than it
** delivered, or to give any error text.
**
** Each cursor can have a row of its own, a long value set by a test; the
** client can also have rows (read from a rows file or added since the
** reset), shared by every cursor and kept through sqldis. A row of those
** has a key, a text of any bytes but the zero byte or NULL, and a long
** value of any bytes. sqlcom sorts each statement into one of five kinds,
** which hold until the next sqlcom on the cursor:
**   own row      any statement compiled while the client has no rows: its
**                one row is the cursor's own, fetchable again after each
**                sqlexe. A sqlfet without that row, or after it, fails
**                with SCRIPTED_NO_ROW.
**   duplicates   with rows, one that holds "group by" and ends "having
**   query        count(*) > 1": the keywords in any case, a blank before
**                "group", between "group" and "by", after "by", before
**                "having" and between "having" and "count", and blanks or
**                none around "(", "*", ")", ">", "1" and at the end. Its
**                condition is not evaluated: its rows are, of each set of
**                two or more rows whose keys are equal under the key
**                comparison (below), the set's first row, in the order of
**                the rows, taken at each sqlexe; NULL keys are in no set.
**                Past the last sqlfet returns 1. A row's key is served as
**                a keys query serves it.
**   value query  with rows, one that ends "... where X = LITERAL" or
**                "... where X = :1": "where" with blanks on both sides,
**                anything as X, "=" not part of "<=", ">=" or "!=", and
**                LITERAL quoted ('...', each ' in it doubled) or bare
**                (letters, digits, '.', '+' and '-': a number as it
**                stands). Its rows are every row whose key equals the
**                literal's text under the key comparison, in order, taken
**                at sqlcom; or, for :1, the text sqlbnn bound to it, taken
**                at each sqlexe. Each sqlfet makes the next one current;
**                past the last (with none, or :1 not bound, at once) sqlfet
**                returns 1 (SqlEndOfRows). The fetch that comes to the row
**                of a failing key, and every one after it until the next
**                sqlexe, fails with SCRIPTED_ROW_FAILED. This holds also
**                for "... where (CONDITION) and X = :1".
**   range query  with rows, one that ends "... X >= :1 and X <= :2": the
**                same X twice, a blank before each, "and" in any case with
**                blanks on both sides, and blanks or none around ">=" and
**                "<=" and at the end. Its condition is not evaluated: its
**                rows are every row whose key K, not NULL, has :1 <= K <=
**                :2 under the key comparison, in key order, :1 and :2 the
**                texts sqlbnn bound to them, taken at each sqlexe (either
**                one not bound: no rows). It has two items: item 1 the key,
**                which each fetched row fills the buffer sqlssb bound with
**                and the long-value calls read as a keys query's, and item
**                2 the value, read as a value query's; and an item 3,
**                whether the value is NULL, which sqldes describes as a
**                number (2) and sqlssb binds as item 1 is bound, each
**                fetched row filling it with "0": the rows hold no NULL
**                value. Fetches and failing keys go as in a value query. A read or seek of the other
**                item than the one before starts from that one's first byte.
**   keys query   with rows, any other statement, its condition not
**                evaluated: its rows are all the rows in order, and past
**                the last sqlfet returns 1; with "order by X" at its end
**                (the keywords in any case, a blank before "order", between
**                "order" and "by" and after "by", X one or more bytes with
**                no blank, blanks or none at the end) they are all the rows
**                in key order, taken at each sqlexe. Each fetched row fills
**                the buffer sqlssb bound with the key, and the long-value
**                calls read the key as item 1's value.
** The key comparison holds two keys equal byte for byte
** (SCRIPTED_COMPARE_BYTES, unless set), with the case of ASCII letters
** ignored as SQL's "collate nocase" ignores it (SCRIPTED_COMPARE_NOCASE), or
** with trailing spaces ignored as CHAR columns compare
** (SCRIPTED_COMPARE_RTRIM). It orders keys by their bytes as unsigned
** numbers, a key that begins another first, ASCII capitals taken as small
** letters under SCRIPTED_COMPARE_NOCASE and trailing spaces left out under
** SCRIPTED_COMPARE_RTRIM. Key order is that order, keys held equal in the
** rows' order and NULL keys first, as SQLite sorts.
** A blank is a space, tab, newline or carriage return.
** sqldes describes item 1, and a range query's item 2: a keys, duplicates
** or range query's item 1 as the key type (1, character, unless set), any
** other item as long (4). Length, precision and scale are 0; the heading
** and its length are left alone. Any other item is SCRIPTED_BAD_ARGUMENT,
** to sqldes and the long-value calls alike.
** sqlssb binds item 1 as SQLPSTR, the only program type, to `buffer` of
** `size` bytes (1 to 255): a fetched key fills it with at most size - 1
** bytes and a zero byte, *length receives the bytes placed and *status 0,
** 1 (SqlStatusCut) when the key was longer, or 7 (SqlStatusNull) for a NULL
** key, the buffer then holding an empty text; length and status may be
** null. sqlbnn binds variable :number of the compiled statement to a copy
** of its text: SQLPSTR, the only program type, of `length` bytes, or fewer
** when a zero byte comes first (0: up to the zero byte), the scale unused.
** Any number but 0 is taken, binding it again replaces its text, and only
** :1 of a value query and :1 and :2 of a range query are looked at. Every
** sqlcom, even of the same text, forgets both kinds of bind. A cursor
** refers to the rows it selected, not to copies of their values, and keeps
** them when the rows are replaced.
**
** The rows can change under a running export: a staged set of rows
** (scripted_stage_rows, or SCRIPTED_LATER_ROWS_FILE below) replaces them at
** the Nth sqlexe of a range query since the reset, counted over all cursors
** (a sqlexe told to fail or out of memory does not count), or at the next
** one if N have passed by the time it is staged. That sqlexe selects from
** the new rows; a cursor keeps the rows it selected before.
**
** Latency: a call that would cross a network makes a round trip, counted
** since the reset (scripted_trip_count) and waited for first when a round
** trip time is set, with the lock not held, so that other threads go on.
** sqlcnc, sqldis, sqlcom, sqlexe, sqlrlo and sqllsk each make one (sqlcnc
** after its work, as it reads the time); sqlgls, sqlelo, sqldes, sqlssb,
** sqlbnn and sqlerr make none; sqlfet makes one for the first sqlfet after a
** sqlexe on the cursor and every Kth after that, K the rows a fetch brings
** (1 unless set). Every call counts, whatever it returns. The time and K
** are set by scripted_set_latency or LOBFETCH_STANDIN_RTT_US and
** LOBFETCH_STANDIN_FETCH_ROWS (below), which the SQLite stand-in reads too
** (docs/clients.md describes both).
**
** sqlcnc hands out cursors 1, 2, 3, ... (again from 1 after a reset) and
** keeps the connect string it was given; sqldis forgets the cursor's row and
** reads. A test in another process, such as one that runs a host program,
** steers it through environment variables, read at each sqlcnc or sqldis and
** ignored when unset or empty:
**   SCRIPTED_VALUE_FILE      the new cursor's row has this file's bytes as
**                            its value (without it the cursor has no row, so
**                            the first sqlfet fails with SCRIPTED_NO_ROW)
**   SCRIPTED_ROWS_FILE       the rows are this file's, in its order, in
**                            place of any before; an empty file is no rows.
**                            The file the rows came from, unchanged (its
**                            size and time), is not read again, even once
**                            staged rows replaced them
**   SCRIPTED_KEY_TYPE        the key type sqldes gives from now on, in
**                            decimal, 0 to 255: 1 character, 2 numeric, 4
**                            long, ...
**   SCRIPTED_SEEK_ORIGIN     sqllsk's position of the first byte from now
**                            on, "1" or "0" (see scripted_set_seek_origin)
**   SCRIPTED_KEY_COMPARE     the key comparison from now on: "bytes",
**                            "nocase" or "rtrim"
**   SCRIPTED_REPORTED_LENGTH what sqlgls reports on the new cursor, in
**                            decimal, 0 to 4294967295, whatever the value's
**                            size (see scripted_set_reported_length)
**   SCRIPTED_READ_DELAY_MS   what each sqlrlo sleeps first from now on, in
**                            milliseconds, in decimal, 0 to
**                            SCRIPTED_MAX_READ_DELAY
**   SCRIPTED_LATER_ROWS_FILE a rows file staged to replace the rows at the
**   SCRIPTED_LATER_AT        range query sqlexe numbered SCRIPTED_LATER_AT
**                            (decimal, 1 to 999999999), in place of any set
**                            staged before; both or neither. The same file,
**                            unchanged, and number are not staged again,
**                            neither before nor after they replaced the rows
**   LOBFETCH_STANDIN_RTT_US  each round trip's time from now on, in
**                            microseconds, in decimal, 0 to
**                            SCRIPTED_MAX_ROUND_TRIP
**   LOBFETCH_STANDIN_FETCH_ROWS  the rows one fetch brings from now on, in
**                            decimal, 1 to SCRIPTED_MAX_FETCH_ROWS
**   SCRIPTED_CONNECT_LOG     sqlcnc writes the connect string to this file,
**                            replacing it, exactly and with no zero byte
**   SCRIPTED_DISCONNECT_LOG  sqldis writes the cursor's number (decimal) to
**                            this file, replacing it
** A rows file or other setting above that is malformed fails sqlcnc with
** SCRIPTED_BAD_SETTING, and a file that cannot be read with
** SCRIPTED_NO_FILE; sqlcnc hands out no cursor then, and the rows, the
** settings and the new cursor's value stay as they were. A rows file is
** read straight into the rows, each value into its own, so that the client
** holds it once. It is row after row, each
**   TAG KEY \0 LENGTH \0 VALUE
** TAG one byte, SCRIPTED_KEY ('k'), SCRIPTED_NULL_KEY ('n', with KEY empty),
** SCRIPTED_FAILING_KEY ('f') or SCRIPTED_SHORT_KEY ('s'); KEY the key's bytes; LENGTH the value's
** byte count in decimal digits; VALUE that many bytes. In Python, for
** example, b"k" + key + b"\0" + b"%d\0" % len(value) + value.
** This is a test double: it keeps the connect string, password and all.
**
** The control functions use the C calling convention. All functions are
** safe to call from several threads at once. No exception leaves any of
** them: a call that runs out of memory returns SCRIPTED_NO_MEMORY, or for a
** control function that returns nothing changes nothing, and leaves no
** state half-changed.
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

/* Codes the client returns for calls out of order, for its files and
** settings, for a failing key and for want of memory. SCRIPTED_BAD_SETTING,
** SCRIPTED_ROW_FAILED and SCRIPTED_NO_MEMORY have sqlerr texts of their own
** ("malformed SCRIPTED_ or LOBFETCH_STANDIN_ setting", "row failed: its key
** is marked to fail", "out of memory"); the others' text is "scripted
** error". */
enum {
  SCRIPTED_NOT_COMPILED = 9001, /* sqlexe, sqldes, sqlssb or sqlbnn before
                                   sqlcom */
  SCRIPTED_NOT_EXECUTED = 9002, /* sqlfet before sqlexe */
  SCRIPTED_NO_ROW = 9003,       /* sqlfet with no (further) row of the
                                   cursor's own value */
  SCRIPTED_NO_CURRENT = 9004,   /* long-value call with no current row */
  SCRIPTED_BAD_ARGUMENT = 9005, /* item other than 1 (or a range query's
                                   2), null pointer, seek 0 (from 1),
                                   program type other than SQLPSTR, bind
                                   size 0, variable 0 */
  SCRIPTED_NO_FILE = 9006,      /* a file named above cannot be read or
                                   written */
  SCRIPTED_BAD_SETTING = 9007,  /* a malformed rows file or setting */
  SCRIPTED_ROW_FAILED = 9008,   /* a value or range query's row of a
                                   failing key */
  SCRIPTED_NO_MEMORY = 9009     /* an allocation failed */
};

/* A row's kind: the rows file's tag for it. */
enum {
  SCRIPTED_KEY = 'k',         /* a key */
  SCRIPTED_NULL_KEY = 'n',    /* NULL as the key */
  SCRIPTED_FAILING_KEY = 'f', /* a key whose value or range query's fetch
                                 fails */
  SCRIPTED_SHORT_KEY = 's'     /* a key whose value sqlgls reports
                                  SCRIPTED_SHORT_BY bytes longer than it is,
                                  in a value or range query */
};
enum { SCRIPTED_SHORT_BY = 1000 };

/* The key comparisons. */
enum {
  SCRIPTED_COMPARE_BYTES = 0,  /* byte for byte */
  SCRIPTED_COMPARE_NOCASE = 1, /* the case of ASCII letters ignored */
  SCRIPTED_COMPARE_RTRIM = 2   /* trailing spaces ignored */
};
/* The longest read delay, in milliseconds; the longest round trip time, in
** microseconds; the most rows a fetch brings. */
enum {
  SCRIPTED_MAX_READ_DELAY = 60000,
  SCRIPTED_MAX_ROUND_TRIP = 10000000,
  SCRIPTED_MAX_FETCH_ROWS = 1000000
};

/* One recorded call. `item` is the item or column; `arg` is sqlcnc's or
** sqlcom's length, sqlrlo's or sqlssb's size, sqlbnn's length, sqllsk's
** position or sqlerr's code; `out` is what sqlgls or sqlrlo stored, sqldes's
** type or sqlbnn's program type; sqlbnn's `item` is the variable's number.
** sqlcnc's call is recorded under the cursor it handed out. */
typedef struct ScriptedCall {
  char function[8];
  uint16_t cursor;
  uint16_t item;
  uint32_t arg;
  uint32_t out;
  int16_t result;
} ScriptedCall;

/* Forgets every value, row, staged row, rule, text, recorded call, round
** trip and connect string, and sets the key type back to character, the
** seek origin to 1, the key comparison to SCRIPTED_COMPARE_BYTES, the read
** delay and round trip time to 0 and the rows a fetch brings to 1. */
SCRIPTED_API void scripted_reset(void);

/* Gives the cursor a row whose long value is `size` bytes of `data`. */
SCRIPTED_API void scripted_set_value(uint16_t cursor, const void *data,
                                     uint32_t size);
/* Adds a row of kind SCRIPTED_KEY, SCRIPTED_NULL_KEY (key and keySize
** unused), SCRIPTED_FAILING_KEY or SCRIPTED_SHORT_KEY after the others:
** `keySize` bytes of `key` (no zero byte among them) and `size` bytes of
** `value`. While rows are being staged, to the staged set. */
SCRIPTED_API void scripted_add_row(int kind, const void *key, uint32_t keySize,
                                   const void *value, uint32_t size);
/* Starts a staged set of rows, empty, in place of any staged before:
** scripted_add_row adds to it from now on, until it replaces the rows at
** range query sqlexe number `at` (from 1, see above), the rows a range
** query can select from then on; an empty set is no rows. 0 forgets the
** set staged and adds rows to the rows again. Stage only once the rows
** hold the table as it is first: without rows there is no range query. */
SCRIPTED_API void scripted_stage_rows(uint32_t at);
/* The type sqldes gives a keys query's item: a database type such as
** SqlTypeNumeric. */
SCRIPTED_API void scripted_set_key_type(uint8_t type);
/* How sqllsk counts positions: from 1 (the first byte is 1, and 0 is a bad
** argument) or from 0 (sqllsk(p) makes byte index p the next read). Any
** other origin is ignored. */
SCRIPTED_API void scripted_set_seek_origin(int origin);
/* The key comparison from now on, a SCRIPTED_COMPARE_ constant; any other
** value is ignored. A value query with a literal compares at sqlcom, others
** at sqlexe. */
SCRIPTED_API void scripted_set_key_compare(int compare);
/* Each sqlrlo from now on, on every cursor, sleeps `ms` milliseconds before
** it is served, without holding up the calls of other threads; more than
** SCRIPTED_MAX_READ_DELAY is ignored. */
SCRIPTED_API void scripted_set_read_delay(uint32_t ms);
/* Each round trip from now on waits `roundTrip` microseconds first (0: no
** wait), and a fetch's round trip brings `fetchRows` rows; a round trip
** time above SCRIPTED_MAX_ROUND_TRIP or rows outside 1 to
** SCRIPTED_MAX_FETCH_ROWS leave both as they were. */
SCRIPTED_API void scripted_set_latency(uint32_t roundTrip, uint32_t fetchRows);
/* The round trips made since the reset, waited for or not. */
SCRIPTED_API uint32_t scripted_trip_count(void);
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
** zero byte of their own. Without one, the text is the code's own (above)
** or "scripted error". */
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
