# The Web IDE's five files, packed and embedded into a library.
#
#   velloric_webapp_dist(TARGET <lib>)
#
# At every build the pack tool (tools/pack: velloric_webapp_pack) turns
# web/index.html.in, web/style.css, web/fs.js and the WebAssembly loader and
# module of the emscripten build
# (${VELLORIC_WASM_BUILD_DIR}/webapp-module/velloric_webapp.{js,wasm})
# into <build>/webapp/: index.html, style-<tag>.css, fs-<tag>.js,
# velloric-webapp-<tag>.js and velloric-webapp-<tag>_bg.wasm. cmake/Embed.cmake
# then writes the source that defines velloric::server::webapp_files() from
# that folder. Packing runs on every build (it takes milliseconds and rewrites
# nothing unchanged), so a module built after the native build was configured
# is still picked up; the embedding step reruns only when the packed files
# changed. Without the module the build warns and embeds no files (the
# server then answers /webapp/ with a page that says how to build it).
#
# The same file runs in script mode (cmake -P) to do one packing step.

if(CMAKE_SCRIPT_MODE_FILE)
  if(EXISTS "${LOADER}" AND EXISTS "${MODULE}")
    execute_process(
      COMMAND "${PACK}" --page "${PAGE}" --style "${STYLE}" --script "${SCRIPT}"
              --loader "${LOADER}" --module "${MODULE}" --out "${OUT}" --stamp "${STAMP}"
      RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "Packing the Web IDE failed")
    endif()
  else()
    message(WARNING "Web IDE: no WebAssembly module at ${MODULE} (scripts/build-wasm builds it); "
                    "the program carries no Web IDE files; /webapp/ answers a page that says how to build it")
    file(REMOVE_RECURSE "${OUT}")
    file(MAKE_DIRECTORY "${OUT}")
    file(WRITE "${STAMP}.tmp" "no module\n")
    file(COPY_FILE "${STAMP}.tmp" "${STAMP}" ONLY_IF_DIFFERENT)
    file(REMOVE "${STAMP}.tmp")
  endif()
  return()
endif()

include(${CMAKE_CURRENT_LIST_DIR}/Embed.cmake)
set(VELLORIC_WEBAPP_DIST_SCRIPT "${CMAKE_CURRENT_LIST_FILE}")
set(VELLORIC_EMBED_SCRIPT_FILE "${CMAKE_CURRENT_LIST_DIR}/Embed.cmake")

function(velloric_webapp_dist)
  cmake_parse_arguments(W "" "TARGET" "" ${ARGN})
  if(NOT W_TARGET)
    message(FATAL_ERROR "velloric_webapp_dist: TARGET is required")
  endif()
  set(web ${PROJECT_SOURCE_DIR}/web)
  set(module_dir ${VELLORIC_WASM_BUILD_DIR}/webapp-module)
  set(out ${PROJECT_BINARY_DIR}/webapp)
  set(stamp ${CMAKE_CURRENT_BINARY_DIR}/webapp_pack.stamp)
  set(generated ${CMAKE_CURRENT_BINARY_DIR}/webapp_files.cpp)
  if(NOT EXISTS ${module_dir}/velloric_webapp.wasm OR NOT EXISTS ${module_dir}/velloric_webapp.js)
    message(WARNING "Web IDE: no WebAssembly module in ${module_dir} (scripts/build-wasm builds it); "
                    "the program carries no Web IDE files")
  endif()

  add_custom_target(velloric_webapp_packed ALL
    COMMAND ${CMAKE_COMMAND} -DPACK=$<TARGET_FILE:velloric_webapp_pack> -DPAGE=${web}/index.html.in
            -DSTYLE=${web}/style.css -DSCRIPT=${web}/fs.js -DLOADER=${module_dir}/velloric_webapp.js
            -DMODULE=${module_dir}/velloric_webapp.wasm -DOUT=${out} -DSTAMP=${stamp}
            -P ${VELLORIC_WEBAPP_DIST_SCRIPT}
    BYPRODUCTS ${stamp}
    DEPENDS velloric_webapp_pack
    COMMENT "Packing the Web IDE"
    VERBATIM)

  add_custom_command(
    OUTPUT ${generated}
    COMMAND ${CMAKE_COMMAND} -DDIR=${out} -DOUTPUT=${generated} -DINCLUDE=server/webapp_files.hpp
            -DNAMESPACE=velloric::server -DFUNCTION=webapp_files -P ${VELLORIC_EMBED_SCRIPT_FILE}
    DEPENDS ${stamp} ${VELLORIC_EMBED_SCRIPT_FILE}
    COMMENT "Embedding the Web IDE"
    VERBATIM)
  # The table is only needed when a program is linked, so the target's own
  # sources do not wait for the packing (see velloric_generated_library).
  velloric_generated_library(velloric_webapp_files ${generated})
  add_dependencies(velloric_webapp_files velloric_webapp_packed)
  target_link_libraries(${W_TARGET} INTERFACE velloric_webapp_files)
endfunction()
