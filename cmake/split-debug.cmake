# Moves a PE file's debug information into FILE.debug and leaves a link to
# it in the file, so that the DLL itself never carries it. Builds without
# debug information (Release, MinSizeRel) are left alone.
#   cmake -DOBJCOPY=objcopy -DCONFIG=<config> -DFILE=<dll> -P split-debug.cmake
if(NOT CONFIG MATCHES "^(Debug|RelWithDebInfo)$")
  return()
endif()
execute_process(COMMAND ${OBJCOPY} --only-keep-debug ${FILE} ${FILE}.debug
                COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND ${OBJCOPY} --strip-debug --add-gnu-debuglink=${FILE}.debug ${FILE}
                COMMAND_ERROR_IS_FATAL ANY)
