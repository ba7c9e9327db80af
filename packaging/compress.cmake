# Copies IN to OUT for installation, compressed with `gzip -9n` when GZIP
# names the program (OUT then ends in .gz).  With VERSION, the version in a
# manual page's title line (.TH NAME SECTION DATE "korvant X.Y.Z" ...) is set
# to it, so an installed page always names the version it came with.
file(READ ${IN} text)
if(VERSION)
  string(REGEX REPLACE "(\n\\.TH [^\n]*\"korvant )[0-9][0-9.]*\"" "\\1${VERSION}\"" text "${text}")
endif()
if(GZIP)
  string(REGEX REPLACE "\\.gz$" "" plain ${OUT})
  file(WRITE ${plain} "${text}")
  execute_process(COMMAND ${GZIP} -9 -n -c ${plain} OUTPUT_FILE ${OUT} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip failed on ${plain}")
  endif()
else()
  file(WRITE ${OUT} "${text}")
endif()
