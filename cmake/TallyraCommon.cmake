# Language level, warnings and Qt safety defines shared by every target.
add_library(tallyra_options INTERFACE)
target_compile_features(tallyra_options INTERFACE cxx_std_20)
target_compile_options(tallyra_options INTERFACE -Wall -Wextra)
# The warning set of a strict Qt project; the development presets turn it on.
if(TALLYRA_STRICT_WARNINGS)
  target_compile_options(tallyra_options INTERFACE
    -Wnon-virtual-dtor -Wold-style-cast -Woverloaded-virtual -pedantic)
endif()
if(TALLYRA_WERROR)
  target_compile_options(tallyra_options INTERFACE -Werror)
endif()
# GCC 12 wrongly warns of overlapping copies inside std::string's operator+ and assignment
# from a literal once optimising (GCC bug 105651); other compilers keep the check.
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_GREATER_EQUAL 12
   AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
  target_compile_options(tallyra_options INTERFACE -Wno-restrict)
endif()
target_compile_definitions(tallyra_options INTERFACE
  QT_NO_CAST_FROM_ASCII
  QT_NO_CONTEXTLESS_CONNECT
  QT_NO_NARROWING_CONVERSIONS_IN_CONNECT)
if(TALLYRA_SANITIZE)
  target_compile_options(tallyra_options INTERFACE -fsanitize=${TALLYRA_SANITIZE} -fno-omit-frame-pointer)
  target_link_options(tallyra_options INTERFACE -fsanitize=${TALLYRA_SANITIZE})
endif()

# Where tests find the shared test support and the source tree.
set(TALLYRA_SOURCE_DIR "${CMAKE_CURRENT_LIST_DIR}/..")

# tallyra_add_test(NAME name SOURCES ... LIBS ... [QT] [GUI] [X11] [THREADS])
#   GoogleTest by default; each case becomes its own CTest entry.
#   QT: a Qt Test executable, registered as one CTest entry.
#   GUI: needs a window; runs with QT_QPA_PLATFORM=offscreen.
#   X11 (with QT): needs a real X server; runs through xvfb-run, and is not registered
#   where xvfb-run is missing.
#   THREADS: worker threads at stake; labelled "threads", which the ThreadSanitizer
#   preset runs.
function(tallyra_add_test)
  cmake_parse_arguments(T "QT;GUI;X11;THREADS" "NAME;TIMEOUT" "SOURCES;LIBS" ${ARGN})
  set(launcher "")
  if(T_X11)
    find_program(TALLYRA_XVFB_RUN xvfb-run)
    if(NOT TALLYRA_XVFB_RUN)
      message(STATUS "${T_NAME} left out: it needs xvfb-run")
      return()
    endif()
    set(launcher "${TALLYRA_XVFB_RUN}" -a -s "-screen 0 1280x1024x24")
  endif()
  # No test asks anything but this machine: the fetcher refuses every other host. Times are
  # local: every test sees the same zone, whatever the machine's. GoogleTest programs set both
  # in their own main (tests/support/gtest_main.cpp): a list of variables does not pass whole
  # through the discovered tests' script.
  set(env "TALLYRA_TEST_SOURCE_DIR=${TALLYRA_SOURCE_DIR}")
  set(test_env "TALLYRA_LOOPBACK_ONLY=1" "TZ=UTC")
  if(T_GUI)
    if(NOT T_QT)
      message(FATAL_ERROR "${T_NAME}: GUI tests are Qt Test programs")
    endif()
    list(APPEND env "QT_QPA_PLATFORM=offscreen")
  endif()
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set(labels "")
  if(T_THREADS)
    list(APPEND T_SOURCES "${TALLYRA_SOURCE_DIR}/tests/support/tsan_suppressions.cpp")
    set(labels LABELS threads)
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE tallyra_options ${T_LIBS})
  target_include_directories(${T_NAME} PRIVATE "${TALLYRA_SOURCE_DIR}/tests")
  if(T_QT)
    target_link_libraries(${T_NAME} PRIVATE Qt6::Test)
    add_test(NAME ${T_NAME} COMMAND ${launcher} $<TARGET_FILE:${T_NAME}>)
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${env};${test_env}"
      TIMEOUT ${T_TIMEOUT} ${labels})
  else()
    target_sources(${T_NAME} PRIVATE "${TALLYRA_SOURCE_DIR}/tests/support/gtest_main.cpp")
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest)
    gtest_discover_tests(${T_NAME} NO_PRETTY_VALUES
                         PROPERTIES ENVIRONMENT "${env}" TIMEOUT ${T_TIMEOUT} ${labels}
                         DISCOVERY_TIMEOUT 60)
  endif()
endfunction()
