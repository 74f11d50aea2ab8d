// An export's DIR, opened once, and its --fan-out slots' folders, each
// opened the first time a file is wanted there: the one way in to an
// export's files, for the export, a resume and a verify, so that no link in
// DIR is followed and no file outside it is read or written.
#ifndef LOBFETCH_TOOL_EXPORT_EXPORT_FOLDER_H
#define LOBFETCH_TOOL_EXPORT_EXPORT_FOLDER_H

#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "Files.h"
#include "export/NameRules.h"

class ExportFolder {
 public:
  Folder &dir() { return dir_; }
  const Folder &dir() const { return dir_; }

  // The folder that holds the listed `path` ("NAME", or "3f/NAME" in a
  // slot), and in *name the file's name there. A slot's folder is opened
  // once, and made first when `make`. Null with the message in *error when
  // the slot cannot be used (a link, or no folder, is never followed);
  // *missing is then true when it is just not there.
  const Folder *Locate(std::string_view path, bool make, std::string *name, bool *missing,
                       std::string *error);
  // The folder of fan-out slot `slot`, the same way.
  const Folder *Slot(unsigned slot, bool make, bool *missing, std::string *error);

  // Removes the files with temporary names (TemporaryName) that a killed
  // run may have left in DIR and in its slots' folders: only regular files,
  // only those names.
  void RemoveTemporaries();

 private:
  Folder dir_;
  std::mutex lock_;  // the slots
  std::unique_ptr<Folder> slots_[FanOutSlots];
};

#endif  // LOBFETCH_TOOL_EXPORT_EXPORT_FOLDER_H
