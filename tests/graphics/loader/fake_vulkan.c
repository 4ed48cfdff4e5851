/* A stand-in Vulkan loader for the probe's tests. Its instance version comes from the file
   vulkan-version.txt beside the library ("<packed version> [<result code>]"), read at every
   call, so one loaded copy serves every case of a test. Built with FAKE_VULKAN_NO_ENTRY it is a
   Vulkan 1.0 loader: no vkEnumerateInstanceVersion at all. */
#define _GNU_SOURCE
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#ifdef _WIN32
#include <windows.h>
#define FAKE_EXPORT __declspec(dllexport)
#else
#include <dlfcn.h>
#define FAKE_EXPORT __attribute__((visibility("default")))
#endif

#ifndef FAKE_VULKAN_NO_ENTRY
static int version_file(char* path, size_t size) {
#ifdef _WIN32
  HMODULE self = NULL;
  if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          (LPCSTR)(void*)&version_file, &self))
    return 0;
  DWORD n = GetModuleFileNameA(self, path, (DWORD)size);
  if (n == 0 || n >= size) return 0;
  char* slash = strrchr(path, '\\');
#else
  Dl_info info;
  if (!dladdr((void*)&version_file, &info) || !info.dli_fname || strlen(info.dli_fname) >= size) return 0;
  strcpy(path, info.dli_fname);
  char* slash = strrchr(path, '/');
#endif
  const char* name = "vulkan-version.txt";
  if (!slash || (size_t)(slash + 1 - path) + strlen(name) + 1 > size) return 0;
  strcpy(slash + 1, name);
  return 1;
}
#endif

#ifdef FAKE_VULKAN_NO_ENTRY
FAKE_EXPORT int32_t vkCreateInstance(const void* info, const void* allocator, void** instance) {
  (void)info;
  (void)allocator;
  (void)instance;
  return -9; /* VK_ERROR_INCOMPATIBLE_DRIVER */
}
#else
FAKE_EXPORT int32_t vkEnumerateInstanceVersion(uint32_t* version) {
  char path[4096];
  unsigned long packed = 0;
  long result = 0;
  if (!version_file(path, sizeof path)) return -3;
  FILE* f = fopen(path, "r");
  if (!f) return -3; /* VK_ERROR_INITIALIZATION_FAILED */
  int n = fscanf(f, "%lu %ld", &packed, &result);
  fclose(f);
  if (n < 1) return -3;
  *version = (uint32_t)packed;
  return (int32_t)result;
}
#endif
