# Writes OUT, a header naming the build: the git revision of SOURCE_DIR
# (with "-dirty" for uncommitted changes) or, outside a checkout, the date.
# The file is rewritten only when its text changes, so an unchanged tree
# rebuilds nothing.
set(revision "")
if(EXISTS "${SOURCE_DIR}/.git")
  execute_process(COMMAND git -C "${SOURCE_DIR}" rev-parse --short=12 HEAD
                  OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(failed)
    set(revision "")
  else()
    execute_process(COMMAND git -C "${SOURCE_DIR}" status --porcelain --untracked-files=no
                    OUTPUT_VARIABLE changes ERROR_QUIET)
    if(changes)
      string(APPEND revision "-dirty")
    endif()
    set(revision "git ${revision}")
  endif()
endif()
if(revision STREQUAL "")
  string(TIMESTAMP date "%Y-%m-%d" UTC)  # SOURCE_DATE_EPOCH, when set, fixes it
  set(revision "built ${date}")
endif()
set(text "#define TEV_BUILD_REVISION \"${revision}\"\n")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
