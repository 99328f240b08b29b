# Fails when a file of the system's own folders includes a platform header other than
# platform/pc.h, or any SDL header; when a file of the machine (platform/ outside
# platform/host/) includes a host header, SDL or libpng; or when a host file other than
# the window front end's includes SDL, which a native -DNETHOP_WINDOW=OFF build and the
# page must not need.
set(bad "")
function(check sources rule)
  foreach(source ${sources})
    file(STRINGS ${source} includes REGEX "^[ \t]*#[ \t]*include")
    foreach(line ${includes})
      if(line MATCHES "${rule}")
        list(APPEND bad "${source}: ${line}")
      endif()
    endforeach()
  endforeach()
  set(bad ${bad} PARENT_SCOPE)
endfunction()

foreach(folder shell game video art input sound store tools)
  file(GLOB_RECURSE sources ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
  check("${sources}" "[<\"](platform/([^p]|p[^c]|pc[^.]|pc\\.[^h]|pc\\.h[^>\"])|SDL)")
endforeach()
file(GLOB machine ${ROOT}/platform/*.h ${ROOT}/platform/*.cpp ${ROOT}/platform/machine/*.h
     ${ROOT}/platform/machine/*.cpp)
check("${machine}" "[<\"](platform/host/|SDL|png\\.h)")
file(GLOB host ${ROOT}/platform/host/*.h ${ROOT}/platform/host/*.cpp)
list(FILTER host EXCLUDE REGEX "/(window|window_x11)\\.(h|cpp)$")
# The libretro core is a front end too: RetroArch shows its picture, SDL has no part.
file(GLOB libretro ${ROOT}/libretro/*.h ${ROOT}/libretro/*.cpp)
check("${host};${libretro}" "[<\"]SDL")

# The hall of fame's server meets the program only as a user does, through its command line.
file(GLOB_RECURSE server ${ROOT}/server/*.h ${ROOT}/server/*.cpp)
check("${server}" "[<\"](platform|shell|game|video|art|input|sound|store|tools)/")

if(bad)
  list(JOIN bad "\n" text)
  message(FATAL_ERROR "The system's code reaches the machine only through platform/pc.h, the "
                      "machine never sees the host, only the window front end sees SDL, and the "
                      "server includes none of the program's headers:\n${text}")
endif()
