// The .NET binding under Mono, against liblobFetch.so and the SQLite client
// over the demo database (demo/demo.sql).
//   mono lobfetch_dotnet_test.exe DEMO_DB
//   mono lobfetch_dotnet_test.exe --alloc-failure
// The second runs against a liblobFetch.so that fails as the library does
// when it cannot allocate (AllocFailure.c).
using System;
using System.Collections.Generic;
using System.Runtime.InteropServices;
using System.Text;
using LobFetch;

static class LobFetchTest
{
    // How this test gets a cursor: the client's connect call, as a host
    // makes it; the client is no part of the binding.
    static class Client
    {
        [DllImport("sqlwntm", EntryPoint = "sqlcnc",
                   CallingConvention = CallingConvention.Winapi, CharSet = CharSet.Ansi)]
        static extern short sqlcnc(out ushort cursor, string connect, ushort length);

        public static ushort Connect(string database)
        {
            ushort cursor;
            short rc = sqlcnc(out cursor, database, 0);
            if (rc != 0)
                throw new Exception("cannot open " + database + ": code " + rc);
            return cursor;
        }
    }

    static ushort cursor;

    // demo.sql's long values: n bytes of the UTF-8 of code points 1 to 251,
    // repeated.
    static byte[] Cycle(int n)
    {
        var chars = new StringBuilder();
        for (int c = 1; c <= 251; c++)
            chars.Append((char)c);
        byte[] period = Encoding.UTF8.GetBytes(chars.ToString());
        var value = new byte[n];
        for (int i = 0; i < n; i++)
            value[i] = period[i % period.Length];
        return value;
    }

    static string Where(string name)
    {
        return "name = '" + name + "'";
    }

    static string SameBytes(byte[] expected, byte[] got)
    {
        if (got.Length != expected.Length)
            return got.Length + " bytes, not " + expected.Length;
        for (int i = 0; i < expected.Length; i++)
            if (got[i] != expected[i])
                return "byte " + i + " is " + got[i] + ", not " + expected[i];
        return null;
    }

    static string SameText(string expected, string got)
    {
        return got == expected ? null : "\"" + got + "\", not \"" + expected + "\"";
    }

    static string Bytes(string name, uint length, byte[] expected)
    {
        return SameBytes(expected,
            LobFetchReader.ReadBytes(cursor, "documents", "body", Where(name), length));
    }

    static string Text(string name, uint maxLength, string expected)
    {
        return SameText(expected,
            LobFetchReader.ReadText(cursor, "documents", "body", Where(name), maxLength,
                                    Encoding.UTF8));
    }

    static string Failure(string column, int code, string message)
    {
        try
        {
            LobFetchReader.ReadBytes(cursor, "documents", column, Where("greeting"), 16);
            return "no exception";
        }
        catch (LobFetchException e)
        {
            if (e.Code != code)
                return "code " + e.Code + ", not " + code;
            return SameText(message, e.Message);
        }
    }

    static string AllocFailure()
    {
        try
        {
            LobFetchReader.ReadText(1, "documents", "body", "id = 1", 16, Encoding.UTF8);
            return "no exception";
        }
        catch (LobFetchException e)
        {
            if (e.Code != 0)
                return "code " + e.Code + ", not 0";
            return SameText("lobFetchColumn could not allocate its statement", e.Message);
        }
    }

    static int Main(string[] args)
    {
        if (args[0] == "--alloc-failure")
            return Run(new List<KeyValuePair<string, Func<string>>>
            {
                Check("an allocation failure gives code 0 and the wrapper's message",
                      AllocFailure),
            });

        cursor = Client.Connect(args[0]);
        const string greeting = "Hello, lobFetch! Grüße — 日本語";
        byte[] zeroInside = { 0x48, 0x65, 0x6C, 0x6C, 0x6F, 0x00,
                              0x57, 0x6F, 0x72, 0x6C, 0x64, 0x21 };
        byte[] greetingPadded = new byte[Encoding.UTF8.GetByteCount(greeting) + 3];
        Encoding.UTF8.GetBytes(greeting, 0, greeting.Length, greetingPadded, 0);

        var checks = new List<KeyValuePair<string, Func<string>>>
        {
            Check("a 300000-byte BLOB, byte for byte",
                  () => Bytes("large-300000", 300000, Cycle(300000))),
            Check("a BLOB with a zero byte inside, byte for byte",
                  () => Bytes("zero-inside", 12, zeroInside)),
            Check("a longer length pads a short value with zero bytes",
                  () => Bytes("greeting", (uint)greetingPadded.Length, greetingPadded)),
            Check("a length cuts the value",
                  () => Bytes("large-300000", 40000, Cycle(40000))),
            Check("a UTF-8 text", () => Text("greeting", 1000, greeting)),
            Check("a text ends at its first zero byte", () => Text("zero-inside", 12, "Hello")),
            Check("NULL reads as an empty text", () => Text("null", 100, "")),
            Check("a failure gives the client's code and the library's message",
                  () => Failure("nope", 8101, "SQL error 8101 - no such column: nope")),
        };
        return Run(checks);
    }

    static int Run(List<KeyValuePair<string, Func<string>>> checks)
    {
        int failed = 0;
        foreach (var check in checks)
        {
            string why;
            try
            {
                why = check.Value();
            }
            catch (Exception e)
            {
                why = e.GetType().Name + ": " + e.Message;
            }
            Console.WriteLine((why == null ? "ok   " : "FAIL ") + check.Key
                              + (why == null ? "" : ": " + why));
            if (why != null)
                failed++;
        }
        Console.WriteLine((checks.Count - failed) + " passed, " + failed + " failed");
        return failed == 0 ? 0 : 1;
    }

    static KeyValuePair<string, Func<string>> Check(string name, Func<string> check)
    {
        return new KeyValuePair<string, Func<string>>(name, check);
    }
}
