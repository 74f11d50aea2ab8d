/*
 * Turns a listed path into an open folder and the file's name in it, opening a slot's folder on
 * first use and keeping it in slots_ for later calls. Locate splits the path and passes a slot on
 * to Slot, which RemoveTemporaries uses too, so slots_ is touched only there, under lock_.
 */
#include "export/ExportFolder.h"

#include <vector>

const Folder *ExportFolder::Locate(std::string_view path, bool make, std::string *name,
                                   bool *missing, std::string *error) {
  *missing = false;
  const size_t slash = path.find('/');
  unsigned slot = 0;
  if (slash == std::string_view::npos || !SlotOfFolder(path.substr(0, slash), &slot)) {
    *name = std::string(path);
    return &dir_;
  }
  *name = std::string(path.substr(slash + 1));
  // "3f/a.bin" gets here as slot 63 with the name "a.bin".
  return Slot(slot, make, missing, error);
}

const Folder *ExportFolder::Slot(unsigned slot, bool make, bool *missing, std::string *error) {
  *missing = false;
  // The lock covers the open as well, so two workers that want the same slot cannot both open it.
  // The pointer stays good after the lock is released, because a filled slot is not replaced.
  std::lock_guard<std::mutex> guard(lock_);
  if (slots_[slot]) return slots_[slot].get();
  std::unique_ptr<Folder> folder(new Folder);
  EntryKind kind;
  if (!dir_.OpenSubfolder(SlotFolder(slot), make, folder.get(), &kind, error)) {
    *missing = kind == EntryKind::Missing;
    return nullptr;
  }
  slots_[slot] = std::move(folder);
  return slots_[slot].get();
}

void ExportFolder::RemoveTemporaries() {
  std::vector<FolderEntry> entries, inSlot;
  std::string error;
  if (!dir_.List(&entries, &error)) return;
  for (const FolderEntry &e : entries) {
    unsigned slot;
    if (e.kind == EntryKind::File && IsTemporaryName(e.name)) dir_.Remove(e.name);
    if (e.kind != EntryKind::Folder || !SlotOfFolder(e.name, &slot)) continue;
    bool missing;
    // With make false, clearing up creates no folder.
    const Folder *folder = Slot(slot, false, &missing, &error);
    if (!folder || !folder->List(&inSlot, &error)) continue;
    for (const FolderEntry &f : inSlot)
      if (f.kind == EntryKind::File && IsTemporaryName(f.name)) folder->Remove(f.name);
  }
}
