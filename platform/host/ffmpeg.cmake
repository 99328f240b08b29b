# FFmpeg's libraries for video capture: their headers for the build, and the names by which
# video.cpp loads them at run time, made into video_libraries.h. Each name is the soname of
# the library pkg-config finds (objdump -p), and the Debian package that holds it comes from
# dpkg, so both follow the FFmpeg the build is made against (libavformat.so.59 in
# libavformat59 on Debian 12). Sets, for the package and the tests:
#   NETHOP_FFMPEG_SONAMES   the sonames, each after those it needs
#   NETHOP_FFMPEG_PACKAGES  the Debian packages that hold them
#   NETHOP_FFMPEG_DEPENDS   those packages as a Depends field's entries
find_package(PkgConfig REQUIRED)
pkg_check_modules(FFMPEG REQUIRED libavutil libswresample libavcodec libavformat)
if(NOT CMAKE_OBJDUMP)
  find_program(CMAKE_OBJDUMP objdump REQUIRED)
endif()
find_program(NETHOP_DPKG_QUERY dpkg-query)

set(sonames "")
set(packages "")
set(depends "")
set(header "")
foreach(name avutil swresample avcodec avformat)
  set(file "")
  foreach(library ${FFMPEG_LINK_LIBRARIES})
    get_filename_component(base ${library} NAME)
    if(base STREQUAL "lib${name}.so")
      set(file ${library})
    endif()
  endforeach()
  if(NOT file)
    message(FATAL_ERROR "pkg-config found no shared library lib${name}.so (${FFMPEG_LINK_LIBRARIES})")
  endif()
  execute_process(COMMAND ${CMAKE_OBJDUMP} -p ${file} OUTPUT_VARIABLE dump RESULT_VARIABLE failed)
  if(failed OR NOT dump MATCHES "\n +SONAME +([^\n ]+)")
    message(FATAL_ERROR "no SONAME in ${file}")
  endif()
  set(soname ${CMAKE_MATCH_1})
  # The package that holds the soname, or Debian's rule for naming it: libavcodec.so.59 is
  # in libavcodec59 (a hyphen between a name ending in a digit and its version).
  set(package "")
  set(version "")
  get_filename_component(dir ${file} DIRECTORY)
  if(NETHOP_DPKG_QUERY)
    execute_process(COMMAND ${NETHOP_DPKG_QUERY} -S ${dir}/${soname}
                    OUTPUT_VARIABLE owner RESULT_VARIABLE failed ERROR_QUIET)
    if(NOT failed AND owner MATCHES "^([^:, ]+)")
      set(package ${CMAKE_MATCH_1})
      execute_process(COMMAND ${NETHOP_DPKG_QUERY} -W -f=\${Version} ${package}
                      OUTPUT_VARIABLE version ERROR_QUIET)
      # The upstream version, as the library's shlibs file names it.
      string(REGEX REPLACE "-[^-]*$" "" version "${version}")
    endif()
  endif()
  if(NOT package)
    string(REGEX REPLACE "^(.*)\\.so\\.(.*)$" "\\1;\\2" parts ${soname})
    list(GET parts 0 stem)
    list(GET parts 1 major)
    if(stem MATCHES "[0-9]$")
      set(package "${stem}-${major}")
    else()
      set(package "${stem}${major}")
    endif()
  endif()
  list(APPEND sonames ${soname})
  list(APPEND packages ${package})
  if(version)
    list(APPEND depends "${package} (>= ${version})")
  else()
    list(APPEND depends ${package})
  endif()
  string(TOUPPER ${name} upper)
  string(APPEND header "#define VIDEO_SONAME_${upper} \"${soname}\"\n")
endforeach()

# The message that asks for them names the container's library first, as apt would be asked.
list(REVERSE packages)
list(JOIN packages " " package_words)
list(REVERSE packages)
string(APPEND header "#define VIDEO_PACKAGES \"${package_words}\"\n")
list(JOIN depends ", " depends_field)
set(NETHOP_FFMPEG_SONAMES "${sonames}" CACHE INTERNAL "FFmpeg's sonames, loaded for video")
set(NETHOP_FFMPEG_PACKAGES "${packages}" CACHE INTERNAL "the Debian packages of those")
set(NETHOP_FFMPEG_DEPENDS "${depends_field}" CACHE INTERNAL "the package's Depends for video")
file(CONFIGURE OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/video_libraries.h CONTENT
     "// Made by platform/host/ffmpeg.cmake: the FFmpeg libraries this build loads for video.\n#pragma once\n\n${header}")
list(JOIN sonames ", " soname_words)
message(STATUS "Video loads ${soname_words} (Debian: ${depends_field})")
