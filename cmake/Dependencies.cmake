# Header-only libraries come from Debian's packages. The cross build must not see
# /usr/include as a whole (it would pick up glibc headers), so their headers are
# mirrored into the build tree and only that folder is added.
set(IRONVALE_THIRD_PARTY_DIR ${CMAKE_BINARY_DIR}/third_party/include)
foreach(_hdr nlohmann)
  if(NOT EXISTS /usr/include/${_hdr})
    message(FATAL_ERROR "/usr/include/${_hdr} is missing: run scripts/setup.sh")
  endif()
  file(COPY /usr/include/${_hdr} DESTINATION ${IRONVALE_THIRD_PARTY_DIR})
endforeach()
# cpp-httplib as one complete header on both targets: Debian's /usr/include/httplib.h holds only
# declarations whose code lives in a Linux shared library. The setup script unpacks the full
# header from Debian's source package of the same version.
set(IRONVALE_HTTPLIB_DIR /usr/local/share/ironvale/cpp-httplib CACHE PATH "Folder holding the complete httplib.h")
if(NOT EXISTS ${IRONVALE_HTTPLIB_DIR}/httplib.h)
  message(FATAL_ERROR "${IRONVALE_HTTPLIB_DIR}/httplib.h is missing: run scripts/setup.sh")
endif()
file(COPY ${IRONVALE_HTTPLIB_DIR}/httplib.h DESTINATION ${IRONVALE_THIRD_PARTY_DIR})

add_library(ironvale_deps INTERFACE)
target_include_directories(ironvale_deps SYSTEM INTERFACE ${IRONVALE_THIRD_PARTY_DIR})
find_package(Threads REQUIRED)
target_link_libraries(ironvale_deps INTERFACE Threads::Threads)

add_library(ironvale_platform_libs INTERFACE)
if(WIN32)
  target_link_libraries(ironvale_platform_libs INTERFACE
    winhttp bcrypt crypt32 shell32 ole32 uuid shlwapi user32 ws2_32 ntdll)
else()
  find_package(PkgConfig REQUIRED)
  find_package(CURL REQUIRED)
  find_package(OpenSSL REQUIRED)
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
  # The core only compiles against GTK's headers: the folder picker loads the library when it
  # is used. Programs that show windows link PkgConfig::GTK3 themselves.
  target_include_directories(ironvale_platform_libs SYSTEM INTERFACE ${GTK3_INCLUDE_DIRS})
  target_link_libraries(ironvale_platform_libs INTERFACE CURL::libcurl OpenSSL::Crypto ${CMAKE_DL_LIBS})
  # The automatic login drives X11 (XTest for synthetic input, xkbcommon to read key symbols as
  # characters); saved passwords are sealed under a key the user's Secret Service keeps.
  pkg_check_modules(IRONVALE_X11 REQUIRED IMPORTED_TARGET x11 xtst xkbcommon)
  pkg_check_modules(IRONVALE_SECRET REQUIRED IMPORTED_TARGET libsecret-1)
  target_link_libraries(ironvale_platform_libs INTERFACE PkgConfig::IRONVALE_X11 PkgConfig::IRONVALE_SECRET)
endif()
