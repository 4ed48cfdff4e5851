/*
 * Hands user-facing actions to the Windows shell: opening a URL with its registered handler and
 * showing the system folder picker. Both convert between UTF-8 strings and UTF-16 at the boundary,
 * and report failure as a Status or as an empty optional.
 */
#include <windows.h>
#include <shellapi.h>
#include <shobjidl.h>

#include "platform/desktop.h"
#include "platform/windows/win_text.h"

namespace ironvale::platform {

Status open_with_system(const std::string& url) {
  // The shell's own open verb with the URL as the file: no command interpreter involved.
  const std::wstring wide = win::widen(url);
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof(info);
  // SEE_MASK_NOASYNC makes the call finish its work before returning; SEE_MASK_FLAG_NO_UI keeps
  // the shell from showing its own error dialogs, so failures come back only through GetLastError.
  info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
  info.lpVerb = L"open";
  info.lpFile = wide.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info)) return fail(win::system_message(GetLastError()));
  return {};
}

std::optional<std::string> pick_folder(const std::string& title) {
  // COM may already be initialised on this thread; only a successful call is balanced by
  // CoUninitialize at the end, while a failure such as a different apartment mode is left alone.
  const HRESULT init = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
  std::optional<std::string> chosen;
  IFileOpenDialog* dialog = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dialog)))) {
    DWORD options = 0;
    dialog->GetOptions(&options);
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM | FOS_PATHMUSTEXIST);
    const std::wstring wide_title = win::widen(title);
    dialog->SetTitle(wide_title.c_str());
    // Show also fails when the user cancels, which leaves chosen empty.
    if (SUCCEEDED(dialog->Show(nullptr))) {
      IShellItem* item = nullptr;
      if (SUCCEEDED(dialog->GetResult(&item))) {
        PWSTR path = nullptr;
        // SIGDN_FILESYSPATH asks for a real file-system path, which FOS_FORCEFILESYSTEM already
        // limits the choice to.
        if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path) {
          chosen = win::narrow(path);
          CoTaskMemFree(path);
        }
        item->Release();
      }
    }
    dialog->Release();
  }
  if (SUCCEEDED(init)) CoUninitialize();
  return chosen;
}

}  // namespace ironvale::platform
