# The browser build (configured with emcmake by scripts/web-build.sh): the web front end in
# nethop_host, nethop linked as the page's .js and .wasm, and nethop_node, the same
# objects linked for node (headless runs and their speed). Included by CMakeLists.txt
# beside it, after nethop is defined.
target_sources(nethop_host PRIVATE ${CMAKE_CURRENT_LIST_DIR}/web.cpp)

# The machine ends a run by throwing (-fexceptions: emscripten's own exceptions, as wasm
# exceptions break this binaryen's Asyncify); Asyncify lets the program's loops wait in
# the page's frame callbacks (and its saves wait for IndexedDB).
#
# The size of the page's .wasm comes mostly from these two. The machine's stop passes only
# through the machine and the program above it, never through the host, which throws
# nothing of its own and catches nothing: the host and main are built without exceptions,
# so their calls get no JavaScript invoke_ wrapper, which Asyncify would have to treat as
# a wait.
target_compile_options(nethop_host PRIVATE -fno-exceptions)
target_compile_options(nethop PRIVATE -fno-exceptions)
# Asyncify instruments every function that may be on the stack when the program waits,
# and any indirect call may lead there. These library functions make indirect calls only
# to a new-handler (never set), a stdio stream's own read/write/seek/close (memory, the
# console and files, none waiting) and type information (exceptions, dynamic_cast): none
# of them can reach a wait, so none is instrumented (their instrumentation, and that of
# everything calling them, was most of Asyncify's size). The names are the .wasm's
# (wildcards allowed); binaryen warns of a name it does not find.
set(NETHOP_ASYNCIFY_REMOVE
  "operator new*" "std::__2::basic_string*" "std::__2::to_string*" "bool std::__2::operator==*"
  "std::__2::__vector_base*" "__cxxabiv1::*" "__dynamic_cast" "__cxa_can_catch"
  "__cxa_is_pointer_type"
  "printf_core" "__vfprintf_internal" "vfprintf" "vsnprintf" "snprintf" "fiprintf" "out" "pad"
  "fmt_fp" "pop_arg" "fputs" "fwrite" "__fwritex" "fflush" "fclose" "fread" "__toread"
  "__uflow" "__fseeko_unlocked" "sscanf" "do_getc" "__shgetc" "scanexp")
list(JOIN NETHOP_ASYNCIFY_REMOVE "\",\"" remove)
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/asyncify-remove.json "[\"${remove}\"]\n")
set(NETHOP_WEB_LINK
  -fexceptions
  -sASYNCIFY=1
  -sASYNCIFY_STACK_SIZE=65536
  -sASYNCIFY_REMOVE=@${CMAKE_CURRENT_BINARY_DIR}/asyncify-remove.json
  -sALLOW_MEMORY_GROWTH=1
  -sEXIT_RUNTIME=0)
target_link_options(nethop PRIVATE ${NETHOP_WEB_LINK}
  -sENVIRONMENT=web
  -sEXPORTED_RUNTIME_METHODS=FS,addRunDependency,removeRunDependency)

add_executable(nethop_node ${CMAKE_CURRENT_LIST_DIR}/main.cpp)
target_link_libraries(nethop_node PRIVATE nethop_shell nethop_host)
target_compile_options(nethop_node PRIVATE -fno-exceptions)
target_compile_definitions(nethop PRIVATE NETHOP_WEB=1)
target_compile_definitions(nethop_node PRIVATE NETHOP_WEB=1)
target_link_options(nethop_node PRIVATE ${NETHOP_WEB_LINK} -sENVIRONMENT=node -sNODERAWFS=1
  -sWASM_ASYNC_COMPILATION=0  # node 18 and later would fetch the .wasm by its path
  --js-library=${CMAKE_CURRENT_LIST_DIR}/web/node-fsync.js)
