// GTK's folder chooser, loaded only when a folder is picked. Linking GTK would make every
// start of the headless runner map about a hundred shared libraries for a dialog it almost
// never shows; the window shell, which links GTK itself, gets the same library back here.
#include <dlfcn.h>
#include <gtk/gtk.h>

#include "platform/desktop.h"

namespace ironvale::platform {

namespace {

// The few entry points the dialog needs, typed from GTK's own declarations.
struct Gtk {
  decltype(&::gtk_init_check) init_check = nullptr;
  decltype(&::gtk_file_chooser_dialog_new) dialog_new = nullptr;
  decltype(&::gtk_dialog_run) dialog_run = nullptr;
  decltype(&::gtk_file_chooser_get_filename) get_filename = nullptr;
  decltype(&::gtk_widget_destroy) widget_destroy = nullptr;
  decltype(&::gtk_events_pending) events_pending = nullptr;
  decltype(&::gtk_main_iteration) main_iteration = nullptr;
  decltype(&::g_free) free = nullptr;
  bool usable = false;
};

template <typename F>
bool bind(void* library, const char* name, F& slot) {
  slot = reinterpret_cast<F>(::dlsym(library, name));
  return slot != nullptr;
}

const Gtk& gtk() {
  static const Gtk loaded = [] {
    Gtk g;
    // Kept loaded for the life of the process: GTK cannot be unloaded once initialised.
    void* library = ::dlopen("libgtk-3.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!library) return g;
    g.usable = bind(library, "gtk_init_check", g.init_check) &&
               bind(library, "gtk_file_chooser_dialog_new", g.dialog_new) &&
               bind(library, "gtk_dialog_run", g.dialog_run) &&
               bind(library, "gtk_file_chooser_get_filename", g.get_filename) &&
               bind(library, "gtk_widget_destroy", g.widget_destroy) &&
               bind(library, "gtk_events_pending", g.events_pending) &&
               bind(library, "gtk_main_iteration", g.main_iteration) && bind(library, "g_free", g.free);
    return g;
  }();
  return loaded;
}

}  // namespace

std::optional<std::string> pick_folder(const std::string& title) {
  const Gtk& g = gtk();
  if (!g.usable) return std::nullopt;                  // no toolkit on this machine: no dialog
  if (!g.init_check(nullptr, nullptr)) return std::nullopt;  // no display: no dialog
  GtkWidget* dialog = g.dialog_new(title.c_str(), nullptr, GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER, "_Cancelar",
                                   GTK_RESPONSE_CANCEL, "_Seleccionar", GTK_RESPONSE_ACCEPT, nullptr);
  if (!dialog) return std::nullopt;
  std::optional<std::string> chosen;
  // Plain casts: the checked GTK_DIALOG()/GTK_FILE_CHOOSER() casts would need GTK linked.
  if (g.dialog_run(reinterpret_cast<GtkDialog*>(dialog)) == GTK_RESPONSE_ACCEPT) {
    if (gchar* name = g.get_filename(reinterpret_cast<GtkFileChooser*>(dialog))) {
      chosen = name;
      g.free(name);
    }
  }
  g.widget_destroy(dialog);
  while (g.events_pending()) g.main_iteration();
  return chosen;
}

}  // namespace ironvale::platform
