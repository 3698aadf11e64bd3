# Build conventions shared by every subsystem.

add_compile_options(-Wall -Wextra)

if(VITREL_SANITIZE)
  set(vitrel_sanitize_flags -fsanitize=${VITREL_SANITIZE} -fno-omit-frame-pointer -g)
  if(VITREL_SANITIZE MATCHES "undefined")
    list(APPEND vitrel_sanitize_flags -fno-sanitize-recover=all)
  endif()
  add_compile_options(${vitrel_sanitize_flags})
  add_link_options(${vitrel_sanitize_flags})
endif()

set(VITREL_TSAN OFF)
if(VITREL_SANITIZE MATCHES "thread")
  set(VITREL_TSAN ON)
endif()

set(VITREL_SANITIZER_ENV
  "ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1"
  "UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
  "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=${CMAKE_SOURCE_DIR}/tests/tsan.supp"
  "LSAN_OPTIONS=suppressions=${CMAKE_SOURCE_DIR}/tests/lsan.supp:print_suppressions=0"
  "QT_QPA_PLATFORM=offscreen")

# Every threaded suite is also built in the ThreadSanitizer variant; this target collects them.
if(NOT TARGET vitrel_threaded_tests)
  add_custom_target(vitrel_threaded_tests)
endif()

# vitrel_discover_tests(<target> <prefix> <environment list> PROPERTIES ...)
# Registers the target's cases with CTest, named <prefix><case>, each run with the whole
# environment list. gtest_discover_tests flattens list-valued properties (the tests would get
# the first entry only), so a script that CTest includes after the discovery sets it on every
# test the discovery found.
function(vitrel_discover_tests target prefix environment)
  string(MAKE_C_IDENTIFIER "${target}_${prefix}TESTS" test_list)
  gtest_discover_tests(${target}
    DISCOVERY_MODE PRE_TEST
    TEST_PREFIX "${prefix}"
    TEST_LIST ${test_list}
    ${ARGN})
  set(environment_script "${CMAKE_CURRENT_BINARY_DIR}/${test_list}_environment.cmake")
  file(WRITE "${environment_script}"
       "if(${test_list})\n"
       "  set_tests_properties(\${${test_list}} PROPERTIES ENVIRONMENT [==[${environment}]==])\n"
       "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${environment_script}")
endfunction()

# vitrel_add_test(<name> SOURCES ... [LIBS ...] [THREADED] [SERIAL] [WAIT_FALLBACK] [TIMEOUT s])
# One GoogleTest program; its cases are discovered when CTest runs. In the ThreadSanitizer
# build only THREADED suites exist, so that variant compiles just what it checks. SERIAL suites
# measure time or load the machine and so never run beside another test. WAIT_FALLBACK suites
# run a second time (cases named wait_fallback.*) with the waits for several objects forced
# onto the way kernels without futex_waitv take.
function(vitrel_add_test name)
  cmake_parse_arguments(arg "THREADED;SERIAL;WAIT_FALLBACK" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(VITREL_TSAN AND NOT arg_THREADED)
    return()
  endif()
  if(NOT arg_TIMEOUT)
    set(arg_TIMEOUT 300)
  endif()
  set(serial FALSE)
  if(arg_SERIAL)
    set(serial TRUE)
  endif()
  add_executable(${name} ${arg_SOURCES})
  target_link_libraries(${name} PRIVATE ${arg_LIBS} GTest::gtest GTest::gtest_main GTest::gmock
                        Threads::Threads)
  set(labels "$<IF:$<BOOL:${arg_THREADED}>,threaded,serial>")
  vitrel_discover_tests(${name} "" "${VITREL_SANITIZER_ENV}"
    PROPERTIES TIMEOUT ${arg_TIMEOUT} RUN_SERIAL ${serial} LABELS ${labels})
  if(arg_WAIT_FALLBACK)
    vitrel_discover_tests(${name} "wait_fallback." "${VITREL_SANITIZER_ENV};VITREL_FORCE_WAIT_FALLBACK=1"
      PROPERTIES TIMEOUT ${arg_TIMEOUT} RUN_SERIAL ${serial} LABELS ${labels})
  endif()
  if(arg_THREADED)
    add_dependencies(vitrel_threaded_tests ${name})
  endif()
endfunction()

find_package(Threads REQUIRED)
