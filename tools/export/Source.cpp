/*
 * Records what an export was made from as tab-separated text, reads that text back, and compares
 * or words two such records. One table of fields drives the writer, the reader, the comparison and
 * the messages, so its order is also the order of the file's lines. The reader accepts only the
 * writer's layout, and a resume that names no source fills its options from what was read.
 */
#include "export/Source.h"

#include <vector>

#include "Files.h"
#include "Libraries.h"
#include "Limits.h"
#include "Text.h"
#include "database/Connection.h"
#include "export/ExportDir.h"
#include "export/NameRules.h"

namespace {

constexpr char SourceHeader[] = "field\tvalue\n";

// Each field: its name in the file, how a message names it, its text.
struct Field {
  const char *name, *shown;
  std::string ExportSource::*text;  // null for fan-out, a yes or no
};
// ReadSource wants every entry, in this order, so adding, renaming or moving one makes it refuse
// files already written.
const Field Fields[] = {{"database", "DATABASE", &ExportSource::database},
                        {"table", "TABLE", &ExportSource::table},
                        {"column", "COLUMN", &ExportSource::column},
                        {"key", "KEY", &ExportSource::key},
                        {"name", "--name", &ExportSource::name},
                        {"suffix", "--suffix", &ExportSource::suffix},
                        {"fan-out", "--fan-out", nullptr},
                        {"encoding", "--encoding", &ExportSource::encoding}};

std::string ValueOf(const ExportSource &s, const Field &f) {
  return f.text ? s.*f.text : s.fanOut ? "yes" : "no";
}

}  // namespace

// DATABASE, TABLE, COLUMN and KEY must be set by now, as a std::string cannot take a null pointer;
// a null nameColumn is recorded as empty.
ExportSource SourceOf(const Options &o, const std::string &encoding) {
  ExportSource s;
  s.database = ShownDatabase(o.database);
  s.table = o.table;
  s.column = o.column;
  s.key = o.keyColumn;
  s.name = o.nameColumn ? o.nameColumn : "";
  s.suffix = o.suffix;
  s.fanOut = o.fanOut;
  s.encoding = encoding;
  return s;
}

bool WriteSource(const Folder &dir, const ExportSource &source, Durability durability,
                 std::string *error) {
  // ReadSource ends a value at the first newline, so each value passes through EscapeField.
  return WriteNew(dir, SourceName, durability,
                  [&](std::string &text, auto &) {
                    text = SourceHeader;
                    for (const Field &f : Fields)
                      text += std::string(f.name) + '\t' + EscapeField(ValueOf(source, f)) + '\n';
                  },
                  error);
}

bool ReadRecordedSource(const std::string &path, ExportSource *source, std::string *error) {
  ExportDir dir(path);
  PathKind kind;
  if (!dir.Open(error)) return false;
  if (!LookAt(dir.folder().PathOf(SourceName), &kind, error)) return false;
  if (kind == PathKind::Nothing) {
    *error = "'" + dir.folder().PathOf(SourceName) + "' is missing: --resume -d DIR without " +
             "DATABASE TABLE COLUMN and -k KEY takes them from it";
    return false;
  }
  return ReadSource(dir.folder(), source, error);
}

void TakeRecordedSource(const ExportSource &s, Options *o) {
  o->database = s.database.c_str();
  o->table = s.table.c_str();
  o->column = s.column.c_str();
  if (!o->keyColumn) o->keyColumn = s.key.c_str();
  // An empty recorded name leaves nameColumn null, which SourceOf turns back into the same empty
  // text.
  if (!o->nameColumn && !s.name.empty()) o->nameColumn = s.name.c_str();
  if (o->suffix.empty()) o->suffix = s.suffix;
  // A bool cannot tell "not given" from "no", so a recorded yes stands.
  o->fanOut = o->fanOut || s.fanOut;
  if (!o->encoding) o->encoding = s.encoding.c_str();
}

// Fields are stored as they are parsed, so *source may be partly overwritten when this returns
// false.
bool ReadSource(const Folder &dir, ExportSource *source, std::string *error) {
  InputFile in;
  if (!in.Open(dir, SourceName, error)) return false;
  std::string text;
  if (!in.ReadAll(MaxSourceFileBytes, &text, error)) return false;
  *error = "'" + dir.PathOf(SourceName) + "' is not as an export writes it";
  // *error already holds the message for every early return from here on; only full success clears
  // it.
  if (text.compare(0, sizeof SourceHeader - 1, SourceHeader) != 0) return false;
  size_t at = sizeof SourceHeader - 1;
  for (const Field &f : Fields) {
    const std::string start = std::string(f.name) + '\t';
    // With "database\tr.db\n" after the header, at is 12, start 9 long and end 25, which leaves 4
    // bytes of value. The name is compared before the length is worked out, so the subtraction
    // cannot wrap.
    const size_t end = text.find('\n', at);
    std::string value;
    if (text.compare(at, start.size(), start) != 0 || end == std::string::npos ||
        !UnescapeField(std::string_view(text).substr(at + start.size(), end - at - start.size()),
                       &value))
      return false;
    if (f.text)
      source->*f.text = value;
    else if (value == "yes" || value == "no")
      source->fanOut = value == "yes";
    else
      return false;
    at = end + 1;
  }
  // Anything after the last field, even a repeated line, is refused.
  if (at != text.size()) return false;
  error->clear();
  return true;
}

std::string SourceDifference(const ExportSource &here, const ExportSource &there) {
  for (const Field &f : Fields) {
    const std::string a = ValueOf(here, f), b = ValueOf(there, f);
    if (f.text == &ExportSource::database ? !SameDatabase(a, b) : a != b)
      return std::string(f.shown) + " is " + Shown(a) + " here, " + Shown(b) + " there";
  }
  return "";
}

std::string SourceFieldsShown() {
  std::vector<std::string> shown;
  for (const Field &f : Fields) shown.push_back(f.shown);
  return Joined(shown, "and");
}

std::string Described(const ExportSource &s) {
  std::string text;
  for (const Field &f : Fields) {
    const std::string value = ValueOf(s, f);
    // Fan-out can lead with a comma because KEY, shown even when empty, always comes before it.
    if (!f.text && value == "yes")
      text += std::string(", ") + f.shown;
    else if (f.text && (!value.empty() || f.text == &ExportSource::key))
      text += std::string(text.empty() ? "" : ", ") + f.shown + " " + Shown(value);
  }
  return text;
}
