# What keeps a full build short on a small machine: precompiled headers for
# the Qt, GoogleTest and standard headers nearly every unit includes, debug
# info kept out of the link, and lighter debug info for the tests' own code.

option(KV_PCH "Precompile the Qt, GoogleTest and standard headers (GCC)" ON)
if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # Only GCC's checks of a precompiled header against each unit's flags have
  # been gone through here; other compilers parse the headers as before.
  set(KV_PCH OFF)
endif()

# Debug info in .dwo files beside the objects: the links of the many test
# programs then copy none of it. The sanitizers' reports and the fuzz build
# keep it inside, where their symbolizers look.
set(KV_SPLIT_DWARF OFF)
if(CMAKE_BUILD_TYPE MATCHES "^(RelWithDebInfo|Debug)$" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU"
   AND NOT KV_SANITIZE AND NOT KV_TSAN AND NOT KV_FUZZ)
  set(KV_SPLIT_DWARF ON)
  # DWARF 4: binutils' dwp packs its split units, not those of version 5.
  add_compile_options(-gdwarf-4 -gsplit-dwarf)
endif()

# The headers of the three layers of precompiled headers. Each list holds
# only what most units of that layer include; below the windows no unit gets
# a widget header this way, and QtTest stays out (its header tests macros
# that differ from one test folder to the next).
set(KV_PCH_CORE_HEADERS
  <algorithm> <array> <atomic> <chrono> <cstddef> <cstdint> <cstdio> <cstdlib> <cstring> <functional>
  <map> <memory> <mutex> <optional> <set> <string> <string_view> <thread> <unordered_map>
  <unordered_set> <utility> <vector>
  <QByteArray> <QCoreApplication> <QDateTime> <QDebug> <QDir> <QDirIterator> <QElapsedTimer> <QFile>
  <QFileInfo> <QHash> <QList> <QMutex> <QObject> <QPointer> <QProcess> <QRegularExpression> <QSet>
  <QSettings> <QStandardPaths> <QString> <QStringList> <QTemporaryDir> <QThread> <QTimer>
  <QWaitCondition>)
set(KV_PCH_WIDGETS_HEADERS ${KV_PCH_CORE_HEADERS}
  <QAction> <QApplication> <QCheckBox> <QCloseEvent> <QDialog> <QFileDialog> <QFont> <QFontMetrics>
  <QFrame> <QGridLayout> <QHBoxLayout> <QHeaderView> <QIcon> <QImage> <QKeyEvent> <QLabel> <QListWidget>
  <QMainWindow> <QMessageBox> <QMouseEvent> <QMovie> <QPainter> <QPixmap> <QProgressBar> <QPushButton>
  <QScreen> <QScrollBar> <QSlider> <QToolBar> <QTreeWidget> <QTreeWidgetItemIterator> <QVBoxLayout>
  <QWidget>)
set(KV_PCH_TEST_HEADERS ${KV_PCH_WIDGETS_HEADERS} <gtest/gtest.h>)

# The tests' own code: line tables and function names (enough for a
# backtrace), not every local; the code under test keeps its full debug info.
set(KV_TEST_DEBUG_OPTIONS $<$<CONFIG:RelWithDebInfo,Debug>:-g1>)

# One producer per layer; every other target reuses its header. GCC uses a
# precompiled header only where the macros it was made with are defined the
# same, so each producer links exactly what its users all link.
function(kv_pch_producer name headers)
  # CMake places a reused header only for a producer with a unit of its own.
  set(anchor ${CMAKE_BINARY_DIR}/kv_pch/${name}.cpp)
  file(CONFIGURE OUTPUT ${anchor} CONTENT "// The unit ${name} makes its precompiled header with.\n")
  add_library(${name} OBJECT ${anchor})
  target_compile_options(${name} PRIVATE ${KV_WARNINGS})
  target_link_libraries(${name} PRIVATE ${ARGN})
  target_precompile_headers(${name} PRIVATE ${${headers}})
  set_target_properties(${name} PROPERTIES AUTOMOC OFF AUTOUIC OFF AUTORCC OFF)
endfunction()

# The transitive compile-time closure of a target's links: its own links, and
# the usage requirements of those (link-only entries bring no macros).
function(kv_link_closure target out)
  set(seen)
  get_target_property(todo ${target} LINK_LIBRARIES)
  if(NOT todo)
    set(todo)
  endif()
  while(todo)
    list(POP_FRONT todo lib)
    if(lib MATCHES "^\\$<" OR NOT TARGET ${lib})
      continue()
    endif()
    get_target_property(aliased ${lib} ALIASED_TARGET)
    if(aliased)
      set(lib ${aliased})
    endif()
    if(lib IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${lib})
    get_target_property(next ${lib} INTERFACE_LINK_LIBRARIES)
    if(next)
      list(APPEND todo ${next})
    endif()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Gives a target the precompiled header of its layer: the tests' where it
# links the tests' main, the widgets' where it links Qt's widgets, else the
# core one. Only targets compiled with our warnings (the producers' flags)
# take part. Test programs also get the tests' debug options.
function(kv_use_pch target)
  get_target_property(type ${target} TYPE)
  if(NOT type MATCHES "^(EXECUTABLE|STATIC_LIBRARY|OBJECT_LIBRARY)$")
    return()
  endif()
  get_target_property(own ${target} PRECOMPILE_HEADERS)
  get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
  get_target_property(opts ${target} COMPILE_OPTIONS)
  if(own OR reused OR NOT opts OR NOT "-Wpedantic" IN_LIST opts OR "-fsanitize=fuzzer" IN_LIST opts)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  list(FILTER sources INCLUDE REGEX "\\.(cpp|cc|cxx)$")
  if(NOT sources)
    return()
  endif()
  kv_link_closure(${target} libs)
  if("kv_testmain" IN_LIST libs)
    target_compile_options(${target} PRIVATE ${KV_TEST_DEBUG_OPTIONS})
  endif()
  if(NOT KV_PCH)
    return()
  endif()
  # Loading a precompiled header costs about a second; a program's moc unit
  # is empty (its Qt objects' moc output is included by their own sources).
  get_target_property(automoc ${target} AUTOMOC)
  if(type STREQUAL "EXECUTABLE" AND automoc)
    get_target_property(autogen_dir ${target} AUTOGEN_BUILD_DIR)
    if(NOT autogen_dir)
      get_target_property(bin_dir ${target} BINARY_DIR)
      set(autogen_dir ${bin_dir}/${target}_autogen)
    endif()
    set_source_files_properties(${autogen_dir}/mocs_compilation.cpp TARGET_DIRECTORY ${target}
                                PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
  endif()
  if("kv_testmain" IN_LIST libs)
    target_precompile_headers(${target} REUSE_FROM kv_pch_test)
  elseif("Qt6::Widgets" IN_LIST libs)
    target_precompile_headers(${target} REUSE_FROM kv_pch_widgets)
  elseif("Qt6::Core" IN_LIST libs)
    target_precompile_headers(${target} REUSE_FROM kv_pch_core)
  endif()
endfunction()

# Every target defined in dir and below.
function(kv_targets_below dir out)
  get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
  get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    kv_targets_below(${sub} more)
    list(APPEND targets ${more})
  endforeach()
  set(${out} ${targets} PARENT_SCOPE)
endfunction()

# Called once every folder is read, so that targets added anywhere (and by
# plain add_executable) take part without a line of their own.
function(kv_apply_build_speed)
  if(KV_PCH)
    kv_pch_producer(kv_pch_core KV_PCH_CORE_HEADERS Qt6::Core)
    kv_pch_producer(kv_pch_widgets KV_PCH_WIDGETS_HEADERS Qt6::Widgets)
    if(TARGET kv_testmain)
      kv_pch_producer(kv_pch_test KV_PCH_TEST_HEADERS Qt6::Widgets GTest::gtest)
      target_compile_options(kv_pch_test PRIVATE ${KV_TEST_DEBUG_OPTIONS})
    endif()
  endif()
  kv_targets_below(${PROJECT_SOURCE_DIR} targets)
  foreach(t IN LISTS targets)
    if(NOT t MATCHES "^kv_pch_")
      kv_use_pch(${t})
    endif()
  endforeach()
endfunction()
