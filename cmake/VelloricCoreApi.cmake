# velloric_add_core_api(<name>): a static library of the text-in/JSON-out call
# layer (src/webapp/core_api.cpp) over as much of the core as this tree has.
# The WebAssembly module binds it; the native wasm check runs the same code.
function(velloric_add_core_api name)
  add_library(${name} STATIC ${PROJECT_SOURCE_DIR}/src/webapp/core_api.cpp)
  target_link_libraries(${name} PUBLIC velloric_parser velloric_ast velloric_common PRIVATE velloric_warnings)
  # merge and render join as soon as their libraries exist.
  if(TARGET velloric_inject)
    target_link_libraries(${name} PUBLIC velloric_inject)
    target_compile_definitions(${name} PUBLIC VELLORIC_WEBAPP_HAS_INJECT)
    if(TARGET velloric_render)
      target_link_libraries(${name} PUBLIC velloric_render)
      target_compile_definitions(${name} PUBLIC VELLORIC_WEBAPP_HAS_RENDER)
    endif()
  endif()
endfunction()
