# Set-up of the delivery tests, run once before them: WHAT=install installs the build into
# DIR with `cmake --install`; WHAT=package makes the Debian package in DIR with cpack and
# unpacks it into DIR/root. DIR is emptied first.
file(REMOVE_RECURSE ${DIR})
if(WHAT STREQUAL "install")
  execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${DIR} RESULT_VARIABLE result)
elseif(WHAT STREQUAL "package")
  execute_process(COMMAND ${CPACK} --config ${BUILD}/CPackConfig.cmake -G DEB -B ${DIR}
                  RESULT_VARIABLE result)
  file(GLOB debs ${DIR}/*.deb)
  if(result EQUAL 0 AND debs)
    execute_process(COMMAND dpkg-deb -x ${debs} ${DIR}/root RESULT_VARIABLE result)
  elseif(result EQUAL 0)
    set(result "no .deb made")
  endif()
else()
  set(result "WHAT is install or package, not \"${WHAT}\"")
endif()
if(NOT result EQUAL 0)
  message(FATAL_ERROR "${WHAT}: ${result}")
endif()
