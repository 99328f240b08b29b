# The machine's devices and the host's pieces that the core plugs in: font, keyboard
# translation, sound chip, WAV and PNG writers, shown picture, session scripts.
set(_nethop_device_files
  machine/font.cpp
  machine/keymap.cpp
  machine/sn76496.cpp
  atomic_file.cpp
  host/wav.cpp
  host/picture.cpp
  host/script.cpp)
set(NETHOP_DEVICE_SOURCES)
foreach(_src ${_nethop_device_files})
  if(EXISTS ${CMAKE_CURRENT_LIST_DIR}/${_src})
    list(APPEND NETHOP_DEVICE_SOURCES ${CMAKE_CURRENT_LIST_DIR}/${_src})
  endif()
endforeach()
set(NETHOP_DEVICE_LIBS)
# The browser build has no libpng (its page saves the canvas itself).
if(NOT EMSCRIPTEN)
  find_package(PNG REQUIRED)
  set(NETHOP_DEVICE_LIBS PNG::PNG)
endif()
