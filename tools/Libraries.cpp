/*
 * Chains the platform's two loaders, stopping at the first failure with its message in *error.
 */
#include "Libraries.h"

bool LoadLibraries(Libraries *libraries, bool keyCalls, std::string *error) {
  if (!LoadClient(&libraries->client, keyCalls, error)) return false;
  libraries->fetchColumn = LoadLobFetch(error);
  return libraries->fetchColumn != nullptr;
}
