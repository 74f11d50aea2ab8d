/*
** The SQLite client: a stand-in for the SQLBase client library that serves
** the eight functions lobFetch calls, the connect, disconnect and bind of a
** statement's variables hosts call and the describe and bind calls that
** read a key (all declared in UnitSqlApi.h) from SQLite database files.
**
** sqlcnc's connect string is DATABASE, DATABASE/USER or
** DATABASE/USER/PASSWORD. The database is the longest leading part of the
** string (the whole string, or the string up to one of its '/') that names
** an existing regular file, not a folder, or is ":memory:", SQLite's empty
** in-memory database. What follows is the user and the password, which are
** not checked: SQLite files have no users, and the file's permissions govern
** access. Nothing of the password is kept. The file is opened read-only and
** never created. An empty string is a bad argument; a string no leading part
** of which names a file fails with 8114, a file that is no database with
** 8126. sqlcnc stores a new cursor's number, 1 to 65535, in *cursor; on
** failure *cursor is 0 and the code's sqlerr text names the cause. sqldis
** ends the cursor's statement, closes its connection and frees its number.
**
** Each cursor is its own read-only connection with at most one compiled
** statement. sqlcom compiles (the text the cursor has compiled already
** keeps its statement, started again as sqlexe starts it), sqlexe starts
** the statement again, sqlfet steps to the next row (a statement on its
** first row stays there through sqlexe outside WAL mode: its read lock
** keeps writers out, so the row is current, and the next sqlfet takes it
** without loading it again), sqlgls gives the byte length of a select-list
** item of the row as its long value (TEXT or BLOB; NULL is 0; the library
** reads item 1, lobfetch an item 2 that the bound buffer cut), sqllsk sets
** the read position (1 is the first byte), sqlrlo reads from there and moves
** on, sqlelo ends the read. sqlcom takes one statement: one
** followed by more than blanks and comments is refused and leaves none
** compiled. Past the last row sqlfet returns 1 (SqlEndOfRows), as the SQLBase
** client does, and goes on doing so until the next sqlexe.
**
** sqldes describes select-list item `column` (1 to the number of items) of
** the compiled statement, before or after sqlexe. Its type comes from the
** item's declared type: one whose name holds BLOB, CLOB or LONG (as LONG
** VARCHAR and LONG BINARY) is long (4), the kind of column a long value is
** read from; else one that holds TIMESTAMP, or DATE and TIME, is date-time
** (3), else DATE date (5), else TIME time (6), so that a host quotes its
** values; otherwise SQLite's affinity rules decide: INTEGER, REAL and NUMERIC
** affinity are numeric (2), TEXT affinity character (1). An item with no
** declared type, an expression or a column declared without one, is
** character, whatever its values: so it can be a key, though not a column
** an export reads. Length, precision and scale are 0: SQLite keeps no
** widths. The heading and its length are left alone.
**
** sqlssb binds item `column` to `buffer` of `size` bytes (1 to 255) as
** SQLPSTR, the only program type served, its scale ignored; binding an item
** again replaces the earlier bind. Each sqlfet that finds a row fills every
** bound buffer with the item's text as sqlite3_column_text gives it (a number
** in SQLite's own notation, a BLOB's bytes as they are): at most size - 1
** bytes, then a zero byte. *length receives the bytes placed and *status 0,
** 1 (SqlStatusCut) when the text was longer, or 7 (SqlStatusNull) for NULL,
** the buffer then holding an empty text; length and status may be null. A
** fetch that finds no row leaves the buffers as they were. The binds belong
** to the statement: sqlcom, even one that fails, and sqldis forget them.
**
** sqlbnn binds the statement's variable named ":number" (SQLite numbers its
** variables in the order they first appear, so the name, not the place,
** decides; "?" variables are not served) to the text of `length` bytes at
** `data`, or fewer when a zero byte comes first (0: up to the zero byte),
** as SQLPSTR, the only program type served, its scale ignored. SQLite
** copies the text at once. A text that is the canonical form of a 64-bit
** integer (an optional '-', digits without a leading zero, "0" but not
** "-0", no '+', within range) is bound as that integer, any other as text:
** SQLite converts nothing for a column declared without a type, so only
** thus does such a column holding integers match, while TEXT, INTEGER,
** REAL and NUMERIC columns match either way by SQLite's affinity rules.
** The one consequence: an operand without affinity (a column declared
** without a type, or an expression other than a column or a CAST) that
** holds such digits as TEXT does not match. A bind resets the statement:
** the current row goes and the next sqlexe runs the statement anew. The
** binds hold for every later execute; sqlcom of another text forgets them
** with the statement, and sqlcom of the same text, which keeps the
** statement, clears them too. A number the statement has no variable of is
** a bad argument, as 0 is.
**
** The environment variables LOBFETCH_STANDIN_RTT_US,
** LOBFETCH_STANDIN_FETCH_ROWS and LOBFETCH_STANDIN_TRIPS_FILE, read at
** sqlcnc for the cursor it makes, set the latency mode (docs/clients.md):
** each call that would cross a network (sqlcnc, sqldis, sqlcom, sqlexe,
** sqlrlo, sqllsk, and sqlfet when its buffer of rows is spent) waits first
** and is counted, and sqldis appends the cursor's counts to the trips file.
** A malformed value, or a trips file that cannot be opened, fails sqlcnc
** with 8009.
**
** Every function is safe to call from several threads at once; calls on one
** cursor are served one at a time. No exception leaves any of them: a call
** that runs out of memory of the client's own returns SQLITE_CLIENT_NO_MEMORY
** and leaves the cursors as they were; SQLite running out of memory is 8107.
**
** Return codes: 0 is success, whose sqlerr text is "no error". The client's
** own codes, each with its sqlerr text, are the table SQLITE_CLIENT_CODES
** below. 8100 + n is SQLite failing with result code n, e.g. 8101 for
** SQLITE_ERROR (syntax errors, unknown tables and columns), 8114 for
** SQLITE_CANTOPEN, 8126 for SQLITE_NOTADB; sqlerr gives for it SQLite's own
** message of the calling thread's last failure with that code (for example
** `near "where": syntax error`), and SQLite's generic text for n when this
** thread had none. Any other code's text is "unknown return code N".
*/
#ifndef SQLITE_CLIENT_H
#define SQLITE_CLIENT_H

#include <stdint.h>

/*
** The client's own return codes: X(name, code, sqlerr's text) for each, the
** name without its SQLITE_CLIENT_ prefix.
*/
#define SQLITE_CLIENT_CODES(X)                                              \
  /* SqlEndOfRows, the SQLBase client's own code past the last row */       \
  X(NO_ROW, 1, "no row: the statement has no further row")                  \
  X(NO_CURSOR, 8002, "no such cursor")                                      \
  /* long-value or select-list item 0 or past the list,                     \
     program type other than SQLPSTR, bind size 0, null pointer, read size  \
     or seek position 0, empty connect string, variable 0 or not in the     \
     statement */                                                           \
  X(BAD_ARGUMENT, 8003, "bad argument")                                     \
  X(NOT_COMPILED, 8004, "no statement: nothing compiled on this cursor")    \
  X(NO_CURRENT, 8005, "no current row: fetch one first")                    \
  X(TOO_MANY, 8006, "too many cursors")                                     \
  X(SECOND_STATEMENT, 8007,                                                 \
    "more than one statement: text after the first ';'")                    \
  /* a failed allocation of the client's own; SQLite's is 8107 */           \
  X(NO_MEMORY, 8008, "out of memory")                                       \
  X(BAD_SETTING, 8009,                                                      \
    "bad setting: a LOBFETCH_STANDIN_ variable is malformed"                \
    " or its trips file cannot be opened")

enum {
#define SQLITE_CLIENT_CODE(name, code, text) SQLITE_CLIENT_##name = code,
  SQLITE_CLIENT_CODES(SQLITE_CLIENT_CODE)
#undef SQLITE_CLIENT_CODE
  SQLITE_CLIENT_SQLITE_BASE = 8100 /* + SQLite's primary result code */
};

#endif /* SQLITE_CLIENT_H */
