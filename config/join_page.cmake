# Joins the page script's parts into the one served app.js: the files of SOURCE_DIR in the order its
# parts.txt lists them, byte for byte, nothing between them. Inputs: SOURCE_DIR, OUT.
file(STRINGS "${SOURCE_DIR}/parts.txt" parts)
set(script "")
foreach(part IN LISTS parts)
  file(READ "${SOURCE_DIR}/${part}" text)
  string(APPEND script "${text}")
endforeach()
# Rewritten only when it changed, so that the packer runs only then.
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
if(NOT old STREQUAL script)
  file(WRITE "${OUT}" "${script}")
endif()
