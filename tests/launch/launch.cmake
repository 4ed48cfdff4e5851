# The launch tests: the client stand-in they start, and the graphics and client fixtures they
# share (a stand-in Vulkan loader for the DXVK cases, links and held files for the cache cases).
include(${CMAKE_CURRENT_LIST_DIR}/standin/standin.cmake)
if(TARGET test_launch)
  target_sources(test_launch PRIVATE ${CMAKE_CURRENT_LIST_DIR}/../graphics/graphics_fixture.cpp
                                     ${CMAKE_CURRENT_LIST_DIR}/../clients/fixtures.cpp)
  add_dependencies(test_launch ironvale-client-standin fake_vulkan fake_vulkan_old)
  target_compile_definitions(test_launch PRIVATE
    IRONVALE_STANDIN="ironvale-client-standin.exe"
    IRONVALE_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    IRONVALE_FAKE_VULKAN="$<TARGET_FILE_NAME:fake_vulkan>"
    IRONVALE_FAKE_VULKAN_OLD="$<TARGET_FILE_NAME:fake_vulkan_old>")
endif()
