# The SDL2 window front end, part of nethop_platform unless -DNETHOP_WINDOW=OFF.
# Included by platform/CMakeLists.txt after the library is defined.
if(NETHOP_WINDOW)
  find_package(SDL2 REQUIRED)
  target_sources(nethop_platform PRIVATE
    ${CMAKE_CURRENT_LIST_DIR}/window.cpp
    ${CMAKE_CURRENT_LIST_DIR}/window_keys.cpp)
  target_link_libraries(nethop_platform PUBLIC SDL2::SDL2)
  target_compile_definitions(nethop_platform PUBLIC NETHOP_WINDOW=1)
endif()
