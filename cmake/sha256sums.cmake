# Writes SHA256SUMS at the install's root: the SHA-256 of every file this
# install put there, in GNU coreutils' format ("<hex>  <path>", each path
# relative to the root), so that `sha256sum -c SHA256SUMS` checks an unpacked
# zip. Run by install(SCRIPT) after every other install rule, it hashes the
# files as installed, signed ones too, and nothing else that lies there.
# The list names the files without DESTDIR, which is where they are.
set(root "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(paths "")
foreach(file IN LISTS CMAKE_INSTALL_MANIFEST_FILES)
  file(RELATIVE_PATH path "${CMAKE_INSTALL_PREFIX}" "${file}")
  # sha256sum would read a backslash or a line break in a name as an escape.
  if(path MATCHES "^\\.\\./|[\\\n]")
    message(FATAL_ERROR "SHA256SUMS cannot name ${file}, installed as ${path}")
  endif()
  list(APPEND paths "${path}")
endforeach()
list(REMOVE_DUPLICATES paths)
list(SORT paths)
set(sums "")
foreach(path IN LISTS paths)
  file(SHA256 "${root}/${path}" hash)
  string(APPEND sums "${hash}  ${path}\n")
endforeach()
# Whatever lies there already, a link too, is replaced, not written through.
file(REMOVE "${root}/SHA256SUMS")
file(WRITE "${root}/SHA256SUMS" "${sums}")
message(STATUS "Installing: ${root}/SHA256SUMS")
list(APPEND CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_PREFIX}/SHA256SUMS")
