# The stand-in Vulkan loaders the probe's tests copy into a fixture system folder: one that
# reports the version the test writes beside it, one without vkEnumerateInstanceVersion.
foreach(_loader fake_vulkan fake_vulkan_old)
  add_library(${_loader} SHARED ${CMAKE_CURRENT_LIST_DIR}/loader/fake_vulkan.c)
  set_target_properties(${_loader} PROPERTIES PREFIX ""
    LIBRARY_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin)
endforeach()
target_compile_definitions(fake_vulkan_old PRIVATE FAKE_VULKAN_NO_ENTRY)
add_dependencies(test_graphics fake_vulkan fake_vulkan_old)
target_compile_definitions(test_graphics PRIVATE
  IRONVALE_FAKE_VULKAN="$<TARGET_FILE_NAME:fake_vulkan>"
  IRONVALE_FAKE_VULKAN_OLD="$<TARGET_FILE_NAME:fake_vulkan_old>")
