// LobFetch: lobFetchColumn for .NET hosts (.NET Framework, .NET, Mono).
//
// What the call does, and what it leaves after a success or a failure, is
// told once, in lobFetch.h (include/lobFetch.h.in in the sources). Here it
// is declared for .NET (NativeMethods) and wrapped (LobFetchReader, which
// throws LobFetchException):
//
// - DllImport("lobFetch") takes lobFetch.dll on Windows and liblobFetch.so
//   elsewhere (on Mono through the program's .config). The process's
//   bitness picks the DLL: a 32-bit process takes the win32 lobFetch.dll, a
//   64-bit one the win64 lobFetch.dll.
// - CallingConvention.Winapi is stdcall on 32-bit Windows, the x64
//   convention on 64-bit Windows and the C convention elsewhere.
// - CharSet.Ansi passes the three texts in the ANSI code page on Windows and
//   in UTF-8 on Mono (and on .NET elsewhere); a null string passes a null
//   pointer. LobFetchException's message is read back the same way.
// - Buffer and ErrorText are byte arrays the caller sizes: MaxLength + 1
//   and ErrorTextSize bytes.
using System;
using System.Runtime.InteropServices;
using System.Text;

namespace LobFetch
{
    public static class NativeMethods
    {
        // LOBFETCH_ERROR_TEXT_SIZE of lobFetch.h: the bytes ErrorText needs.
        public const int ErrorTextSize = 276;

        // Only the low byte of the result is defined, so it is declared as
        // a byte: never int, nor bool without MarshalAs(UnmanagedType.U1).
        [DllImport("lobFetch", EntryPoint = "lobFetchColumn",
                   CallingConvention = CallingConvention.Winapi,
                   CharSet = CharSet.Ansi, ExactSpelling = true)]
        public static extern byte lobFetchColumn(
            uint Cursor, string TableName, string ColumnName, string WhereClause,
            [Out] byte[] Buffer, uint MaxLength, out int ErrorCode,
            [Out] byte[] ErrorText);
    }

    // A failed fetch: Code is the client's return code and Message the
    // library's "SQL error <code> - <client text>"; Code 0 means the library
    // could not allocate its statement, and the message is this binding's.
    [Serializable]
    public class LobFetchException : Exception
    {
        public int Code { get; private set; }

        public LobFetchException(int code, string message) : base(message)
        {
            Code = code;
        }
    }

    public static class LobFetchReader
    {
        // Exactly `length` bytes of the value: a binary value whose length
        // the host knows (from the database or its own records) comes back
        // byte for byte; a shorter value is followed by zero bytes, a longer
        // one is cut.
        public static byte[] ReadBytes(ushort cursor, string table, string column,
                                       string condition, uint length)
        {
            byte[] buffer = Fetch(cursor, table, column, condition, length);
            Array.Resize(ref buffer, (int)length);
            return buffer;
        }

        // At most `maxLength` bytes of the value, up to its first zero byte,
        // decoded with `encoding`.
        public static string ReadText(ushort cursor, string table, string column,
                                      string condition, uint maxLength,
                                      Encoding encoding)
        {
            if (encoding == null)
                throw new ArgumentNullException("encoding");
            byte[] buffer = Fetch(cursor, table, column, condition, maxLength);
            int end = Array.IndexOf(buffer, (byte)0);
            return encoding.GetString(buffer, 0, end);
        }

        // The value's first maxLength bytes and the library's zero byte
        // after them, or the library's failure as a LobFetchException.
        static byte[] Fetch(ushort cursor, string table, string column,
                            string condition, uint maxLength)
        {
            // The buffer is one array of maxLength + 1 bytes.
            if (maxLength >= int.MaxValue)
                throw new ArgumentOutOfRangeException("maxLength", maxLength,
                    "at most " + (int.MaxValue - 1) + " bytes");
            byte[] buffer = new byte[maxLength + 1];
            // One byte more than the library writes, so the text always ends.
            byte[] errorText = new byte[NativeMethods.ErrorTextSize + 1];
            int code;
            if (NativeMethods.lobFetchColumn(cursor, table, column, condition,
                                             buffer, maxLength, out code,
                                             errorText) != 0)
                return buffer;
            if (code == 0)
                throw new LobFetchException(0,
                    "lobFetchColumn could not allocate its statement");
            throw new LobFetchException(code, AnsiText(errorText));
        }

        // A zero-ended text read back the way CharSet.Ansi passes texts in.
        static string AnsiText(byte[] text)
        {
            GCHandle pin = GCHandle.Alloc(text, GCHandleType.Pinned);
            try
            {
                return Marshal.PtrToStringAnsi(pin.AddrOfPinnedObject());
            }
            finally
            {
                pin.Free();
            }
        }
    }
}
