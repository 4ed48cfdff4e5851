# The automatic login under Wine with a real (virtual) X display, against the client stand-in.
if(WIN32 AND TARGET ironvale-client-standin)
  add_executable(test_launch_wine ${CMAKE_CURRENT_LIST_DIR}/driver_wine_test.cpp)
  target_link_libraries(test_launch_wine PRIVATE ironvale_test_support GTest::gtest_main)
  add_dependencies(test_launch_wine ironvale-client-standin)
  add_test(NAME launch_wine_driver
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/wine_desktop.sh ${IRONVALE_STANDIN_EXE}
                   wine $<TARGET_FILE:test_launch_wine> --gtest_brief=1)
  add_test(NAME launch_wine_play
           COMMAND bash ${CMAKE_CURRENT_LIST_DIR}/wine_desktop.sh ${IRONVALE_STANDIN_EXE}
                   bash ${CMAKE_CURRENT_LIST_DIR}/play_e2e.sh $<TARGET_FILE:ironvale-cmd> ${IRONVALE_STANDIN_EXE})
  # Each has its own display and Wine prefix; a Wine prefix is slow to make, so one at a time.
  set_tests_properties(launch_wine_driver launch_wine_play PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
endif()
