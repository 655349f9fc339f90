# Installing and the program's own command-line words. --help and --version
# end with status 0 and draw nothing: they run in a pseudo-terminal, where a
# start of the editor would show. The tree that cmake --install makes runs
# from any directory with neither TEV_ROOT nor TEV_LIBRARY set.
if(TEV_TESTS AND NOT TEV_FUZZ)
  set(install_work ${CMAKE_BINARY_DIR}/install-work)
  file(MAKE_DIRECTORY ${install_work})
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    # install_args_case(NAME MODE [PATTERN] ARGS...): see tests/install/args_pty.py.
    function(install_args_case name)
      add_test(NAME install_${name}
        COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tests/install/args_pty.py ${ARGN})
      set_tests_properties(install_${name} PROPERTIES TIMEOUT 60 WORKING_DIRECTORY ${install_work}
        ENVIRONMENT TEV_LIBRARY=${CMAKE_SOURCE_DIR}/lib)
    endfunction()
    set(tev $<TARGET_FILE:tev386>)
    install_args_case(help_draws_nothing quits "Usage: tev [-secure]" ${tev} --help)
    install_args_case(version_draws_nothing quits "tev ${PROJECT_VERSION} (" ${tev} --version)
    # Anywhere but alone they are file names, and the editor starts.
    install_args_case(help_with_a_file_is_a_file draws ${tev} --help notes.txt)
    install_args_case(version_after_secure_is_a_file draws ${tev} -secure --version)
  endif()

  # Standard output only; a failed write is a failure.
  add_test(NAME install_version_output COMMAND sh -c
    "out=$(\"$0\" --version 2>err.txt </dev/null) || exit 1
     [ ! -s err.txt ] || { cat err.txt; echo 'standard error not empty'; exit 1; }
     case \"$out\" in 'tev ${PROJECT_VERSION} ('*) ;; *) echo \"version: $out\"; exit 1;; esac
     ! \"$0\" --help >/dev/full 2>/dev/null || { echo 'a failed write gave status 0'; exit 1; }"
    $<TARGET_FILE:tev386>)
  set_tests_properties(install_version_output PROPERTIES WORKING_DIRECTORY ${install_work})

  # cmake --install into a scratch prefix, then the installed tev from
  # another directory: its version, and a script that needs the library.
  set(tree ${install_work}/tree)
  add_test(NAME install_tree_runs COMMAND sh -c
    "rm -rf '${tree}' && mkdir -p '${tree}/elsewhere' || exit 1
     \"$0\" --install '${CMAKE_BINARY_DIR}' --prefix '${tree}/usr' >/dev/null || exit 1
     for f in bin/tev386 bin/tev share/tev/lib/site.kl share/tev/lib/tev.doc share/man/man1/tev.1; do
       [ -e '${tree}/usr/'$f ] || { echo \"not installed: $f\"; exit 1; }
     done
     cd '${tree}/elsewhere' && unset TEV_ROOT TEV_LIBRARY
     '${tree}/usr/bin/tev' --version | grep -qF 'tev ${PROJECT_VERSION} (' || { echo 'no version'; exit 1; }
     exec '${tree}/usr/bin/tev' -script '${CMAKE_SOURCE_DIR}/tests/install/installed.kl' </dev/null"
    ${CMAKE_COMMAND})
  set_tests_properties(install_tree_runs PROPERTIES TIMEOUT 120)
endif()
