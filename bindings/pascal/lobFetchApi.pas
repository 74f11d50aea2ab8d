{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}
{
  lobFetchApi: lobFetchColumn for Delphi and Free Pascal hosts.

  lobFetchColumn runs "select ColumnName from TableName where WhereClause"
  on the host's open cursor, takes the first row and copies at most
  MaxLength bytes of the column's value into Buffer, followed by one zero
  byte, so Buffer needs room for MaxLength + 1 bytes.  The texts are joined
  as given: nothing is quoted or checked, and nil reads as an empty text.
  Only the low 16 bits of Cursor are read.

  Values are copied whole, zero bytes included.  To read a binary value,
  learn its length first (from the database, or from the host's own
  records) and pass it as MaxLength: Buffer then holds exactly the value
  and one zero byte.  A text can be read up to its first zero byte.  A NULL
  value and an empty text both give an empty result.

  On success the result is 1, ErrorCode is 0 and ErrorText is not touched.
  ErrorText is written only when a client call failed: the result is 0,
  ErrorCode holds the client's return code and ErrorText receives
  "SQL error <code> - <client text>" with its zero byte, so give it
  LobFetchErrorTextSize bytes.  Buffer then holds the bytes read before the
  failure, with a zero byte after the last chunk copied (nothing when no
  read had delivered), and no closing zero byte of the call's own.  When
  the library cannot allocate its statement it makes no database call: the
  result is 0, ErrorCode is 0 and ErrorText is not touched.

  On Windows it comes from lobFetch.dll: stdcall on 32-bit Windows, the one
  x64 convention on 64-bit Windows (where stdcall is ignored).  lobFetch.dll
  imports sqlwntm.dll, which the loader must find when lobFetch.dll loads;
  when it cannot, loading fails with error 126, as for a missing
  lobFetch.dll.  Elsewhere it comes from liblobFetch.so with the C calling
  convention.
}
unit lobFetchApi;

interface

const
  { Bytes ErrorText needs: "SQL error -32768 - ", a 256-byte client text
    and the zero byte. }
  LobFetchErrorTextSize = 276;

{$IFDEF MSWINDOWS}
function lobFetchColumn(Cursor: LongWord; TableName, ColumnName, WhereClause: PAnsiChar;
  Buffer: PAnsiChar; MaxLength: LongWord; out ErrorCode: LongInt;
  ErrorText: PAnsiChar): Byte; stdcall; external 'lobFetch.dll' name 'lobFetchColumn';
{$ELSE}
function lobFetchColumn(Cursor: LongWord; TableName, ColumnName, WhereClause: PAnsiChar;
  Buffer: PAnsiChar; MaxLength: LongWord; out ErrorCode: LongInt;
  ErrorText: PAnsiChar): Byte; cdecl; external 'lobFetch' name 'lobFetchColumn';
{$ENDIF}

implementation

end.
