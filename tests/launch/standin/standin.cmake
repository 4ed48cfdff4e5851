# The client stand-in: a Windows GUI program that plays a game client's login screen for the
# launch tests. Both builds need it (the Linux one runs it through Wine), so the Linux build
# compiles it with the MinGW-w64 cross compiler directly.
set(_standin_source ${CMAKE_CURRENT_LIST_DIR}/standin.cpp)
if(WIN32)
  add_executable(ironvale-client-standin WIN32 ${_standin_source})
  target_link_options(ironvale-client-standin PRIVATE -municode)
  target_link_libraries(ironvale-client-standin PRIVATE ironvale_deps ironvale_warnings user32 gdi32 shell32)
  set(IRONVALE_STANDIN_EXE $<TARGET_FILE:ironvale-client-standin>)
else()
  find_program(IRONVALE_MINGW_CXX x86_64-w64-mingw32-g++-posix REQUIRED)
  set(IRONVALE_STANDIN_EXE ${CMAKE_BINARY_DIR}/bin/ironvale-client-standin.exe)
  set(_werror)
  if(IRONVALE_WERROR)
    set(_werror -Werror)
  endif()
  add_custom_command(
    OUTPUT ${IRONVALE_STANDIN_EXE}
    COMMAND ${CMAKE_CXX_COMPILER_LAUNCHER} ${IRONVALE_MINGW_CXX} -std=c++23 -O2 -Wall -Wextra ${_werror}
            -DUNICODE -D_UNICODE -DWIN32_LEAN_AND_MEAN -DNOMINMAX -D_WIN32_WINNT=0x0A00
            -isystem ${IRONVALE_THIRD_PARTY_DIR} -municode -mwindows -static -static-libgcc -static-libstdc++
            -o ${IRONVALE_STANDIN_EXE} ${_standin_source} -luser32 -lgdi32 -lshell32
    DEPENDS ${_standin_source}
    COMMENT "Cross-building the client stand-in"
    VERBATIM)
  add_custom_target(ironvale-client-standin ALL DEPENDS ${IRONVALE_STANDIN_EXE})
endif()
