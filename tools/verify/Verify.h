// lobfetch --verify DIR: every file an export's manifest lists read again
// and checked against its size and SHA-256, every line of the manifest that
// no export writes and every entry of DIR that it does not list named; and
// the same check of the files for --resume --verify.
#ifndef LOBFETCH_TOOL_VERIFY_VERIFY_H
#define LOBFETCH_TOOL_VERIFY_VERIFY_H

#include <cstdint>
#include <string>
#include <vector>

#include "Options.h"
#include "export/ExportFolder.h"
#include "export/Manifest.h"

// The size and the SHA-256 (lower-case hex) of the regular file `name` of
// `folder`. False with the message in *error when it cannot be read.
bool HashFile(const Folder &folder, const std::string &name, uint64_t *size, std::string *sha256,
              std::string *error);

// Marks in *whole which of `index`'s files are whole in DIR: regular files
// there at the size listed and, with `checkHashes`, with the SHA-256
// listed, the files hashed on `jobs` threads. A link is never whole. False
// with the message in *error when no thread could be started or memory ran
// out; a signal leaves the rest unchecked.
bool WholeFiles(ExportFolder &dir, const ManifestIndex &index, bool checkHashes, unsigned jobs,
                std::vector<bool> *whole, std::string *error);

// Runs --verify and returns its exit status (ExitStatus.h).
int RunVerify(const Options &options);

#endif  // LOBFETCH_TOOL_VERIFY_VERIFY_H
