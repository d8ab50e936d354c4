# Third-party libraries for the WebAssembly build of the core.
#
# Debian ships no wasm builds of PCRE2 or libyaml, so both are compiled here
# from their Debian source packages (unpacked by scripts/wasm-deps into
# VELLORIC_WASM_SRC). nlohmann/json is header-only: it is reached through a
# build-tree folder that holds nothing but a symlink, because putting
# /usr/include itself on em++'s path pulls in glibc headers and breaks the
# build.
#
# Defines the same targets as the native branch: velloric_pcre2,
# velloric_json and LibYAML::LibYAML.

set(VELLORIC_WASM_SRC "${PROJECT_SOURCE_DIR}/.cache/wasm-src" CACHE PATH
    "Folder with the unpacked pcre2/ and libyaml/ source packages (scripts/wasm-deps prints it)")
set(VELLORIC_NLOHMANN_DIR "/usr/include/nlohmann" CACHE PATH
    "The installed nlohmann/json header folder")

foreach(probe pcre2/src/pcre2_compile.c libyaml/src/parser.c)
  if(NOT EXISTS "${VELLORIC_WASM_SRC}/${probe}")
    message(FATAL_ERROR "WasmDeps: ${VELLORIC_WASM_SRC}/${probe} not found. "
                        "Run scripts/wasm-deps and pass its folder as -DVELLORIC_WASM_SRC=<folder> "
                        "(scripts/build-wasm does both).")
  endif()
endforeach()
if(NOT EXISTS "${VELLORIC_NLOHMANN_DIR}/json.hpp")
  message(FATAL_ERROR "WasmDeps: ${VELLORIC_NLOHMANN_DIR}/json.hpp not found (install nlohmann-json3-dev)")
endif()

# -O2 rather than CMake's -O3 for Release: the same speed, smaller code; -Os
# is a little smaller again but several times slower.
foreach(lang C CXX)
  set(CMAKE_${lang}_FLAGS_RELEASE "-O2 -DNDEBUG")
endforeach()

# The core catches exceptions (nlohmann/json's parse errors, the standard
# library's allocation failures). Without native wasm exception handling a
# throw skips all catch blocks and destructors, so every C++ file and the
# link use it.
add_compile_options($<$<COMPILE_LANGUAGE:CXX>:-fwasm-exceptions>)
add_link_options(-fwasm-exceptions)

# --- nlohmann/json ----------------------------------------------------------
set(_velloric_json_inc "${CMAKE_BINARY_DIR}/nlohmann-include")
file(MAKE_DIRECTORY "${_velloric_json_inc}")
file(CREATE_LINK "${VELLORIC_NLOHMANN_DIR}" "${_velloric_json_inc}/nlohmann" SYMBOLIC)
add_library(velloric_json INTERFACE)
target_include_directories(velloric_json SYSTEM INTERFACE "${_velloric_json_inc}")

# --- PCRE2 (8-bit, Unicode; no JIT in wasm) ---------------------------------
set(_pcre2_src "${VELLORIC_WASM_SRC}/pcre2/src")
set(_pcre2_gen "${CMAKE_BINARY_DIR}/pcre2-generated")
# The release ships ready-made variants of its generated files.
configure_file("${_pcre2_src}/config.h.generic" "${_pcre2_gen}/config.h" COPYONLY)
configure_file("${_pcre2_src}/pcre2.h.generic" "${_pcre2_gen}/pcre2.h" COPYONLY)
configure_file("${_pcre2_src}/pcre2_chartables.c.dist" "${_pcre2_gen}/pcre2_chartables.c" COPYONLY)
# jit_compile is built without SUPPORT_JIT: it then only holds the stubs that
# answer "no JIT", so callers may ask for JIT on every platform.
set(_pcre2_units
    auto_possess compile config context convert dfa_match error extuni find_bracket
    jit_compile maketables match match_data newline ord2utf pattern_info script_run serialize
    string_utils study substitute substring tables ucd valid_utf xclass)
list(TRANSFORM _pcre2_units REPLACE "^(.+)$" "${_pcre2_src}/pcre2_\\1.c")
add_library(velloric_pcre2_wasm STATIC ${_pcre2_units} "${_pcre2_gen}/pcre2_chartables.c")
target_compile_definitions(velloric_pcre2_wasm
  PRIVATE HAVE_CONFIG_H SUPPORT_UNICODE SUPPORT_PCRE2_8
  PUBLIC PCRE2_CODE_UNIT_WIDTH=8 PCRE2_STATIC)
target_include_directories(velloric_pcre2_wasm PRIVATE "${_pcre2_src}")
target_include_directories(velloric_pcre2_wasm SYSTEM PUBLIC "${_pcre2_gen}")
add_library(velloric_pcre2 INTERFACE)
target_link_libraries(velloric_pcre2 INTERFACE velloric_pcre2_wasm)

# --- libyaml ----------------------------------------------------------------
# Its eight C files need no configure step, only the version macros that
# configure would have written.
set(_libyaml_root "${VELLORIC_WASM_SRC}/libyaml")
file(GLOB _libyaml_units CONFIGURE_DEPENDS "${_libyaml_root}/src/*.c")
add_library(velloric_libyaml_wasm STATIC ${_libyaml_units})
target_compile_definitions(velloric_libyaml_wasm PRIVATE
  YAML_VERSION_MAJOR=0 YAML_VERSION_MINOR=2 YAML_VERSION_PATCH=5 YAML_VERSION_STRING="0.2.5")
target_include_directories(velloric_libyaml_wasm PRIVATE "${_libyaml_root}/src")
target_include_directories(velloric_libyaml_wasm SYSTEM PUBLIC "${_libyaml_root}/include")
add_library(LibYAML::LibYAML ALIAS velloric_libyaml_wasm)
