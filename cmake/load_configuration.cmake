# The load configuration of the Windows programs (rewriter/load_configuration.h):
# selvik_add_load_configuration(TARGET) links the slot into TARGET and, after
# each link, writes the structure over it with add-load-configuration, a
# tool built for the build machine by its own compiler (the Windows builds
# are cross-compiled: none of their targets can run here).
if(NOT WIN32)
  return()
endif()

find_program(SELVIK_HOST_CXX NAMES c++ g++ clang++ NO_CMAKE_FIND_ROOT_PATH
  DOC "The build machine's C++ compiler, for the post-link tool")
if(NOT SELVIK_HOST_CXX)
  message(FATAL_ERROR "No C++ compiler for the build machine (c++, g++ or clang++) was found: the Windows "
                      "programs' post-link step is built with it (Debian: apt-get install g++)")
endif()

set(SELVIK_LOAD_CONFIGURATION_TOOL ${CMAKE_BINARY_DIR}/host/add-load-configuration)
set(load_configuration_tool_sources
  ${PROJECT_SOURCE_DIR}/apps/add_load_configuration.cpp
  ${PROJECT_SOURCE_DIR}/rewriter/load_configuration.cpp)
add_custom_command(OUTPUT ${SELVIK_LOAD_CONFIGURATION_TOOL}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_BINARY_DIR}/host
  COMMAND ${SELVIK_HOST_CXX} -std=c++17 -O2 -Wall -Wextra -I${PROJECT_SOURCE_DIR}
          ${load_configuration_tool_sources} -o ${SELVIK_LOAD_CONFIGURATION_TOOL}
  DEPENDS ${load_configuration_tool_sources}
          ${PROJECT_SOURCE_DIR}/rewriter/load_configuration.h
          ${PROJECT_SOURCE_DIR}/common/pe_format.h
          ${PROJECT_SOURCE_DIR}/common/little_endian.h
  COMMENT "Building add-load-configuration for the build machine"
  VERBATIM)
add_custom_target(selvik_load_configuration_tool DEPENDS ${SELVIK_LOAD_CONFIGURATION_TOOL})

function(selvik_add_load_configuration target)
  target_sources(${target} PRIVATE ${PROJECT_SOURCE_DIR}/apps/load_configuration_slot.cpp)
  # x86 symbols carry a leading underscore. Named, the slot is also a root
  # that the linker's garbage collection keeps.
  if(CMAKE_SIZEOF_VOID_P EQUAL 4)
    set(slot _selvikLoadConfigurationSlot)
  else()
    set(slot selvikLoadConfigurationSlot)
  endif()
  target_link_options(${target} PRIVATE -Wl,--require-defined=${slot})
  add_dependencies(${target} selvik_load_configuration_tool)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${SELVIK_LOAD_CONFIGURATION_TOOL} $<TARGET_FILE:${target}>
    VERBATIM)
endfunction()
