{ A Free Pascal host calling lobFetchColumn through the lobFetchApi unit,
  with the scripted client standing in for the database.  It has to compile
  in every Free Pascal mode, so it keeps to what all of them read alike. }
program PascalHost;

uses
  lobFetchApi;

{ The scripted client's controls (ScriptedClient.h), cdecl on every
  target; on Windows the client is the sqlwntm.dll lobFetch.dll loads. }
{$IFDEF MSWINDOWS}
const
  ClientLibrary = 'sqlwntm.dll';
{$ELSE}
const
  ClientLibrary = 'sqlwntm';
{$ENDIF}

procedure scripted_reset; cdecl; external ClientLibrary;
procedure scripted_set_value(Cursor: Word; Data: Pointer; Size: LongWord); cdecl;
  external ClientLibrary;
procedure scripted_fail(Cursor: Word; FunctionName: PAnsiChar; Nth: LongWord;
  Code: SmallInt); cdecl; external ClientLibrary;
procedure scripted_set_error_text(Code: SmallInt; Text: PAnsiChar; Size: LongWord);
  cdecl; external ClientLibrary;
function scripted_statement(I: LongWord; Output: PAnsiChar; Size: LongWord): LongWord;
  cdecl; external ClientLibrary;

type
  { A value of Size bytes fetched with MaxLength: a text never holds a zero
    byte, a binary value starts with one and has one every 256 bytes. }
  TFetchCase = record
    Name: string[60];
    Size, MaxLength: LongWord;
    Binary: Boolean;
  end;

const
  ValueSize = 70000;
  GuardSize = 16;
  Guard = $EE;
  Untouched = $5A;
  { Bits above the low 16 must not reach the client. }
  CursorArg = $ABCD0005;
  ClientCursor = 5;

  FetchCases: array[0..4] of TFetchCase = (
    { Three segments of 32767 bytes, the last one short. }
    (Name: 'a 70000-byte text comes back whole'; Size: 70000; MaxLength: 70000;
     Binary: False),
    (Name: 'a binary value comes back byte for byte'; Size: 10000;
     MaxLength: 10000; Binary: True),
    (Name: 'a binary value of three segments, byte for byte'; Size: 70000;
     MaxLength: 70000; Binary: True),
    (Name: 'MaxLength cuts a value inside its second segment'; Size: 70000;
     MaxLength: 40000; Binary: True),
    (Name: 'MaxLength 0 gives only the zero byte'; Size: 5000; MaxLength: 0;
     Binary: False));

var
  Value: array[0..ValueSize - 1] of Byte;
  Buffer: array[0..ValueSize + GuardSize] of Byte;
  ErrorText: array[0..LobFetchErrorTextSize - 1] of AnsiChar;
  Passed, Failed: LongInt;

function SameText(A, B: PAnsiChar): Boolean;
var
  I: LongInt;
begin
  I := 0;
  while (A[I] = B[I]) and (A[I] <> #0) do
    Inc(I);
  SameText := A[I] = B[I];
end;

{ A zero-ended text as a string, for the messages. }
function ZText(P: PAnsiChar): string;
var
  S: string;
  I: LongInt;
begin
  S := '';
  I := 0;
  while (P[I] <> #0) and (I < 200) do
  begin
    S := S + P[I];
    Inc(I);
  end;
  ZText := S;
end;

function ErrorTextUntouched: Boolean;
var
  I: LongInt;
begin
  ErrorTextUntouched := True;
  for I := 0 to High(ErrorText) do
    if Byte(ErrorText[I]) <> Untouched then
      ErrorTextUntouched := False;
end;

procedure Report(const Name, Why: string);
begin
  if Why = '' then
  begin
    WriteLn('ok   ', Name);
    Inc(Passed);
  end
  else
  begin
    WriteLn('FAIL ', Name, ': ', Why);
    Inc(Failed);
  end;
end;

function NumText(N: LongInt): string;
var
  S: string;
begin
  Str(N, S);
  NumText := S;
end;

function CheckFetch(const C: TFetchCase): string;
var
  I, Expected: LongInt;
  R: Byte;
  Code: LongInt;
  Statement: array[0..127] of AnsiChar;
begin
  CheckFetch := '';
  scripted_reset;
  for I := 0 to C.Size - 1 do
    if C.Binary then
      Value[I] := I mod 256
    else
      Value[I] := 1 + I mod 251;
  scripted_set_value(ClientCursor, @Value[0], C.Size);
  FillChar(Buffer, SizeOf(Buffer), Guard);
  FillChar(ErrorText, SizeOf(ErrorText), Untouched);
  Code := 12345;
  Expected := C.Size;
  if C.MaxLength < C.Size then
    Expected := C.MaxLength;

  R := lobFetchColumn(CursorArg, 'documents', 'body', 'id = 1',
    PAnsiChar(@Buffer[0]), C.MaxLength, Code, PAnsiChar(@ErrorText[0]));

  if (R <> 1) or (Code <> 0) then
  begin
    CheckFetch := 'result ' + NumText(R) + ', code ' + NumText(Code);
    Exit;
  end;
  scripted_statement(0, PAnsiChar(@Statement[0]), SizeOf(Statement));
  if not SameText(PAnsiChar(@Statement[0]), 'select body from documents where id = 1') then
  begin
    CheckFetch := 'statement "' + ZText(PAnsiChar(@Statement[0])) + '"';
    Exit;
  end;
  for I := 0 to Expected - 1 do
    if Buffer[I] <> Value[I] then
    begin
      CheckFetch := 'byte ' + NumText(I) + ' differs';
      Exit;
    end;
  if Buffer[Expected] <> 0 then
    CheckFetch := 'no zero byte after ' + NumText(Expected) + ' bytes'
  else
    for I := Expected + 1 to High(Buffer) do
      if Buffer[I] <> Guard then
      begin
        CheckFetch := 'written past MaxLength + 1 bytes, at ' + NumText(I);
        Exit;
      end;
  if not ErrorTextUntouched then
    CheckFetch := 'ErrorText written on success';
end;

function CheckFailure: string;
var
  R: Byte;
  Code: LongInt;
begin
  CheckFailure := '';
  scripted_reset;
  scripted_set_value(ClientCursor, PAnsiChar('abc'), 3);
  scripted_fail(ClientCursor, 'sqlfet', 1, -806);
  scripted_set_error_text(-806, 'no current row', 14);
  FillChar(Buffer, SizeOf(Buffer), Guard);
  FillChar(ErrorText, SizeOf(ErrorText), Untouched);

  R := lobFetchColumn(CursorArg, 'documents', 'body', 'id = 1',
    PAnsiChar(@Buffer[0]), 100, Code, PAnsiChar(@ErrorText[0]));

  if (R <> 0) or (Code <> -806) then
    CheckFailure := 'result ' + NumText(R) + ', code ' + NumText(Code)
  else if not SameText(PAnsiChar(@ErrorText[0]), 'SQL error -806 - no current row') then
    CheckFailure := 'ErrorText "' + ZText(PAnsiChar(@ErrorText[0])) + '"';
end;

var
  I: LongInt;
begin
  Passed := 0;
  Failed := 0;
  for I := Low(FetchCases) to High(FetchCases) do
    Report(FetchCases[I].Name, CheckFetch(FetchCases[I]));
  Report('a failed sqlfet gives its code and message', CheckFailure);
  WriteLn(Passed, ' passed, ', Failed, ' failed');
  if Failed <> 0 then
    Halt(1);
end.
