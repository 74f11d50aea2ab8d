/*
** A stand-in liblobFetch.so that answers every call the way the library
** does when it cannot allocate its statement: the result is 0, *ErrorCode is
** 0 and ErrorText is left as it was. The .NET test loads it in place of the
** library to see the wrapper's own message for that case.
*/
#include "lobFetch.h"

uint8_t lobFetchColumn(uint32_t Cursor, const char *TableName,
                       const char *ColumnName, const char *WhereClause,
                       char *Buffer, uint32_t MaxLength, int32_t *ErrorCode,
                       char *ErrorText) {
  (void)Cursor, (void)TableName, (void)ColumnName, (void)WhereClause;
  (void)Buffer, (void)MaxLength, (void)ErrorText;
  *ErrorCode = 0;
  return 0;
}
