{$IFDEF FPC}{$MODE DELPHI}{$ENDIF}
{
  lobFetchApi: lobFetchColumn for Delphi and Free Pascal hosts.

  What the call does, and what it leaves after a success or a failure, is
  told once, in lobFetch.h (include/lobFetch.h.in in the sources).  This
  unit declares it the Pascal way:

  - TableName, ColumnName and WhereClause are zero-ended PAnsiChar texts;
    nil passes an empty one.
  - Buffer points to MaxLength + 1 bytes, for example PAnsiChar(@Value[0])
    of an array of Byte of that length.
  - ErrorCode is an out LongInt: Pascal passes the variable's address.
  - ErrorText points to LobFetchErrorTextSize bytes.
  - The result is a Byte, as only its low byte is defined: compare it with
    0, never read it as a Boolean or a LongInt.
  - On Windows the function comes from lobFetch.dll, stdcall (which
    64-bit Windows, with its one x64 convention, ignores).  The external
    declaration binds when the program loads: a program that uses this
    unit does not start without lobFetch.dll and the client sqlwntm.dll it
    imports.  Elsewhere it comes from liblobFetch.so with the C convention.
}
unit lobFetchApi;

interface

const
  { LOBFETCH_ERROR_TEXT_SIZE of lobFetch.h: the bytes ErrorText needs. }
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
