/*
** lobFetch: copy one long column value of one row into the caller's memory.
**
** lobFetchColumn runs "select COLUMN from TABLE where CONDITION" on the
** caller's open cursor, takes the first row and copies at most MaxLength
** bytes of the column's value into Buffer, followed by one zero byte, so
** Buffer needs room for MaxLength + 1 bytes.  The texts are joined as given:
** nothing is quoted or checked.  A NULL value and an empty one both give
** an empty result.
**
** TableName, ColumnName and WhereClause may be null, and a null one reads as
** an empty text.  Buffer, ErrorCode and ErrorText must not be null.
**
** The value's bytes are copied as they are, zero bytes included.  The call
** does not return the length, so a host that reads a binary value learns its
** length first (from the database or its own records) and passes it as
** MaxLength: Buffer then holds exactly the value and one zero byte.  A host
** that reads Buffer as a text sees it up to the value's first zero byte.
**
** On success the result is 1, *ErrorCode is 0 and ErrorText is not touched.
** When a database call fails the work stops at once and the result is 0,
** *ErrorCode holds the client's return code and ErrorText receives
** "SQL error <code> - <client text>" with its zero byte: at most
** LOBFETCH_ERROR_TEXT_SIZE (276) bytes.  Buffer then keeps the bytes read
** before the failure with a zero byte after the last chunk copied (it is
** untouched when no read had delivered), and gets no zero byte of its own.
** ErrorText is written only when a client call failed.  The statement is the
** call's one allocation: when memory for it cannot be had, no database call
** is made and the result is 0 with *ErrorCode 0 and ErrorText untouched.  The message is built in the call's
** own storage, so a failing database call is always reported in full.  No
** exception leaves the function.
**
** The value is read once, in chunks of 4096 bytes, with the statement
** executed and fetched again for every further 32767 bytes.
**
** Only the low 16 bits of Cursor are read.  Only the low byte of the result
** is defined.  On 32-bit Windows the function is stdcall and exported from
** lobFetch.dll undecorated, at ordinal 1; on 64-bit Windows it uses the one
** x64 calling convention, with the same argument widths.  lobFetch.dll
** imports sqlwntm.dll, which the loader must find when lobFetch.dll loads:
** when it cannot, Windows reports error 126, as for a missing lobFetch.dll.
*/
#ifndef LOBFETCH_H
#define LOBFETCH_H

#include <stdint.h>

#if defined(_WIN32) && !defined(_WIN64)
#define LOBFETCH_CALL __stdcall
#else
#define LOBFETCH_CALL
#endif

/* Natively the library exports this one name and hides everything else. */
#if !defined(_WIN32) && defined(__GNUC__)
#define LOBFETCH_API __attribute__((visibility("default")))
#else
#define LOBFETCH_API
#endif

/* The release, "major.minor.patch.tweak". The build writes the number into
** the copy of this header it uses and installs. */
#define LOBFETCH_VERSION "@PROJECT_VERSION@"

/* Bytes ErrorText needs: the longest message, "SQL error -32768 - " and a
** 256-byte client text, with its zero byte. */
#define LOBFETCH_ERROR_TEXT_SIZE 276

#ifdef __cplusplus
extern "C" {
#endif

LOBFETCH_API uint8_t LOBFETCH_CALL lobFetchColumn(
    uint32_t Cursor, const char *TableName, const char *ColumnName,
    const char *WhereClause, char *Buffer, uint32_t MaxLength,
    int32_t *ErrorCode, char *ErrorText)
#if defined(__cplusplus) && __cplusplus >= 201103L
    noexcept
#endif
    ;

/* The function's type, for hosts that look it up at run time. */
typedef uint8_t(LOBFETCH_CALL *lobFetchColumnFn)(uint32_t, const char *,
                                                 const char *, const char *,
                                                 char *, uint32_t, int32_t *,
                                                 char *);

#ifdef __cplusplus
}
#endif

#endif /* LOBFETCH_H */
