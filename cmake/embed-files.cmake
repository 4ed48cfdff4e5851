# Writes a C++ source that holds every file below DIR as bytes, and a function FUNCTION
# returning the table of them (shell::PageFile: path relative to DIR, bytes).
#   cmake -DDIR=... -DOUT=... -DFUNCTION=... -P embed-files.cmake
file(GLOB_RECURSE _files RELATIVE ${DIR} ${DIR}/*)
list(SORT _files)
set(_arrays "")
set(_table "")
set(_n 0)
foreach(_rel ${_files})
  file(READ ${DIR}/${_rel} _hex HEX)
  string(LENGTH "${_hex}" _len)
  if(_len EQUAL 0)
    set(_bytes "0")
    set(_size 0)
  else()
    string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," _bytes "${_hex}")
    math(EXPR _size "${_len} / 2")
  endif()
  string(APPEND _arrays "alignas(16) const unsigned char f${_n}[] = {${_bytes}};\n")
  string(APPEND _table "    {\"${_rel}\", {f${_n}, ${_size}}},\n")
  math(EXPR _n "${_n} + 1")
endforeach()
if(_n EQUAL 0)
  message(FATAL_ERROR "nothing to embed in ${DIR}")
endif()
file(WRITE ${OUT}.tmp "// Generated at build time from the files of ${DIR}; do not edit.\n"
  "#include \"shell/page.h\"\n\nnamespace {\n${_arrays}"
  "const ironvale::shell::PageFile table[] = {\n${_table}};\n}  // namespace\n\n"
  "namespace ironvale::shell {\nstd::span<const PageFile> ${FUNCTION}() { return table; }\n}  // namespace ironvale::shell\n")
# Rewritten only when it changed, so an unchanged page costs no recompile.
file(COPY_FILE ${OUT}.tmp ${OUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUT}.tmp)
