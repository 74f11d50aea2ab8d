# Signing on request. -DLOBFETCH_SIGN_PKCS12=FILE signs lobFetch.dll and
# lobfetch.exe of a Windows build in place after their link (cmake/sign.sh),
# with the password in LOBFETCH_SIGN_PASSWORD when the build runs; it is in
# no cache, build file or log. -DLOBFETCH_SIGN_TIMESTAMP_URL=URL adds an
# RFC 3161 timestamp from that server. Without them nothing is signed and the
# build is as it was.
set(LOBFETCH_SIGN_PKCS12 "" CACHE FILEPATH
    "PKCS#12 file whose key signs lobFetch.dll and lobfetch.exe; empty: unsigned")
set(LOBFETCH_SIGN_TIMESTAMP_URL "" CACHE STRING
    "RFC 3161 timestamp server for the signatures; empty: no timestamp")
set(LOBFETCH_SIGN_SCRIPT ${CMAKE_CURRENT_LIST_DIR}/sign.sh)

if(LOBFETCH_SIGN_PKCS12)
  if(NOT WIN32)
    message(FATAL_ERROR "LOBFETCH_SIGN_PKCS12 signs Windows builds; this one is for ${CMAKE_SYSTEM_NAME}")
  endif()
  if(NOT EXISTS ${LOBFETCH_SIGN_PKCS12} OR IS_DIRECTORY ${LOBFETCH_SIGN_PKCS12})
    message(FATAL_ERROR "LOBFETCH_SIGN_PKCS12: no file ${LOBFETCH_SIGN_PKCS12}")
  endif()
  find_program(OSSLSIGNCODE osslsigncode REQUIRED)
elseif(LOBFETCH_SIGN_TIMESTAMP_URL)
  message(FATAL_ERROR "LOBFETCH_SIGN_TIMESTAMP_URL timestamps signatures: LOBFETCH_SIGN_PKCS12 names none")
endif()

# Signs the target's file after its link and after every step before this
# call that changes it (the debug-information split), when signing is asked.
function(lobfetch_sign target)
  if(NOT LOBFETCH_SIGN_PKCS12)
    return()
  endif()
  set(options -pkcs12 ${LOBFETCH_SIGN_PKCS12})
  if(LOBFETCH_SIGN_TIMESTAMP_URL)
    list(APPEND options -ts ${LOBFETCH_SIGN_TIMESTAMP_URL})
  endif()
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND sh ${LOBFETCH_SIGN_SCRIPT} ${OSSLSIGNCODE} $<TARGET_FILE:${target}> ${options}
    COMMENT "Signing ${target}"
    VERBATIM)
endfunction()
