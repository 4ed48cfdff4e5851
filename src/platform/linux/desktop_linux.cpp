#include <gtk/gtk.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "platform/desktop.h"

extern char** environ;

namespace ironvale::platform {

Status open_with_system(const std::string& url) {
  // xdg-open is started directly with the URL as its single argument: no shell ever
  // sees the text, so nothing in it can become a command.
  char program[] = "xdg-open";
  std::string arg = url;
  char* argv[] = {program, arg.data(), nullptr};
  pid_t pid = 0;
  const int rc = ::posix_spawnp(&pid, program, nullptr, nullptr, argv, environ);
  if (rc != 0) return fail(std::string("xdg-open: ") + std::strerror(rc));
  // Reap it in the background; the browser it starts lives on independently.
  std::thread([pid] {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return {};
}

std::optional<std::string> pick_folder(const std::string& title) {
  if (!gtk_init_check(nullptr, nullptr)) return std::nullopt;  // no display: no dialog
  GtkWidget* dialog = gtk_file_chooser_dialog_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER,
                                                  "_Cancelar", GTK_RESPONSE_CANCEL, "_Seleccionar",
                                                  GTK_RESPONSE_ACCEPT, nullptr);
  if (!dialog) return std::nullopt;
  std::optional<std::string> chosen;
  if (gtk_dialog_run(GTK_DIALOG(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog))) {
      chosen = name;
      g_free(name);
    }
  }
  gtk_widget_destroy(dialog);
  while (gtk_events_pending()) gtk_main_iteration();
  return chosen;
}

}  // namespace ironvale::platform
