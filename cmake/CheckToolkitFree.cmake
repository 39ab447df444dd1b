# Fails when a file of the toolkit-free libraries includes a header of the toolkit half or of Qt.
#   cmake -DFILES=list.txt -DFORBIDDEN=regex -P CheckToolkitFree.cmake
# FILES holds one path a line; FORBIDDEN matches the quoted include paths of the toolkit half.
file(STRINGS ${FILES} paths)
set(offences)
foreach(path IN LISTS paths)
  if(NOT EXISTS "${path}")
    continue()
  endif()
  file(STRINGS "${path}" includes REGEX "^[ \t]*#[ \t]*include[ \t]*[<\"]")
  foreach(line IN LISTS includes)
    if(line MATCHES "\"(${FORBIDDEN})" OR line MATCHES "<(Q[A-Za-z]+|qt[A-Za-z]*/|Qt[A-Za-z]+/)")
      string(STRIP "${line}" line)
      list(APPEND offences "${path}: ${line}")
    endif()
  endforeach()
endforeach()
if(offences)
  list(JOIN offences "\n  " text)
  message(FATAL_ERROR "The toolkit-free imaging libraries (core, formats, io, proc) may not include the toolkit "
                      "half (the view, the visual units) or Qt; reach the view through core/ieviewlink.h:\n  ${text}")
endif()
