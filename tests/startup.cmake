# Start-up and exits on the real tev386: exit status and the fatal-error
# report on standard error (bell, carriage return, then the message).
if(TEV_TESTS AND NOT TEV_FUZZ)
  # tev_startup_test(NAME STATUS PATTERN ARGS...): run tev386 with ARGS and
  # standard input from /dev/null; expect STATUS, PATTERN on standard error,
  # and (in batch mode) no interactive diagnostics.
  function(tev_startup_test name status pattern)
    add_test(NAME ${name} COMMAND sh -c
      "err=$(\"$0\" \"$@\" 2>&1 </dev/null >/dev/null); s=$?; printf '%s\\n' \"$err\"; \
       [ $s -eq ${status} ] || { echo \"status $s, want ${status}\"; exit 1; }; \
       printf '%s' \"$err\" | grep -q -e \"$(printf '\\a\\r')${pattern}\" || { echo 'report missing'; exit 1; }; \
       ! printf '%s' \"$err\" | grep -q '^CBuf:'"
      $<TARGET_FILE:tev386> ${ARGN})
  endfunction()

  set(end "TEV (0.97.14): Fatal Error: Batch End with no exit")
  tev_startup_test(startup_batch_ends_with_status_255 255 "${end}" -batch)
  tev_startup_test(startup_secure_then_batch 255 "${end}" -secure -batch file.txt)
  tev_startup_test(startup_secure_second_is_an_argument 255 "${end}" -batch -secure)
  tev_startup_test(startup_script_mode 255 "${end}" -script none.kl)
endif()
