# Whole runs of tev386 whose outcome a script cannot check from inside: the
# exit status, what reaches standard error, standard input from a real pipe,
# and calls whose errors no ERROR_BLOCK may catch.
if(TEV_TESTS AND NOT TEV_FUZZ)
  set(scriptrun_dir ${CMAKE_BINARY_DIR}/scriptrun)
  set(scriptrun_env
      TEV_LIBRARY=${CMAKE_SOURCE_DIR}/lib,${CMAKE_SOURCE_DIR}/tests/scripts/lib
      TEV_TEST_DATA=${CMAKE_SOURCE_DIR}/tests/scripts/data)

  # scriptrun_test(NAME STATUS PATTERN COMMAND): run the shell COMMAND in a
  # scratch directory of its own, with $TEV for the binary and $DATA for the
  # test data; expect STATUS and the fixed text PATTERN on standard error
  # (an empty PATTERN: standard error must be empty).
  function(scriptrun_test name status pattern command)
    set(work ${scriptrun_dir}/${name})
    add_test(NAME scriptrun_${name}
      COMMAND ${CMAKE_COMMAND} -E env ${scriptrun_env} TEV=$<TARGET_FILE:tev386>
              DATA=${CMAKE_SOURCE_DIR}/tests/scripts/data
              sh -c "rm -rf '${work}' && mkdir -p '${work}' && cd '${work}' || exit 1
                     ( ${command} ) 2>err.txt; s=$?; cat err.txt
                     [ $s -eq ${status} ] || { echo \"status $s, want ${status}\"; exit 1; }
                     if [ -z \"$0\" ]; then [ ! -s err.txt ] || { echo 'standard error not empty'; exit 1; }
                     else grep -qF -e \"$0\" err.txt || { echo \"missing: $0\"; exit 1; }; fi"
              "${pattern}")
    set_tests_properties(scriptrun_${name} PROPERTIES TIMEOUT 120)
  endfunction()

  # scriptrun_case(NAME STATUS PATTERN TEXT): the script TEXT run with -script.
  function(scriptrun_case name status pattern text)
    file(WRITE ${scriptrun_dir}/cases/${name}.kl "${text}\n")
    scriptrun_test(${name} ${status} "${pattern}"
      "\"$TEV\" -script '${scriptrun_dir}/cases/${name}.kl' </dev/null")
  endfunction()

  # ---- Standard input through a real pipe lands in "*stdin*" ----------------
  scriptrun_test(stdin_pipe 0 ""
    [=[printf 'a\nb\n' > want.txt; printf 'a\nb\n' | TEV_STDIN_WANT=want.txt "$TEV" -script "$DATA/stdin.kl"]=])
  # Many pipe buffers' worth, the last line without its newline.
  scriptrun_test(stdin_pipe_large 0 ""
    [=[seq 1 300000 | head -c -1 > want.txt; cat want.txt | TEV_STDIN_WANT=want.txt "$TEV" -script "$DATA/stdin.kl"]=])
  scriptrun_test(stdin_pipe_empty 0 ""
    [=[: > want.txt; : | TEV_STDIN_WANT=want.txt "$TEV" -script "$DATA/stdin.kl"]=])

  # ---- Batch ends and batch messages ----------------------------------------
  scriptrun_test(batch_without_exit 255 "Fatal Error: Batch End with no exit"
    [=[printf 'x\n' | "$TEV" -batch]=])
  # -batch visits the files named on the command line and says so.
  scriptrun_test(batch_reports_lines_read 255 "2 lines read"
    [=[printf 'one\ntwo' > f.txt; "$TEV" -batch f.txt </dev/null]=])
  # -script announces no loads and no line counts: nothing on standard error.
  scriptrun_case(script_mode_is_quiet 0 "" [=[
pop (evalfile ("assert"));
setbuf ("q"); insert ("one\ntwo\n");
pop (write_buffer ("q.txt"));
pop (read_file ("q.txt"));
pop (find_file ("new.txt"));
quit_tev ();]=])
  scriptrun_test(secure_system_denied 0 "Access denied."
    [=["$TEV" -secure -script "$DATA/secure.kl" </dev/null]=])

  # ---- A failing assertion names the file and line, and fails the run ------
  scriptrun_case(assertion_reports_line 255 "assertion failed: five: got [5], want [4]" [=[
pop (evalfile ("assert"));
assert_int ("five", 5, 4);
quit_tev ();]=])
  scriptrun_case(assertion_reports_file 255 "Kiln Error: line 2: file: ${scriptrun_dir}/cases/assertion_reports_file.kl" [=[
pop (evalfile ("assert"));
assert_str ("text", "a", "b");
quit_tev ();]=])

  # ---- Bad calls: the interpreter's error, the run ends with status 255 -----
  # Only Intrinsic Error and User Break reach an ERROR_BLOCK; these do not.
  scriptrun_case(bad_type_declared 255 "Kiln Error: Type Mismatch" "insert (5); quit_tev ();")
  scriptrun_case(bad_type_popped 255 "Kiln Error: Type Mismatch" "pop (strlen (5)); quit_tev ();")
  scriptrun_case(bad_type_in_format 255 "Kiln Error: Type Mismatch" [=[pop (Sprintf ("%s", 5, 1)); quit_tev ();]=])
  scriptrun_case(missing_argument 255 "Kiln Error: Stack Underflow" "insert (); quit_tev ();")
  scriptrun_case(underflow_inside_intrinsic 255 "Kiln Error: Stack Underflow" [=[pop (strcat ("a")); quit_tev ();]=])
  scriptrun_case(underflow_in_autoload_pairs 255 "Kiln Error: Stack Underflow" [=[_autoload ("f", "f.kl", 2); quit_tev ();]=])
  scriptrun_case(read_only_variable 255 "Kiln Error: Variable is read only." "what_line = 3; quit_tev ();")
  scriptrun_case(secure_mode_read_only 255 "Kiln Error: Variable is read only." "SECURE_MODE = 0; quit_tev ();")
  scriptrun_case(load_of_no_file 255 "Error opening no_such_script." [=[pop (evalfile ("no_such_script")); quit_tev ();]=])
  scriptrun_case(undefined_name 255 "Kiln Error: Undefined_Name" "no_such_function (); quit_tev ();")
  scriptrun_case(invalid_parameter 255 "Kiln Error: Invalid Parameter." [=[pop (substr ("hello", 0, 1)); quit_tev ();]=])
  scriptrun_case(type_mismatch_not_caught 255 "Kiln Error: Type Mismatch" [=[
define t () { ERROR_BLOCK { _clear_error (); } insert (5); }
t ();
quit_tev ();]=])
  scriptrun_case(mod_by_zero 255 "Kiln Error: Divide by zero." "variable x = 7 mod 0; quit_tev ();")
  scriptrun_case(random_range_zero 255 "Kiln Error: Invalid Parameter." "pop (random (0, 0)); quit_tev ();")
  scriptrun_case(endless_recursion 255 "Local Variable Stack Overflow!" [=[
define f () {}
define f () { f (); }
f ();
quit_tev ();]=])
endif()
