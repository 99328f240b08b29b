# The browser build (configured with emcmake by scripts/web-build.sh): the web front end in
# nethop_host, nethop linked as the page's .js and .wasm, and nethop_node, the same
# objects linked for node (headless runs and their speed). Included by CMakeLists.txt
# beside it, after nethop is defined.
target_sources(nethop_host PRIVATE ${CMAKE_CURRENT_LIST_DIR}/web.cpp)

# The machine ends a run by throwing (-fexceptions: emscripten's own exceptions, as wasm
# exceptions break this binaryen's Asyncify); Asyncify lets the program's loops wait in
# the page's frame callbacks.
set(NETHOP_WEB_LINK
  -fexceptions
  -sASYNCIFY=1
  -sASYNCIFY_STACK_SIZE=65536
  -sALLOW_MEMORY_GROWTH=1
  -sEXIT_RUNTIME=0)
target_link_options(nethop PRIVATE ${NETHOP_WEB_LINK}
  -sENVIRONMENT=web
  -sEXPORTED_RUNTIME_METHODS=FS,addRunDependency,removeRunDependency)

add_executable(nethop_node ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(nethop_node PRIVATE nethop_shell nethop_host)
target_compile_definitions(nethop PRIVATE NETHOP_WEB=1)
target_compile_definitions(nethop_node PRIVATE NETHOP_WEB=1)
target_link_options(nethop_node PRIVATE ${NETHOP_WEB_LINK} -sENVIRONMENT=node -sNODERAWFS=1
  -sWASM_ASYNC_COMPILATION=0  # node 18 and later would fetch the .wasm by its path
  --js-library=${CMAKE_CURRENT_LIST_DIR}/web/node-fsync.js)
