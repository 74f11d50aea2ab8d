// DIR/source.tsv: what an export lists (its database, table, column and key,
// and how its files are named), written and synced before its first value,
// so that a --resume goes on only with the same rows under the same names,
// and a --verify says where the files came from. No password is in it: one
// comes only from LOBFETCH_PASSWORD or the prompt.
#ifndef LOBFETCH_TOOL_EXPORT_SOURCE_H
#define LOBFETCH_TOOL_EXPORT_SOURCE_H

#include <string>

#include "Files.h"
#include "Options.h"

struct ExportSource {
  std::string database, table, column, key, name, suffix;
  bool fanOut = false;
  std::string encoding;  // the database's, as --encoding named it or by default
};

// The source an export with these options lists, reading its keys in
// `encoding`. CONDITION is not part of it: an export may be done in parts.
ExportSource SourceOf(const Options &o, const std::string &encoding);

// Writes DIR/source.tsv anew, on the disk before this returns unless
// `durability` is None (--no-sync). False with the message in *error.
bool WriteSource(const Folder &dir, const ExportSource &source, Durability durability,
                 std::string *error);

// Reads DIR/source.tsv into *source. False with the message when it cannot
// be read or is not as an export writes it.
bool ReadSource(const Folder &dir, ExportSource *source, std::string *error);

// Reads DIR/source.tsv of the export in `path`, for a --resume -d DIR
// given no DATABASE, TABLE, COLUMN or KEY. False with the message in
// *error when DIR cannot be opened or records no source.
bool ReadRecordedSource(const std::string &path, ExportSource *source, std::string *error);
// Takes DATABASE, TABLE and COLUMN from `source` into *o, and KEY and what
// names the files where *o does not give them; what it gives is then checked
// against the record as any resume's is. *o refers to `source`'s texts.
void TakeRecordedSource(const ExportSource &source, Options *o);

// The first thing `here` lists otherwise than `there`, "COLUMN is 'w' here,
// 'v' there", or "" when they are the same. A DATABASE that is a file is
// the same by any path to it, natively.
std::string SourceDifference(const ExportSource &here, const ExportSource &there);

// What must be the same for a --resume: "DATABASE, TABLE, ... and
// --encoding", each as a message names it.
std::string SourceFieldsShown();

// "DATABASE 'r.db', TABLE 't', COLUMN 'v', KEY 'k'", then what names the
// files: ", --name 'n'", ", --suffix '.pdf'", ", --fan-out", ", --encoding
// 'cp1252'".
std::string Described(const ExportSource &source);

#endif  // LOBFETCH_TOOL_EXPORT_SOURCE_H
