# The engine is copied into every program the builder makes, so on Windows
# its libraries are compiled a second time, from the same sources, with the
# options below: selvik_engine_flavour(selvik_ui) defines selvik_ui_engine,
# linked to the engine flavours of selvik_ui's own libraries. The builder,
# the test runners and the Linux programs keep the ordinary libraries.
#
# Code in these libraries must therefore build and behave without:
# - exceptions and RTTI: errors travel as status codes; a failed allocation
#   or a broken library precondition (what libstdc++ would throw) reports
#   and ends the process (runtime/selvik_runtime.cpp);
# - iostream, locale, std::regex and std::filesystem;
# - std::map: a sorted std::vector does the same for a fraction of the code;
# - std::wstring beyond a buffer for a system call (each member used is
#   compiled into the engine);
# - C++ threads;
# - lazily made shared state reachable from a worker thread without a
#   one-time initialisation or a lock: -fno-threadsafe-statics drops the
#   guard of function-local statics, and a table filled on first use is
#   read half-made by a second thread (the engine's CRC-32 tables are made
#   under InitOnceExecuteOnce; zlib's fixed inflate tables before any worker
#   starts, prepareInflateForThreads); constant tables need neither;
# - printf formats msvcrt.dll lacks (%zu, %lld, %hh, floating point): the
#   engine prints through msvcrt's printf; nor formatting into a buffer
#   (snprintf), which MinGW emulates for msvcrt.
# scripts/engine-size checks what shows after the link (make size, and
# make test through e2e.test_engine_size): the engines' ceilings, 102,400
# bytes for x86 and 131,072 for x64, and the symbols these rules keep out
# (exception throwing, std::map's trees, 64-bit division helpers on x86,
# emulated TLS, iostream and locale). runtime/README.md lists the rules,
# the thread rule and the toolchain workarounds below.

if(WIN32)
  add_library(selvik_engine_options INTERFACE)
  target_compile_options(selvik_engine_options INTERFACE
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti -fno-threadsafe-statics>
    # Unwind tables would keep every function they describe alive through
    # the linker's garbage collection; nothing unwinds without exceptions.
    -fno-asynchronous-unwind-tables -fno-unwind-tables)
  # Before C++20, <string> declares std::string's members instantiated in
  # libstdc++, whose copies come whole (some 18 KB); from C++20 on each
  # translation unit instantiates only the members it uses.
  target_compile_features(selvik_engine_options INTERFACE cxx_std_20)
  # For x86 the libraries and the engine are optimised as one at link time
  # (LTO), under the same rules, in one partition: MinGW's GCC 12 stops with
  # an internal error when it splits this program into several. For x64,
  # ld 2.40 crashes linking LTO objects into a program with its own entry
  # point (runtime/selvik_runtime.cpp), and the entry point saves more there.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(SELVIK_ENGINE_LTO ON)
  else()
    set(SELVIK_ENGINE_LTO OFF)
  endif()
  target_link_options(selvik_engine_options INTERFACE
    -fno-exceptions -fno-rtti -fno-asynchronous-unwind-tables -fno-unwind-tables -flto-partition=none)
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    # At -Os GCC gives each constructor and destructor one body (C4) that
    # its two entry points share; in COFF that body is local to its object,
    # so every object using an inline constructor (std::string's copy,
    # utf16::Path's) carried its own copy: 3 KB of the x64 engine. Whole
    # program optimisation already merges them for x86, where this flag
    # costs bytes.
    target_compile_options(selvik_engine_options INTERFACE $<$<COMPILE_LANGUAGE:CXX>:-fno-declone-ctor-dtor>)
  endif()
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    # Windows keeps x86 stacks aligned on 4 bytes only; GCC's default of 16
    # costs an alignment at every call. Code that needs more realigns. The
    # x86 engine is the one at its size limit: -Oz, and no inlining before
    # the whole program is seen, take 1.5 KB more off it.
    target_compile_options(selvik_engine_options INTERFACE -mpreferred-stack-boundary=2 -fno-early-inlining -Oz)
    target_link_options(selvik_engine_options INTERFACE -mpreferred-stack-boundary=2)
  endif()
  # The linker's own script, except that it keeps only the exception
  # tables something refers to: kept whole, as the script asks, they keep
  # every function they describe, used or not, and nothing in the engine
  # unwinds. The script is read from the linker in use when configuring.
  # Given with -T in place of --default-script, it makes ld 2.40 crash when
  # the engine has its own entry point.
  execute_process(COMMAND ${CMAKE_LINKER} --verbose OUTPUT_VARIABLE linker_help RESULT_VARIABLE status)
  set(separator "==================================================")
  string(FIND "${linker_help}" "${separator}" first)
  string(FIND "${linker_help}" "${separator}" last REVERSE)
  set(keep_eh_frame "KEEP *\\(\\*\\(\\.eh_frame\\*\\)\\)")
  string(REGEX MATCH "${keep_eh_frame}" keep "${linker_help}")
  if(status EQUAL 0 AND first GREATER -1 AND last GREATER first AND keep)
    string(LENGTH "${separator}" length)
    math(EXPR begin "${first} + ${length}")
    math(EXPR count "${last} - ${begin}")
    string(SUBSTRING "${linker_help}" ${begin} ${count} linker_script)
    string(REGEX REPLACE "${keep_eh_frame}" "*(.eh_frame*)" linker_script "${linker_script}")
    set(SELVIK_ENGINE_LINKER_SCRIPT ${CMAKE_BINARY_DIR}/engine.ld)
    file(WRITE ${SELVIK_ENGINE_LINKER_SCRIPT} "${linker_script}")
    target_link_options(selvik_engine_options INTERFACE -Wl,--default-script=${SELVIK_ENGINE_LINKER_SCRIPT})
  else()
    message(WARNING "${CMAKE_LINKER} --verbose shows no script keeping .eh_frame: the engine keeps its exception tables")
  endif()
  # msvcrt's printf family in place of MinGW's own (some 20 KB with its
  # float formatting); the engine prints only integers and strings, in
  # formats both understand. libstdc++'s configuration asks for MinGW's
  # unconditionally, so <stdio.h> must be read first; with it, the standard
  # streams named without a pointer in writable data.
  target_compile_options(selvik_engine_options INTERFACE -D__USE_MINGW_ANSI_STDIO=0
    -include ${PROJECT_SOURCE_DIR}/runtime/standard_streams.h)
endif()

# zlib's inflate, compiled for the engine alone from the source package that
# scripts/bootstrap fetches (SELVIK_ZLIB_SOURCE, by default in the user's
# cache folder): MinGW's libz.a is built for speed with every function kept,
# twice the bytes of the inflate the engine calls. Under the engine's options
# (size, no unwind tables, LTO on x86) with gzip headers left out (the
# engine inflates raw deflate streams only), linked where the engine
# flavours would link ZLIB::ZLIB. Without the source the engine links
# libz.a, larger but the same.
if(WIN32)
  if(DEFINED ENV{SELVIK_ZLIB_SOURCE})
    set(default_zlib_source "$ENV{SELVIK_ZLIB_SOURCE}")
  elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(default_zlib_source "$ENV{XDG_CACHE_HOME}/selvik-morvane/zlib-source")
  elseif(DEFINED ENV{HOME})
    set(default_zlib_source "$ENV{HOME}/.cache/selvik-morvane/zlib-source")
  else()
    set(default_zlib_source "${CMAKE_SOURCE_DIR}/build/zlib-source")
  endif()
  set(SELVIK_ZLIB_SOURCE "${default_zlib_source}" CACHE PATH "zlib's source folder, for the engine's inflate")
  if(EXISTS "${SELVIK_ZLIB_SOURCE}/inflate.c")
    # inflate explains each failure in strm->msg; the engine reports its
    # own reasons and never reads it, and those texts cost 0.5 KB of the
    # x86 engine. Copies that leave msg empty are compiled in their place.
    # In inflate.c, BUILDFIXED's flag "tables not made yet" starts at 1: it
    # would be the only thing in the file's writable .data, a block of the
    # x86 engine's file; kept as "tables made", it starts at 0, in .bss.
    # Every other byte of zlib's source is as shipped.
    set(quiet_zlib ${CMAKE_BINARY_DIR}/zlib-quiet)
    foreach(name inflate.c inffast.c)
      file(READ ${SELVIK_ZLIB_SOURCE}/${name} text)
      string(REGEX REPLACE "strm->msg[ \t\r\n]*=[ \t\r\n]*\\(char \\*\\)\"[^\"]*\";" "strm->msg = Z_NULL;" quiet "${text}")
      if(quiet STREQUAL text OR quiet MATCHES "\\(char \\*\\)\"")
        message(FATAL_ERROR "${SELVIK_ZLIB_SOURCE}/${name}: its messages are not written as expected")
      endif()
      if(name STREQUAL "inflate.c")
        string(REPLACE "static int virgin = 1;" "static int fixedmade = 0;" quiet "${quiet}")
        string(REPLACE "if (virgin) {" "if (!fixedmade) {" quiet "${quiet}")
        string(REPLACE "virgin = 0;" "fixedmade = 1;" quiet "${quiet}")
        string(REGEX MATCHALL "fixedmade" uses "${quiet}")
        list(LENGTH uses use_count)
        if(quiet MATCHES "virgin =|\\(virgin\\)" OR NOT use_count EQUAL 3)
          message(FATAL_ERROR "${SELVIK_ZLIB_SOURCE}/inflate.c: its fixed tables' flag is not written as expected")
        endif()
      endif()
      # Written only when changed: a new time would rebuild inflate each run.
      file(WRITE ${quiet_zlib}/${name}.new "${quiet}")
      file(COPY_FILE ${quiet_zlib}/${name}.new ${quiet_zlib}/${name} ONLY_IF_DIFFERENT)
    endforeach()
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
      ${SELVIK_ZLIB_SOURCE}/inflate.c ${SELVIK_ZLIB_SOURCE}/inffast.c)
    add_library(selvik_zlib_engine STATIC EXCLUDE_FROM_ALL
      ${quiet_zlib}/inflate.c ${SELVIK_ZLIB_SOURCE}/inftrees.c
      ${quiet_zlib}/inffast.c ${SELVIK_ZLIB_SOURCE}/zutil.c)
    target_include_directories(selvik_zlib_engine PRIVATE ${SELVIK_ZLIB_SOURCE})
    # BUILDFIXED: the fixed-code tables are computed on first use rather
    # than carried (2 KB); the first use is not thread-safe, so the engine
    # makes it before starting workers (prepareInflateForThreads).
    target_compile_definitions(selvik_zlib_engine PRIVATE NO_GZIP BUILDFIXED)
    # -fno-data-sections: MinGW's GCC puts each zero-filled array of its own
    # (the fixed-code tables) in the file's .data otherwise.
    target_compile_options(selvik_zlib_engine PRIVATE -w -fno-data-sections
      -ffile-prefix-map=${SELVIK_ZLIB_SOURCE}=zlib)
    target_link_libraries(selvik_zlib_engine PUBLIC selvik_engine_options)
    set_property(TARGET selvik_zlib_engine PROPERTY INTERPROCEDURAL_OPTIMIZATION ${SELVIK_ENGINE_LTO})
    add_library(ZLIB::ZLIB_engine ALIAS selvik_zlib_engine)
  else()
    message(WARNING "no zlib source in ${SELVIK_ZLIB_SOURCE} (scripts/bootstrap fetches it): the engine links "
                    "MinGW's libz.a and is larger")
  endif()
endif()

function(selvik_engine_flavour target)
  if(NOT WIN32)
    return()
  endif()
  get_target_property(sources ${target} SOURCES)
  get_target_property(includes ${target} INCLUDE_DIRECTORIES)
  get_target_property(interface_includes ${target} INTERFACE_INCLUDE_DIRECTORIES)
  get_target_property(libraries ${target} LINK_LIBRARIES)
  if(NOT libraries)
    set(libraries)
  endif()
  set(engine_libraries)
  foreach(library IN LISTS libraries)
    if(TARGET ${library}_engine)
      list(APPEND engine_libraries ${library}_engine)
    else()
      list(APPEND engine_libraries ${library})
    endif()
  endforeach()
  add_library(${target}_engine STATIC EXCLUDE_FROM_ALL ${sources})
  target_include_directories(${target}_engine PRIVATE ${includes} INTERFACE ${interface_includes})
  target_link_libraries(${target}_engine PUBLIC ${engine_libraries} selvik_engine_options)
  set_property(TARGET ${target}_engine PROPERTY INTERPROCEDURAL_OPTIMIZATION ${SELVIK_ENGINE_LTO})
endfunction()

# An engine executable: `target` from the sources given after it (its
# WinMain and resources), the engine's runtime (runtime/) and the engine
# flavour of the extractor; started at the runtime's entry point, with the
# load configuration and, beside it, the link map scripts/engine-size reads.
function(selvik_add_engine target)
  set(runtime ${PROJECT_SOURCE_DIR}/runtime/selvik_runtime.cpp ${PROJECT_SOURCE_DIR}/runtime/checksums.cpp)
  add_executable(${target} WIN32 ${ARGN} ${runtime})
  # msvcrt named once more after the libraries: the console writer's
  # references to the run-time (_get_osfhandle, _fileno) appear only once
  # the whole program is optimised, and ld 2.40 crashes resolving them from
  # the default libraries at that point.
  target_link_libraries(${target} PRIVATE selvik_extractor_engine msvcrt)
  set_property(TARGET ${target} PROPERTY INTERPROCEDURAL_OPTIMIZATION ${SELVIK_ENGINE_LTO})
  selvik_add_load_configuration(${target})
  # x86 symbols carry a leading underscore.
  if(CMAKE_SIZEOF_VOID_P EQUAL 8)
    set(entry selvikStart)
  else()
    set(entry _selvikStart)
  endif()
  # Without MinGW's start-up code nothing would apply the fix-ups of data
  # imported from a DLL without dllimport: ld must refuse such a reference.
  target_link_options(${target} PRIVATE -nostartfiles -Wl,--entry=${entry} -Wl,--disable-auto-import
    -Wl,-Map=${CMAKE_CURRENT_BINARY_DIR}/${target}.map)
  # Zero-filled tables go to .bss, which takes no room in the file; with data
  # sections MinGW's GCC puts them in .data.
  set_source_files_properties(${runtime} TARGET_DIRECTORY ${target} PROPERTIES COMPILE_OPTIONS -fno-data-sections)
  # windres finds the files the .rc names through its include folders.
  target_include_directories(${target} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
endfunction()
