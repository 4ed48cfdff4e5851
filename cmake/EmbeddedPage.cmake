# The page (ui/dist, built for this tree's profile) and the PNG application icons as C++
# sources, for the window programs of both systems:
#   IRONVALE_PAGE_SOURCES   sources defining shell::embedded_page()
#   IRONVALE_ICON_SOURCES   sources defining shell::embedded_icons()
include_guard(GLOBAL)
find_program(IRONVALE_NPM npm REQUIRED)
find_program(IRONVALE_FLOCK flock REQUIRED)

set(_ui ${CMAKE_SOURCE_DIR}/ui)
set(_gen ${CMAKE_BINARY_DIR}/generated/page)
file(GLOB_RECURSE _ui_sources CONFIGURE_DEPENDS ${_ui}/src/* ${_ui}/public/*)
set(_ui_inputs ${_ui_sources} ${_ui}/index.html ${_ui}/package.json ${_ui}/package-lock.json
    ${_ui}/vite.config.ts ${_ui}/tsconfig.json ${CMAKE_SOURCE_DIR}/deploy/${IRONVALE_PROFILE}.json)

# The page is built for this tree's profile and embedded in one step, under a lock, so two
# build trees building ui/dist at the same time never embed each other's output.
add_custom_command(
  OUTPUT ${_gen}/page.stamp
  BYPRODUCTS ${_gen}/embedded_page.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_gen}
  COMMAND ${IRONVALE_FLOCK} ${_ui}/.dist.lock
          ${CMAKE_COMMAND} -E env IRONVALE_PROFILE=${IRONVALE_PROFILE}
          sh -c "${IRONVALE_NPM} run --silent --prefix '${_ui}' build >'${_gen}/npm-build.log' 2>&1 || { cat '${_gen}/npm-build.log' >&2; exit 1; }; '${CMAKE_COMMAND}' -DDIR='${_ui}/dist' -DOUT='${_gen}/embedded_page.cpp' -DFUNCTION=embedded_page -P '${CMAKE_SOURCE_DIR}/cmake/embed-files.cmake'"
  COMMAND ${CMAKE_COMMAND} -E touch ${_gen}/page.stamp
  DEPENDS ${_ui_inputs} ${CMAKE_SOURCE_DIR}/cmake/embed-files.cmake
  COMMENT "Building the page (profile ${IRONVALE_PROFILE}) and embedding it"
  VERBATIM)
set_source_files_properties(${_gen}/page.stamp PROPERTIES HEADER_FILE_ONLY TRUE)
set(IRONVALE_PAGE_SOURCES ${_gen}/page.stamp ${_gen}/embedded_page.cpp)

file(GLOB _icons CONFIGURE_DEPENDS ${_ui}/icons/*.png)
add_custom_command(
  OUTPUT ${_gen}/embedded_icons.cpp
  COMMAND ${CMAKE_COMMAND} -E make_directory ${_gen}/icons
  COMMAND ${CMAKE_COMMAND} -E copy ${_icons} ${_gen}/icons/
  COMMAND ${CMAKE_COMMAND} -DDIR=${_gen}/icons -DOUT=${_gen}/embedded_icons.cpp -DFUNCTION=embedded_icons
          -P ${CMAKE_SOURCE_DIR}/cmake/embed-files.cmake
  DEPENDS ${_icons} ${CMAKE_SOURCE_DIR}/cmake/embed-files.cmake
  VERBATIM)
set(IRONVALE_ICON_SOURCES ${_gen}/embedded_icons.cpp)
