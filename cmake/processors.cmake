# The Windows platform: what each processor takes, and the .def files and
# import-library tool that follow from it. Included from the top level for a
# Windows build; sets the LOBFETCH_* variables below and lobfetch_def().

# One row per CMAKE_SYSTEM_PROCESSOR:
#   arch      the packages' and the Wine prefix's name
#   dlltool   llvm-dlltool's machine
#   names     stdcall: C names carry a leading _ and stdcall ones @<bytes>,
#             which the export and the import libraries drop (--kill-at,
#             dlltool -k); plain: no decoration
#   unwind    frames: x86 unwinds by frame chains, so no unwind tables;
#             tables: kept, as Windows needs them to unwind through a call
#   fileos    the version resource's FILEOS
#   pe        the PE header's machine
#   host      the test hosts' clang target and lld-link flags (, between)
#   fpc       Free Pascal's name of the processor, for the Pascal host
set(LOBFETCH_PROCESSORS
  # processor  arch   dlltool      names    unwind  fileos            pe     host                                          fpc
  "i686        win32  i386         stdcall  frames  VOS__WINDOWS32    I386   i686-pc-windows-msvc    /machine:x86,/safeseh  i386"
  "x86_64      win64  i386:x86-64  plain    tables  VOS_NT_WINDOWS32  AMD64  x86_64-pc-windows-msvc  /machine:x64           x86_64")

# Sets the row of CMAKE_SYSTEM_PROCESSOR in the caller's scope, or stops the
# configure for a processor the table does not have.
function(lobfetch_processor)
  set(known "")
  foreach(line IN LISTS LOBFETCH_PROCESSORS)
    string(REGEX REPLACE " +" ";" line "${line}")
    list(POP_FRONT line processor)
    list(APPEND known ${processor})
    if(processor STREQUAL CMAKE_SYSTEM_PROCESSOR)
      set(row ${line})
    endif()
  endforeach()
  if(NOT row)
    list(JOIN known ", " known)
    message(FATAL_ERROR "lobFetch.dll is built for the Windows processors ${known}; "
      "CMAKE_SYSTEM_PROCESSOR is '${CMAKE_SYSTEM_PROCESSOR}'. Take a toolchain "
      "file from cmake/ or add the processor to LOBFETCH_PROCESSORS.")
  endif()
  set(names ARCH DLLTOOL_MACHINE NAMES UNWIND FILEOS PE_MACHINE HOST_TARGET
            HOST_LINK_FLAGS FPC_CPU)
  foreach(name value IN ZIP_LISTS names row)
    set(LOBFETCH_${name} ${value} PARENT_SCOPE)
  endforeach()
endfunction()
lobfetch_processor()
string(REPLACE "," ";" LOBFETCH_HOST_LINK_FLAGS "${LOBFETCH_HOST_LINK_FLAGS}")

set(LOBFETCH_DLLTOOL_FLAGS -m ${LOBFETCH_DLLTOOL_MACHINE})
if(LOBFETCH_NAMES STREQUAL stdcall)
  list(APPEND LOBFETCH_DLLTOOL_FLAGS -k)
  set(LOBFETCH_KILL_AT -Wl,--kill-at)
endif()
# Short-format import libraries, which every Windows linker takes (MSVC's
# with /SAFESEH too) and which hold no paths of the build.
find_program(LLVM_DLLTOOL NAMES llvm-dlltool-14 llvm-dlltool
             HINTS /usr/lib/llvm-14/bin REQUIRED)

# A .def of this processor. The sources' .def files carry the stdcall
# argument size, which the DLL's export and the import libraries drop (-k);
# where names have no decoration it is taken off.
function(lobfetch_def source out)
  if(LOBFETCH_NAMES STREQUAL stdcall)
    set(${out} ${source} PARENT_SCOPE)
  else()
    get_filename_component(name ${source} NAME)
    file(STRINGS ${source} lines REGEX "^[^;]")
    list(TRANSFORM lines REPLACE "([A-Za-z_]+)@[0-9]+" "\\1")
    list(JOIN lines "\n" text)
    # Written only when it changes, so a new configure rebuilds nothing.
    file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/${name}.new
      "; ${name} for x64, whose names carry no decoration.\n${text}\n")
    configure_file(${CMAKE_CURRENT_BINARY_DIR}/${name}.new
                   ${CMAKE_CURRENT_BINARY_DIR}/${name} COPYONLY)
    set(${out} ${CMAKE_CURRENT_BINARY_DIR}/${name} PARENT_SCOPE)
  endif()
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${source})
endfunction()
