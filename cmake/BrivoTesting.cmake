# brivo_add_test(NAME SOURCES ... [LIBS ...] [THREADS] [QT] [TIMEOUT seconds])
#
# One GoogleTest executable registered as one CTest test. THREADS marks a test that starts
# threads: it gets the label "threads" and is also built in the ThreadSanitizer configuration,
# which builds nothing else. QT marks a test that needs Qt; it is never built for ThreadSanitizer.
find_package(GTest REQUIRED)

function(brivo_add_test name)
  cmake_parse_arguments(T "THREADS;QT" "TIMEOUT" "SOURCES;LIBS" ${ARGN})
  if(BRIVO_THREAD_TESTS_ONLY AND NOT T_THREADS)
    return()
  endif()
  if(T_QT AND NOT BRIVO_WITH_QT)
    return()
  endif()
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main Threads::Threads)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  add_test(NAME ${name} COMMAND ${name})
  set(labels unit)
  if(T_THREADS)
    list(APPEND labels threads)
  endif()
  if(T_QT)
    list(APPEND labels qt)
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 600)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${labels}" TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "BRIVO_SOURCE_DIR=${PROJECT_SOURCE_DIR};BRIVO_BINARY_DIR=${PROJECT_BINARY_DIR}")
endfunction()
