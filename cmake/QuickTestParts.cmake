# Read by CTest as it starts (a directory's TEST_INCLUDE_FILES): the entries
# of a Qt Quick test file that runs as several, <test>_1 … <test>_<parts>.
# The file's test functions are the ones its program lists (-functions: Qt
# reads them from the file without running a test), in the order Qt runs
# them, cut into <parts> runs of consecutive functions of about the same
# number (the steps of one story stay together); each entry names its
# functions on the command line, so together they run every function of the
# file once, and Qt fails an entry that names a function the file lacks. The
# list is read again whenever the program or the file is newer than it.

# tolm_quick_test_parts(TEST <name> PROGRAM <file> FILE <tst_*.qml> PARTS <n>
#   LIST <file> CMAKE <cmake> COMMAND <runner...> ENVIRONMENT <VAR=value...>)
# COMMAND is what runs the program on the file; the functions follow it.
function(tolm_quick_test_parts)
  cmake_parse_arguments(ARG "" "TEST;PROGRAM;FILE;PARTS;LIST;CMAKE" "COMMAND;ENVIRONMENT" ${ARGN})
  if(NOT EXISTS "${ARG_PROGRAM}")
    add_test(${ARG_TEST}_NOT_BUILT ${ARG_TEST}_NOT_BUILT)
    return()
  endif()
  if(EXISTS "${ARG_LIST}" AND "${ARG_LIST}" IS_NEWER_THAN "${ARG_PROGRAM}"
     AND "${ARG_LIST}" IS_NEWER_THAN "${ARG_FILE}")
    file(STRINGS "${ARG_LIST}" functions)
  else()
    _tolm_list_quick_test_functions()
  endif()
  list(LENGTH functions count)
  if(count EQUAL 0)
    # Nothing listed is a fault of the file or the program, never a pass.
    add_test(${ARG_TEST}_NOT_LISTED ${ARG_CMAKE} -E false)
    return()
  endif()
  # Each function goes to the part its place in the list falls in; the
  # steps of one story (test_<story>_<n>…, which run in their order and lean
  # on what the steps before them left) go with their first step.
  set(story "")
  set(index 0)
  foreach(function IN LISTS functions)
    string(REGEX REPLACE "_[0-9]+[a-z]*(_.*)?$" "" function_story "${function}")
    if(function_story STREQUAL function OR NOT function_story STREQUAL story)
      math(EXPR part "${index} * ${ARG_PARTS} / ${count} + 1")
      set(story "${function_story}")
    endif()
    list(APPEND part_${part} ${function})
    math(EXPR index "${index} + 1")
  endforeach()
  # A part a long story took the place of gets no entry; the entries are
  # numbered without a gap, and a file that stays one story keeps its name.
  set(filled "")
  foreach(part RANGE 1 ${ARG_PARTS})
    if(part_${part})
      list(APPEND filled ${part})
    endif()
  endforeach()
  list(LENGTH filled entries)
  set(number 0)
  foreach(part IN LISTS filled)
    math(EXPR number "${number} + 1")
    set(name ${ARG_TEST}_${number})
    if(entries EQUAL 1)
      set(name ${ARG_TEST})
    endif()
    add_test(${name} ${ARG_COMMAND} ${part_${part}})
    set_tests_properties(${name} PROPERTIES ENVIRONMENT "${ARG_ENVIRONMENT}")
  endforeach()
endfunction()

# Sets `functions` to the file's test functions, <TestCase>::<function> in
# the order Qt runs them, and keeps them in LIST; a program that cannot list
# them leaves `functions` empty and LIST as it was.
macro(_tolm_list_quick_test_functions)
  execute_process(
    COMMAND ${ARG_CMAKE} -E env QT_QPA_PLATFORM=offscreen QML_DISABLE_DISK_CACHE=1 ASAN_OPTIONS=detect_leaks=0
      ${ARG_PROGRAM} -functions -input ${ARG_FILE}
    OUTPUT_VARIABLE listed
    ERROR_VARIABLE listed
    RESULT_VARIABLE status
    TIMEOUT 300)
  set(functions "")
  if(status EQUAL 0)
    string(REGEX MATCHALL "[A-Za-z0-9_]+::(test|benchmark)_[A-Za-z0-9_]*\\(\\)" functions "${listed}")
    list(TRANSFORM functions REPLACE "\\(\\)$" "")
    # A data function belongs to its test function; Qt runs it with that.
    list(FILTER functions EXCLUDE REGEX "_data$")
    list(REMOVE_DUPLICATES functions)
    list(SORT functions)
  else()
    message(WARNING "${ARG_PROGRAM} -functions -input ${ARG_FILE} ended with ${status}:\n${listed}")
  endif()
  if(functions)
    list(JOIN functions "\n" text)
    file(WRITE "${ARG_LIST}" "${text}\n")
  endif()
endmacro()
