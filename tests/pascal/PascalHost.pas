{ A Free Pascal host calling lobFetchColumn through the lobFetchApi unit,
  with the scripted client standing in for the database.  It has to compile
  in every Free Pascal mode, so it keeps to what all of them read alike. }
program PascalHost;

uses
  lobFetchApi;

{ The scripted client's controls (ScriptedClient.h). }
procedure scripted_reset; cdecl; external 'sqlwntm';
procedure scripted_set_value(Cursor: Word; Data: Pointer; Size: LongWord); cdecl;
  external 'sqlwntm';
procedure scripted_fail(Cursor: Word; FunctionName: PAnsiChar; Nth: LongWord;
  Code: SmallInt); cdecl; external 'sqlwntm';
procedure scripted_set_error_text(Code: SmallInt; Text: PAnsiChar; Size: LongWord);
  cdecl; external 'sqlwntm';
function scripted_statement(I: LongWord; Output: PAnsiChar; Size: LongWord): LongWord;
  cdecl; external 'sqlwntm';

const
  { Three segments of 32767 bytes, the last one short. }
  ValueSize = 70000;
  GuardSize = 16;
  Guard = $EE;
  Untouched = $5A;
  { Bits above the low 16 must not reach the client. }
  CursorArg = $ABCD0005;
  ClientCursor = 5;

var
  Value: array[0..ValueSize - 1] of Byte;
  Buffer: array[0..ValueSize + GuardSize] of Byte;
  ErrorText: array[0..275] of AnsiChar;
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

function CheckLongValue: string;
var
  I: LongInt;
  R: Byte;
  Code: LongInt;
  Statement: array[0..127] of AnsiChar;
begin
  CheckLongValue := '';
  scripted_reset;
  for I := 0 to ValueSize - 1 do
    Value[I] := 1 + I mod 251;
  scripted_set_value(ClientCursor, @Value[0], ValueSize);
  FillChar(Buffer, SizeOf(Buffer), Guard);
  FillChar(ErrorText, SizeOf(ErrorText), Untouched);
  Code := 12345;

  R := lobFetchColumn(CursorArg, 'documents', 'body', 'id = 1',
    PAnsiChar(@Buffer[0]), ValueSize, Code, PAnsiChar(@ErrorText[0]));

  if (R <> 1) or (Code <> 0) then
  begin
    CheckLongValue := 'result ' + NumText(R) + ', code ' + NumText(Code);
    Exit;
  end;
  scripted_statement(0, PAnsiChar(@Statement[0]), SizeOf(Statement));
  if not SameText(PAnsiChar(@Statement[0]), 'select body from documents where id = 1') then
  begin
    CheckLongValue := 'statement "' + ZText(PAnsiChar(@Statement[0])) + '"';
    Exit;
  end;
  for I := 0 to ValueSize - 1 do
    if Buffer[I] <> Value[I] then
    begin
      CheckLongValue := 'byte ' + NumText(I) + ' differs';
      Exit;
    end;
  if Buffer[ValueSize] <> 0 then
    CheckLongValue := 'no zero byte after the value'
  else
    for I := ValueSize + 1 to High(Buffer) do
      if Buffer[I] <> Guard then
      begin
        CheckLongValue := 'written past MaxLength + 1 bytes, at ' + NumText(I);
        Exit;
      end;
  if not ErrorTextUntouched then
    CheckLongValue := 'ErrorText written on success';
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

begin
  Passed := 0;
  Failed := 0;
  Report('a 70000-byte value comes back whole', CheckLongValue);
  Report('a failed sqlfet gives its code and message', CheckFailure);
  WriteLn(Passed, ' passed, ', Failed, ' failed');
  if Failed <> 0 then
    Halt(1);
end.
